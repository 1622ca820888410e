// Whole machine runs on screen: the real window, the real OpenGL device under Xvfb, a virtual
// clock, keys and closes as real events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "machine/CaughtNumbers.h"
#include "machine/LotteryMachine.h"
#include "machine/window/MachineWindow.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

using Requests = std::vector<std::string>;

// Counts the key presses that reach a window, so a key that "does nothing" is known to have
// arrived.
class KeyCounter : public QObject {
public:
    // Auto-repeated presses count too, because Qt delivers them as KeyPress events as well.
    // Releases do not.
    int presses = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
        }
        // The base filter returns false, which lets the event go on to the window. Returning true
        // would swallow the key, and the rules under test would never see it.
        return QObject::eventFilter(object, event);
    }
};

QIcon SomeIcon() {
    // A QPixmap may only be made once the GUI application exists, so the icon is built inside a
    // test and not as a static object.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// The hook steers the run: each clock reading looks at the machine's state, checks the window once
// before and once after it is shown, and queues the next key. The checks after RunFromEventLoop
// then read what the run left in the machine's record and in the driver's request list.
TEST(MachineRun, WholeRealRunCatchesThreeOfSixteenAndEndsOnEnterWhenDone) {
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 3));
    const QIcon icon = SomeIcon();

    // The window as made, before set-up (the seed reads the clock first) and once shown.
    bool sawUnshown = false, sawShown = false;
    int enterInDone = 0;
    harness.driver.onTick = [&] {
        // Read afresh at each reading, as the window does not exist until the run makes it.
        QWindow* window = machine.hWnd;
        if (!sawUnshown && window) {
            sawUnshown = true;
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->title(), "Quintarra");
            // Copies of a QIcon share one cache key, so equal keys show that the window got this
            // very icon and not just a similar one.
            EXPECT_EQ(window->icon().cacheKey(), icon.cacheKey());
            EXPECT_EQ(window->size(), QSize(800, 600));
            EXPECT_EQ(window->framePosition(), QPoint(0, 0));
            EXPECT_EQ(window->surfaceType(), QSurface::OpenGLSurface);
            EXPECT_TRUE(window->isTopLevel());
            EXPECT_EQ(window->transientParent(), nullptr);
            EXPECT_EQ(window->parent(), nullptr);
            EXPECT_EQ(theResources.device, nullptr) << "the seed comes before the set-up";
        }
        if (!sawShown && machine.state == MS_FILLING) {
            sawShown = true;
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->windowStates() & Qt::WindowMaximized);
            const qreal ratio = window->devicePixelRatio();
            EXPECT_EQ(machine.clientRect.left, 0);
            EXPECT_EQ(machine.clientRect.top, 0);
            // The client rectangle is in device pixels while Qt's sizes are logical: a width of
            // 800 at a ratio of 1.5 must give 1200.
            EXPECT_EQ(machine.clientRect.right, qRound(window->width() * ratio));
            EXPECT_EQ(machine.clientRect.bottom, qRound(window->height() * ratio));
        }
        // While CatchUpTo is still steering, it owns the keyboard. The Enter that ends the run
        // must wait until all three catches have been started.
        if (harness.CatchUpTo(3)) {
            return;
        }
        // A click is only queued here and arrives later, so several readings can pass in MS_DONE
        // before it is taken. Without the KeyPending test each of them would queue another Enter,
        // and enterInDone would exceed 1.
        if (machine.state == MS_DONE && !harness.KeyPending()) {
            ++enterInDone;
            harness.Click(Qt::Key_Return);
        }
    };
    harness.RunFromEventLoop(machine, false, icon);

    EXPECT_TRUE(sawUnshown);
    EXPECT_TRUE(sawShown);
    EXPECT_EQ(enterInDone, 1);
    EXPECT_EQ(machine.state, MS_DONE);
    EXPECT_EQ(machine.ballsReleased, 16);
    EXPECT_EQ(machine.caughtCount, 3);
    const std::vector<int32_t> caught = CaughtNumbers(machine);
    ASSERT_EQ(caught.size(), 3u);
    for (size_t i = 0; i < caught.size(); ++i) {
        EXPECT_GE(caught[i], 1);
        EXPECT_LE(caught[i], 16);
        if (i > 0) {
            // Strictly ascending order also rules out a number caught twice.
            EXPECT_LT(caught[i - 1], caught[i]);
        }
    }
    // The key's end request, then the window's destruction; nothing stepped or drawn between.
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    EXPECT_TRUE(harness.responder.log.empty());
    ExpectCleanEnd(machine);
    ExpectAnotherRunWorks();
}

