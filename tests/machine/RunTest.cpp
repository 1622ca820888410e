// Whole runs of the machine record without a window: catches, ends and time bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MachineTesting.h"
#include "gfx/Gfx.h"
#include "machine/Drum.h"

namespace {

// A whole run as the window drives it: a step every 16 ms, Enter a while after each return to
// mixing, and Enter in MS_DONE ending it. Returns the clock at the end.
struct RunLog {
    std::vector<int32_t> caughtSlots;  // in the order of catching
    int32_t enterPresses = 0;
    uint32_t end = 0;
};

class RunTest : public MachineTest {
protected:
    // Expects a record fresh from Prepare. Each pass presses Enter if it is due at t, then steps
    // 16 ms on, so a press meets the state the previous step left. If two million steps do not end
    // the run, it returns without the close requests, which ExpectResults then misses.
    RunLog Play(uint32_t start, uint32_t enterDelay) {
        RunLog log;
        uint32_t t = start;
        uint32_t mixingSince = 0;
        MachineState before = m.state;
        const CBall* dropping = nullptr;
        for (int32_t k = 0; k < 2000000; ++k) {
            if (m.state == MS_MIXING && before != MS_MIXING) {
                mixingSince = t;
            }
            before = m.state;
            // The unsigned difference holds across a wrap of the clock. With steps of 16 ms, a
            // delay of 700 is met after 44 of them, at 704.
            if ((m.state == MS_MIXING && t - mixingSince >= enterDelay) || m.state == MS_DONE) {
                ++log.enterPresses;
                const KeyOutcome outcome = KeyAt(MK_ENTER, t);
                if (outcome.action == KA_END_RUN) {
                    // KeyDown only reports that the run is over; the requests are made here, and
                    // ExpectResults wants each exactly once.
                    services.RequestClose();
                    services.EndLoop();
                    break;
                }
            }
            t += 16;
            StepAt(t);
            // A new pointer marks a new ball sinking. This relies on it going from one ball
            // straight to the next: a reset to null would be logged as a slot as well, and the
            // size check in ExpectResults would fail.
            if (m.droppingBall != dropping) {
                dropping = m.droppingBall;
                log.caughtSlots.push_back(static_cast<int32_t>(
                    std::find_if(m.balls.begin(), m.balls.end(),
                                 [&](const auto& b) { return b.get() == dropping; }) -
                    m.balls.begin()));
            }
        }
        log.end = t;
        return log;
    }

