// The start-up check that the game's text has a font to be drawn in.
#include "app/Fonts.h"

#include <QFont>
#include <QFontInfo>
#include <QString>
#include <string>
#include <vector>

#include "platform/Msg.h"
#include "res/Fonts.h"

namespace {

// Font matching falls back to any font there is, so a face resolves to no family only when
// there is no font at all.
bool Resolves(const char* face) {
    return !QFontInfo(QFont(QString::fromUtf8(face))).family().isEmpty();
}

// The faces of the game's text (res/Fonts.h) for which neither the face, nor its stand-in, nor
// any other font can be had: their text would show as empty boxes. Needs the application object.
std::vector<std::string> FacesWithoutFont() {
    std::vector<std::string> missing;
    for (const res::FontStandIn& font : res::kFontStandIns) {
        if (!Resolves(font.face) && !Resolves(font.standIn)) {
            missing.push_back(std::string(font.face) + " (or " + font.standIn + ")");
        }
    }
    return missing;
}

}  // namespace

void ReportMissingFonts() {
    const std::vector<std::string> missing = FacesWithoutFont();
    if (missing.empty()) {
        return;
    }
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    msg::Explain("no font found for the game's text, which shows as empty boxes: " + names +
                 " missing; install fonts-liberation");
}
