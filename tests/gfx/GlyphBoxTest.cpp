// The bounds of a caption's glyph image and of its font's stretch, whatever a font reports.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "gfx/GlyphBox.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of GlyphBoxFor and its result. In the cases, text holds the ink's left, top, right and
// bottom, then the advance; its heights count from the baseline, while the expected box counts
// from the cell's top left corner, ascent below which the baseline lies.
struct BoxCase {
    const char* what;
    gfx::TextMeasures text;
    double scale;
    int ascent;
    int cellHeight;
    int maxSide;
    gfx::GlyphBox expected;
};

TEST(GlyphBox, HoldsTheCellAndNearInkAndNothingFurther) {
    // Worked through for the second case: the ink starts at -3.5, rounded out to -4, and at 22 -
    // 25 = -3, so the margin of 2 puts the corner at -6, -5. The right edge is 101 + 2 = 103 and
    // the bottom 27 + 2 = 29, hence 109 by 34. An endless advance counts as no width, leaving the
    // two margins, 4. The excessive stretch acts as 4: 10 * 4 + 4 = 44.
    const BoxCase cases[] = {
        // A bold sans caption at 24 pixels: the cell and its ink, a margin of 2 around.
        {"ordinary text", {1, -17, 180.2, 5, 181.4}, 1.0, 22, 27, 16384, {-2, -2, 186, 31}},
        {"ink left of the text and above the cell",
         {-3.5, -25, 100, 4, 101},
         1.0,
         22,
         27,
         16384,
         {-6, -5, 109, 34}},
        {"drawn stretched", {0, -10, 50, 2, 50}, 2.0, 20, 24, 16384, {-2, -2, 104, 28}},
        // The measures a missing font gives: ink a hundred thousand pixels away.
        {"ink far away",
         {100000, 100000, 100408, 100024, 408},
         1.0,
         24,
         24,
         16384,
         {-2, -2, 412, 28}},
        {"ink not a number", {kNaN, kNaN, kNaN, kNaN, 90}, 1.0, 10, 12, 16384, {-2, -2, 94, 16}},
        {"endless advance", {0, -10, kInf, 2, kInf}, 1.0, 10, 12, 16384, {-2, -2, 4, 16}},
        {"advance longer than a texture",
         {0, -10, 1e9, 2, 1e9},
         1.0,
         10,
         12,
         16384,
         {-2, -2, gfx::kMaxGlyphSide, 16}},
        {"a small driver limit", {0, -10, 1000, 2, 1000}, 1.0, 10, 12, 256, {-2, -2, 256, 16}},
        {"a stretch beyond the bound", {0, -5, 10, 1, 10}, 1e6, 20, 24, 16384, {-2, -2, 44, 28}},
        {"a cell taller than the pixel budget allows wide",
         {0, -3000, 5000, 900, 5000},
         1.0,
         3000,
         3900,
         16384,
         {-2, -2, static_cast<int>(gfx::kMaxGlyphPixels / 3904), 3904}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        const gfx::GlyphBox box =
            gfx::GlyphBoxFor(c.text, c.scale, c.ascent, c.cellHeight, c.maxSide);
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
        // Checked for each case on top of the exact numbers; the cast makes the multiplication
        // happen in long.
        EXPECT_LE(static_cast<long>(box.width) * box.height, gfx::kMaxGlyphPixels);
    }
}

// An outline around the ink gets its width more on every side, up to a bound, within the same
// limits of side and pixels.
TEST(GlyphBox, LeavesRoomForAnOutline) {
    const gfx::TextMeasures text = {1, -17, 180.2, 5, 181.4};
    const gfx::GlyphBox plain = gfx::GlyphBoxFor(text, 1.0, 22, 27, 16384);
    // Pairs of the outline asked for and the room expected on each side: a negative outline adds
    // none, and 1000 is held to 16. An outline of 3 moves the left edge from -2 to -5 and widens
    // 186 to 192.
    for (const auto& [outline, room] : {std::pair{0, 0}, std::pair{2, 2}, std::pair{3, 3},
                                        std::pair{-5, 0}, std::pair{1000, 16}}) {
        SCOPED_TRACE(outline);
        const gfx::GlyphBox box = gfx::GlyphBoxFor(text, 1.0, 22, 27, 16384, outline);
        EXPECT_EQ(box.left, plain.left - room);
        EXPECT_EQ(box.top, plain.top - room);
        EXPECT_EQ(box.width, plain.width + 2 * room);
        EXPECT_EQ(box.height, plain.height + 2 * room);
    }
    // Text, margins and outline would need 1000 + 4 + 6 = 1010, but the side limit of 256 still
    // wins.
    const gfx::GlyphBox narrow = gfx::GlyphBoxFor({0, -10, 1000, 2, 1000}, 1.0, 10, 12, 256, 3);
    EXPECT_EQ(narrow.width, 256);
}

TEST(GlyphBox, FontScaleStaysWithinItsBound) {
    // The expected scale is height / natural, held between 1 / kMaxFontScale and kMaxFontScale. A
    // natural height that is zero, negative, infinite or not a number gives 1.0, no stretch.
    const struct {
        double height, natural, expected;
    } cases[] = {
        {24, 24, 1.0},
        {36, 30, 1.2},
        {36, 0.001, gfx::kMaxFontScale},
        {36, 0, 1.0},
        {36, -5, 1.0},
        {36, kNaN, 1.0},
        {36, kInf, 1.0},
        {36, 1000, 1.0 / gfx::kMaxFontScale},
    };
    for (const auto& c : cases) {
        // Compares within a few units in the last place, as a quotient like 36 / 30 need not equal
        // the literal 1.2 bit for bit.
        EXPECT_DOUBLE_EQ(gfx::FontScale(c.height, c.natural), c.expected)
            << c.height << " / " << c.natural;
    }
}

}  // namespace
