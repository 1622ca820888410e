// The bets dialog while the real machine window runs: clicks and keys reach the dialog, its
// boxes belong to it, and nothing given during a run spoils the game or the program's end.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>

#include "DialogDriver.h"
#include "RealMachineDialogTest.h"
#include "app/AboutDlg.h"
#include "app/BetListCtrl.h"
#include "game/LotteryGame.h"
#include "gfx/Gfx.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "machine/window/MachineWindow.h"
#include "res/Id.h"

namespace {

// Every reading of the clock moves it on, so a run's minutes pass in seconds.
class FastClock : public ScriptedServices {
public:
    int64_t reads = 0;
    uint32_t Now() override {
        ++reads;
        return now += 23;
    }
};

// Answers the next modal box that opens with `click` and notes what it was and who owns it. A
// timer of its own: the one that opened the box is still busy in its handler.
struct NextBox {
    QString text;
    QWidget* owner = nullptr;
    bool about = false;
    QTimer timer;

    void Answer(QMessageBox::StandardButton button) {
        timer.disconnect();
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            timer.stop();
            owner = modal->parentWidget();
            QWidget* target = nullptr;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                target = box->button(button);
            } else if (qobject_cast<CAboutDlg*>(modal)) {
                about = true;
                target = modal->findChild<QWidget*>(QString::number(id::kAboutOk));
            }
            ASSERT_NE(target, nullptr);
            QTest::mouseClick(modal->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              target->mapTo(modal, target->rect().center()));
        });
        timer.start(10);
    }
};

class LiveRunTest : public RealMachineDialogTest {
public:
    void SetUp() override {
        RealMachineDialogTest::SetUp();
        clicksThroughWindow = true;
    }

    // A "3 from 16" game with three bets, closed for the draw.
    void ReadyToDraw() {
        NewGame();
        Settings(GT_3_FROM_16);
        EnterBet("Ann", {3, 12, 7});
        EnterBet("Bo", {1, 2, 3});
        EnterBet("Cy", {4, 5, 6});
        Click(id::kNoMoreBets);
        ASSERT_EQ(StateOf(id::kStartMachine), "E,F");
    }

    // Starts the run with `start` and steers it: `during` is called once the machine window is
    // shown and the balls are coming; after it, with `catchAll`, Enter catches every ball and
    // ends the run. Both run buttons are checked on every turn of the run.
    void RunWith(const std::function<void()>& start, const std::function<void()>& during,
                 bool catchAll) {
        ScopedServices services(clock);
        bool duringDone = false;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!MachineRunInProgress() || !theMachine || !theMachine->hWnd)
                return;
            ++turns;
            runButtonsEnabled += W(id::kStartMachine)->isEnabled() + W(id::kTest)->isEnabled();
            hiddenTurns += !dlg->isVisible();
            QWindow* window = theMachine->hWnd;
            if (elapsed.elapsed() > 240000) {
                timedOut = true;
                window->close();  // a run that never ends fails below instead of hanging
                return;
            }
            if (!duringDone) {
                if (!window->isExposed() || theMachine->state == MS_START)
                    return;
                duringDone = true;
                during();
                return;
            }
            if (catchAll && (theMachine->state == MS_MIXING || theMachine->state == MS_DONE))
                QTest::keyClick(window, Qt::Key_Return);
        });
        driver.start(15);
        start();
        driver.stop();
        EXPECT_TRUE(duringDone);
        EXPECT_GT(turns, 0);
        EXPECT_EQ(runButtonsEnabled, 0) << "a run button was enabled during the run";
        EXPECT_EQ(hiddenTurns, 0) << "the dialog ended before the run";
        EXPECT_FALSE(timedOut) << "the run did not end";
        EXPECT_FALSE(MachineRunInProgress());
    }

    FastClock clock;
    int turns = 0;
    int runButtonsEnabled = 0;
    int hiddenTurns = 0;
    bool timedOut = false;
};

