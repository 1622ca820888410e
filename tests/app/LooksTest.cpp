// How the bets dialog looks at the screen's scale: the settings frame off the window's edge, the
// bets list's selection without the focus, the question box's icon, the layout on a screen too
// small for it, and the layout mirrored right to left. Each test writes its pictures under the
// build folder, named with the scale.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "DialogDriver.h"
#include "app/AppIcon.h"
#include "app/BetListCtrl.h"
#include "app/DialogLayout.h"
#include "app/UpDownCtrl.h"
#include "game/LotteryGame.h"
#include "res/DialogTemplates.h"
#include "res/Id.h"

namespace {

const res::DialogTemplate& BetsTemplate() {
    return *res::FindDialogTemplate(id::kBetsDialog);
}

QString Scaled(const QString& name, qreal ratio) {
    return QStringLiteral("%1-scale-%2").arg(name).arg(ratio);
}

// The colour distance that a reader sees at once.
bool Differs(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) >
           60;
}

// The dialog's own size, in window pixels, when it is laid out as the template has it.
QSize FullSize() {
    const res::DialogTemplate& t = BetsTemplate();
    const DialogUnits units = BaseUnitsOf(DialogFont(t.fontFace, t.pointSize));
    return {units.X(t.cx), units.Y(t.cy)};
}

}  // namespace

class LooksTest : public DialogTest {
protected:
    qreal Ratio() const { return dlg->devicePixelRatioF(); }

    void ThreeBetsDrawn() {
        NewGame();
        Settings(GT_3_FROM_16);
        EnterBet("Ann", {1, 2, 3});
        EnterBet("Bo", {4, 5, 6});
        EnterBet("Cy", {7, 8, 9});
        Click(id::kNoMoreBets);
        run.catchNumbers = {1, 4, 12};
        Click(id::kStartMachine);
    }
};

// The frame of the settings row starts at the dialog's top: its top line lies half a character
// below it, where a caption would put it, not on the window's first row of pixels.
TEST_F(LooksTest, SettingsFrameTopLineLiesBelowTheWindowsEdge) {
    CGroupBox* settings = nullptr;
    for (CGroupBox* g : dlg->findChildren<CGroupBox*>()) {
        if (g->title().isEmpty() && g->geometry().top() == 0)
            settings = g;
    }
    ASSERT_NE(settings, nullptr);
    Screenshot(Scaled("looks-settings-frame", Ratio()));
    const QImage image = dlg->grab().toImage();
    const QColor face = dlg->palette().color(QPalette::Window);
    const int x = static_cast<int>((settings->geometry().center().x()) * Ratio());
    int line = -1;
    for (int y = 0; y < image.height() && line < 0; ++y) {
        if (Differs(image.pixelColor(x, y), face))
            line = y;
    }
    const int expected =
        static_cast<int>(std::lround(QFontMetrics(settings->font()).height() / 2 * Ratio()));
    EXPECT_EQ(line, expected) << "the frame's top line, in device pixels";
    // The controls of the row stay below the line.
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (settings->geometry().contains(b->geometry())) {
            EXPECT_GT(b->geometry().top() * Ratio(), line);
        }
    }
}

// After the draw a row selected in the list stays in sight when the focus moves on to "Prize
// Paid": drawn in the inactive selection colour, plainly apart from the other rows. Paying
// rebuilds the rows, so then no row stays selected.
TEST_F(LooksTest, SelectedRowStaysInSightWithoutTheFocus) {
    // Selection colours told apart, as many desktops' are.
    QPalette colours = dlg->palette();
    colours.setColor(QPalette::Active, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    colours.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xa8, 0xa8, 0xa8));
    dlg->setPalette(colours);
    ThreeBetsDrawn();
    auto* list = W<CBetListCtrl>(id::kBetList);
    const QColor active = colours.color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = colours.color(QPalette::Inactive, QPalette::Highlight);
    const auto rowColour = [&](int row) {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        const QImage image = list->viewport()->grab().toImage();
        // Left in the "#" column, whose text stands on the right.
        return image.pixelColor(QPointF(QPointF(r.left() + 4, r.center().y()) * Ratio()).toPoint());
    };
    SelectRows({0});  // Ann: one number right
    const QColor plain = rowColour(1);
    EXPECT_TRUE(Differs(rowColour(0), plain)) << "selected, with the focus";
    if (dlg->isActiveWindow()) {
        EXPECT_FALSE(Differs(rowColour(0), active)) << "the active selection colour";
    }
    PressKey(list, Qt::Key_Tab);
    ASSERT_EQ(dlg->focusWidget(), W(id::kPrizePaid));
    Screenshot(Scaled("looks-selection-without-focus", Ratio()));
    EXPECT_FALSE(Differs(rowColour(0), inactive)) << "selected, the focus on Prize Paid";
    PressKey(W(id::kPrizePaid), Qt::Key_Return);
    ASSERT_TRUE(theGame.bets.front().paid);
    EXPECT_EQ(list->FirstSelectedItem(), -1);
    EXPECT_FALSE(Differs(rowColour(0), plain)) << "after Prize Paid";
    Screenshot(Scaled("looks-after-prize-paid", Ratio()));
    // Selected again in the list, the row has the active colour.
    PressKey(W(id::kPrizePaid), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(dlg->focusWidget(), list);
    SelectRows({0});
    if (dlg->isActiveWindow()) {
        EXPECT_FALSE(Differs(rowColour(0), active)) << "the active selection colour";
    }
}

