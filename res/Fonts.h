#pragma once
// The font faces the game's text asks for, and the metric-compatible fonts that stand in for
// them where they are missing.
namespace res {

// The machine window's captions, in bold.
inline constexpr const char* kCaptionFontFace = "Arial";

struct FontStandIn {
    const char* face;
    const char* standIn;
};
// The bets dialog's face, the About box's and the captions'.
inline constexpr FontStandIn kFontStandIns[] = {
    {"Times New Roman", "Liberation Serif"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
};

}  // namespace res