// Esc ends a test run in any state; the results hold what was caught by then.
struct EscCase {
    MachineState state;
    int catches;  // catches started before the state is awaited
    // Lower than `catches` while a catch is still under way: one catch started gives 0 in
    // MS_CATCHING and MS_DROPPING, but 1 once the run is back in MS_MIXING.
    int expectCaught;
};

class EscInTestRun : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscInTestRun, EndsTheRunAtOnce) {
    const EscCase c = GetParam();
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    // Done after the last of the catches asked for, else room for one more.
    ASSERT_TRUE(machine.Prepare(16, c.state == MS_DONE ? c.catches : c.catches + 1));
    bool pressed = false;
    harness.driver.onTick = [&] {
        // The click needs the window as its target, so readings before it exists are passed over,
        // even when the awaited state is MS_START.
        if (pressed || !machine.hWnd) {
            return;
        }
        if (harness.ReachedAfterCatches(c.state, c.catches)) {
            // Set before the click is delivered, so that later readings do not queue a second Esc.
            // It also proves afterwards that the awaited state was reached at all.
            pressed = true;
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);

    ASSERT_TRUE(pressed);
    // Ending by Esc leaves the state as it was when the key arrived; it is not moved on to
    // MS_DONE.
    EXPECT_EQ(machine.state, c.state);
    EXPECT_EQ(machine.caughtCount, c.expectCaught);
    EXPECT_EQ(static_cast<int>(CaughtNumbers(machine).size()), c.expectCaught);
    if (c.state == MS_START) {
        EXPECT_EQ(machine.ballsReleased, 0);
    }
    // The ball is on its way but not yet counted: droppingBall is set, its caught flag is still
    // false, and caughtCount stays 0.
    if (c.state == MS_DROPPING) {
        ASSERT_NE(machine.droppingBall, nullptr);
        EXPECT_FALSE(machine.droppingBall->caught);
    }
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    ExpectCleanEnd(machine);
    ExpectAnotherRunWorks();
}

// MS_MIXING with one catch prepares 16 balls and 2 catches, so the run goes back to mixing after
// the first. MS_DONE with one catch prepares just 1, so that the same catch finishes the run.
INSTANTIATE_TEST_SUITE_P(States, EscInTestRun,
                         ::testing::Values(EscCase{MS_START, 0, 0}, EscCase{MS_FILLING, 0, 0},
                                           EscCase{MS_MIXING, 0, 0}, EscCase{MS_MIXING, 1, 1},
                                           EscCase{MS_CATCHING, 1, 0}, EscCase{MS_DROPPING, 1, 0},
                                           EscCase{MS_DONE, 1, 1}),
                         [](const auto& info) {
                             return "State" + std::to_string(info.param.state) + "After" +
                                    std::to_string(info.param.catches) + "Catches";
                         });

// One key press in MS_MIXING and what it does.
struct KeyCase {
    // Becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    bool escAllowed;
    enum { kNothing, kStartsCatch, kEndsRun } effect;
};

class KeyInMixing : public ::testing::TestWithParam<KeyCase> {};

// The phases move on with the clock readings: wait for mixing, post one key, note the state once
// it is taken, watch for a while, then close the window from outside. A key that ends the run
// stops the readings, so the phase stays at kPressed.
TEST_P(KeyInMixing, FollowsTheKeyRules) {
    const KeyCase c = GetParam();
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    ASSERT_TRUE(machine.Prepare(4, 3));
    KeyCounter counter;
    enum { kWaiting, kPressed, kWatching, kClosing } phase = kWaiting;
    int64_t watchedFrom = 0;
    MachineState after = MS_START;
    harness.driver.onTick = [&] {
        switch (phase) {
            case kWaiting:
                if (machine.state == MS_MIXING) {
                    phase = kPressed;
                    // Installed just before the posting, so that only presses from this point on
                    // are counted.
                    machine.hWnd->installEventFilter(&counter);
                    harness.PostPress(c.key, c.autoRepeat, c.modifiers);
                }
                break;
            case kPressed:
                if (!harness.KeyPending()) {
                    // The press was taken before this reading: its effect shows now.
                    after = machine.state;
                    watchedFrom = harness.driver.reads;
                    phase = kWatching;
                }
                break;
            case kWatching:
                // Long enough for any mistaken end to have come through.
                if (harness.driver.reads - watchedFrom > 100) {
                    phase = kClosing;
                    // The way out for runs the key did not end. It asks for "end" without "close",
                    // which tells it apart from an end by key in the request list.
                    SendWindowManagerClose(machine.hWnd);
                }
                break;
            case kClosing:
                break;
        }
    };
    harness.RunFromEventLoop(machine, c.escAllowed);

    EXPECT_EQ(counter.presses, 1);
    switch (c.effect) {
        case KeyCase::kNothing:
            EXPECT_EQ(after, MS_MIXING);
            EXPECT_EQ(machine.state, MS_MIXING);
            EXPECT_EQ(harness.driver.requests, (Requests{"end"}));  // the close only
            break;
        case KeyCase::kStartsCatch:
            EXPECT_EQ(after, MS_CATCHING);
            // The final state is not checked here, as the catch may have moved on while the test
            // was watching; `after` holds the state right after the key.
            EXPECT_EQ(harness.driver.requests, (Requests{"end"}));
            break;
        case KeyCase::kEndsRun:
            // Still kPressed means that the clock was not read again once the key had been taken.
            EXPECT_EQ(phase, kPressed);
            EXPECT_EQ(machine.state, MS_MIXING);
            EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
            break;
    }
    EXPECT_EQ(machine.caughtCount, 0);
    ExpectCleanEnd(machine);
}

// The pairs differ in one respect where it matters: Esc with and without escAllowed, Return with
// and without Alt. Auto-repeat and Shift are shown to make no difference to the outcome.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyInMixing,
    ::testing::Values(
        KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, false, false, KeyCase::kStartsCatch},
        KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false, false,
                KeyCase::kStartsCatch},
        KeyCase{"RepeatedReturn", Qt::Key_Return, Qt::NoModifier, true, true,
                KeyCase::kStartsCatch},
        KeyCase{"AltReturn", Qt::Key_Return, Qt::AltModifier, false, false, KeyCase::kNothing},
        KeyCase{"EscInTestRun", Qt::Key_Escape, Qt::NoModifier, false, true, KeyCase::kEndsRun},
        KeyCase{"RepeatedEscInTestRun", Qt::Key_Escape, Qt::NoModifier, true, true,
                KeyCase::kEndsRun},
        KeyCase{"EscInRealRun", Qt::Key_Escape, Qt::NoModifier, false, false, KeyCase::kNothing},
        KeyCase{"RepeatedEscInRealRun", Qt::Key_Escape, Qt::NoModifier, true, false,
                KeyCase::kNothing},
        KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, false, true, KeyCase::kNothing},
        KeyCase{"ShiftEscInTestRun", Qt::Key_Escape, Qt::ShiftModifier, false, true,
                KeyCase::kEndsRun}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
