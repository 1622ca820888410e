#pragma once
// Whether the fonts the game's text asks for can be had, told in one line at start-up.
#include <string>
#include <vector>

// The faces of the game's text (res/Fonts.h) for which neither the face, nor its stand-in, nor
// any other font can be had: their text would show as empty boxes. Needs the application object.
std::vector<std::string> FacesWithoutFont();

// When some face has no font: one line on standard error naming the fonts that are missing.
void ReportMissingFonts();