    void ExpectResults(int32_t inGame, int32_t toCatch, const RunLog& log) {
        EXPECT_EQ(m.state, MS_DONE);
        EXPECT_EQ(m.ballsReleased, inGame);
        EXPECT_EQ(m.caughtCount, toCatch);
        ASSERT_EQ(static_cast<int32_t>(log.caughtSlots.size()), toCatch);
        std::vector<int32_t> numbers;
        int32_t caughtFlags = 0;
        for (int32_t k = 0; k < inGame; ++k) {
            EXPECT_EQ(m.balls[k]->number, m.dealtNumbers[k]);
            numbers.push_back(m.balls[k]->number);
            caughtFlags += m.balls[k]->caught ? 1 : 0;
        }
        EXPECT_EQ(caughtFlags, toCatch);
        std::sort(numbers.begin(), numbers.end());
        // Sorted, the numbers must read 1 to inGame, so none is missing or dealt twice.
        for (int32_t k = 0; k < inGame; ++k) {
            EXPECT_EQ(numbers[k], k + 1);
        }
        // Parked in the column in the order of catching, the first lowest.
        for (int32_t k = 0; k < toCatch; ++k) {
            const CBall& b = *m.balls[log.caughtSlots[k]];
            EXPECT_TRUE(b.caught);
            EXPECT_TRUE(
                SameBits(b.position,
                         Vector3{13.799999f, static_cast<float>(k + 1) * (drum::kBallRadius * 2.2f),
                                 drum::kBallRadius * 2.2f}));
        }
        EXPECT_EQ(services.closeRequests, 1);
        EXPECT_EQ(services.endRequests, 1);
    }
};

TEST_F(RunTest, RealRunOf4From25CatchesExactlyFour) {
    services.SeedRandom(2024);
    ASSERT_TRUE(m.Prepare(25, 4));
    const RunLog log = Play(1000, 700);
    ExpectResults(25, 4, log);
    EXPECT_EQ(log.enterPresses, 5);  // four catches and the end
}

TEST_F(RunTest, TestRunParksItsFifthBallAt9Point9) {
    services.SeedRandom(5);
    ASSERT_TRUE(m.Prepare(16, 5));
    // Set after Prepare, which clears it.
    m.escAllowed = true;
    const RunLog log = Play(1000, 0);
    ExpectResults(16, 5, log);
    const CBall& third = *m.balls[log.caughtSlots[2]];
    const CBall& fifth = *m.balls[log.caughtSlots[4]];
    // The column's spacing is 0.9 x 2.2 = 1.98, so the third centre is at 5.94 and the fifth at
    // 9.9.
    EXPECT_NEAR(third.position.y, 5.94f, 1e-5f);
    EXPECT_NEAR(fifth.position.y, 9.9f, 1e-5f);
}

// Enter held down: a key-down before every step, from the very first.
TEST_F(RunTest, HeldEnterCatchesAsSoonAsEachBallIsParkedAndThenEnds) {
    services.SeedRandom(11);
    ASSERT_TRUE(m.Prepare(16, 3));
    uint32_t t = 100;
    int32_t catches = 0;
    bool ended = false;
    for (int32_t k = 0; k < 500000 && !ended; ++k) {
        // Read before the key, which may change the state: the outcome is judged by the state the
        // key met.
        const MachineState before = m.state;
        const KeyOutcome outcome = KeyAt(MK_ENTER, t);
        if (before == MS_MIXING) {
            ASSERT_EQ(outcome.action, KA_CATCH_STARTED);
            ++catches;
        } else if (before == MS_DONE) {
            ASSERT_EQ(outcome.action, KA_END_RUN);
            ended = true;
        } else {
            ASSERT_EQ(outcome.action, KA_NONE) << before;
        }
        t += 16;
        StepAt(t);
        // Mixing never lasts past the next key-down.
        if (m.state == MS_MIXING && m.caughtCount > 0) {
            EXPECT_EQ(KeyAt(MK_ENTER, t).action, KA_CATCH_STARTED);
            ++catches;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(catches, 3);
    EXPECT_EQ(m.caughtCount, 3);
}

// Esc is judged by escAllowed alone here: no step has run, so the state is still MS_START, and
// both presses come at clock 0.
TEST_F(RunTest, EscEndsATestRunEvenBeforeAnyBallAndNothingInARealRun) {
    ASSERT_TRUE(m.Prepare(16, 3));
    EXPECT_EQ(KeyAt(MK_ESCAPE, 0).action, KA_NONE);
    m.escAllowed = true;
    const KeyOutcome outcome = KeyAt(MK_ESCAPE, 0);
    EXPECT_EQ(outcome.action, KA_END_RUN);
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(m.ballsReleased, 0);
}

TEST_F(RunTest, RunStoppedWhileDroppingLeavesTheSinkingBallUncaught) {
    services.SeedRandom(8);
    ASSERT_TRUE(m.Prepare(16, 3));
    uint32_t t = StepUntil(MS_MIXING, 0);
    int32_t presses = 0;
    // Passes over the first drop, when nothing is caught yet, and stops at the second ball's: one
    // parked, one sinking.
    while (m.caughtCount < 1 || m.state != MS_DROPPING) {
        if (m.state == MS_MIXING) {
            KeyAt(MK_ENTER, t);
            ++presses;
        }
        t += 16;
        StepAt(t);
    }
    // The window closes here: no further step.
    EXPECT_EQ(presses, 2);
    // A ball counts as caught only once it is parked, so the second press has not raised the count
    // yet.
    EXPECT_EQ(m.caughtCount, presses - 1);
    EXPECT_FALSE(m.droppingBall->caught);
}

// Two runs from the same seed with the same clock readings relative to their start behave
// the same, whatever time lies between them and even across a wrap of the clock.
TEST_F(RunTest, SecondRunRestartsItsTimeBase) {
    // Holds copies of the balls, because the next run's Prepare empties the record.
    struct Result {
        std::vector<CBall> balls;
        std::vector<int32_t> slots;
    };
    auto once = [&](uint32_t start) {
        services.SeedRandom(31337);
        EXPECT_TRUE(m.Prepare(16, 3));
        // Replaces whatever Prepare dealt, so both runs start from the same numbers.
        for (int32_t k = 0; k < kMaxBalls; ++k) {
            m.dealtNumbers[k] = k + 1;
        }
        Result r;
        r.slots = Play(start, 1234).caughtSlots;
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            r.balls.push_back(*m.balls[k]);
        }
        return r;
    };
    const Result first = once(1000);
    // The first step of a run sets the time base before any ball is out, so the starting clock
    // does not enter into the motion. This start passes the wrap after 1250 steps of 16 ms.
    const Result second = once(0xFFFFFFFFu - 20000u);  // wraps during filling
    EXPECT_EQ(first.slots, second.slots);
    ASSERT_EQ(first.balls.size(), second.balls.size());
    for (size_t k = 0; k < first.balls.size(); ++k) {
        EXPECT_TRUE(SameBits(first.balls[k].position, second.balls[k].position)) << k;
        EXPECT_TRUE(SameBits(first.balls[k].velocity, second.balls[k].velocity)) << k;
        EXPECT_EQ(Bits(first.balls[k].spinAngle), Bits(second.balls[k].spinAngle)) << k;
    }
}

TEST_F(MachineTest, PrepareRefusesCountsOutsideTheRecord) {
    struct Counts {
        int32_t inGame;
        int32_t toCatch;
        bool ok;
    };
    // Accepted are 1 to 35 balls with at least one and at most all of them to catch; most refusals
    // sit just outside, such as 36 balls or 17 out of 16.
    for (const Counts c : {Counts{16, 3, true}, Counts{25, 4, true}, Counts{35, 35, true},
                           Counts{1, 1, true}, Counts{36, 3, false}, Counts{0, 0, false},
                           Counts{16, 0, false}, Counts{16, 17, false}, Counts{-1, 1, false}}) {
        // A good record marked MS_DONE comes first: a refusal must leave its 25 balls and its
        // state alone, while an accepted call goes back to MS_START.
        ASSERT_TRUE(m.Prepare(25, 4));
        m.state = MS_DONE;
        EXPECT_EQ(m.Prepare(c.inGame, c.toCatch), c.ok) << c.inGame << " " << c.toCatch;
        EXPECT_EQ(m.ballsInGame, c.ok ? c.inGame : 25);
        EXPECT_EQ(m.state, c.ok ? MS_START : MS_DONE);
    }
}

TEST_F(MachineTest, PrepareStartsFromAnEmptyRecord) {
    services.SeedRandom(1);
    ASSERT_TRUE(m.Prepare(16, 3));
    uint32_t t = StepUntil(MS_MIXING, 0);
    // Leaves sixteen balls out and a catch begun, so that the second Prepare has something to
    // clear.
    KeyAt(MK_ENTER, t);
    m.clientRect = {1, 2, 3, 4};
    m.escAllowed = true;
    ASSERT_TRUE(m.Prepare(25, 4));
    EXPECT_EQ(m.state, MS_START);
    EXPECT_EQ(m.ballsReleased, 0);
    EXPECT_EQ(m.caughtCount, 0);
    EXPECT_EQ(m.catchStartTime, 0u);
    EXPECT_EQ(m.droppingBall, nullptr);
    EXPECT_FALSE(m.escAllowed);
    EXPECT_EQ(m.clientRect.right, 0);
    for (const auto& b : m.balls) {
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(m.ballsToCatch, 4);
}

}  // namespace

namespace {

// Counts what the record gives back.
class CountedBuffer : public gfx::VertexBuffer {
public:
    int32_t releases = 0;
    // The buffer lives on the test's stack, so the counts returned are constants and Release frees
    // nothing.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override {
        ++releases;
        return 0;
    }
    uint32_t Length() const override { return 0; }
    gfx::Result Lock(void** data) override {
        *data = nullptr;
        return gfx::kFail;
    }
    gfx::Result Unlock() override { return gfx::kOk; }
};

TEST(MachineRecord, GivesBackAWallBufferStillHeldExactlyOnce) {
    CountedBuffer buffer;
    {
        CLotteryMachine m;
        m.wallVertexBuffer = gfx::Ref<gfx::VertexBuffer>(&buffer);
        ASSERT_TRUE(m.Prepare(16, 3));
        // Prepare gives up the buffer held before it; the one assigned next is left for the
        // destructor, which the inner scope runs before the count is read again.
        EXPECT_EQ(buffer.releases, 1);
        EXPECT_EQ(m.wallVertexBuffer, nullptr);
        m.wallVertexBuffer = gfx::Ref<gfx::VertexBuffer>(&buffer);
    }
    EXPECT_EQ(buffer.releases, 2);  // the destructor
    {
        CLotteryMachine m;  // holds none: nothing to give back
    }
    EXPECT_EQ(buffer.releases, 2);
}

}  // namespace
