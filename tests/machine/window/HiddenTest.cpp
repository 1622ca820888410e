// A run whose window is not exposed (minimised, or on another desktop): it goes on stepping,
// draws no frames until it is exposed again, and can still be closed. The window is hidden as
// a window manager hides it, by another X client unmapping it; the drawing goes to the
// recording device, so that every frame is counted.
#include <gtest/gtest.h>

#include <QWindow>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gfx/Recording.h"
#include "machine/LotteryMachine.h"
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

// A 16-ball run drawn on the recording device.
class HiddenRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.Prepare(16, 3)); }

    // The steps that hide the shown window once the balls are coming in, as another client
    // unmaps it: at the first step taken hidden the frames so far are counted, `onHidden` is
    // called and the count of steps starts again.
    std::vector<RunStep> HideAfterFilling(std::function<void()> onHidden = [] {}) {
        return {
            [this] {
                if (machine.state != MS_FILLING || !machine.hWnd->isExposed()) {
                    return false;
                }
                RunHarness::Queue([] { SetMappedFromOutside(theMachine->hWnd, false); });
                return true;
            },
            [this, onHidden] {
                if (machine.hWnd->isExposed()) {
                    return false;
                }
                presentsWhenHidden = PresentsSoFar();
                onHidden();
                counter.steps = 0;
                return true;
            },
        };
    }

    gfx::recording::ScopedRecordingSystem recording;
    RunHarness harness;
    CLotteryMachine machine;
    StepCounter counter;
    int64_t presentsWhenHidden = -1;
};

TEST_F(HiddenRun, StepsOnWithoutFramesAndDrawsAtOnceWhenExposedAgain) {
    int64_t presentsAfterHidden = -1, presentsWhenExposed = -1;
    int64_t presentsAfterExposed = -1;
    int64_t stepsWhenExposed = -1;
    Vector3 firstBallWhenHidden{}, firstBallAfterHidden{};
    std::vector<RunStep> steps =
        HideAfterFilling([&] { firstBallWhenHidden = machine.balls[0]->position; });
    steps.insert(steps.end(),
                 {
                     [&] {
                         if (counter.steps < kHiddenSteps) {
                             return false;
                         }
                         presentsAfterHidden = PresentsSoFar();
                         firstBallAfterHidden = machine.balls[0]->position;
                         RunHarness::Queue([] { SetMappedFromOutside(theMachine->hWnd, true); });
                         return true;
                     },
                     // The first step after the expose: its frame is still to come.
                     [&] {
                         if (!machine.hWnd->isExposed()) {
                             return false;
                         }
                         presentsWhenExposed = PresentsSoFar();
                         stepsWhenExposed = counter.steps;
                         return true;
                     },
                     // Shown, a step's first reading after it is its frame's lights; the next
                     // one after that comes once the frame is presented.
                     [&] {
                         if (counter.steps != stepsWhenExposed + 2) {
                             return false;
                         }
                         presentsAfterExposed = PresentsSoFar();
                         harness.Click(Qt::Key_Escape);
                         return true;
                     },
                 });
    const auto each = [&] { return counter.Tick() && machine.hWnd && !harness.KeyPending(); };
    ASSERT_EQ(harness.RunInSteps(machine, true, each, steps), steps.size());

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

TEST_F(HiddenRun, EndsOnTheWindowManagersClose) {
    std::vector<RunStep> steps = HideAfterFilling();
    steps.push_back([&] {
        if (counter.steps < 5) {
            return false;
        }
        SendWindowManagerClose(machine.hWnd);
        return true;
    });
    const auto each = [&] { return counter.Tick() && machine.hWnd; };
    ASSERT_EQ(harness.RunInSteps(machine, false, each, steps), steps.size());

    EXPECT_EQ(PresentsSoFar(), presentsWhenHidden);
    EXPECT_EQ(machine.state, MS_FILLING);
    EXPECT_EQ(harness.driver.requests, (Requests{"end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    EXPECT_TRUE(harness.responder.log.empty());
    ExpectCleanEnd(machine);
}

}  // namespace
