#pragma once
// The picture code's one resampler, shared by the texture maker and ResampleTriangle: the tent
// filter's taps and the resampler over a source of rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {

// A source texel a destination texel reads, and its weight.
struct Tap {
    uint32_t index;
    float weight;
};

// For every destination texel, the source texels it reads and their weights.
std::vector<std::vector<Tap>> TentTaps(uint32_t from, uint32_t to);

using RowSink = std::function<void(uint32_t y, const float* rgb)>;

// The one resampler: the tent filter across, then down, over a source of rows (Rows::Row(y)
// gives row y's texels Rows::kStride values apart, red, green and blue first, or null when it
// cannot be had). The result is handed out a row at a time, top row first, as red, green and
// blue floats. Each source row is taken across once, when a destination row first needs it,
// and let go after the last one that does, so only the rows under the filter are held.
template <class Rows>
bool Resample(Rows& rows, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width,
              uint32_t height, const RowSink& sink) {
    constexpr size_t kStride = Rows::kStride;
    std::vector<float> out(size_t{width} * 3);
    if (sourceWidth == width && sourceHeight == height) {
        for (uint32_t y = 0; y < height; ++y) {
            const auto* row = rows.Row(static_cast<int>(y));
            if (!row) {
                return false;
            }
            for (uint32_t x = 0; x < width; ++x) {
                out[3 * x] = static_cast<float>(row[kStride * x]);
                out[3 * x + 1] = static_cast<float>(row[kStride * x + 1]);
                out[3 * x + 2] = static_cast<float>(row[kStride * x + 2]);
            }
            sink(y, out.data());
        }
        return true;
    }
    const auto across = TentTaps(sourceWidth, width);
    const auto down = TentTaps(sourceHeight, height);
    std::vector<uint32_t> lastUse(sourceHeight, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (const Tap& t : down[y]) {
            lastUse[t.index] = y;
        }
    }
    std::vector<std::vector<float>> wide(sourceHeight);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const Tap& t : down[y]) {
            std::vector<float>& w = wide[t.index];
            if (w.empty()) {
                const auto* src = rows.Row(static_cast<int>(t.index));
                if (!src) {
                    return false;
                }
                w.resize(size_t{width} * 3);
                for (uint32_t x = 0; x < width; ++x) {
                    float r = 0.0f, g = 0.0f, b = 0.0f;
                    for (const Tap& a : across[x]) {
                        r += a.weight * static_cast<float>(src[kStride * a.index]);
                        g += a.weight * static_cast<float>(src[kStride * a.index + 1]);
                        b += a.weight * static_cast<float>(src[kStride * a.index + 2]);
                    }
                    w[3 * x] = r;
                    w[3 * x + 1] = g;
                    w[3 * x + 2] = b;
                }
            }
            for (size_t i = 0; i < out.size(); ++i) {
                out[i] += t.weight * w[i];
            }
        }
        sink(y, out.data());
        for (const Tap& t : down[y]) {
            if (lastUse[t.index] == y) {
                std::vector<float>().swap(wide[t.index]);
            }
        }
    }
    return true;
}

}  // namespace gfx
