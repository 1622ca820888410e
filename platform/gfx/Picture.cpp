/*
 * Turns the bytes of a picture file into a chain of 5-6-5 mip levels in memory. The size limits,
 * the BMP header and the JPEG end mark are checked first, and only then does Qt's reader decode
 * the data. The decoded image becomes floats, is resampled to power-of-two sides and then halved
 * step by step to 1 x 1, each level being packed as it is reached. A failure travels up as false
 * with its reason in an optional string. The output is cleared on entry and filled only as the
 * last step, so a failed call leaves it empty.
 */
#include "platform/gfx/Picture.h"

#include "platform/gfx/PictureSearch.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cmath>

namespace gfx {
namespace {

// Returns false in every case, so a check can record its reason and leave in one statement; a null
// why just drops the reason.
bool Fail(std::string* why, const std::string& reason) {
    if (why) {
        *why = reason;
    }
    return false;
}

// Little-endian fields of a byte array whose length has been checked by the caller.
struct Fields {
    const unsigned char* p;
    uint16_t U16(int64_t at) const { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
    uint32_t U32(int64_t at) const {
        // Each byte is widened to unsigned before the shift: a top byte of 128 or more shifted by
        // 24 as a plain int would run into the sign bit.
        return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
               static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
    }
    // BMP heights are signed, and a negative one means that the rows are stored top first.
    int32_t I32(int64_t at) const { return static_cast<int32_t>(U32(at)); }
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

struct BmpInfo {
    // Set as soon as the signature matches; the other fields are filled only once every header
    // check has passed.
    bool isBmp = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;  // palette entries, for 8 bits per texel or fewer
};

bool SizeAcceptable(uint64_t width, uint64_t height) {
    // The sides are bounded before they are multiplied, so the product cannot overflow. Both
    // limits matter: 8192 x 2048 is exactly 2^24 texels and passes, while 8192 x 4096 has
    // acceptable sides but too many texels.
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// Walks a run-length coded pixel stream to its end-of-picture mark.
bool RleStreamComplete(const QByteArray& bytes, int64_t pos, bool fourBits) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int64_t n = bytes.size();
    // Every step needs a whole pair of bytes. A skip may carry pos past the end, which ends the
    // loop and counts as a stream cut short.
    while (pos + 2 <= n) {
        const unsigned count = p[pos];
        const unsigned code = p[pos + 1];
        pos += 2;
        if (count > 0 || code == 0) {
            continue;  // a run, or the end of a line
        }
        if (code == 1) {
            return true;  // the end of the picture
        }
        if (code == 2) {
            // Two more bytes follow, the distances across and down.
            pos += 2;  // a move
        } else {
            // A literal block holds code texels, at one byte or half a byte each, and is padded to
            // an even number of bytes. With 4-bit texels, code 5 takes 3 bytes and so skips 4.
            const int64_t literal = fourBits ? (code + 1) / 2 : code;
            pos += (literal + 1) / 2 * 2;
        }
    }
    return false;
}

bool ReadBmpHeader(const QByteArray& bytes, BmpInfo* info, std::string* why) {
    const int64_t n = bytes.size();
    // Other formats pass with isBmp still false, which tells DecodePicture to leave them to Qt's
    // reader.
    if (n < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return true;
    }
    info->isBmp = true;
    const Fields f{reinterpret_cast<const unsigned char*>(bytes.constData())};
    // 18 bytes cover the 14-byte file header and the size field of the header after it, which is
    // all that is read before the next length check.
    if (n < 18) {
        return Fail(why, "the BMP header is cut short");
    }
    const uint32_t declaredSize = f.U32(2);
    const uint32_t pixelOffset = f.U32(10);
    const uint32_t headerSize = f.U32(14);
    // A declared size of 0 is taken as not stated, and extra bytes behind the declared size are
    // accepted.
    if (declaredSize != 0 && declaredSize > n) {
        return Fail(why, "the BMP file is shorter than its header says");
    }
    // The sum is made in 64 bits, so a huge headerSize cannot wrap round. Once this holds, the
    // fixed offsets read below lie inside the array for both header kinds.
    if (headerSize < 12 || 14 + int64_t{headerSize} > n) {
        return Fail(why, "the BMP header is cut short or malformed");
    }
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    int64_t entrySize = 4;
    int64_t masks = 0;
    // The old 12-byte header has unsigned 16-bit sides, three-byte palette entries and neither a
    // compression field nor a colour count, so the defaults above stand.
    if (headerSize == 12) {
        width = f.U16(18);
        height = f.U16(20);
        planes = f.U16(22);
        bits = f.U16(24);
        entrySize = 3;
    } else if (headerSize >= 40) {
        width = f.I32(18);
        height = f.I32(22);
        planes = f.U16(26);
        bits = f.U16(28);
        compression = f.U32(30);
        coloursUsed = f.U32(46);
        // With a 40-byte header the three colour masks follow it as 12 extra bytes; longer headers
        // hold them inside.
        if (headerSize == 40 && compression == kBiBitfields) {
            masks = 12;
        }
    } else {
        return Fail(why, "the BMP header has an unknown size");
    }
    const int64_t headerEnd = 14 + int64_t{headerSize} + masks;
    const bool topDown = height < 0;
    // Taken in 64 bits, where even the lowest 32-bit height has a positive counterpart.
    height = std::llabs(height);
    if (planes != 1) {
        return Fail(why, "the BMP header is malformed");
    }
    if (width <= 0 || height <= 0) {
        return Fail(why, "the BMP picture has no area");
    }
    if (!SizeAcceptable(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
        return Fail(why, "the BMP picture is too large");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Fail(why, "the BMP header has an unknown texel size");
    }
    uint32_t colours = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // A count of 0 means the full palette, so 4-bit texels then need 16 entries. Above 8 bits
        // colours stays 0 and no palette is required.
        colours = coloursUsed == 0 ? most : coloursUsed;
        if (colours > most) {
            return Fail(why, "the BMP palette is larger than its texels can address");
        }
    }
    if (headerEnd + int64_t{colours} * entrySize > n) {
        return Fail(why, "the BMP palette is cut short");
    }
    // Pixel data may start inside the palette's range without being refused; only the header and
    // its masks are protected here.
    if (pixelOffset < headerEnd) {
        return Fail(why, "the BMP pixel data overlaps its header");
    }
    if (pixelOffset >= n) {
        return Fail(why, "the BMP pixel data lies past the end of the file");
    }
    switch (compression) {
        case kBiRgb:
        case kBiBitfields: {
            if (compression == kBiBitfields && bits != 16 && bits != 32) {
                return Fail(why, "the BMP header is malformed");
            }
            // Rows are padded to whole 32-bit words: 3 texels of 24 bits are 72 bits, which take 3
            // words or 12 bytes. The sides are already bounded, so the products fit easily.
            const int64_t rowBytes = (width * bits + 31) / 32 * 4;
            if (pixelOffset + rowBytes * height > n) {
                return Fail(why, "the BMP pixel data is cut short");
            }
            break;
        }
        case kBiRle8:
        case kBiRle4:
            // Each run-length code fits one texel size only, and such pictures must be stored
            // bottom row first.
            if (bits != (compression == kBiRle8 ? 8u : 4u) || topDown) {
                return Fail(why, "the BMP header is malformed");
            }
            // The length of coded data does not follow from the sides, so the stream itself is
            // walked to its end mark.
            if (!RleStreamComplete(bytes, pixelOffset, compression == kBiRle4)) {
                return Fail(why, "the BMP pixel data is cut short");
            }
            break;
        default:
            return Fail(why, "the BMP compression is not supported");
    }
    info->width = static_cast<uint32_t>(width);
    info->height = static_cast<uint32_t>(height);
    info->compression = compression;
    info->colours = colours;
    return true;
}

// A JPEG whose coded data has no end mark was cut short; the decoder would pad it silently.
bool JpegComplete(const QByteArray& bytes) {
    // The end mark is looked for behind the first start-of-scan mark, so the same two bytes
    // earlier in the file do not count.
    const int64_t scan = bytes.indexOf(QByteArrayView("\xFF\xDA", 2));
    return scan >= 0 && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), scan + 2) >= 0;
}

// Reflects an index of any distance into 0 to size - 1, repeating the edge texel. With size 4 the
// period is 8: -1 becomes 7 and then 0, and 4 becomes 3. The size must not be 0, as it is the
// divisor.
uint32_t Mirror(int64_t index, uint32_t size) {
    const int64_t period = 2 * int64_t{size};
    int64_t m = index % period;
    if (m < 0) {
        m += period;
    }
    return static_cast<uint32_t>(m < size ? m : period - 1 - m);
}

struct Tap {
    uint32_t index;
    float weight;
};

// For every destination texel, the source texels it reads and their weights.
std::vector<std::vector<Tap>> TentTaps(uint32_t from, uint32_t to) {
    std::vector<std::vector<Tap>> taps(to);
    // Reached when only one side of a picture changes; each texel then reads just itself.
    if (from == to) {
        for (uint32_t j = 0; j < to; ++j) {
            taps[j].push_back({j, 1.0f});
        }
        return taps;
    }
    const double scale = static_cast<double>(from) / to;
    // Reducing widens the tent so that every source texel contributes; enlarging keeps it one
    // source texel wide on either side.
    const double radius = std::max(1.0, scale);
    for (uint32_t j = 0; j < to; ++j) {
        // Texel centres lie at half positions. Going from 4 to 2, texel 0 has its centre at 0.5,
        // midway between source texels 0 and 1.
        const double centre = (j + 0.5) * scale - 0.5;
        std::vector<std::pair<int64_t, double>> raw;
        double sum = 0.0;
        for (auto x = static_cast<int64_t>(std::floor(centre - radius));
             x <= static_cast<int64_t>(std::ceil(centre + radius)); ++x) {
            const double w = 1.0 - std::fabs(static_cast<double>(x) - centre) / radius;
            // The range is rounded outwards, so its ends can fall outside the tent.
            if (w > 0.0) {
                raw.emplace_back(x, w);
                sum += w;
            }
        }
        for (const auto& [x, w] : raw) {
            // Dividing by the sum makes the weights add up to 1, which keeps flat colour
            // unchanged. In the 4 to 2 case texel 0 gets 0.125, 0.375, 0.375 and 0.125 from
            // indices -1 to 2; -1 mirrors to 0, so one source texel may appear in two taps.
            taps[j].push_back({Mirror(x, from), static_cast<float>(w / sum)});
        }
    }
    return taps;
}

bool PictureFromImage(const QImage& decoded, Picture* out, std::string* why) {
    // A null image has sides of 0 and is refused here. This check also covers formats whose reader
    // could not tell the size beforehand.
    if (!SizeAcceptable(static_cast<uint64_t>(std::max(0, decoded.width())),
                        static_cast<uint64_t>(std::max(0, decoded.height())))) {
        return Fail(why, "the picture is empty or too large");
    }
    const uint32_t width = NextPowerOfTwo(static_cast<uint32_t>(decoded.width()));
    const uint32_t height = NextPowerOfTwo(static_cast<uint32_t>(decoded.height()));
    // Rounding up can break the texel limit: 5000 x 3000 passes above but becomes 8192 x 4096.
    if (!SizeAcceptable(width, height)) {
        return Fail(why, "the picture is too large");
    }
    // Gives the bytes the fixed order red, green, blue, alpha whatever the decoded format; the
    // alpha byte is not copied below.
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        return Fail(why, "the picture could not be converted");
    }
    FloatPicture level;
    level.width = static_cast<uint32_t>(image.width());
    level.height = static_cast<uint32_t>(image.height());
    level.rgb.resize(size_t{level.width} * level.height * 3);
    for (uint32_t y = 0; y < level.height; ++y) {
        const uchar* row = image.constScanLine(static_cast<int>(y));
        float* dst = &level.rgb[size_t{y} * level.width * 3];
        for (uint32_t x = 0; x < level.width; ++x) {
            dst[3 * x] = row[4 * x];
            dst[3 * x + 1] = row[4 * x + 1];
            dst[3 * x + 2] = row[4 * x + 2];
        }
    }
    level = ResampleTriangle(level, width, height);
    // Built apart from *out, which is assigned only when the chain is complete.
    Picture picture;
    for (;;) {
        PictureLevel packed;
        packed.width = level.width;
        packed.height = level.height;
        packed.texels.resize(size_t{level.width} * level.height);
        for (size_t i = 0; i < packed.texels.size(); ++i) {
            packed.texels[i] =
                PackR5G6B5(level.rgb[3 * i], level.rgb[3 * i + 1], level.rgb[3 * i + 2]);
        }
        picture.levels.push_back(std::move(packed));
        if (level.width == 1 && level.height == 1) {
            break;
        }
        // The next level comes from the unpacked floats, so the rounding to 5-6-5 does not build
        // up along the chain. A side that has reached 1 stays there: 8 x 2 goes to 4 x 1, 2 x 1
        // and 1 x 1.
        level =
            ResampleTriangle(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2));
    }
    *out = std::move(picture);
    return true;
}

}  // namespace

