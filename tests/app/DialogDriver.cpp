// The bets dialog's test driver: its set-up, real clicks and typing, and whole steps of the flow.
#include "DialogDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/BetListCtrl.h"
#include "game/LotteryGame.h"
#include "machine/LotteryMachine.h"
#include "res/Id.h"

// The callable holds a pointer to this ScriptedRun, so the object must outlive any dialog given
// it. Each call records its arguments and fills the machine with a finished result at once.
MachineRunner ScriptedRun::Runner() {
    return [this](CLotteryMachine& machine, bool escAllowed, const QIcon&) {
        calls.push_back({machine.ballsInGame, machine.ballsToCatch, escAllowed});
        // The hook runs before the result is written, so it sees the machine as the caller passed
        // it, and a change it makes to ballsInGame sets how many balls follow.
        if (during)
            during(machine);
        machine.ballsReleased = machine.ballsInGame;
        machine.caughtCount = 0;
        for (int k = 0; k < machine.ballsInGame; ++k) {
            auto ball = std::make_unique<CBall>();
            // Numbers run downwards through the slots: with 16 balls, slot 0 gets 16 and slot 15
            // gets 1.
            ball->number = machine.ballsInGame - k;
            // Looked up per ball, so a repeated entry in catchNumbers counts once and one outside
            // 1 to ballsInGame counts for nothing.
            ball->caught = std::find(catchNumbers.begin(), catchNumbers.end(), ball->number) !=
                           catchNumbers.end();
            if (ball->caught)
                ++machine.caughtCount;
            machine.balls[static_cast<size_t>(k)] = std::move(ball);
        }
    };
}

void DialogTest::SetUp() {
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    previousDir = QDir::currentPath();
    // Relative file names, such as the one FileText opens, resolve in this fresh directory, so
    // tests share no data file.
    ASSERT_TRUE(QDir::setCurrent(dir->path()));
    theGame = CLotteryGame();
    responder = std::make_unique<msg::ScriptedResponder>();
    dlg = std::make_unique<CQuintarraDlg>(run.Runner());
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->activateWindow();
    (void)QTest::qWaitForWindowActive(dlg.get());
}

// The dialog goes first, while the responder and the temporary directory still exist. The current
// directory is restored before the temporary one is removed, as some platforms refuse to delete a
// directory in use.
void DialogTest::TearDown() {
    dlg.reset();
    responder.reset();
    QDir::setCurrent(previousDir);
    dir.reset();
}

void DialogTest::ClickWidget(QWidget* w) {
    ASSERT_NE(w, nullptr);
    MouseClick(w, w->rect().center());
}

void DialogTest::MouseClick(QWidget* w, QPoint at, Qt::KeyboardModifiers modifiers) {
    ASSERT_NE(w, nullptr);
    if (!clicksThroughWindow) {
        QTest::mouseClick(w, Qt::LeftButton, modifiers, at);
        return;
    }
    QWidget* top = w->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    // Sent to the top-level window, the click reaches whichever widget Qt finds at that point; the
    // direct way above hands it to w even if something covers it.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, modifiers, w->mapTo(top, at));
}

void DialogTest::Click(int controlId) {
    ClickWidget(W(controlId));
}

void DialogTest::PressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(w, key, modifiers);
}

void DialogTest::TypeInto(int controlId, const QString& text) {
    auto* edit = W<QLineEdit>(controlId);
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::MouseFocusReason);
    // Select all and delete replace the old text through real key events; an empty text just
    // leaves the field empty.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

void DialogTest::TypeText(QWidget* w, const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x7f && c.isPrint()) {
            QTest::keyClick(w, c.toLatin1());
        } else if (c.unicode() < 0x20) {
            QTest::keyClick(w, c == QLatin1Char('\t') ? Qt::Key_Tab : Qt::Key_Return);
        } else {
            // One event per character, a surrogate pair included.
            const int length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, length),
                                Qt::NoModifier);
            // A surrogate pair uses two QChars: at i = 3 this moves to 4 and the loop goes on at
            // 5.
            i += length - 1;
        }
    }
}

