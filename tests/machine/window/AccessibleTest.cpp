// The machine window as assistive technology finds it in the process: its place among the
// application's accessible children, its name, description and spoken notices along a whole
// run, and the keys a screen reader may have taken. (The change events themselves are heard
// over AT-SPI, by announce-over-atspi, and spoken by the real screen reader in speak-with-orca.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "platform/ScreenReaderKeys.h"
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
    std::vector<std::string> names, descriptions, notices;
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
        ASSERT_EQ(window->childCount(), 1);
        QAccessibleInterface* notice = window->child(0);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->role(), QAccessible::Notification);
        EXPECT_EQ(notice->parent(), window);
        EXPECT_EQ(window->indexOfChild(notice), 0);
        if (!notice->state().invisible) {
            Note(notices, notice->text(QAccessible::Name));
        }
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
    // Spoken at once: each catch with the prompt for the next Enter, and the end of the draw.
    EXPECT_EQ(notices,
              (std::vector<std::string>{
                  "Press ENTER to catch a ball.", "Caught " + n1 + ". Press ENTER to catch a ball.",
                  "Caught " + n2 + ". Press ENTER to catch a ball.",
                  "Caught " + n3 + ". Draw complete. Press ENTER to calculate prizes."}));
    ExpectCleanEnd(machine);
}

// A test run calculates no prizes, and nothing said of it claims it does.
TEST(MachineAccessible, TestRunSpeaksOfNoPrizes) {
    RunHarness harness;
    harness.UseSmallWindow();
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 2));
    std::vector<std::string> texts;
    harness.driver.onTick = [&] {
        if (!machine.hWnd || !machine.hWnd->isVisible()) {
            return;
        }
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(machine.hWnd);
        ASSERT_NE(window, nullptr);
        Note(texts, window->text(QAccessible::Name));
        Note(texts, window->text(QAccessible::Description));
        Note(texts, window->child(0)->text(QAccessible::Name));
        if (harness.CatchUpTo(2)) {
            return;
        }
        if (machine.state == MS_DONE && !harness.KeyPending()) {
            harness.Click(Qt::Key_Return);
        }
    };
    harness.RunFromEventLoop(machine, true);
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) {
        EXPECT_EQ(QString::fromStdString(text).indexOf("prize", 0, Qt::CaseInsensitive), -1)
            << text;
    }
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) {
                               return t.find("Draw complete. Press ENTER to end the test.") !=
                                      std::string::npos;
                           }),
              texts.end());
    ExpectCleanEnd(machine);
}

// Keys Qt gives out after "QSpiApplication::keyEventError" (the screen reader answered too
// late) may be keys the reader took: the keypad's are dropped, every other key goes through,
// and once those keys are delivered the keypad's go through again.
TEST(ScreenReaderKeys, KeypadKeysGivenOutWithoutTheReadersAnswerAreDropped) {
    GuardScreenReaderKeys();
    struct Counter : QObject {
        std::vector<int> keys;
        bool event(QEvent* e) override {
            if (e->type() == QEvent::KeyPress) {
                keys.push_back(static_cast<QKeyEvent*>(e)->key());
                return true;
            }
            return QObject::event(e);
        }
    } target;
    const auto post = [&](int key, Qt::KeyboardModifiers modifiers) {
        QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    };
    // As Qt does on a late answer: the warning, then every held key posted.
    qWarning() << "QSpiApplication::keyEventError "
               << "org.freedesktop.DBus.Error.NoReply";
    post(Qt::Key_Enter, Qt::KeypadModifier);
    post(Qt::Key_Return, Qt::NoModifier);
    post(Qt::Key_5, Qt::KeypadModifier);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(target.keys, (std::vector<int>{Qt::Key_Return}));
    // The reader's answers in time: every key goes through.
    target.keys.clear();
    post(Qt::Key_Enter, Qt::KeypadModifier);
    post(Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(target.keys, (std::vector<int>{Qt::Key_Enter, Qt::Key_Return}));
}

}  // namespace