uint32_t NextPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    // The second condition stops at 2^31, where one more shift would give 0 and the loop would
    // never end. An n of 0 gives 1.
    while (p < n && p < (1u << 31)) {
        p <<= 1;
    }
    return p;
}

uint16_t PackR5G6B5(float red, float green, float blue) {
    auto step = [](float value, float steps) {
        // Adding a half and then cutting off the fraction rounds to nearest: 128 in 31 steps is
        // 15.56 and becomes 16. For 255 the sum is 31.5, which the clamp brings back to 31.
        const float scaled = value * steps / 255.0f + 0.5f;
        return static_cast<uint16_t>(std::clamp(scaled, 0.0f, steps));
    };
    return static_cast<uint16_t>(step(red, 31.0f) << 11 | step(green, 63.0f) << 5 |
                                 step(blue, 31.0f));
}

// Filters in two passes through a picture of the new width and the old height. The values stay
// floats in between, so nothing is rounded until packing.
FloatPicture ResampleTriangle(const FloatPicture& source, uint32_t width, uint32_t height) {
    if (source.width == width && source.height == height) {
        return source;
    }
    // Across first, then down.
    const auto across = TentTaps(source.width, width);
    FloatPicture wide;
    wide.width = width;
    wide.height = source.height;
    wide.rgb.assign(size_t{width} * source.height * 3, 0.0f);
    for (uint32_t y = 0; y < source.height; ++y) {
        const float* src = &source.rgb[size_t{y} * source.width * 3];
        float* dst = &wide.rgb[size_t{y} * width * 3];
        for (uint32_t x = 0; x < width; ++x) {
            float r = 0.0f, g = 0.0f, b = 0.0f;
            for (const Tap& t : across[x]) {
                r += t.weight * src[3 * t.index];
                g += t.weight * src[3 * t.index + 1];
                b += t.weight * src[3 * t.index + 2];
            }
            dst[3 * x] = r;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = b;
        }
    }
    const auto down = TentTaps(source.height, height);
    FloatPicture result;
    result.width = width;
    result.height = height;
    result.rgb.assign(size_t{width} * height * 3, 0.0f);
    for (uint32_t y = 0; y < height; ++y) {
        float* dst = &result.rgb[size_t{y} * width * 3];
        // Adds whole weighted source rows into the target row, which is why the result must start
        // at zero.
        for (const Tap& t : down[y]) {
            const float* src = &wide.rgb[size_t{t.index} * width * 3];
            for (uint32_t i = 0; i < width * 3; ++i) {
                dst[i] += t.weight * src[i];
            }
        }
    }
    return result;
}

