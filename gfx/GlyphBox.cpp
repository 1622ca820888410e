// The bounds of a caption's glyph image and of its font's stretch.
#include "gfx/GlyphBox.h"

#include <algorithm>
#include <cmath>

namespace gfx {
namespace {

constexpr int kMargin = 2;
constexpr int kMaxOutline = 16;

// A reported value, or the fallback when it is not a number or lies outside [low, high].
double Trusted(double value, double low, double high, double fallback) {
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

}  // namespace

double FontScale(double height, double natural) {
    if (!std::isfinite(height) || !std::isfinite(natural) || height <= 0.0 || natural <= 0.0) {
        return 1.0;
    }
    return std::clamp(height / natural, 1.0 / kMaxFontScale, kMaxFontScale);
}

GlyphBox GlyphBoxFor(const TextMeasures& text, double scale, int ascent, int cellHeight,
                     int maxSide, int outline) {
    const double s =
        std::isfinite(scale) ? std::clamp(scale, 1.0 / kMaxFontScale, kMaxFontScale) : 1.0;
    const double cell = std::max(1, cellHeight);
    const int side = std::clamp(maxSide, 1, kMaxGlyphSide);
    const double reported = text.advance * s;
    const double advance =
        std::isfinite(reported) && reported > 0.0 ? std::min<double>(reported, side) : 0.0;
    // In pixels from the text's position; ink further out than a cell beyond the cell is not
    // believed.
    const double inkLeft = Trusted(text.inkLeft * s, -cell, advance + cell, 0.0);
    const double inkRight = Trusted(text.inkRight * s, -cell, advance + cell, advance);
    const double inkTop = Trusted(ascent + text.inkTop * s, -cell, 2.0 * cell, 0.0);
    const double inkBottom = Trusted(ascent + text.inkBottom * s, -cell, 2.0 * cell, cell);

    const int margin = kMargin + std::clamp(outline, 0, kMaxOutline);
    GlyphBox box;
    box.left = static_cast<int>(std::floor(std::min(0.0, inkLeft))) - margin;
    const int right = static_cast<int>(std::ceil(std::max(advance, inkRight))) + margin;
    box.top = static_cast<int>(std::floor(std::min(0.0, inkTop))) - margin;
    const int bottom = static_cast<int>(std::ceil(std::max(cell, inkBottom))) + margin;
    box.height = std::min(bottom - box.top, side);
    const long widest = std::max(1L, kMaxGlyphPixels / box.height);
    box.width = static_cast<int>(std::min<long>({right - box.left, side, widest}));
    return box;
}

}  // namespace gfx
