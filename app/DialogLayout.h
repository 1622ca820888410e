#pragma once
// Building a dialog from its template, and the group box it draws.
#include <QFont>
#include <QGroupBox>
#include <QRect>
#include <vector>

#include "res/DialogTemplates.h"

class QDialog;
class QWidget;

// A group box drawn as the templates show one: the frame's top line runs through the middle
// of the caption, and the caption's text stands on the frame, cleared behind it.
class CGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    // Where the caption is drawn (its blanks included); empty without a caption.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Dialog units to pixels, from the dialog font's base units, as the templates were laid out:
// x = units * baseX / 4, y = units * baseY / 8.
struct DialogUnits {
    int baseX = 0;  // average character width
    int baseY = 0;  // character height
    // The layout's size against the template's own: 1, or less where the screen is too small
    // for the template's layout and the dialog is drawn with a smaller font.
    double reduced = 1.0;
    int X(int units) const;
    int Y(int units) const;
    // A size in pixels of the template's own layout, in this one.
    int Pixels(int pixels) const;
    // Maps each edge on its own, so adjacent controls meet exactly.
    QRect Map(int x, int y, int cx, int cy) const;
};

// The dialog font: the template's face at its point size on a 96-dpi grid; where the face is
// missing, a metric-compatible one (Liberation Serif for Times New Roman, Liberation Sans for
// MS Sans Serif).
QFont DialogFont(const char* face, int pointSize);
// Base units: the average width of the 52 Latin letters, rounded, and the font's height.
DialogUnits BaseUnitsOf(const QFont& font);

// Creates every control of the template as a child of the dialog, in the template's order
// (which gives the tab order): object name the id, caption, kind, initial state and position,
// mirrored when the dialog is laid out right to left. Sets the dialog's caption, font and fixed
// client size; where the template's layout does not fit the screen, the font is made smaller
// until it does, window frame included. Returns the controls in that order.
std::vector<QWidget*> BuildDialog(QDialog& dialog, const res::DialogTemplate& tmpl,
                                  DialogUnits* unitsOut = nullptr);
