// The caught balls of a run: in the order caught, and their numbers ascending.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "machine/CaughtNumbers.h"
#include "tests/machine/MachineTesting.h"

namespace {

// Tests two readings of a machine's caught balls, CaughtBalls in catching order and CaughtNumbers
// sorted. A played run notes each slot as droppingBall moves to a new ball, then compares that
// list with what the finished machine reports. Hand-built machines follow, where parked heights
// alone set the order and the released count may disagree with the filled slots. SlotsOf reduces a
// result to its slots, so both tests can compare plain lists.
std::vector<int32_t> SlotsOf(const std::vector<CaughtBall>& caught) {
    std::vector<int32_t> slots;
    for (const CaughtBall& b : caught) {
        slots.push_back(b.slot);
    }
    return slots;
}

}  // namespace

class CaughtNumbersRunTest : public MachineTest {};

// A real run to its end, the catching order seen as it happens.
TEST_F(CaughtNumbersRunTest, FollowTheCatchingOrderOfARealRun) {
    services.SeedRandom(11);
    ASSERT_TRUE(m.Prepare(25, 4));
    std::vector<int32_t> seen;
    const CBall* dropping = nullptr;
    uint32_t t = 1000;
    // The cap of 40000 steps, 640 s of machine time, makes a run that gets stuck fail the MS_DONE
    // check below instead of looping for ever.
    for (int s = 0; s < 40000 && m.state != MS_DONE; ++s, t += 16) {
        if (m.state == MS_MIXING && s % 97 == 0) {
            KeyAt(MK_ENTER, t);
        }
        StepAt(t);
        // A ball is noted once, on the step where the pointer changes, however many steps it then
        // sinks. A change to null adds nothing, since the released slots hold balls.
        if (m.droppingBall != dropping) {
            dropping = m.droppingBall;
            for (int32_t k = 0; k < m.ballsReleased; ++k) {
                if (m.balls[k].get() == dropping) {
                    seen.push_back(k);
                }
            }
        }
    }
    ASSERT_EQ(m.state, MS_DONE);
    ASSERT_EQ(seen.size(), 4u);

    const std::vector<CaughtBall> caught = CaughtBalls(m);
    EXPECT_EQ(SlotsOf(caught), seen);
    std::vector<int32_t> expected;
    for (const CaughtBall& b : caught) {
        EXPECT_EQ(b.number, m.dealtNumbers[b.slot]);
        expected.push_back(m.dealtNumbers[b.slot]);
    }
    // CaughtBalls gives catching order, so its numbers need sorting before they can match
    // CaughtNumbers.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CaughtNumbers(m), expected);
}

namespace {

struct HandRecord {
    const char* name;
    int32_t released;
    // Per slot: number, parked height, caught; number 0 leaves the slot empty.
    std::vector<std::tuple<int32_t, float, bool>> slots;
    std::vector<int32_t> order;    // slots in catching order
    std::vector<int32_t> numbers;  // ascending
};
void PrintTo(const HandRecord& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class CaughtNumbersRecordTest : public testing::TestWithParam<HandRecord> {};

TEST_P(CaughtNumbersRecordTest, ReadOnlyReleasedParkedBalls) {
    const HandRecord& c = GetParam();
    CLotteryMachine machine;
    for (size_t k = 0; k < c.slots.size(); ++k) {
        const auto [number, height, caught] = c.slots[k];
        if (number > 0) {
            machine.balls[k] = std::make_unique<CBall>();
            machine.balls[k]->number = number;
            machine.balls[k]->position.y = height;
            machine.balls[k]->caught = caught;
        }
    }
    // Set apart from the slots filled above, so a case can claim 99 or -1 released balls while
    // holding one.
    machine.ballsReleased = c.released;
    EXPECT_EQ(SlotsOf(CaughtBalls(machine)), c.order);
    EXPECT_EQ(CaughtNumbers(machine), c.numbers);
}

// In ByHeightNotSlot the caught heights are 5.94, 1.98 and 3.96 in slots 0, 2 and 3; lowest first
// gives 2, 3, 0. Slot 1 at 2.0 is not caught and drops out. Numbers 12, 1, 7 then sort to 1, 7,
// 12.
INSTANTIATE_TEST_SUITE_P(
    , CaughtNumbersRecordTest,
    testing::Values(
        HandRecord{"None", 0, {}, {}, {}},
        HandRecord{"ByHeightNotSlot",
                   4,
                   {{7, 5.94f, true}, {3, 2.0f, false}, {12, 1.98f, true}, {1, 3.96f, true}},
                   {2, 3, 0},
                   {1, 7, 12}},
        HandRecord{"OnlyReleasedSlots", 1, {{5, 1.98f, true}, {9, 3.96f, true}}, {0}, {5}},
        HandRecord{"EmptySlotSkipped",
                   3,
                   {{0, 0, false}, {4, 3.96f, true}, {2, 1.98f, true}},
                   {2, 1},
                   {2, 4}},
        HandRecord{"CountBeyondTheSlots", 99, {{6, 1.98f, true}}, {0}, {6}},
        HandRecord{"NegativeCount", -1, {{6, 1.98f, true}}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
