// Texels for textures: the decoded picture packed into 5-6-5, resampled first when its sides
// are not the texture's, and the texture's sides.
#include "gfx/PictureTexels.h"

#include <algorithm>
#include <utility>

#include "gfx/PictureResample.h"

namespace gfx {
namespace {

// The source's rows as 8-bit red, green, blue and alpha, as converting the whole picture to
// RGBA8888 would give them. Formats other than the common ones are converted a strip at a
// time, so that no second full-size copy of the picture is made.
class SourceRows {
public:
    static constexpr size_t kStride = 4;  // values a texel
    explicit SourceRows(const QImage& image) : image_(image), width_(image.width()) {
        switch (image.format()) {
            case QImage::Format_RGBA8888:
            case QImage::Format_RGBX8888:
                mode_ = Mode::Direct;
                break;
            case QImage::Format_RGB32:
            case QImage::Format_ARGB32:
                mode_ = Mode::Swizzle;
                row_.resize(size_t(image.width()) * 4);
                break;
            default:
                mode_ = Mode::Strip;
        }
    }
    // Null when the strip cannot be converted (out of memory).
    const uchar* Row(int y) {
        switch (mode_) {
            case Mode::Direct:
                return image_.constScanLine(y);
            case Mode::Swizzle: {
                const auto* src = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
                for (int x = 0; x < width_; ++x) {
                    row_[4 * x] = static_cast<uchar>(qRed(src[x]));
                    row_[4 * x + 1] = static_cast<uchar>(qGreen(src[x]));
                    row_[4 * x + 2] = static_cast<uchar>(qBlue(src[x]));
                    row_[4 * x + 3] = static_cast<uchar>(qAlpha(src[x]));
                }
                return row_.data();
            }
            case Mode::Strip:
                break;
        }
        if (strip_.isNull() || y < first_ || y >= first_ + strip_.height()) {
            // A strip that starts at the row, or ends at it when the rows are walked upwards
            // (a mirrored edge), so that each is converted about once.
            first_ = !strip_.isNull() && y < first_ ? std::max(0, y - kStripRows + 1) : y;
            const int rows = std::min(kStripRows, image_.height() - first_);
            strip_ = image_.copy(0, first_, width_, rows).convertToFormat(QImage::Format_RGBA8888);
            if (strip_.isNull()) {
                return nullptr;
            }
        }
        return strip_.constScanLine(y - first_);
    }

private:
    enum class Mode { Direct, Swizzle, Strip };
    static constexpr int kStripRows = 64;
    const QImage& image_;
    const int width_;
    Mode mode_ = Mode::Strip;
    std::vector<uchar> row_;
    QImage strip_;
    int first_ = 0;
};

// PackR5G6B5 of whole channel values, looked up.
class Packer {
public:
    Packer() {
        for (int v = 0; v < 256; ++v) {
            const auto f = static_cast<float>(v);
            red_[v] = PackR5G6B5(f, 0.0f, 0.0f);
            green_[v] = PackR5G6B5(0.0f, f, 0.0f);
            blue_[v] = PackR5G6B5(0.0f, 0.0f, f);
        }
    }
    uint16_t operator()(uchar r, uchar g, uchar b) const {
        return static_cast<uint16_t>(red_[r] | green_[g] | blue_[b]);
    }

private:
    uint16_t red_[256];
    uint16_t green_[256];
    uint16_t blue_[256];
};

uint32_t ChainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) {
        ++levels;
    }
    return levels;
}

}  // namespace

uint32_t NextPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < (1u << 31)) {
        p <<= 1;
    }
    return p;
}

uint16_t PackR5G6B5(float red, float green, float blue) {
    auto step = [](float value, float steps) {
        const float scaled = value * steps / 255.0f + 0.5f;
        return static_cast<uint16_t>(std::clamp(scaled, 0.0f, steps));
    };
    return static_cast<uint16_t>(step(red, 31.0f) << 11 | step(green, 63.0f) << 5 |
                                 step(blue, 31.0f));
}

Outcome PictureMaker::Make(QImage image, uint32_t maxSide, Picture* out) {
    uint32_t width = 0;
    uint32_t height = 0;
    TextureSize(static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()),
                maxSide, &width, &height);
    PictureLevel top;
    top.width = width;
    top.height = height;
    top.texels.resize(size_t{width} * height);
    bool made = true;
    if (static_cast<uint32_t>(image.width()) == width &&
        static_cast<uint32_t>(image.height()) == height) {
        // Nothing to resample: every value is a whole one, and its steps can be looked up.
        static const Packer pack;
        SourceRows rows(image);
        for (uint32_t y = 0; y < height && made; ++y) {
            const uchar* src = rows.Row(static_cast<int>(y));
            made = src != nullptr;
            uint16_t* dst = &top.texels[size_t{y} * width];
            for (uint32_t x = 0; made && x < width; ++x) {
                dst[x] = pack(src[4 * x], src[4 * x + 1], src[4 * x + 2]);
            }
        }
    } else {
        SourceRows rows(image);
        made = Resample(rows, static_cast<uint32_t>(image.width()),
                        static_cast<uint32_t>(image.height()), width, height,
                        [&](uint32_t y, const float* rgb) {
                            uint16_t* dst = &top.texels[size_t{y} * width];
                            for (uint32_t x = 0; x < width; ++x) {
                                dst[x] = PackR5G6B5(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
                            }
                        });
    }
    if (!made) {
        return Outcome::Failure("out of memory while converting the picture");
    }
    Picture picture;
    picture.levelCount_ = ChainLength(width, height);
    picture.top_ = std::move(top);
    *out = std::move(picture);
    return {};
}

uint32_t Picture::Width(uint32_t level) const {
    return level < levelCount_ ? std::max(1u, top_.width >> level) : 0;
}

uint32_t Picture::Height(uint32_t level) const {
    return level < levelCount_ ? std::max(1u, top_.height >> level) : 0;
}

const PictureLevel& Picture::Level(uint32_t level) const {
    static const PictureLevel none;
    return level == 0 && levelCount_ > 0 ? top_ : none;
}

void TextureSize(uint32_t width, uint32_t height, uint32_t maxSide, uint32_t* textureWidth,
                 uint32_t* textureHeight) {
    uint32_t largest = 1;
    while (largest * 2 <= std::min(maxSide, kMaxPictureSide)) {
        largest *= 2;
    }
    uint32_t w = std::min(NextPowerOfTwo(std::max(1u, width)), largest);
    uint32_t h = std::min(NextPowerOfTwo(std::max(1u, height)), largest);
    while (uint64_t{w} * h > kMaxPicturePixels) {
        if (w >= h) {
            w /= 2;
        } else {
            h /= 2;
        }
    }
    *textureWidth = w;
    *textureHeight = h;
}

}  // namespace gfx
