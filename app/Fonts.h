#pragma once
// Whether the fonts the game's text asks for can be had, told in one line at start-up.

// When some face has no font: one line on standard error naming the fonts that are missing.
void ReportMissingFonts();