// While a real run goes on, a click selects a row of the bets list and a key moves the
// selection; the "?" button opens the About box, owned by the dialog, and its OK closes it.
// The run then goes on to its last catch.
TEST_F(LiveRunTest, DialogTakesClicksAndKeysWhileTheMachineRuns) {
    ReadyToDraw();
    responder.reset();  // the real boxes
    auto* list = W<CBetListCtrl>(id::kBetList);
    int selectedByClick = -1, selectedByKey = -1;
    int64_t readsAtAbout = 0;
    NextBox about;
    RunWith([&] { Click(id::kStartMachine); },
            [&] {
                SelectRows({1});
                selectedByClick = list->FirstSelectedItem();
                // Through the window, as the keyboard's keys come.
                QTest::keyClick(dlg->windowHandle(), Qt::Key_Down);
                selectedByKey = list->FirstSelectedItem();
                about.Answer(QMessageBox::Ok);
                Click(id::kAbout);
                readsAtAbout = clock.reads;
            },
            true);
    EXPECT_EQ(selectedByClick, 1);
    EXPECT_EQ(selectedByKey, 2);
    EXPECT_TRUE(about.about);
    EXPECT_EQ(about.owner, dlg.get());
    // The frames went on after the box: three catches and the end took many more steps.
    EXPECT_GT(clock.reads, readsAtAbout + 100);
    EXPECT_TRUE(W<QLabel>(id::kResults)->text().startsWith("Results: "));
    EXPECT_GT(theGame.drawnNumbers[0], 0);
    EXPECT_EQ(StateOf(id::kPrizePaid).substr(0, 1), "E");
}

class HazardTest;

// A command given during a run that could spoil the game or the program's end.
struct Hazard {
    const char* name;
    bool realRun;
    // Brings the dialog to the run; the run starts from the given button.
    std::function<void(HazardTest&)> prepare;
    // While the run goes on; Enter then catches every ball unless the dialog was told to end.
    std::function<void(HazardTest&)> during;
    bool quits;
    std::function<void(HazardTest&)> after;
};

void PrintTo(const Hazard& hazard, std::ostream* os) {
    *os << hazard.name;
}

class HazardTest : public LiveRunTest, public ::testing::WithParamInterface<Hazard> {
public:
    NextBox box;
    std::string fileBefore;
};

const std::string kThreeBets =
    " 0    10  50\r\n"
    "                 Ann  3 12  7  0\r\n"
    "                  Bo  1  2  3  0\r\n"
    "                  Cy  4  5  6  0\r\n";

