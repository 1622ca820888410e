// The bets dialog's controls as the template makes them, the up-down controls, the About box
// and its two ways in, and the icon.
#include <qdrawutil.h>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <set>

#include "DialogDriver.h"
#include "app/AboutDlg.h"
#include "app/AppIcon.h"
#include "app/BetListCtrl.h"
#include "app/DialogLayout.h"
#include "app/UpDownCtrl.h"
#include "game/LotteryGame.h"
#include "res/DialogTemplates.h"
#include "res/Id.h"
#include "res/Product.h"

namespace {

using res::ControlKind;

const res::DialogTemplate& BetsTemplate() {
    return *res::FindDialogTemplate(id::kBetsDialog);
}

bool KindMatches(ControlKind kind, QWidget* w) {
    switch (kind) {
        case ControlKind::kPushButton:
        case ControlKind::kDefPushButton:
        case ControlKind::kIconButton:
            return qobject_cast<QPushButton*>(w) != nullptr;
        case ControlKind::kDropDownList:
            return qobject_cast<QComboBox*>(w) && !static_cast<QComboBox*>(w)->isEditable();
        case ControlKind::kEdit:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        case ControlKind::kUpDown:
            return qobject_cast<CUpDownCtrl*>(w) != nullptr;
        case ControlKind::kListView:
            return qobject_cast<CBetListCtrl*>(w) != nullptr;
        case ControlKind::kGroupBox:
            return qobject_cast<CGroupBox*>(w) != nullptr;
        case ControlKind::kStatic:
        case ControlKind::kStaticIcon:
            return qobject_cast<QLabel*>(w) != nullptr;
        case ControlKind::kEtchedLine:
            return qobject_cast<QFrame*>(w) != nullptr;
    }
    return false;
}

QString CaptionOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

class ControlsTest : public DialogTest {};

TEST_F(ControlsTest, EveryControlOfTheTemplateHasItsIdKindCaptionAndState) {
    const res::DialogTemplate& t = BetsTemplate();
    EXPECT_EQ(dlg->windowTitle(), "Quintarra");
    for (const res::ControlTemplate& c : t.controls) {
        if (c.id == id::kNone)
            continue;
        SCOPED_TRACE(c.id);
        QWidget* w = dlg->findChild<QWidget*>(QString::number(c.id));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(KindMatches(c.kind, w));
        if (c.caption && c.kind != ControlKind::kIconButton) {
            EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.caption));
        }
        EXPECT_EQ(w->isEnabled(), (c.style & res::kDisabled) == 0);
        EXPECT_EQ(w->isVisibleTo(dlg.get()), (c.style & res::kHidden) == 0);
    }
    // The unnamed frames and labels are there too, with their captions.
    QStringList captions;
    for (QLabel* l : dlg->findChildren<QLabel*>())
        captions << l->text();
    for (QGroupBox* g : dlg->findChildren<QGroupBox*>())
        captions << g->title();
    for (const char* text : {"Bet:", "Type:", "Prizes %:", " Bets ", "Player:", "Numbers:"}) {
        EXPECT_TRUE(captions.contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(ControlsTest, PositionsComeFromDialogUnitsWithTheDialogFont) {
    const res::DialogTemplate& t = BetsTemplate();
    const QFontInfo info(dlg->font());
    EXPECT_TRUE(info.family() == "Times New Roman" || info.family() == "Liberation Serif")
        << info.family().toStdString();
    const DialogUnits units = BaseUnitsOf(dlg->font());
    // 14-point Times New Roman (or its metric twin) at 96 dpi.
    EXPECT_EQ(units.baseY, 21);
    EXPECT_EQ(dlg->width(), units.X(t.cx));
    EXPECT_EQ(dlg->height(), units.Y(t.cy));
    for (const res::ControlTemplate& c : t.controls) {
        if (c.id == id::kNone || c.kind == ControlKind::kUpDown ||
            c.kind == ControlKind::kDropDownList) {
            continue;
        }
        SCOPED_TRACE(c.id);
        QWidget* w = dlg->findChild<QWidget*>(QString::number(c.id));
        EXPECT_EQ(w->geometry(), units.Map(c.x, c.y, c.cx, c.cy));
    }
    // The list's bottom edge: the template's own while the entry shows, 20 pixels lower later.
    EXPECT_EQ(dlg->ListBottomWithEntry(), 378);
    EXPECT_EQ(dlg->ListBottomWithResults(), 398);
    // The up-downs sit at their edits' right edges, as high as the edits.
    for (auto [spinId, editId] :
         {std::pair{id::kStakeSpin, id::kStake}, std::pair{id::kPercentSpin, id::kPercent}}) {
        const QRect spin = W(spinId)->geometry();
        const QRect edit = W(editId)->geometry();
        EXPECT_EQ(spin.left(), edit.right() + 1);
        EXPECT_EQ(spin.top(), edit.top());
        EXPECT_EQ(spin.height(), edit.height());
        EXPECT_EQ(W<CUpDownCtrl>(spinId)->GetBuddy(), W<QLineEdit>(editId));
    }
}

TEST_F(ControlsTest, TabOrderFollowsTheTemplate) {
    std::vector<QWidget*> expected;
    for (const res::ControlTemplate& c : BetsTemplate().controls) {
        if (c.id == id::kNone)
            continue;
        QWidget* w = dlg->findChild<QWidget*>(QString::number(c.id));
        if (w->focusPolicy() & Qt::TabFocus)
            expected.push_back(w);
    }
    ASSERT_GT(expected.size(), 10u);
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
        QWidget* next = expected[i]->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i + 1]) << expected[i]->objectName().toStdString();
    }
}

