#pragma once
// Pictures for textures: a picture file decoded, rounded up to power-of-two sides with a
// triangle filter that mirrors at the edges, converted to 5-6-5 colour, with a full mip chain
// made by the same filter. All on the CPU, so it can be checked exactly and without a context.
#include <cstdint>
#include <string>
#include <vector>

class QByteArray;

namespace gfx {

// The largest picture accepted, as read from its header and after rounding up: no side above
// kMaxPictureSide, no more than kMaxPicturePixels texels; files above kMaxPictureFileBytes are
// not read.
constexpr uint32_t kMaxPictureSide = 8192;
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 24;
constexpr int64_t kMaxPictureFileBytes = int64_t{256} << 20;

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

// Level 0 first, down to 1 x 1.
struct Picture {
    std::vector<PictureLevel> levels;
};

// Reads and converts the file. False, with the reason in *why, when the file is missing,
// unreadable, truncated, corrupt or too large; *out is then left empty.
bool LoadPicture(const std::string& fileName, Picture* out, std::string* why = nullptr);

// The same from the file's bytes.
bool DecodePicture(const QByteArray& bytes, Picture* out, std::string* why = nullptr);

// The checks made on a BMP file's header against the file's real size before it is decoded.
// Bytes that are not a BMP pass.
bool CheckBmpHeader(const QByteArray& bytes, std::string* why = nullptr);

// Resamples to width x height with a triangle (tent) filter: as wide as one source texel when
// enlarging, as one destination texel when reducing; texels beyond an edge mirror those inside.
FloatPicture ResampleTriangle(const FloatPicture& source, uint32_t width, uint32_t height);

// Rounds each channel to the nearest of its 32 or 64 steps.
uint16_t PackR5G6B5(float red, float green, float blue);

// The smallest power of two not below n (n >= 1).
uint32_t NextPowerOfTwo(uint32_t n);

}  // namespace gfx
