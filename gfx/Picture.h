#pragma once
// Pictures for textures: a picture file decoded, rounded up to power-of-two sides with a
// triangle filter that mirrors at the edges, converted to 5-6-5 colour. All on the CPU, so it
// can be checked exactly and without a context.
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Outcome.h"

class QByteArray;

namespace gfx {

// The largest picture file decoded, as its header claims it and as decoded: no side above
// kMaxSourceSide, no more than kMaxSourcePixels texels (8192 x 8192), and no more than
// kMaxDecodedBytes once decoded (the same count at four bytes a texel, half of it at eight).
// That bounds the memory a small file claiming a large picture can cost. Files above
// kMaxPictureFileBytes are not read.
constexpr uint32_t kMaxSourceSide = 16384;
constexpr uint64_t kMaxSourcePixels = uint64_t{1} << 26;
constexpr uint64_t kMaxDecodedBytes = uint64_t{256} << 20;
constexpr int64_t kMaxPictureFileBytes = int64_t{256} << 20;
// The largest texture made: a picture whose rounded-up sides exceed these is made smaller, a
// side halved at a time, as a device that takes no larger texture would.
constexpr uint32_t kMaxPictureSide = 8192;
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 24;

// Red, green and blue from 0 to 255, three floats per texel, top row first.
struct FloatPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;
};

// One mip level: 5-6-5 texels (red in the top bits), top row first.
struct PictureLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> texels;
};

// A texture's picture: its top level, and the sides of its mip chain down to 1 x 1. Only the
// top level is made: the device samples it alone (nearest texel, no mip filter).
class Picture {
public:
    bool Empty() const { return levelCount_ == 0; }
    uint32_t LevelCount() const { return levelCount_; }
    uint32_t Width(uint32_t level) const;
    uint32_t Height(uint32_t level) const;
    // Level 0, the top; an empty level for any other.
    const PictureLevel& Level(uint32_t level) const;

private:
    friend class PictureMaker;

    PictureLevel top_;
    uint32_t levelCount_ = 0;
};

// Reads and converts the file. A failure, with its reason, when the file is missing, not a
// regular file, unreadable, truncated, corrupt or too large; *out is then left empty. The
// texture's sides are at most maxSide (rounded down to a power of two) as well as within the
// limits above. The file is looked up as FindPicture does; *path, when given, receives the
// full path of the copy read (the current folder's or the installed one), to say which failed.
Outcome LoadPicture(const std::string& fileName, Picture* out, uint32_t maxSide = kMaxPictureSide,
                    std::string* path = nullptr);

// The checks made on a BMP file's header against the file's real size before it is decoded.
// Bytes that are not a BMP pass.
Outcome CheckBmpHeader(const QByteArray& bytes);

// The texture's sides for a picture of width x height: each rounded up to a power of two, then
// halved, the longer first, until within maxSide and kMaxPictureSide and kMaxPicturePixels.
void TextureSize(uint32_t width, uint32_t height, uint32_t maxSide, uint32_t* textureWidth,
                 uint32_t* textureHeight);

// Resamples to width x height with a triangle (tent) filter: as wide as one source texel when
// enlarging, as one destination texel when reducing; texels beyond an edge mirror those inside.
// The same filter, value for value, as a picture's top level is made with; halving with it
// again and again gives the levels of a mip chain.
FloatPicture ResampleTriangle(const FloatPicture& source, uint32_t width, uint32_t height);

// Rounds each channel to the nearest of its 32 or 64 steps.
uint16_t PackR5G6B5(float red, float green, float blue);

// The smallest power of two not below n (n >= 1).
uint32_t NextPowerOfTwo(uint32_t n);

}  // namespace gfx