TEST_F(ControlsTest, OpensWithItsMembersWrittenAndOnlyFiveButtonsUsable) {
    EXPECT_EQ(W<QLineEdit>(id::kStake)->text(), "10");
    EXPECT_EQ(W<QLineEdit>(id::kPercent)->text(), "50");
    for (int n : {id::kNumber1, id::kNumber2, id::kNumber3, id::kNumber4}) {
        EXPECT_EQ(W<QLineEdit>(n)->text(), "0");
    }
    EXPECT_EQ(W<QLineEdit>(id::kPlayerName)->text(), "");
    EXPECT_EQ(W<QLineEdit>(id::kPlayerName)->maxLength(), 20);
    EXPECT_EQ(W<QComboBox>(id::kType)->currentIndex(), -1);
    EXPECT_EQ(W<QComboBox>(id::kType)->count(), 2);
    EXPECT_EQ(W<QComboBox>(id::kType)->itemText(0), "3 from 16");
    EXPECT_EQ(W<QComboBox>(id::kType)->itemText(1), "4 from 25");
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ColumnCount(), 0);
    EXPECT_EQ(dlg->focusWidget(), W(id::kNewGame));
    EXPECT_EQ(dlg->m_mode, DM_START);

    std::vector<int> usable;
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (b->isEnabled() && b->isVisibleTo(dlg.get()))
            usable.push_back(b->objectName().toInt());
    }
    std::sort(usable.begin(), usable.end());
    EXPECT_EQ(usable,
              (std::vector<int>{id::kQuit, id::kNewGame, id::kTest, id::kAbout, id::kHelp}));
    EXPECT_FALSE(W<QPushButton>(id::kAbout)->icon().isNull());
    Screenshot("dialog-opened");
}

TEST_F(ControlsTest, UpDownsStepWithinTheirRangesAndWritePlainIntegers) {
    NewGame();
    struct Case {
        int spin, edit;
        const char* start;
        int lower, upper;
    };
    for (const Case& c : {Case{id::kStakeSpin, id::kStake, "998", 1, 1000},
                          Case{id::kPercentSpin, id::kPercent, "98", 1, 100}}) {
        SCOPED_TRACE(c.spin);
        auto* spin = W<CUpDownCtrl>(c.spin);
        auto* edit = W<QLineEdit>(c.edit);
        EXPECT_EQ(spin->Lower(), c.lower);
        EXPECT_EQ(spin->Upper(), c.upper);
        TypeInto(c.edit, c.start);
        const QPoint up(spin->width() / 2, 2), down(spin->width() / 2, spin->height() - 3);
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, up);
        EXPECT_EQ(edit->text(), QString::number(c.upper));  // stops at the top, no separators
        QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, down);
        EXPECT_EQ(edit->text(), QString::number(c.upper - 1));
        TypeInto(c.edit, "3");
        for (int i = 0; i < 5; ++i)
            PressKey(edit, Qt::Key_Down);
        EXPECT_EQ(edit->text(), QString::number(c.lower));  // stops at the bottom
        PressKey(edit, Qt::Key_Up);
        EXPECT_EQ(edit->text(), QString::number(c.lower + 1));
    }
}