// The question box shows its icon with one picture pixel to each device pixel: the game's
// own question icon, drawn at the screen's scale rather than stretched.
TEST_F(LooksTest, QuestionBoxIconIsSharpAtTheScreensScale) {
    responder.reset();  // a real box
    QPixmap icon;
    bool seen = false;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = true;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                icon = label->pixmap();
        }
        box->grab().save(QStringLiteral(QUINTARRA_SCREENSHOT_DIR "/") +
                         Scaled("looks-question-box", Ratio()) + ".png");
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    Click(id::kNewGame);
    ASSERT_TRUE(seen);
    EXPECT_EQ(dlg->m_mode, DM_START);  // answered No
    ASSERT_FALSE(icon.isNull());
    // As large as the style's own icon stands.
    const int metric = dlg->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    const int side = dlg->style()
                         ->standardIcon(QStyle::SP_MessageBoxQuestion)
                         .actualSize(QSize(metric, metric))
                         .width();
    EXPECT_EQ(icon.devicePixelRatio(), Ratio());
    const int pixels = static_cast<int>(std::lround(side * Ratio()));
    ASSERT_EQ(icon.size(), QSize(pixels, pixels));
    EXPECT_EQ(icon.toImage().convertToFormat(QImage::Format_ARGB32),
              DrawQuestionIcon(pixels).convertToFormat(QImage::Format_ARGB32));
}

// Where the template's layout fits the screen it is kept exactly; on a screen too small for
// it (a 1366 x 768 screen at scale 2 has 683 x 384 window pixels for a dialog of 872 x 522)
// the layout is drawn smaller, so that every control is on the screen and readable.
TEST_F(LooksTest, DialogFitsItsScreen) {
    const QRect screen = dlg->screen()->availableGeometry();
    const QSize full = FullSize();
    Screenshot(Scaled("looks-dialog-on-" + QString::number(screen.width()) + "x" +
                          QString::number(screen.height()),
                      Ratio()));
    const bool fits = full.width() <= screen.width() && full.height() <= screen.height();
    EXPECT_EQ(!fits, qEnvironmentVariableIsSet("QUINTARRA_EXPECT_REDUCED"))
        << "the screen is " << screen.width() << "x" << screen.height();
    if (fits) {
        EXPECT_EQ(dlg->size(), full);
        return;
    }
    EXPECT_LE(dlg->frameGeometry().width(), screen.width());
    EXPECT_LE(dlg->frameGeometry().height(), screen.height());
    // Every control in the dialog, every caption within its button.
    for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName().isEmpty())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(dlg->rect().contains(w->geometry()));
        if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
            EXPECT_LE(b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')),
                      b->width() - 2);
        }
    }
    // Readable: the text at least 10 window pixels high, 20 device pixels at scale 2.
    EXPECT_GE(QFontMetrics(dlg->font()).height() * Ratio(), 20);
    // The list's columns and its two bottom edges shrink with the rest.
    ThreeBetsDrawn();
    auto* list = W<CBetListCtrl>(id::kBetList);
    int columns = 0;
    for (int c = 0; c < list->ColumnCount(); ++c)
        columns += list->columnWidth(c);
    EXPECT_LE(columns, list->viewport()->width());
    EXPECT_LT(list->geometry().bottom(), W(id::kPrizePaid)->geometry().top());
    Screenshot(Scaled("looks-dialog-drawn-on-" + QString::number(screen.width()) + "x" +
                          QString::number(screen.height()),
                      Ratio()));
}

// Under -reverse (the application laid out right to left) each control stands where the
// template puts it, mirrored; the tab order stays the template's.
class ReversedLooksTest : public LooksTest {
protected:
    void SetUp() override {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        LooksTest::SetUp();
    }
    void TearDown() override {
        LooksTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

TEST_F(ReversedLooksTest, ControlsStandMirrored) {
    ASSERT_TRUE(dlg->isRightToLeft());
    const res::DialogTemplate& t = BetsTemplate();
    const DialogUnits units = BaseUnitsOf(dlg->font());
    const int width = dlg->width();
    ASSERT_EQ(width, units.X(t.cx));
    for (const res::ControlTemplate& c : t.controls) {
        if (c.id == id::kNone || c.kind == res::ControlKind::kUpDown)
            continue;
        SCOPED_TRACE(c.id);
        const QRect r = units.Map(c.x, c.y, c.cx, c.cy);
        QWidget* w = W(c.id);
        EXPECT_EQ(w->geometry().left(), width - (r.left() + r.width()));
        EXPECT_EQ(w->geometry().width(), r.width());
        EXPECT_EQ(w->geometry().top(), r.top());
    }
    // Each up-down control stands at its edit's other side, the left.
    for (int spin : {id::kStakeSpin, id::kPercentSpin}) {
        auto* upDown = W<CUpDownCtrl>(spin);
        ASSERT_NE(upDown->GetBuddy(), nullptr);
        EXPECT_EQ(upDown->geometry().right() + 1, upDown->GetBuddy()->geometry().left());
    }
    // The bets frame's caption stands at its right.
    for (CGroupBox* g : dlg->findChildren<CGroupBox*>()) {
        if (!g->title().isEmpty()) {
            const QRect caption = g->CaptionRect();
            EXPECT_GT(caption.left(), g->width() / 2);
            EXPECT_LT(caption.right(), g->width() - 1);
        }
    }
    // Tab order: New Game, then the type list, as in the template.
    EXPECT_EQ(W(id::kNewGame)->nextInFocusChain(), W(id::kType));
    Screenshot(Scaled("looks-reversed", Ratio()));
    ThreeBetsDrawn();
    Screenshot(Scaled("looks-reversed-drawn", Ratio()));
}
