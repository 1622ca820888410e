// Whole draws from fixed seeds and a fixed clock, pinned to the bits of their end state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>

#include "MachineTesting.h"
#include "machine/Deal.h"

namespace {

// FNV-1a over the bytes of each value in turn.
class Fnv1a {
public:
    template <class T>
    void Add(const T& value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (unsigned char b : bytes) {
            hash_ = (hash_ ^ b) * 0x100000001b3u;
        }
    }
    void Add(const Vector3& v) {
        Add(Bits(v.x));
        Add(Bits(v.y));
        Add(Bits(v.z));
    }
    void Add(float f) { Add(Bits(f)); }
    uint64_t Value() const { return hash_; }

private:
    uint64_t hash_ = 0xcbf29ce484222325u;
};

// The record's state and every released ball's, bit for bit.
uint64_t StateHash(const CLotteryMachine& m, int64_t steps) {
    Fnv1a h;
    h.Add(steps);
    h.Add(static_cast<int32_t>(m.state));
    h.Add(m.ballsReleased);
    h.Add(m.caughtCount);
    h.Add(m.catchStartTime);
    h.Add(lastStepTime);
    for (int32_t k = 0; k < m.ballsReleased; ++k) {
        const CBall& b = *m.balls[k];
        h.Add(b.number);
        h.Add(b.position);
        h.Add(b.velocity);
        h.Add(b.spinSpeed);
        h.Add(b.spinAngle);
        h.Add(b.spinAxis);
        h.Add(static_cast<uint8_t>(b.caught));
        h.Add(static_cast<uint8_t>(&b == m.droppingBall));
    }
    return h.Value();
}

struct PinnedDraw {
    const char* name;
    int32_t balls;
    int32_t toCatch;
    uint32_t seed;
    int64_t steps;  // steps up to MS_DONE
    uint64_t hash;  // StateHash at MS_DONE
};

void PrintTo(const PinnedDraw& d, std::ostream* os) {
    *os << d.name;
}

// The clock's steps, repeated: frames of 16 and 17 ms, a stall capped at 50 ms, a step of
// nothing and one longer than the cap.
constexpr uint32_t kClockScript[] = {16, 17, 16, 16, 33, 16, 0, 16, 17, 50, 16, 16, 120, 16};
constexpr int32_t kStepsBeforeEnter = 240;  // steps of mixing before each Enter

class PinnedDrawTest : public MachineTest, public testing::WithParamInterface<PinnedDraw> {};

// A real run played to the end from fixed seeds, its clock wrapping on the way. Any change that
// moves one bit of the physics, or of the random source or the deal, changes the hash: a new
// compiler, flag or library must give these same values.
TEST_P(PinnedDrawTest, EndsInThePinnedState) {
    const PinnedDraw d = GetParam();
    ASSERT_TRUE(m.Prepare(d.balls, d.toCatch));
    std::mt19937 deal(d.seed);
    DealNumbers(m.dealtNumbers.data(), d.balls, deal);
    services.SeedRandom(d.seed);
    uint32_t t = 0xFFFFF000u;
    int64_t steps = 0;
    int32_t mixing = 0;
    while (m.state != MS_DONE && steps < 1000000) {
        t += kClockScript[steps % std::size(kClockScript)];
        StepAt(t);
        ++steps;
        mixing = m.state == MS_MIXING ? mixing + 1 : 0;
        if (mixing == kStepsBeforeEnter) {
            ASSERT_EQ(KeyAt(MK_ENTER, t).action, KA_CATCH_STARTED);
        }
    }
    ASSERT_EQ(m.state, MS_DONE);
    ASSERT_EQ(m.caughtCount, d.toCatch);
    EXPECT_EQ(steps, d.steps);
    EXPECT_EQ(StateHash(m, steps), d.hash) << "0x" << std::hex << StateHash(m, steps);
}

INSTANTIATE_TEST_SUITE_P(
    Draws, PinnedDrawTest,
    testing::Values(PinnedDraw{"FourOfTwentyFive", 25, 4, 2025, 3931, 0x0ea1408c046c826eu},
                    PinnedDraw{"ThreeOfSixteen", 16, 3, 16, 2804, 0xc23c5c0706a64647u}),
    [](const testing::TestParamInfo<PinnedDraw>& info) { return std::string(info.param.name); });

}  // namespace