TEST_F(ControlsTest, DisabledOrLockedUpDownLeavesItsEditAlone) {
    // Before a new game the up-down is disabled: a click changes nothing.
    QTest::mouseClick(W(id::kStakeSpin), Qt::LeftButton, Qt::NoModifier, QPoint(3, 2));
    EXPECT_EQ(W<QLineEdit>(id::kStake)->text(), "10");
    NewGame();
    Settings(0);
    ASSERT_EQ(dlg->m_mode, DM_BETTING);
    // Locked settings: the read-only stake edit does not step on the arrow keys either.
    PressKey(W(id::kStake), Qt::Key_Up);
    QTest::mouseClick(W(id::kStakeSpin), Qt::LeftButton, Qt::NoModifier, QPoint(3, 2));
    EXPECT_EQ(W<QLineEdit>(id::kStake)->text(), "10");
}

// Read-only edits show the dialog's face colour behind their text, editable ones the edit
// colour; the colour follows the state both ways.
TEST_F(ControlsTest, ReadOnlyEditsShowTheFaceColourBehindTheirText) {
    const QColor face = dlg->palette().color(QPalette::Window);
    const QColor base = dlg->palette().color(QPalette::Base);
    ASSERT_NE(face, base);
    // Inside the frame, left of the right-aligned digits.
    const auto background = [this](int editId) {
        QWidget* edit = W(editId);
        return edit->grab().toImage().pixelColor(4, edit->height() / 2);
    };
    NewGame();
    EXPECT_EQ(background(id::kStake), base);
    EXPECT_EQ(background(id::kPercent), base);
    Settings(GT_3_FROM_16);
    ASSERT_EQ(StateOf(id::kStake), "RO");
    EXPECT_EQ(background(id::kStake), face);
    EXPECT_EQ(background(id::kPercent), face);
    Click(id::kAddBet);
    EXPECT_EQ(background(id::kPlayerName), base);
    EXPECT_EQ(background(id::kNumber1), base);
    NewGame();
    EXPECT_EQ(background(id::kStake), base);
    EXPECT_EQ(background(id::kPercent), base);
}

// The ? button's icon has a picture at the full resolution of every scale, drawn like the
// application icon rather than blown up from one small bitmap; disabled, it is drawn faded.
TEST_F(ControlsTest, AboutButtonIconIsSharpAtEveryScale) {
    auto* button = W<QPushButton>(id::kAbout);
    const QIcon icon = button->icon();
    const int side = std::min(button->iconSize().width(), button->iconSize().height());
    ASSERT_GT(side, 8);
    for (const qreal scale : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        const QPixmap pixmap = icon.pixmap(button->iconSize(), scale);
        const int pixels = static_cast<int>(std::lround(side * scale));
        EXPECT_EQ(pixmap.width(), pixels);
        EXPECT_EQ(pixmap.height(), pixels);
        EXPECT_NEAR(pixmap.devicePixelRatio(), scale, 0.05);
        EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  DrawQuestionIcon(pixels));
    }
    const QImage disabled = icon.pixmap(QSize(side, side), 1.0, QIcon::Disabled)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    const QImage normal = DrawQuestionIcon(side).convertToFormat(QImage::Format_ARGB32);
    const QPoint centre(side / 2, side / 2 + side / 4);  // on the ball, below its disc
    EXPECT_LT(qAlpha(disabled.pixel(centre)), qAlpha(normal.pixel(centre)));
    EXPECT_EQ(qRed(disabled.pixel(centre)), qBlue(disabled.pixel(centre)));  // grey
}

