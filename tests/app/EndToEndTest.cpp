// A whole "4 from 25" game on the real machine window: new game, settings, three bets, no
// more bets, Start Machine with a fast virtual clock and Enter sent to the machine window as
// key events; then the results line, the prizes against the model, the bet file's bytes and
// "Prize Paid".
#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "DialogDriver.h"
#include "RealMachineDialogTest.h"
#include "app/BetListCtrl.h"
#include "game/LotteryGame.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "machine/window/MachineWindow.h"
#include "res/Id.h"

namespace {

// Every reading of the clock moves it on, so a run's minutes pass in seconds.
class FastClock : public ScriptedServices {
public:
    uint32_t Now() override { return now += 23; }
};

using EndToEndTest = RealMachineDialogTest;

TEST_F(EndToEndTest, WholeFourFromTwentyFiveGameOnTheMachineWindow) {
    NewGame();
    Settings(GT_4_FROM_25, "10", "50");
    ASSERT_EQ(dlg->m_mode, DM_BETTING);
    EnterBet("Ann", {3, 12, 25, 7});
    EnterBet("Peter Smith", {1, 2, 16, 9});
    EnterBet("Bo", {4, 5, 6, 8});
    ASSERT_EQ(theGame.bets.size(), 3u);
    Click(id::kNoMoreBets);

    FastClock clock;
    ScopedServices services(clock);
    int enters = 0;
    bool windowSeen = false;
    QString accessibleName, accessibleKeys;
    QAccessible::Role accessibleRole = QAccessible::NoRole;
    bool accessibleWindow = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (!MachineRunInProgress() || !theMachine || !theMachine->hWnd)
            return;
        QWindow* window = theMachine->hWnd;
        if (!windowSeen) {
            // Assistive technology finds the window by name, with its keys described.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
            ASSERT_NE(iface, nullptr);
            accessibleName = iface->text(QAccessible::Name);
            accessibleKeys = iface->text(QAccessible::Description);
            accessibleRole = iface->role();
            accessibleWindow = iface->window() == window;
        }
        windowSeen = true;
        if (elapsed.elapsed() > 240000) {
            window->close();  // a run that never ends fails below instead of hanging
            return;
        }
        if (theMachine->state == MS_MIXING || theMachine->state == MS_DONE) {
            ++enters;
            QTest::keyClick(window, Qt::Key_Return);
        }
    });
    keys.start(15);
    Click(id::kStartMachine);
    keys.stop();

    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(accessibleName, "Lottery machine");
    EXPECT_TRUE(accessibleKeys.contains("Enter") && accessibleKeys.contains("Esc"))
        << accessibleKeys.toStdString();
    EXPECT_EQ(accessibleRole, QAccessible::Window);
    EXPECT_TRUE(accessibleWindow);
    EXPECT_EQ(enters, 5);  // four catches and the end
    EXPECT_TRUE(responder->log.size() == 1u) << "only the New Game question";
    EXPECT_FALSE(MachineRunInProgress());

    // Four different numbers, ascending, shown in the results line.
    const int32_t* drawn = theGame.drawnNumbers;
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(drawn[i], 1);
        EXPECT_LE(drawn[i], 25);
        if (i > 0) {
            EXPECT_LT(drawn[i - 1], drawn[i]);
        }
    }
    char line[64];
    std::snprintf(line, sizeof line, "Results: %2d, %2d, %2d, %2d", drawn[0], drawn[1], drawn[2],
                  drawn[3]);
    EXPECT_EQ(W<QLabel>(id::kResults)->text().toStdString(), line);
    EXPECT_EQ(StateOf(id::kStartMachine), "D");

    // The list shows the model's guessed counts and prizes.
    auto* list = W<CBetListCtrl>(id::kBetList);
    int row = 0, winner = -1;
    float total = 0;
    for (const CBet& bet : theGame.bets) {
        int guessed = 0;
        for (int d = 0; d < 4; ++d) {
            guessed += static_cast<int>(std::count(bet.numbers, bet.numbers + 4, drawn[d]));
        }
        EXPECT_EQ(bet.guessed, guessed);
        char prize[32];
        std::snprintf(prize, sizeof prize, "%9.2f", static_cast<double>(bet.prize));
        EXPECT_EQ(list->ItemText(row, 6).toStdString(), std::to_string(bet.guessed));
        EXPECT_EQ(list->ItemText(row, 7).toStdString(), prize);
        if (bet.prize > 0.0f && winner < 0)
            winner = row;
        total += bet.prize;
        ++row;
    }
    if (winner >= 0) {
        EXPECT_NEAR(total, 15.0f, 0.01f);  // half of three stakes of 10
    }
    EXPECT_EQ(FileText(),
              " 1    10  50\r\n"
              "                 Ann  3 12 25  7\r\n"
              "         Peter Smith  1  2 16  9\r\n"
              "                  Bo  4  5  6  8\r\n");
    Screenshot("dialog-after-machine-run");

    // "Prize Paid" on a winner marks it; on a bet without a prize it does nothing.
    const int target = winner >= 0 ? winner : 0;
    SelectRows({target});
    Click(id::kPrizePaid);
    EXPECT_EQ(list->ItemText(target, 8).toStdString(), winner >= 0 ? "Yes" : "");
}

}  // namespace
