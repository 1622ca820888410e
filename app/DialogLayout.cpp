// Dialogs built from their templates: controls, fonts and the unit conversion.
#include "app/DialogLayout.h"

#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/BetListCtrl.h"
#include "app/InputFilters.h"
#include "app/UpDownCtrl.h"
#include "res/Fonts.h"
#include "res/Id.h"

namespace {

// Rounds a * b / c half away from zero, the rounding the templates' layout was made with.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

const char* FallbackFace(const char* face) {
    for (const res::FontStandIn& font : res::kFontStandIns) {
        if (std::strcmp(face, font.face) == 0) {
            return font.standIn;
        }
    }
    return nullptr;
}

Qt::Alignment AlignmentOf(uint32_t style) {
    if (style & res::kAlignRight) {
        return Qt::AlignRight;
    }
    if (style & res::kAlignCenter) {
        return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

QWidget* MakeControl(QDialog& dialog, const res::ControlTemplate& c, QWidget* previous) {
    using K = res::ControlKind;
    const QString caption = c.caption ? QString::fromUtf8(c.caption) : QString();
    switch (c.kind) {
        case K::kPushButton:
        case K::kDefPushButton:
        case K::kIconButton: {
            auto* button = new QPushButton(c.kind == K::kIconButton ? QString() : caption, &dialog);
            // Only a template's default push button is ever the default: no button becomes
            // one by taking the focus, so Enter elsewhere presses nothing.
            button->setAutoDefault(false);
            button->setDefault(c.kind == K::kDefPushButton);
            return button;
        }
        case K::kDropDownList: {
            auto* combo = new QComboBox(&dialog);
            combo->setEditable(false);
            for (const char* item : c.items) {
                combo->addItem(QString::fromUtf8(item));
            }
            combo->setCurrentIndex(-1);
            return combo;
        }
        case K::kEdit: {
            auto* edit = new CEdit(&dialog);
            edit->setAlignment(AlignmentOf(c.style) | Qt::AlignVCenter);
            edit->setFrame((c.style & res::kBorder) != 0);
            if (c.style & res::kDigitsOnly) {
                edit->setValidator(new CDigitsValidator(edit));
            }
            return edit;
        }
        case K::kUpDown: {
            auto* spin = new CUpDownCtrl(&dialog);
            spin->resize(0, 0);
            (void)previous;
            return spin;
        }
        case K::kListView:
            return new CBetListCtrl(&dialog);
        case K::kGroupBox: {
            auto* box = new CGroupBox(caption, &dialog);
            // The caption's blanks keep the frame's line off the text; the name has none.
            box->setAccessibleName(caption.trimmed());
            return box;
        }
        case K::kStatic: {
            auto* label = new QLabel(caption, &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(AlignmentOf(c.style) | Qt::AlignTop);
            label->setWordWrap((c.style & res::kWordWrap) != 0);
            return label;
        }
        case K::kStaticIcon:
            return new QLabel(&dialog);
        case K::kEtchedLine: {
            auto* line = new QFrame(&dialog);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            return line;
        }
    }
    return nullptr;
}

// The etched frame of a group box: a dark line with a light one beside it, in whole device
// pixels at every scale.
void DrawEtchedFrame(QPainter& painter, const QRect& frame, const QPalette& palette) {
    // Drawn in whole device pixels: a line one window pixel wide covers 1.5 device pixels at
    // scale 1.5 and would be rounded differently at each end, leaving a gap at the corners. At
    // scale 1 these are the lines of the toolkit's sunken shade rectangle, pixel for pixel.
    const QTransform device = painter.deviceTransform();
    const int u = std::max(1, static_cast<int>(std::lround(device.m11())));
    const QPoint topLeft = device.map(QPointF(frame.topLeft())).toPoint();
    const QPoint end =
        device.map(QPointF(frame.left() + frame.width(), frame.top() + frame.height())).toPoint();
    const int l = topLeft.x(), t = topLeft.y(), r = end.x(), b = end.y();
    const int w = r - l, h = b - t;
    if (w < 4 * u || h < 4 * u) {
        return;
    }
    painter.save();
    // World coordinates become device pixels.
    painter.setWorldTransform((painter.worldTransform().inverted() * device).inverted());
    const QColor dark = palette.dark().color(), light = palette.light().color();
    painter.fillRect(QRect(l, t, w - u, u), dark);
    painter.fillRect(QRect(l, t, u, h - u), dark);
    painter.fillRect(QRect(l, b - 2 * u, w - u, u), dark);
    painter.fillRect(QRect(r - 2 * u, t, u, h - u), dark);
    painter.fillRect(QRect(l + u, t + u, w - 3 * u, u), light);
    painter.fillRect(QRect(l + u, t + 2 * u, u, h - 4 * u), light);
    painter.fillRect(QRect(l, b - u, w, u), light);
    painter.fillRect(QRect(r - u, t, u, h - u), light);
    painter.restore();
}

}  // namespace

QRect CGroupBox::CaptionRect() const {
    if (title().isEmpty()) {
        return {};
    }
    const QFontMetrics metrics(font());
    // The caption starts about one character in from the frame's leading edge.
    return QStyle::visualRect(
        layoutDirection(), rect(),
        QRect(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()), metrics.height()));
}

void CGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect caption = CaptionRect();
    // An etched frame whose top line runs through the caption; the toolkit's own group box
    // frame would start below the caption. A frame without one that starts at the window's top
    // edge keeps its line where a caption would put it, off the window's first row of pixels.
    const int top = !caption.isEmpty() ? caption.height() / 2
                    : y() <= 0         ? QFontMetrics(font()).height() / 2
                                       : 0;
    DrawEtchedFrame(painter, rect().adjusted(0, top, 0, 0), palette());
    if (caption.isEmpty()) {
        return;
    }
    painter.fillRect(caption, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

int DialogUnits::X(int units) const {
    return MulDiv(units, baseX, 4);
}
int DialogUnits::Y(int units) const {
    return MulDiv(units, baseY, 8);
}

int DialogUnits::Pixels(int pixels) const {
    return static_cast<int>(std::lround(pixels * reduced));
}

QRect DialogUnits::Map(int x, int y, int cx, int cy) const {
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QFont DialogFont(const char* face, int pointSize) {
    QFont font(QString::fromUtf8(face));
    // Point size on the 96-dpi grid the templates were designed for.
    font.setPixelSize(MulDiv(pointSize, 96, 72));
    font.setStyleHint(QFont::AnyStyle, QFont::PreferDefault);
    const char* fallback = FallbackFace(face);
    if (fallback &&
        QFontInfo(font).family().compare(QString::fromUtf8(face), Qt::CaseInsensitive) != 0) {
        font.setFamily(QString::fromUtf8(fallback));
    }
    return font;
}

DialogUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.baseX = (width / 26 + 1) / 2;
    units.baseY = metrics.height();
    return units;
}

namespace {

constexpr int kSmallestPixelSize = 8;

// The template's font, or a smaller one where the template's layout is larger than the screen
// (a 1366 x 768 screen at scale 2 has 683 x 384 window pixels): then the layout, and room for
// a window frame around it, fits the screen.
QFont FittedFont(const QDialog& dialog, const res::DialogTemplate& tmpl, DialogUnits* units) {
    QFont font = DialogFont(tmpl.fontFace, tmpl.pointSize);
    *units = BaseUnitsOf(font);
    const QScreen* screen = dialog.screen();
    if (!screen) {
        return font;
    }
    const QSize available = screen->availableGeometry().size();
    const auto fits = [&](const DialogUnits& u, QSize room) {
        return u.X(tmpl.cx) <= room.width() && u.Y(tmpl.cy) <= room.height();
    };
    if (fits(*units, available)) {
        return font;
    }
    const int border = dialog.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QSize room =
        available -
        QSize(2 * border, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    const DialogUnits full = *units;
    while (font.pixelSize() > kSmallestPixelSize && !fits(*units, room)) {
        font.setPixelSize(font.pixelSize() - 1);
        *units = BaseUnitsOf(font);
    }
    units->reduced = std::min(static_cast<double>(units->baseX) / full.baseX,
                              static_cast<double>(units->baseY) / full.baseY);
    return font;
}

}  // namespace

std::vector<QWidget*> BuildDialog(QDialog& dialog, const res::DialogTemplate& tmpl,
                                  DialogUnits* unitsOut) {
    DialogUnits units;
    const QFont font = FittedFont(dialog, tmpl, &units);
    if (unitsOut) {
        *unitsOut = units;
    }

    dialog.setWindowTitle(QString::fromUtf8(tmpl.caption));
    dialog.setFont(font);
    // A caption, a window menu and a close box; no minimise, maximise or sizing border.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setFixedSize(units.X(tmpl.cx), units.Y(tmpl.cy));

    std::vector<QWidget*> controls;
    QWidget* previous = nullptr;
    QWidget* lastFocusable = nullptr;
    for (const res::ControlTemplate& c : tmpl.controls) {
        QWidget* w = MakeControl(dialog, c, previous);
        if (c.id != id::kNone) {
            w->setObjectName(QString::number(c.id));
        }
        QRect r = units.Map(c.x, c.y, c.cx, c.cy);
        if (dialog.isRightToLeft()) {
            // Right to left, the template's places are mirrored, as the toolkit's layouts do.
            r.moveLeft(dialog.width() - r.left() - r.width());
        }
        if (c.kind == res::ControlKind::kDropDownList) {
            // The template's height includes the dropped-down list; the closed box is one line.
            r.setHeight(w->sizeHint().height());
        }
        w->setGeometry(r);
        if (c.kind == res::ControlKind::kUpDown) {
            if (auto* buddy = qobject_cast<QLineEdit*>(previous)) {
                w->resize(r.width(), r.height());
                static_cast<CUpDownCtrl*>(w)->SetBuddy(buddy);
            }
        }
        if (c.kind == res::ControlKind::kGroupBox || c.kind == res::ControlKind::kStatic ||
            c.kind == res::ControlKind::kEtchedLine || c.kind == res::ControlKind::kStaticIcon) {
            // Frames and labels lie beneath the controls they frame and never take a click.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->lower();
        }
        if (c.style & res::kDisabled) {
            w->setEnabled(false);
        }
        if (c.style & res::kHidden) {
            w->setVisible(false);
        }
        if (w->focusPolicy() != Qt::NoFocus) {
            if (lastFocusable) {
                QWidget::setTabOrder(lastFocusable, w);
            }
            lastFocusable = w;
        }
        controls.push_back(w);
        previous = w;
    }
    return controls;
}