// The bet entry's etched frame is closed at every scale: at its bottom corners its dark line
// leaves no gap through which the inside reaches the outside. The frame is drawn where it
// stands in the dialog, so at scale 1.5 its edges fall on half device pixels. At scale 1 it is
// the toolkit's own sunken shade rectangle, pixel for pixel.
TEST_F(ControlsTest, BetEntryFrameIsClosedAtEveryScale) {
    QWidget* frame = W(id::kBetFrame);
    const QColor face = dlg->palette().color(QPalette::Window);
    const auto render = [&](QWidget* widget, qreal scale) {
        QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(face);
        widget->render(&image);
        image.setDevicePixelRatio(1.0);
        return image;
    };
    for (const qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5}) {
        SCOPED_TRACE(scale);
        const QImage image = render(dlg.get(), scale);
        // The lower half of the frame, two device pixels more on each side and below.
        const QRect g = frame->geometry();
        const int left = static_cast<int>(std::floor(g.left() * scale)) - 2;
        const int right = static_cast<int>(std::ceil((g.left() + g.width()) * scale)) + 1;
        const int top = static_cast<int>((g.top() + g.height() / 2) * scale);
        const int bottom = static_cast<int>(std::ceil((g.top() + g.height()) * scale)) + 1;
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        ASSERT_TRUE(image.rect().contains(box));
        const auto dark = [&](QPoint p) { return qGray(image.pixel(p)) < 200; };
        // Everything not dark that the outside reaches, four ways; the cut across the middle
        // is inside.
        std::set<std::pair<int, int>> reached;
        std::vector<QPoint> todo;
        for (int x = box.left(); x <= box.right(); ++x)
            todo.push_back({x, box.bottom()});
        for (int y = box.top(); y <= box.bottom(); ++y) {
            todo.push_back({box.left(), y});
            todo.push_back({box.right(), y});
        }
        while (!todo.empty()) {
            const QPoint p = todo.back();
            todo.pop_back();
            if (!box.contains(p) || p.y() == box.top() || dark(p) ||
                !reached.insert({p.x(), p.y()}).second)
                continue;
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                todo.push_back(p + step);
        }
        // Just inside each bottom corner.
        const int in = static_cast<int>(std::ceil(3 * scale));
        for (const QPoint corner :
             {QPoint(left + 2 + in, bottom - 1 - in), QPoint(right - 1 - in, bottom - 1 - in)}) {
            EXPECT_FALSE(reached.count({corner.x(), corner.y()}))
                << "a gap in the frame's corner near " << corner.x() << ", " << corner.y();
        }
    }
    // At scale 1, as the toolkit draws it.
    QImage expected(frame->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(face);
    {
        QPainter painter(&expected);
        qDrawShadeRect(&painter, frame->rect(), frame->palette(), true, 1, 0);
    }
    EXPECT_EQ(render(frame, 1.0).convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}

// The bets group's caption stands on the frame's top line, which is cleared behind it.
TEST_F(ControlsTest, BetsCaptionStandsOnTheFramesTopLine) {
    CGroupBox* bets = nullptr;
    for (CGroupBox* g : dlg->findChildren<CGroupBox*>()) {
        if (g->title() == " Bets ")
            bets = g;
    }
    ASSERT_NE(bets, nullptr);
    const QImage image = bets->grab().toImage();
    const QColor face = dlg->palette().color(QPalette::Window);
    const auto differs = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - face.red()) + std::abs(c.green() - face.green()) +
                   std::abs(c.blue() - face.blue()) >
               60;
    };
    // The top line, looked for half-way across, well clear of the caption.
    int line = -1;
    for (int y = 0; y < image.height() && line < 0; ++y) {
        if (differs(image.width() / 2, y))
            line = y;
    }
    ASSERT_GE(line, 0);
    // The caption's ink: its first and last rows.
    const QRect caption = bets->CaptionRect();
    ASSERT_FALSE(caption.isEmpty());
    int inkTop = -1, inkBottom = -1;
    for (int y = caption.top(); y <= caption.bottom(); ++y) {
        for (int x = caption.left(); x <= caption.right(); ++x) {
            if (differs(x, y)) {
                inkTop = inkTop < 0 ? y : inkTop;
                inkBottom = y;
                break;
            }
        }
    }
    ASSERT_GE(inkTop, 0);
    EXPECT_GT(line, inkTop) << "the line runs through the caption, not above it";
    EXPECT_LT(line, inkBottom) << "the line runs through the caption, not below it";
    // Behind the caption's leading blank the line is cleared.
    EXPECT_FALSE(differs(caption.left() + 1, line));
    // Left of the caption the line is drawn.
    EXPECT_TRUE(differs(caption.left() / 2 + 1, line) || differs(caption.left() / 2, line));
}