void DialogTest::Paste(int controlId, const QString& text) {
    auto* edit = W<QLineEdit>(controlId);
    ASSERT_NE(edit, nullptr);
    QApplication::clipboard()->setText(text);
    edit->setFocus(Qt::MouseFocusReason);
    // End drops any selection and puts the cursor last, so the paste appends instead of replacing.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

void DialogTest::ChooseType(int index) {
    auto* combo = W<QComboBox>(id::kType);
    ASSERT_NE(combo, nullptr);
    combo->setFocus(Qt::MouseFocusReason);
    // Home gives a known start at entry 0, even when nothing is chosen yet (index -1); index 1
    // then takes one Down.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentIndex(), index);
}

void DialogTest::NewGame() {
    // Queued before the click, so the answer is ready for a question asked while the click is
    // being handled.
    responder->answers.push_back(true);
    Click(id::kNewGame);
}

// A negative type or an empty string leaves that control as it is; Settings(0) picks the first
// type and confirms the stake and percentage already there.
void DialogTest::Settings(int type, const QString& stake, const QString& percent) {
    if (type >= 0)
        ChooseType(type);
    if (!stake.isEmpty())
        TypeInto(id::kStake, stake);
    if (!percent.isEmpty())
        TypeInto(id::kPercent, percent);
    Click(id::kSettingsOk);
}

void DialogTest::EnterBet(const QString& name, const std::vector<int>& numbers) {
    Click(id::kAddBet);
    TypeText(W(id::kPlayerName), name);
    FinishBet(numbers);
}

void DialogTest::TypeNumbers(const std::vector<int>& numbers) {
    const int edits[4] = {id::kNumber1, id::kNumber2, id::kNumber3, id::kNumber4};
    // A shorter list leaves the remaining edits untouched; numbers after the fourth are ignored.
    for (size_t i = 0; i < numbers.size() && i < 4; ++i) {
        TypeInto(edits[i], QString::number(numbers[i]));
    }
}

void DialogTest::FinishBet(const std::vector<int>& numbers) {
    TypeNumbers(numbers);
    Click(id::kBetOk);
}

void DialogTest::SelectRows(const std::vector<int>& rows) {
    auto* list = W<CBetListCtrl>(id::kBetList);
    ASSERT_NE(list, nullptr);
    bool first = true;
    for (int row : rows) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QPoint at = list->visualItemRect(item).center();
        // The plain first click starts a new selection and the Ctrl clicks extend it. Rows must be
        // scrolled into view, since the click lands at the item's place in the viewport.
        MouseClick(list->viewport(), at, first ? Qt::NoModifier : Qt::ControlModifier);
        first = false;
    }
}

// Sums up a control as a short code, the first match winning: a hidden control gives "H" even if
// disabled, and labels and group boxes give "S" whatever their enabled state. The rest give "D",
// "RO" or "E", with ",F" added for focus, as in "RO,F".
std::string DialogTest::StateOf(int controlId) const {
    QWidget* w = dlg->findChild<QWidget*>(QString::number(controlId));
    if (!w)
        return "missing";
    if (!w->isVisibleTo(dlg.get()))
        return "H";
    if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w))
        return "S";
    std::string state;
    if (!w->isEnabled()) {
        state = "D";
    } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->isReadOnly()) {
        state = "RO";
    } else {
        state = "E";
    }
    if (dlg->focusWidget() == w)
        state += ",F";
    return state;
}

// Call this before the action that opens the dialog: a modal's exec blocks the caller, and the
// timer fires from its nested event loop. Whatever check captures by reference must still be alive
// then.
void OnNextModal(std::function<void(QWidget*)> check) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before check runs, so an event loop started inside check cannot fire it again;
        // deletion is deferred because the timer's own signal is still being handled.
        timer->stop();
        timer->deleteLater();
        check(modal);
    });
    timer->start(10);
}

QString ScreenshotDir() {
    // The environment variable, when set, overrides the directory compiled in.
    return qEnvironmentVariable("QUINTARRA_SCREENSHOT_DIR",
                                QStringLiteral(QUINTARRA_SCREENSHOT_DIR));
}

void DialogTest::Screenshot(const QString& name) {
    QDir().mkpath(ScreenshotDir());
    const QString path = ScreenshotDir() + "/" + name + ".png";
    EXPECT_TRUE(dlg->grab().save(path)) << path.toStdString();
}

std::string DialogTest::FileText() const {
    QFile file(QStringLiteral("Quintarra.dat"));
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    return file.readAll().toStdString();
}
