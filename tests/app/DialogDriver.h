#pragma once
// The bets dialog under test: each test's own folder, game and scripted answers, and real input.
#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/QuintarraDlg.h"
#include "platform/Msg.h"

// Where the tests' pictures go: $QUINTARRA_SCREENSHOT_DIR when set (the same tests run again
// under a window manager write theirs apart), else the build's screenshot folder.
QString ScreenshotDir();

// Runs `check` on the next modal dialog that opens, once the event loop shows it.
void OnNextModal(std::function<void(QWidget*)> check);

class CBetListCtrl;
class CLotteryMachine;
class QComboBox;
class QLineEdit;
class QPushButton;

// Stands in for the machine window: fills the record as a run that caught `catchNumbers`
// would. Slots get the numbers in descending order, so slot order is never number order.
struct ScriptedRun {
    std::vector<int> catchNumbers;
    std::function<void(CLotteryMachine&)> during;  // runs inside the "window", e.g. more clicks

    struct Call {
        int ballsInGame;
        int ballsToCatch;
        bool escAllowed;
    };
    std::vector<Call> calls;

    MachineRunner Runner();
};

// Each test runs in a temporary current directory of its own (the bet file goes there), with
// a fresh game record and a scripted responder for every message and question.
class DialogTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Finds a control by its id (its object name).
    template <typename T = QWidget>
    T* W(int controlId) const {
        T* w = dlg->findChild<T*>(QString::number(controlId));
        EXPECT_NE(w, nullptr) << "no control " << controlId;
        return w;
    }

    // Real input.
    void Click(int controlId);
    void ClickWidget(QWidget* w);
    // A mouse click at `at` in `w`, through the window system when clicksThroughWindow is set:
    // then, as with the mouse's own clicks, a window that a modal one blocks takes none.
    void MouseClick(QWidget* w, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool clicksThroughWindow = false;
    void TypeInto(int controlId, const QString& text);  // replaces the edit's text by typing
    void Paste(int controlId, const QString& text);     // pastes at the end
    // Key presses for each character, those beyond ASCII too.
    static void TypeText(QWidget* w, const QString& text);
    void ChooseType(int index);  // by keys on the drop-down list
    void PressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Whole steps of the flow, each answering its question with Yes.
    void NewGame();
    void Settings(int type, const QString& stake = QString(), const QString& percent = QString());
    void EnterBet(const QString& name, const std::vector<int>& numbers);  // Add Bet, type, OK
    // Types the numbers into the open entry's number edits, first to last.
    void TypeNumbers(const std::vector<int>& numbers);
    void FinishBet(const std::vector<int>& numbers);  // TypeNumbers, then the entry's OK
    void SelectRows(const std::vector<int>& rows);    // clicks, with Ctrl for the later ones

    // E, D, RO or H for a control, with ",F" when it has the dialog's focus; S or H for a
    // frame or label.
    std::string StateOf(int controlId) const;

    // Writes a picture of the dialog under the build folder.
    void Screenshot(const QString& name);

    std::string FileText() const;  // the bet file in the current directory, or "<none>"

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    std::unique_ptr<msg::ScriptedResponder> responder;
    ScriptedRun run;
    std::unique_ptr<CQuintarraDlg> dlg;
};
