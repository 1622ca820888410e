// The physics step: time base, releases, walls, collisions and catches.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>
#include <random>

#include "MachineTesting.h"
#include "machine/Drum.h"
#include "platform/Random.h"

namespace {

const float kNear81 = std::nextafter(8.1f, 0.0f);  // 8.0999994, below the top limit 8.100000024

// From the leftover time to 1000 the wrapped difference is huge and would count as a full 50 ms
// step. The first step after Prepare must therefore take over the clock and do nothing else: no
// ball, no draw.
TEST_F(MachineTest, FirstStepOnlyRestartsTheTimeBase) {
    lastStepTime = 987654321u;  // left over from an earlier run
    ASSERT_TRUE(m.Prepare(16, 3));
    StepAt(1000);
    EXPECT_EQ(m.state, MS_FILLING);
    EXPECT_EQ(lastStepTime, 1000u);
    EXPECT_EQ(m.ballsReleased, 0);
    EXPECT_EQ(services.draws, 0);
}

TEST_F(MachineTest, SecondStepReleasesBallOneWithFiveDraws) {
    services.SeedRandom(42);
    ASSERT_TRUE(m.Prepare(16, 3));
    StepAt(1000);
    StepAt(1016);
    ASSERT_EQ(m.ballsReleased, 1);
    EXPECT_EQ(services.draws, 5);

    // A second generator with the same seed replays the step's draws, so their order matters: axis
    // x, y, z, one value this test does not check, then spin. Prepare must make no draws from this
    // source, or the two streams would be out of step.
    CRandom r(42);
    const float ax = Scaled(r.Next());
    const float ay = Scaled(r.Next());
    const float az = Scaled(r.Next());
    r.Next();
    const float spin = Scaled(r.Next()) * 0.1f;
    const CBall& b = *m.balls[0];
    EXPECT_EQ(b.number, m.dealtNumbers[0]);
    EXPECT_TRUE(SameBits(b.spinAxis, Vector3{ax, ay, az}));
    EXPECT_EQ(Bits(b.spinSpeed), Bits(spin));
    // Released at (6, 9.9, 4.5) at rest, then one 16 ms step of gravity and motion.
    const float vy = 0.0f - (16.0f * 9.8f) * 0.000002f;
    // Compared bit for bit, so the expected values repeat the step's arithmetic in its own order.
    // Velocity changes first and the position uses the new one: vy = -(16 * 9.8) * 0.000002 =
    // -0.0003136, and over 16 * 0.1 = 1.6 the ball drops about 0.0005.
    EXPECT_TRUE(SameBits(b.velocity, Vector3{0.0f, vy, 0.0f}));
    EXPECT_TRUE(SameBits(b.position, Vector3{6.0f, 9.8999996f + vy * (16.0f * 0.1f), 4.5f}));
    EXPECT_EQ(Bits(b.spinAngle), Bits(0.0f + spin * (16.0f * 0.1f)));
    EXPECT_FALSE(b.caught);
    EXPECT_EQ(m.state, MS_FILLING);
}

TEST_F(MachineTest, EachBallIsReleasedOnceThePreviousOneIsBelowTheTop) {
    services.SeedRandom(7);
    ASSERT_TRUE(m.Prepare(25, 4));
    uint32_t t = 5000;
    StepAt(t);
    while (m.state == MS_FILLING) {
        const int32_t before = m.ballsReleased;
        // Read before the step, because the release depends on where the previous step left the
        // ball, not on where this step moves it.
        const float lastY = before == 0 ? 0.0f : m.balls[before - 1]->position.y;
        const bool lastIsLow = before == 0 || static_cast<double>(lastY) < 8.100000024;
        t += 16;
        StepAt(t);
        ASSERT_EQ(m.ballsReleased, before + (lastIsLow ? 1 : 0)) << "at " << t;
        if (m.ballsReleased > before && before > 0) {
            // The two are about two radii apart when the new one appears.
            const float gap = 9.8999996f - lastY;
            // A ball falling undisturbed from rest has dropped 0.00050176 * n(n+1)/2 after n steps
            // of 16 ms: 1.791 after 84 and 1.834 after 85. So the first gap past 1.8 is about
            // 1.834, and the new ball appears just clear of the 1.8 collision distance.
            EXPECT_GT(gap, 1.7999f);
            EXPECT_LT(gap, 1.85f);
        }
        if (m.ballsReleased < 25) {
            EXPECT_EQ(m.state, MS_FILLING);
        }
    }
    // The step that releases the last ball moves on to mixing.
    EXPECT_EQ(m.ballsReleased, 25);
    EXPECT_EQ(m.state, MS_MIXING);
    for (int32_t k = 0; k < 25; ++k) {
        EXPECT_EQ(m.balls[k]->number, m.dealtNumbers[k]);
    }
}

// The limit 8.100000024 lies between two floats: 8.1f itself is above it.
TEST_F(MachineTest, ReleaseHeightTestUsesTheUnroundedLimit) {
    for (const float y : {8.1f, kNear81}) {
        ASSERT_TRUE(m.Prepare(2, 1));
        // State and clock are set by hand to skip the step that only restarts the time base. The
        // ball put in by Place counts as released, so the count stays 1 when it is still too high
        // and becomes 2 when it is low enough.
        m.state = MS_FILLING;
        lastStepTime = 100;
        Place({6.0f, y, 4.5f}, {0.0f, 0.0f, 0.0f});
        StepAt(100);  // dt 0: nothing moves
        EXPECT_EQ(m.ballsReleased, y < 8.1f ? 2 : 1) << y;
    }
}

TEST_F(MachineTest, NewBallAtRestAboveTheTopFallsIn) {
    ASSERT_TRUE(m.Prepare(1, 1));
    StepAt(0);
    StepAt(16);
    ASSERT_EQ(m.state, MS_MIXING);
    float y = m.balls[0]->position.y;
    // The bound keeps the ball off the floor. With the release step it makes 187 moves by the last
    // pass, a drop of about 8.82 from 9.9, which leaves it near 1.08. Three more steps would take
    // it below 0.9, and the check that it keeps falling would soon meet a bounce.
    for (uint32_t t = 32; t < 3000; t += 16) {
        StepAt(t);
        EXPECT_LT(m.balls[0]->position.y, y);
        y = m.balls[0]->position.y;
    }
    EXPECT_LT(y, 8.1f);
}

// Clock readings before and at the step, and the elapsed time the step should use after wrapping
// and capping.
struct DtCase {
    uint32_t last;
    uint32_t now;
    uint32_t dt;
};

// Found by GoogleTest through the argument's type, so a failing case is printed as readable values
// instead of raw bytes.
void PrintTo(const DtCase& c, std::ostream* os) {
    *os << "last " << c.last << " now " << c.now << " dt " << c.dt;
}

class DtTest : public MachineTest, public testing::WithParamInterface<DtCase> {};

TEST_P(DtTest, ElapsedTimeIsModuloTwoToThe32AndCappedAt50) {
    const DtCase c = GetParam();
    Mixing(1, 1, c.last);
    CBall& b = Place({6.0f, 4.5f, 4.5f}, {0.01f, 0.02f, -0.03f});
    b.spinSpeed = 0.04f;
    StepAt(c.now);
    // The expressions mirror the step's rounding and order, since the results must match to the
    // last bit. The ball starts mid-drum and slow enough that even 50 ms brings it to no limit.
    const float s = static_cast<float>(c.dt) * 0.1f;
    const float vy = 0.02f - (static_cast<float>(c.dt) * 9.8f) * 0.000002f;
    EXPECT_TRUE(SameBits(b.velocity, Vector3{0.01f, vy, -0.03f}));
    EXPECT_TRUE(SameBits(b.position, Vector3{6.0f + 0.01f * s, 4.5f + vy * s, 4.5f + -0.03f * s}));
    EXPECT_EQ(Bits(b.spinAngle), Bits(0.0f + 0.04f * s));
    // The clock takes the full new time even when the step was capped: after 1000 to 1200 only 50
    // ms are simulated and the other 150 are dropped, not carried over.
    EXPECT_EQ(lastStepTime, c.now);
}

// The difference is unsigned: 0x10 - 0xFFFFFFF0 is 0x20, so 32 ms across the wrap. A clock that
// goes back, 5000 to 4999, gives 0xFFFFFFFF and ends at the cap of 50.
INSTANTIATE_TEST_SUITE_P(Clock, DtTest,
                         testing::Values(DtCase{1000, 1030, 30}, DtCase{1000, 1200, 50},
                                         DtCase{1000, 1000, 0}, DtCase{1000, 1049, 49},
                                         DtCase{1000, 1050, 50}, DtCase{1000, 1051, 50},
                                         DtCase{0xFFFFFFF0u, 0x10u, 32},
                                         DtCase{0xFFFFFF00u, 0x100u, 50}, DtCase{5000, 4999, 50}));

// Limits are tested even when no time has passed. Both balls already lie beyond one and are moving
// outwards, so their velocities change while their positions stay the same to the bit.
TEST_F(MachineTest, ZeroStepMovesNothingButStillBounces) {
    services.SeedRandom(3);
    Mixing(3, 1, 500);
    CBall& low = Place({3.0f, 0.5f, 3.0f}, {0.0f, -0.1f, 0.0f});
    CBall& wall = Place({11.5f, 4.5f, 7.0f}, {0.2f, 0.0f, 0.0f});
    StepAt(500);
    // A floor bounce flips the vertical speed and adds a random sideways kick, x drawn before z.
    // The wall bounce draws nothing, so the total of two belongs to the low ball alone.
    CRandom r(3);
    const float kx = Scaled(r.Next()) * 0.033333335f;
    const float kz = Scaled(r.Next()) * 0.033333335f;
    EXPECT_TRUE(SameBits(low.velocity, Vector3{0.0f + kx, 0.1f, 0.0f + kz}));
    EXPECT_TRUE(SameBits(low.position, Vector3{3.0f, 0.5f, 3.0f}));
    EXPECT_TRUE(SameBits(wall.velocity, Vector3{-0.2f, 0.0f, 0.0f}));
    EXPECT_TRUE(SameBits(wall.position, Vector3{11.5f, 4.5f, 7.0f}));
    EXPECT_EQ(services.draws, 2);
}

struct LimitCase {
    const char* name;
    Vector3 position;
    Vector3 velocity;
    Vector3 expected;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class LimitTest : public MachineTest, public testing::WithParamInterface<LimitCase> {};

// With the clock at 0 and a step at 0, neither gravity nor motion alters the case before the
// limits are tested. No case here expects a floor bounce, hence no draws.
TEST_P(LimitTest, ReflectsOnlyBeyondTheLimitAndMovingOutwards) {
    const LimitCase c = GetParam();
    Mixing(1, 1, 0);
    CBall& b = Place(c.position, c.velocity);
    StepAt(0);
    EXPECT_TRUE(SameBits(b.velocity, c.expected))
        << c.name << ": " << b.velocity.x << " " << b.velocity.y << " " << b.velocity.z;
    EXPECT_EQ(services.draws, 0) << c.name;
}

const float kBelow111 = std::nextafter(11.1f, 0.0f);
// 0.9f is 0.899999976, slightly under the decimal 0.9. The cases expect it to stay, so the low
// limit has to be the float's own value. The upper limits match the same number taken from 12 and
// from 9: 11.100000024 and 8.100000024.
const float kBelow09 = std::nextafter(0.9f, 0.0f);

INSTANTIATE_TEST_SUITE_P(
    Walls, LimitTest,
    testing::Values(
        LimitCase{
            "x 11.1f is beyond 11.100000024", {11.1f, 4.5f, 4.5f}, {0.1f, 0, 0}, {-0.1f, 0, 0}},
        LimitCase{"x just below 11.1 stays", {kBelow111, 4.5f, 4.5f}, {0.1f, 0, 0}, {0.1f, 0, 0}},
        LimitCase{"x beyond but moving in", {11.5f, 4.5f, 4.5f}, {-0.1f, 0, 0}, {-0.1f, 0, 0}},
        LimitCase{"x exactly 0.9 stays", {0.9f, 4.5f, 4.5f}, {-0.1f, 0, 0}, {-0.1f, 0, 0}},
        LimitCase{"x below 0.9 reflects", {kBelow09, 4.5f, 4.5f}, {-0.1f, 0, 0}, {0.1f, 0, 0}},
        LimitCase{"z exactly 0.9 stays", {6.0f, 4.5f, 0.9f}, {0, 0, -0.1f}, {0, 0, -0.1f}},
        LimitCase{"z below 0.9 reflects", {6.0f, 4.5f, kBelow09}, {0, 0, -0.1f}, {0, 0, 0.1f}},
        LimitCase{"z 8.1f is beyond", {6.0f, 4.5f, 8.1f}, {0, 0, 0.1f}, {0, 0, -0.1f}},
        LimitCase{"z just below 8.1 stays", {6.0f, 4.5f, kNear81}, {0, 0, 0.1f}, {0, 0, 0.1f}},
        LimitCase{"top 8.1f is beyond", {6.0f, 8.1f, 4.5f}, {0, 0.1f, 0}, {0, -0.1f, 0}},
        LimitCase{"top just below stays", {6.0f, kNear81, 4.5f}, {0, 0.1f, 0}, {0, 0.1f, 0}},
        LimitCase{"above the top at rest", {6.0f, 9.9f, 4.5f}, {0, 0, 0}, {0, 0, 0}},
        LimitCase{"floor exactly 0.9 stays", {3.0f, 0.9f, 3.0f}, {0, -0.1f, 0}, {0, -0.1f, 0}},
        LimitCase{"rising below the floor", {3.0f, 0.5f, 3.0f}, {0, 0.1f, 0}, {0, 0.1f, 0}},
        LimitCase{
            "corner: both x and z", {11.5f, 4.5f, 8.5f}, {0.1f, 0, 0.1f}, {-0.1f, 0, -0.1f}}));

struct OutletCase {
    float x;
    float z;
    float y;
    float vy;
    bool caught;
};

// Nine significant digits tell neighbouring floats apart. By default both 5.1f and the next float
// up would print as 5.1.
void PrintTo(const OutletCase& c, std::ostream* os) {
    *os << std::setprecision(9) << "x " << c.x << " z " << c.z << " y " << c.y << " vy " << c.vy;
}

class OutletTest : public MachineTest, public testing::WithParamInterface<OutletCase> {};

// The outlet's edges lie at 5.100000024, 6.899999976, 3.600000024 and 5.399999976.
TEST_P(OutletTest, CatchesOnlyStrictlyInsideTheOutletComingDown) {
    const OutletCase c = GetParam();
    Mixing(2, 1, 100000);
    m.state = MS_CATCHING;
    // 6000 ms have gone by, more than the 5000 ms wait, so only position and direction decide the
    // catch.
    m.catchStartTime = 100000 - 6000;
    CBall& b = Place({c.x, c.y, c.z}, {0.0f, c.vy, 0.0f});
    StepAt(100000);
    EXPECT_EQ(m.state, c.caught ? MS_DROPPING : MS_CATCHING) << c.x << " " << c.z;
    EXPECT_EQ(m.droppingBall, c.caught ? &b : nullptr);
}

// The edges equal 6 and 4.5 plus or minus 0.899999976. 5.1f is 5.0999999, just outside
// 5.100000024, and the next float, 5.10000038, is inside; 6.9f is 6.9000001, just outside
// 6.899999976. The last two cases fail on height, 0.9 not being below the floor, and on a speed of
// zero, which is not coming down.
INSTANTIATE_TEST_SUITE_P(
    Edges, OutletTest,
    testing::Values(OutletCase{6.0f, 4.5f, 0.5f, -0.1f, true},
                    OutletCase{5.1f, 4.5f, 0.5f, -0.1f, false},
                    OutletCase{std::nextafter(5.1f, 6.0f), 4.5f, 0.5f, -0.1f, true},
                    OutletCase{6.9f, 4.5f, 0.5f, -0.1f, false},
                    OutletCase{std::nextafter(6.9f, 6.0f), 4.5f, 0.5f, -0.1f, true},
                    OutletCase{6.0f, 3.6f, 0.5f, -0.1f, false},
                    OutletCase{6.0f, std::nextafter(3.6f, 6.0f), 0.5f, -0.1f, true},
                    OutletCase{6.0f, 5.4f, 0.5f, -0.1f, false},
                    OutletCase{6.0f, std::nextafter(5.4f, 0.0f), 0.5f, -0.1f, true},
                    OutletCase{6.0f, 4.5f, 0.9f, -0.1f, false},
                    OutletCase{6.0f, 4.5f, 0.5f, 0.0f, false}));

struct DelayCase {
    uint32_t start;
    uint32_t now;
    bool caught;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << "enter " << c.start << " step " << c.now;
}

class CatchDelayTest : public MachineTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(CatchDelayTest, CatchesOnlyMoreThan5000MsAfterEnter) {
    const DelayCase c = GetParam();
    Mixing(1, 1, c.now);
    m.state = MS_CATCHING;
    m.catchStartTime = c.start;
    // Over the middle of the outlet, below the floor and coming down, so the delay alone decides
    // between catch and bounce.
    CBall& b = Place({6.0f, 0.5f, 4.5f}, {0.0f, -0.1f, 0.0f});
    StepAt(c.now);
    EXPECT_EQ(m.state, c.caught ? MS_DROPPING : MS_CATCHING);
    // A ball not caught bounces as anywhere else, its sideways kicks included.
    EXPECT_EQ(services.draws, c.caught ? 0 : 2);
    EXPECT_EQ(b.velocity.y > 0.0f, !c.caught);
}

// The wait is strict: 5000 ms is too early, 5001 is enough. In the last two cases the clock wraps
// 4096 ms after the start, so the steps come at 904 and 905, and the unsigned difference still
// gives 5000 and 5001.
INSTANTIATE_TEST_SUITE_P(Delay, CatchDelayTest,
                         testing::Values(DelayCase{10000, 10000, false},
                                         DelayCase{10000, 15000, false},
                                         DelayCase{10000, 15001, true},
                                         DelayCase{0xFFFFF000u, 0xFFFFF000u + 5000u, false},
                                         DelayCase{0xFFFFF000u, 0xFFFFF000u + 5001u, true}));

// Both balls are strictly inside the outlet, near opposite corners. They are 1.6 apart in x and in
// z, about 2.26 in all, so no collision disturbs the result. The first catch ends the catching
// state within the same step, and the second ball then bounces with its two draws.
TEST_F(MachineTest, OfTwoBallsOverTheOutletTheLowerSlotIsCaught) {
    Mixing(2, 1, 50000);
    m.state = MS_CATCHING;
    m.catchStartTime = 40000;
    CBall& first = Place({5.2f, 0.5f, 3.7f}, {0.0f, -0.1f, 0.0f});
    CBall& second = Place({6.8f, 0.5f, 5.3f}, {0.0f, -0.1f, 0.0f});
    StepAt(50000);
    EXPECT_EQ(m.state, MS_DROPPING);
    EXPECT_EQ(m.droppingBall, &first);
    EXPECT_GT(second.velocity.y, 0.0f);  // bounced: the state was no longer catching
    EXPECT_EQ(services.draws, 2);
}

TEST_F(MachineTest, CaughtBallSinksStraightDownAndIsParked) {
    Mixing(3, 3, 0);
    m.state = MS_CATCHING;
    m.catchStartTime = 0;
    CBall& b = Place({6.0f, 0.89f, 4.5f}, {0.05f, -0.1f, 0.02f});
    StepAt(6000);  // dt 50: caught, then it sinks
    ASSERT_EQ(m.state, MS_DROPPING);
    uint32_t t = 6000;
    while (m.state == MS_DROPPING) {
        // The sideways speeds 0.05 and 0.02 would carry the ball 0.25 and 0.1 away during the
        // first 50 ms, yet x and z must be exactly the outlet's centre. The fixed speed of -0.01
        // shows that gravity leaves a sinking ball alone.
        EXPECT_EQ(b.position.x, 6.0f);
        EXPECT_EQ(b.position.z, 4.5f);
        EXPECT_TRUE(SameBits(b.velocity, Vector3{0.0f, -0.01f, 0.0f}));
        EXPECT_FALSE(b.caught);
        t += 16;
        StepAt(t);
    }
    // From just under 0.9 to below -0.9 at one unit per second.
    EXPECT_NEAR(static_cast<double>(t - 6000), 1800.0, 100.0);
    EXPECT_EQ(m.state, MS_MIXING);
    EXPECT_TRUE(b.caught);
    EXPECT_EQ(m.caughtCount, 1);
    EXPECT_TRUE(SameBits(b.velocity, Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(SameBits(b.position,
                         Vector3{13.799999f, drum::kBallRadius * 2.2f, drum::kBallRadius * 2.2f}));
}

TEST_F(MachineTest, ParkedBallNeverMovesAgainButKeepsSpinning) {
    Mixing(3, 3, 0);
    m.caughtCount = 1;
    // An uncaught ball in a lower slot pressed against it cannot push it anywhere.
    Place({13.0f, 1.98f, 1.98f}, {-0.1f, 0.0f, 0.0f});
    // Only 0.8 from the other ball, well within the 1.8 at which two balls collide, so the caught
    // flag is what has to keep it still.
    CBall& parked = Place({13.799999f, 1.98f, 1.98f}, {0.0f, 0.0f, 0.0f});
    parked.caught = true;
    parked.spinSpeed = 0.03f;
    float angle = 0.0f;
    for (uint32_t t = 16; t <= 1600; t += 16) {
        StepAt(t);
        // Summed step by step as the machine does it. Multiplying by the number of steps would
        // round differently and fail the bit comparison.
        angle = angle + 0.03f * 1.6f;
        EXPECT_TRUE(SameBits(parked.position, Vector3{13.799999f, 1.98f, 1.98f}));
        EXPECT_EQ(Bits(parked.spinAngle), Bits(angle));
        EXPECT_TRUE(parked.caught);
    }
    EXPECT_EQ(m.caughtCount, 1);
}

TEST_F(MachineTest, ParkedBallBelowTheFloorIsNeverCaughtAgain) {
    Mixing(2, 2, 0);
    m.state = MS_CATCHING;
    m.caughtCount = 1;
    CBall& parked = Place({6.0f, 0.5f, 4.5f}, {0.0f, -0.1f, 0.0f});
    // Place and direction fit the outlet, so the flag must keep the ball out of the catch. It must
    // also keep it out of the floor bounce, which would have made two draws.
    parked.caught = true;
    StepAt(10000);
    EXPECT_EQ(m.state, MS_CATCHING);
    EXPECT_EQ(m.droppingBall, nullptr);
    EXPECT_EQ(services.draws, 0);
}

// The sum of the two speeds, regardless of direction. This is the quantity a collision must not
// let grow by more than a little.
float Speeds(const CBall& a, const CBall& b) {
    return Vec3Length(a.velocity) + Vec3Length(b.velocity);
}

// Scaling the speeds back to a share of the old sum would mean dividing by the new one, which is
// zero here. The exact zeros show that this path is not taken.
TEST_F(MachineTest, SymmetricHeadOnCollisionStopsBothBallsAndStaysFinite) {
    Mixing(2, 1, 0);
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {-0.1f, 0.0f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {0.1f, 0.0f, 0.0f});
    StepAt(0);
    // Each is pushed back by exactly its own speed: the sum after is zero, no renormalisation.
    EXPECT_TRUE(SameBits(a.velocity, Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(SameBits(b.velocity, Vector3{0.0f, 0.0f, 0.0f}));
}

TEST_F(MachineTest, BallsAtRestOverlappingStayAtRest) {
    Mixing(2, 1, 0);
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {0.0f, 0.0f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {0.0f, 0.0f, 0.0f});
    StepAt(0);
    EXPECT_TRUE(SameBits(a.velocity, Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(SameBits(b.velocity, Vector3{0.0f, 0.0f, 0.0f}));
}

// Centres at the same point give no direction to push along, and normalising a zero difference
// would divide by zero. The pair is left alone and both velocities keep their bits.
TEST_F(MachineTest, CoincidentCentresAreSkipped) {
    Mixing(2, 1, 0);
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {0.1f, 0.02f, 0.0f});
    CBall& b = Place({5.0f, 4.5f, 4.5f}, {-0.03f, 0.0f, 0.05f});
    StepAt(0);
    EXPECT_TRUE(SameBits(a.velocity, Vector3{0.1f, 0.02f, 0.0f}));
    EXPECT_TRUE(SameBits(b.velocity, Vector3{-0.03f, 0.0f, 0.05f}));
}

TEST_F(MachineTest, BallHittingOneAtRestIsHeldTo99PercentOfTheSpeedSum) {
    Mixing(2, 1, 0);
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {-0.1f, 0.0f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {0.0f, 0.0f, 0.0f});
    StepAt(0);
    // B takes A's speed along the line, A keeps its own: the sum doubles and is scaled back.
    EXPECT_NEAR(Speeds(a, b), 0.99f * 0.1f, 1e-8);
    EXPECT_EQ(a.velocity.x, b.velocity.x);
    EXPECT_LT(b.velocity.x, 0.0f);
}

// The push uses the size of the speed along the line, not its sign. A moves away at 0.1, yet B is
// still pushed to -0.1, and both are then scaled to 0.0495 in opposite directions.
TEST_F(MachineTest, BallMovingAwayPushesTheOtherAwayToo) {
    Mixing(2, 1, 0);
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {0.1f, 0.0f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {0.0f, 0.0f, 0.0f});
    StepAt(0);
    EXPECT_GT(a.velocity.x, 0.0f);
    EXPECT_LT(b.velocity.x, 0.0f);
    EXPECT_NEAR(Speeds(a, b), 0.99f * 0.1f, 1e-8);
}

TEST_F(MachineTest, CollisionWithinOnePercentKeepsTheNewVelocities) {
    Mixing(2, 1, 0);
    // B drifts away from A along the line; A moves across it.
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {0.0f, 0.1f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {-0.001f, 0.0f, 0.0f});
    StepAt(0);
    // A is pushed away from B by B's speed along the line; the sum grew by 0.005 %.
    EXPECT_TRUE(SameBits(a.velocity, Vector3{0.001f, 0.1f, 0.0f}));
    EXPECT_TRUE(SameBits(b.velocity, Vector3{-0.001f, 0.0f, 0.0f}));
}

TEST_F(MachineTest, BallsJustOutOfReachDoNotCollide) {
    Mixing(2, 1, 0);
    // 1.8f is the collision distance itself; the test is strict.
    CBall& a = Place({5.8f, 4.5f, 4.5f}, {-0.1f, 0.0f, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {0.1f, 0.0f, 0.0f});
    const float gap = a.position.x - b.position.x;
    // Guards the setup: 5.8f - 4.0f is 1.80000019 and 1.8f is 1.79999995, so the pair really is
    // out of reach.
    ASSERT_GE(gap, 1.8f);
    StepAt(0);
    EXPECT_EQ(a.velocity.x, -0.1f);
    EXPECT_EQ(b.velocity.x, 0.1f);
}

// The pair test is |d| < 1.8 on the float length: check it right at the boundary, in many
// directions, against the length itself.
TEST_F(MachineTest, CollisionDistanceBoundaryFollowsTheFloatLength) {
    std::mt19937 gen(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int32_t collided = 0;
    int32_t missed = 0;
    for (int32_t k = 0; k < 4000; ++k) {
        Vector3 dir = Vec3Unit({unit(gen), unit(gen), unit(gen)});
        float r = 1.8f;
        // Moves the distance up to eight floats away from 1.8f, upwards for even k and downwards
        // for odd, to crowd the samples around the boundary.
        for (int32_t steps = k % 9; steps > 0; --steps) {
            r = std::nextafter(r, k % 2 ? 0.0f : 4.0f);
        }
        const Vector3 pa = {4.5f + dir.x * r, 4.5f + dir.y * r, 4.5f + dir.z * r};
        const Vector3 pb = {4.5f, 4.5f, 4.5f};
        Mixing(2, 1, 0);
        CBall& a = Place(pa, {0.0f, 0.0f, 0.0f});
        CBall& b = Place(pb, {0.0f, -0.05f, 0.0f});
        // Worked out from the stored positions, not from r, because adding 4.5 rounds each
        // coordinate and can shift the distance across the boundary. Twice 0.9f is exactly 1.8f,
        // so a length equal to it does not collide.
        const bool expected =
            static_cast<double>(Vec3Length(Vec3Subtract(pa, pb))) < 2.0 * double{0.9f};
        StepAt(0);
        // B's downward speed makes a collision visible: A, at rest, is pushed by the part of it
        // along the line. No time passes, so gravity cannot change either velocity.
        const bool changed = !SameBits(a.velocity, Vector3{0.0f, 0.0f, 0.0f}) ||
                             !SameBits(b.velocity, Vector3{0.0f, -0.05f, 0.0f});
        ASSERT_EQ(changed, expected) << "distance " << Vec3Length(Vec3Subtract(pa, pb));
        (expected ? collided : missed) += 1;
    }
    // Both outcomes must occur often, or the agreement above would say little about one side of
    // the boundary.
    EXPECT_GT(collided, 100);
    EXPECT_GT(missed, 100);
}

TEST_F(MachineTest, ExtremeVelocitiesStayFinite) {
    Mixing(3, 1, 0);
    // Squares reach 1e36, and a few of them still add up below the float maximum of about 3.4e38,
    // while the square of 1e-30 underflows to zero. All three balls overlap one another, so huge
    // and tiny speeds meet in the same step.
    const float big = 1e18f;
    CBall& a = Place({5.0f, 4.5f, 4.5f}, {-big, big, 0.0f});
    CBall& b = Place({4.0f, 4.5f, 4.5f}, {big, 0.0f, -big});
    CBall& c = Place({4.5f, 5.0f, 4.5f}, {1e-30f, -1e-30f, 0.0f});
    StepAt(0);
    EXPECT_TRUE(Finite(a.velocity));
    EXPECT_TRUE(Finite(b.velocity));
    EXPECT_TRUE(Finite(c.velocity));
}

}  // namespace
