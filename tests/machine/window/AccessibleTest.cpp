// The machine window as assistive technology finds it in the process: its place among the
// application's accessible children, and its name and description along a whole run. (The
// change events themselves are heard over AT-SPI, by announce-over-atspi.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "tests/machine/window/RunHarness.h"

namespace {

// Appends `text` unless it is what was seen last.
void Note(std::vector<std::string>& seen, const QString& text) {
    if (seen.empty() || seen.back() != text.toStdString()) {
        seen.push_back(text.toStdString());
    }
}

TEST(MachineAccessible, IsTheApplicationsChildAndNamesEveryParkedBall) {
    RunHarness harness;
    harness.UseSmallWindow();
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 3));

    bool placeChecked = false;
    std::vector<std::string> names, descriptions;
    harness.driver.onTick = [&] {
        if (!machine.hWnd || !machine.hWnd->isVisible()) {
            return;
        }
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(machine.hWnd);
        ASSERT_NE(window, nullptr);
        if (!placeChecked) {
            placeChecked = true;
            QAccessibleInterface* app =
                QAccessible::queryAccessibleInterface(QCoreApplication::instance());
            ASSERT_NE(app, nullptr);
            const int index = app->indexOfChild(window);
            EXPECT_GE(index, 0);
            EXPECT_EQ(app->child(index), window);
            EXPECT_EQ(window->parent(), app);
            EXPECT_EQ(window->role(), QAccessible::Window);
        }
        Note(names, window->text(QAccessible::Name));
        Note(descriptions, window->text(QAccessible::Description));
        if (harness.CatchUpTo(3)) {
            return;
        }
        if (machine.state == MS_DONE && !harness.KeyPending()) {
            harness.Click(Qt::Key_Return);
        }
    };
    harness.RunFromEventLoop(machine, false);

    EXPECT_TRUE(placeChecked);
    // The column's order, bottom up, is the order of the catches.
    std::vector<const CBall*> parked;
    for (int32_t slot = 0; slot < machine.ballsReleased; ++slot) {
        if (machine.balls[slot] && machine.balls[slot]->caught) {
            parked.push_back(machine.balls[slot].get());
        }
    }
    std::sort(parked.begin(), parked.end(),
              [](const CBall* a, const CBall* b) { return a->position.y < b->position.y; });
    ASSERT_EQ(parked.size(), 3u);
    const std::string n1 = std::to_string(parked[0]->number),
                      n2 = std::to_string(parked[1]->number),
                      n3 = std::to_string(parked[2]->number);
    EXPECT_EQ(names, (std::vector<std::string>{"Lottery machine", "Lottery machine: caught " + n1,
                                               "Lottery machine: caught " + n1 + ", " + n2,
                                               "Lottery machine: caught " + n1 + ", " + n2 + ", " +
                                                   n3 + "; draw complete"}));
    // The keys follow the state: ready before each catch, the end once all are parked.
    ASSERT_FALSE(descriptions.empty());
    EXPECT_EQ(std::count_if(descriptions.begin(), descriptions.end(),
                            [](const std::string& d) { return d.rfind("Ready:", 0) == 0; }),
              3);
    EXPECT_EQ(descriptions.back().rfind("All balls caught: press Enter to calculate prizes.", 0),
              0u)
        << descriptions.back();
    ExpectCleanEnd(machine);
}

}  // namespace