const Hazard kHazards[] = {
    {"NewGameDuringARealRun", true, [](HazardTest& t) { t.ReadyToDraw(); },
     [](HazardTest& t) {
         t.box.Answer(QMessageBox::Yes);
         t.Click(id::kNewGame);
     },
     false,
     [](HazardTest& t) {
         EXPECT_EQ(t.box.text, "Clear all bets and start a new game?");
         EXPECT_EQ(t.box.owner, t.dlg.get());
         // The run went on to its end, but its balls were not drawn for the new game.
         EXPECT_TRUE(theGame.bets.empty());
         for (int32_t n : theGame.drawnNumbers)
             EXPECT_EQ(n, 0);
         EXPECT_EQ(t.dlg->m_phase, DP_SETUP);
         EXPECT_EQ(t.StateOf(id::kResults), "H");
         EXPECT_EQ(t.StateOf(id::kPrizePaid), "H");
         EXPECT_EQ(t.StateOf(id::kType).substr(0, 1), "E");
         EXPECT_EQ(t.StateOf(id::kSettingsOk).substr(0, 1), "E");
         EXPECT_EQ(t.StateOf(id::kStartMachine), "D");
         EXPECT_EQ(t.StateOf(id::kTest).substr(0, 1), "E");
         EXPECT_EQ(t.FileText(), kThreeBets);  // a new game leaves the file alone
     }},
    {"BetOkDuringARealRun", true,
     [](HazardTest& t) {
         t.NewGame();
         t.Settings(GT_3_FROM_16);
         t.EnterBet("Ann", {3, 12, 7});
         // An entry left open at "No More Bets" keeps its OK until the draw begins.
         t.Click(id::kAddBet);
         QTest::keyClicks(t.W(id::kPlayerName), "Bo");
         t.TypeNumbers({1, 2, 3});
         t.Click(id::kNoMoreBets);
         ASSERT_EQ(t.StateOf(id::kBetOk), "E");
         t.fileBefore = t.FileText();
     },
     [](HazardTest& t) {
         EXPECT_EQ(t.StateOf(id::kBetOk), "D");
         t.Click(id::kBetOk);
         EXPECT_EQ(theGame.bets.size(), 1u);
     },
     false,
     [](HazardTest& t) {
         EXPECT_EQ(theGame.bets.size(), 1u);
         EXPECT_EQ(t.FileText(), t.fileBefore);
         EXPECT_EQ(t.StateOf(id::kBetOk), "H");
         EXPECT_EQ(t.StateOf(id::kResults), "S");
         EXPECT_GT(theGame.drawnNumbers[0], 0);
     }},
    {"QuitDuringARealRun", true, [](HazardTest& t) { t.ReadyToDraw(); },
     [](HazardTest& t) {
         t.box.Answer(QMessageBox::Yes);
         t.Click(id::kQuit);
     },
     true, nullptr},
    {"QuitDuringATestRun", false, [](HazardTest& t) { t.ReadyToDraw(); },
     [](HazardTest& t) {
         t.box.Answer(QMessageBox::Yes);
         t.Click(id::kQuit);
     },
     true, nullptr},
    {"SettingsAndABetDuringATestRun", false,
     [](HazardTest& t) {
         t.NewGame();
         ASSERT_EQ(t.StateOf(id::kStartMachine), "D");
     },
     [](HazardTest& t) {
         t.Settings(GT_3_FROM_16);
         t.EnterBet("Ann", {3, 12, 7});
         t.Click(id::kNoMoreBets);
         EXPECT_EQ(t.StateOf(id::kStartMachine), "D");  // still running
         QTest::keyClick(theMachine->hWnd, Qt::Key_Escape);
     },
     false,
     [](HazardTest& t) {
         EXPECT_EQ(theGame.bets.size(), 1u);
         EXPECT_EQ(t.FileText(), " 0    10  50\r\n                 Ann  3 12  7  0\r\n");
         // "Start Machine" as the phase the run ended in gives it.
         EXPECT_EQ(t.StateOf(id::kStartMachine).substr(0, 1), "E");
         EXPECT_EQ(t.StateOf(id::kTest).substr(0, 1), "E");
         EXPECT_EQ(t.StateOf(id::kAddBet), "D");
         EXPECT_EQ(t.StateOf(id::kResults), "H");
     }},
};

TEST_P(HazardTest, LeavesTheGameAndTheProgramSound) {
    const Hazard& h = GetParam();
    h.prepare(*this);
    if (HasFatalFailure())
        return;
    const std::string bets = FileText();
    responder.reset();  // the real boxes
    int modalResult = -2;
    const int button = h.realRun ? id::kStartMachine : id::kTest;
    const auto start = [&] {
        if (!h.quits) {
            Click(button);
            return;
        }
        // The program's own loop: the run starts from it, and Quit ends it.
        QTimer::singleShot(0, [&] {
            Click(button);
            if (dlg->isVisible())
                dlg->done(-1);  // not ended by the run: the checks below say so
        });
        modalResult = dlg->DoModal();
    };
    RunWith(
        start, [&] { h.during(*this); }, h.realRun && !h.quits);
    if (h.quits) {
        EXPECT_EQ(box.text, "Exit. Are you sure?");
        EXPECT_EQ(box.owner, dlg.get());
        EXPECT_EQ(modalResult, QDialog::Rejected);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(gfx::LiveObjectCount(), 0);
        EXPECT_EQ(FileText(), bets);  // every bet taken is in the file
        EXPECT_EQ(theGame.bets.size(), 3u);
    }
    if (h.after)
        h.after(*this);
    EXPECT_EQ(gfx::LiveObjectCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(DuringRuns, HazardTest, ::testing::ValuesIn(kHazards),
                         [](const ::testing::TestParamInfo<Hazard>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