TEST_F(ControlsTest, QuestionMarkButtonOpensTheAboutBox) {
    bool seen = false;
    OnNextModal([&](QWidget* modal) {
        auto* about = qobject_cast<CAboutDlg*>(modal);
        ASSERT_NE(about, nullptr);
        seen = true;
        EXPECT_EQ(about->windowTitle(), "About Quintarra");
        QStringList texts;
        for (QLabel* l : about->findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains("Quintarra 1.0"));
        EXPECT_TRUE(texts.contains(QString("Web:\n") + product::kWebAddress));
        EXPECT_TRUE(texts.contains(QString("E-mail:\n") + product::kEmail));
        EXPECT_TRUE(texts.contains(product::kMakerName));
        auto* extra = about->findChild<QLabel*>(QString::number(id::kAboutExtra));
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(extra->text(), "");
        bool hasIcon = false;
        for (QLabel* l : about->findChildren<QLabel*>())
            hasIcon |= !l->pixmap().isNull();
        EXPECT_TRUE(hasIcon);
        about->grab().save(ScreenshotDir() + "/about.png");
        auto* ok = about->findChild<QPushButton*>(QString::number(id::kAboutOk));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Click(id::kAbout);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(responder->log.empty());
}

TEST_F(ControlsTest, ContextMenuEndsWithSeparatorAndAboutItemThatOpensTheAboutBox) {
    QMenu* menu = dlg->SystemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), "&About Quintarra...");
    EXPECT_EQ(actions.back()->data().toInt(), id::kAboutCommand);

    // Opened from the keyboard (the menu key over the dialog), the item chosen with keys.
    bool aboutSeen = false;
    OnNextModal([&](QWidget* modal) {
        aboutSeen = qobject_cast<CAboutDlg*>(modal) != nullptr;
        QTest::keyClick(modal, Qt::Key_Return);  // its default OK
    });
    QTimer::singleShot(50, [] {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QTest::keyClick(popup, Qt::Key_Up);  // the last item
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            dlg->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(dlg.get(), &event);
    QTRY_VERIFY_WITH_TIMEOUT(aboutSeen, 5000);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ControlsTest, OtherSystemCommandsDoNotOpenTheAboutBox) {
    // 16 to 31 open it; a neighbouring command does nothing here.
    dlg->OnSysCommand(32);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ControlsTest, HelpButtonDoesNothing) {
    Click(id::kHelp);
    EXPECT_TRUE(responder->log.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->m_mode, DM_START);
}

// The icon: a red ball in front, a blue one behind on the left, a green one behind on the
// right, at both bitmap sizes.
TEST(AppIconTest, ShowsThreeBallsInTheirColoursAtBothSizes) {
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        const QImage image = DrawAppIcon(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        QDir().mkpath(ScreenshotDir());
        image.save(ScreenshotDir() + QStringLiteral("/icon-%1.png").arg(size));
        const auto at = [&](float x, float y) {
            return image.pixelColor(static_cast<int>(x * size / 32),
                                    static_cast<int>(y * size / 32));
        };
        const QColor red = at(9.0f, 24.0f), blue = at(3.0f, 14.0f), green = at(28.0f, 8.0f);
        EXPECT_GT(red.red(), red.blue() + 60);
        EXPECT_GT(blue.blue(), blue.red() + 60);
        EXPECT_GT(green.green(), green.red() + 40);
        EXPECT_EQ(at(0.5f, 31.5f).alpha(), 0);  // a corner stays transparent
    }
    const QIcon icon = AppIcon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
}

}  // namespace
