// A run whose window is not exposed (minimised, or on another desktop): it goes on stepping,
// draws no frames until it is exposed again, and can still be closed. The window is hidden as
// a window manager hides it, by another X client unmapping it; the drawing goes to the
// recording device, so that every frame is counted.
#include <gtest/gtest.h>

#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "platform/gfx/Recording.h"
#include "tests/machine/window/RunHarness.h"

namespace {

using Requests = std::vector<std::string>;

int64_t PresentsSoFar() {
    const auto& log = gfx::recording::TheRecorder().log;
    return std::count(log.begin(), log.end(), "Present()");
}

// Counts the run's steps: each one sets lastStepTime from a fresh reading of the clock (the
// lights of a frame read it too, but leave lastStepTime alone).
class StepCounter {
public:
    // True at the first reading after a step.
    bool Tick() {
        if (lastStepTime == seen_) {
            return false;
        }
        seen_ = lastStepTime;
        ++steps;
        return true;
    }
    int64_t steps = 0;

private:
    uint32_t seen_ = 0;
};

constexpr int64_t kHiddenSteps = 100;

TEST(HiddenRun, StepsOnWithoutFramesAndDrawsAtOnceWhenExposedAgain) {
    gfx::recording::ScopedRecordingSystem recording;
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 3));
    StepCounter counter;
    enum { kShown, kHiding, kHidden, kShowing, kDrawing, kEnding } phase = kShown;
    int64_t presentsWhenHidden = -1, presentsAfterHidden = -1, presentsWhenExposed = -1;
    int64_t presentsAfterExposed = -1;
    int64_t stepsWhenExposed = -1;
    Vector3 firstBallWhenHidden{}, firstBallAfterHidden{};
    harness.driver.onTick = [&] {
        QWindow* window = machine.hWnd;
        if (!counter.Tick() || !window || harness.KeyPending()) {
            return;
        }
        switch (phase) {
            case kShown:
                if (machine.state == MS_FILLING && window->isExposed()) {
                    phase = kHiding;
                    RunHarness::Queue([] { SetMappedFromOutside(theMachine->hWnd, false); });
                }
                break;
            case kHiding:
                if (!window->isExposed()) {
                    phase = kHidden;
                    presentsWhenHidden = PresentsSoFar();
                    firstBallWhenHidden = machine.balls[0]->position;
                    counter.steps = 0;
                }
                break;
            case kHidden:
                if (counter.steps >= kHiddenSteps) {
                    phase = kShowing;
                    presentsAfterHidden = PresentsSoFar();
                    firstBallAfterHidden = machine.balls[0]->position;
                    RunHarness::Queue([] { SetMappedFromOutside(theMachine->hWnd, true); });
                }
                break;
            case kShowing:
                // The first step after the expose: its frame is still to come.
                if (window->isExposed()) {
                    phase = kDrawing;
                    presentsWhenExposed = PresentsSoFar();
                    stepsWhenExposed = counter.steps;
                }
                break;
            case kDrawing:
                // Shown, a step's first reading after it is its frame's lights; the next one
                // after that comes once the frame is presented.
                if (counter.steps == stepsWhenExposed + 2) {
                    phase = kEnding;
                    presentsAfterExposed = PresentsSoFar();
                    harness.Click(Qt::Key_Escape);
                }
                break;
            case kEnding:
                break;
        }
    };
    harness.RunFromEventLoop(machine, true);

    ASSERT_EQ(phase, kEnding);
    EXPECT_GT(presentsWhenHidden, 0);
    // Steps went on (they were counted, and the first ball moved) with no frame drawn.
    EXPECT_EQ(presentsAfterHidden, presentsWhenHidden);
    const Vector3 moved = Vec3Subtract(firstBallAfterHidden, firstBallWhenHidden);
    EXPECT_GT(Vec3Length(moved), 0.1f);
    EXPECT_EQ(presentsWhenExposed, presentsWhenHidden);
    EXPECT_EQ(presentsAfterExposed, presentsWhenExposed + 1);
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    ExpectCleanEnd(machine);
}

TEST(HiddenRun, EndsOnTheWindowManagersClose) {
    gfx::recording::ScopedRecordingSystem recording;
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 3));
    StepCounter counter;
    enum { kShown, kHiding, kHidden, kClosing } phase = kShown;
    int64_t presentsWhenHidden = -1;
    harness.driver.onTick = [&] {
        QWindow* window = machine.hWnd;
        if (!counter.Tick() || !window) {
            return;
        }
        switch (phase) {
            case kShown:
                if (machine.state == MS_FILLING && window->isExposed()) {
                    phase = kHiding;
                    RunHarness::Queue([] { SetMappedFromOutside(theMachine->hWnd, false); });
                }
                break;
            case kHiding:
                if (!window->isExposed()) {
                    phase = kHidden;
                    presentsWhenHidden = PresentsSoFar();
                    counter.steps = 0;
                }
                break;
            case kHidden:
                if (counter.steps >= 5) {
                    phase = kClosing;
                    SendWindowManagerClose(window);
                }
                break;
            case kClosing:
                break;
        }
    };
    harness.RunFromEventLoop(machine, false);

    ASSERT_EQ(phase, kClosing);
    EXPECT_EQ(PresentsSoFar(), presentsWhenHidden);
    EXPECT_EQ(machine.state, MS_FILLING);
    EXPECT_EQ(harness.driver.requests, (Requests{"end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    EXPECT_TRUE(harness.responder.log.empty());
    ExpectCleanEnd(machine);
}

}  // namespace
