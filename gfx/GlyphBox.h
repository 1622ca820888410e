#pragma once
// Where a caption's glyph image lies around the text's position, and how far its font may be
// stretched: bounded whatever a font reports, so that a broken or missing font can cost a
// caption its looks but never unbounded memory.
#include <cstddef>

namespace gfx {

// The largest stretch of a font drawn at a cell height no whole pixel size gives.
constexpr double kMaxFontScale = 4.0;
// The largest glyph image: a side no longer than a texture may be on any driver the game runs
// on, and at most 4 Mi pixels (4 MiB as one byte per pixel) in all.
constexpr int kMaxGlyphSide = 4096;
constexpr long kMaxGlyphPixels = 4L * 1024 * 1024;
// All glyph images a font keeps at once, in bytes.
constexpr size_t kMaxGlyphCacheBytes = 32u * 1024 * 1024;

// The scale that gives a font whose cell is natural pixels high a cell of height pixels,
// within 1 / kMaxFontScale to kMaxFontScale; 1 when natural is not a usable height.
double FontScale(double height, double natural);

// The text's measures as the font reports them, in the font's own pixels before scaling: its
// ink rectangle and its advance.
struct TextMeasures {
    double inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
    double advance = 0;
};

// The image's rectangle from the text's position (the top left corner of its cell): left and
// top as offsets, then width and height, all in pixels.
struct GlyphBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The image holds the cell and any ink near it, with a margin for antialiasing. Ink the font
// reports more than a cell height outside the cell, or not as a number, is left out; the image
// keeps within kMaxGlyphSide and kMaxGlyphPixels, cutting off the end of a text too long for it.
// maxSide is the driver's texture limit; outline pixels more are kept on every side for an
// outline drawn around the ink.
GlyphBox GlyphBoxFor(const TextMeasures& text, double scale, int ascent, int cellHeight,
                     int maxSide, int outline = 0);

}  // namespace gfx