bool CheckBmpHeader(const QByteArray& bytes, std::string* why) {
    BmpInfo info;
    return ReadBmpHeader(bytes, &info, why);
}

bool DecodePicture(const QByteArray& bytes, Picture* out, std::string* why) {
    *out = Picture{};
    if (bytes.isEmpty()) {
        return Fail(why, "the file is empty");
    }
    BmpInfo bmp;
    if (!ReadBmpHeader(bytes, &bmp, why)) {
        return false;
    }
    // Qt is not asked about this, because its decoder would return a picture even for a file that
    // was cut short.
    if (bytes.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)) && !JpegComplete(bytes)) {
        return Fail(why, "the JPEG data is cut short");
    }
    QByteArray copy = bytes;  // QBuffer wants a writable array; this shares the data
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // The reader uses the buffer and the buffer uses the copy, so they are declared in this order
    // and destroyed in the reverse one.
    QImageReader reader(&buffer);
    const QSize claimed = reader.size();
    // Checked before reading so that a huge claimed size costs no memory. An invalid size means
    // the format does not tell; the check on the decoded image then decides.
    if (claimed.isValid() &&
        !SizeAcceptable(static_cast<uint64_t>(std::max(0, claimed.width())),
                        static_cast<uint64_t>(std::max(0, claimed.height())))) {
        return Fail(why, "the picture's header claims an unusable size");
    }
    QImage image;
    const uchar* prepared = nullptr;
    if (bmp.isBmp && (bmp.compression == kBiRle8 || bmp.compression == kBiRle4)) {
        // A run-length picture need not set every texel, and the reader leaves the ones it
        // skips as they were: start from palette entry 0 everywhere.
        image = QImage(static_cast<int>(bmp.width), static_cast<int>(bmp.height),
                       QImage::Format_Indexed8);
        if (image.isNull()) {
            return Fail(why, "out of memory");
        }
        image.setColorCount(static_cast<int>(bmp.colours));
        image.fill(0);
        // Remembers where the prepared texels lie; constBits does not detach the image, so asking
        // does not move them.
        prepared = image.constBits();
    }
    if (!reader.read(&image) || image.isNull()) {
        return Fail(why, "the picture could not be decoded: " + reader.errorString().toStdString());
    }
    // A different address means that the reader put in an image of its own, so the fill with entry
    // 0 no longer stands behind the skipped texels.
    if (prepared && image.constBits() != prepared) {
        return Fail(why, "the run-length picture could not be decoded safely");
    }
    return PictureFromImage(image, out, why);
}

bool LoadPicture(const std::string& fileName, Picture* out, std::string* why) {
    *out = Picture{};
    const std::string path = FindPicture(fileName);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(why, "the file cannot be opened: " + file.errorString().toStdString());
    }
    // Checked before readAll, which would otherwise take the whole file into memory.
    if (file.size() > kMaxPictureFileBytes) {
        return Fail(why, "the file is too large");
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so a read error shows only in the file's state.
    if (file.error() != QFileDevice::NoError) {
        return Fail(why, "the file cannot be read: " + file.errorString().toStdString());
    }
    return DecodePicture(bytes, out, why);
}

}  // namespace gfx
