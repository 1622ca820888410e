// The resampler's taps and ResampleTriangle over a float picture's rows.
#include "gfx/PictureResample.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/Picture.h"

namespace gfx {
namespace {

// Works out, for one axis at a time, which source texels a destination texel blends and with what
// weights, then lets Resample apply them to a float picture held in memory. Positions beyond an
// edge are folded back inside: with four texels, -1 becomes 0, 4 becomes 3 and 5 becomes 2.
uint32_t Mirror(int64_t index, uint32_t size) {
    const int64_t period = 2 * int64_t{size};
    int64_t m = index % period;
    if (m < 0) {
        m += period;
    }
    return static_cast<uint32_t>(m < size ? m : period - 1 - m);
}

// A float picture's rows, for resampling.
class FloatRows {
public:
    static constexpr size_t kStride = 3;
    explicit FloatRows(const FloatPicture& picture) : picture_(picture) {}
    const float* Row(int y) const { return &picture_.rgb[size_t(y) * picture_.width * kStride]; }

private:
    const FloatPicture& picture_;
};

}  // namespace

std::vector<std::vector<Tap>> TentTaps(uint32_t from, uint32_t to) {
    std::vector<std::vector<Tap>> taps(to);
    if (from == to) {
        for (uint32_t j = 0; j < to; ++j) {
            taps[j].push_back({j, 1.0f});
        }
        return taps;
    }
    const double scale = static_cast<double>(from) / to;
    const double radius = std::max(1.0, scale);
    for (uint32_t j = 0; j < to; ++j) {
        // Texel centres sit at half positions. Reducing 4 to 2 gives scale and radius 2, so texel
        // 0 is centred at 0.5 and texels -1 to 2 weigh 0.25, 0.75, 0.75 and 0.25, each then
        // divided by their sum, 2.
        const double centre = (j + 0.5) * scale - 0.5;
        std::vector<std::pair<int64_t, double>> raw;
        double sum = 0.0;
        for (auto x = static_cast<int64_t>(std::floor(centre - radius));
             x <= static_cast<int64_t>(std::ceil(centre + radius)); ++x) {
            const double w = 1.0 - std::fabs(static_cast<double>(x) - centre) / radius;
            if (w > 0.0) {
                raw.emplace_back(x, w);
                sum += w;
            }
        }
        for (const auto& [x, w] : raw) {
            // Folding can name one index twice, as -1 and 0 do; Resample simply adds both.
            taps[j].push_back({Mirror(x, from), static_cast<float>(w / sum)});
        }
    }
    return taps;
}

FloatPicture ResampleTriangle(const FloatPicture& source, uint32_t width, uint32_t height) {
    FloatPicture result;
    result.width = width;
    result.height = height;
    result.rgb.resize(size_t{width} * height * 3);
    FloatRows rows(source);
    // Resample reuses one row buffer for all its calls, so the sink must copy the row out.
    Resample(rows, source.width, source.height, width, height, [&](uint32_t y, const float* rgb) {
        std::copy(rgb, rgb + size_t{width} * 3, &result.rgb[size_t{y} * width * 3]);
    });
    return result;
}

}  // namespace gfx
