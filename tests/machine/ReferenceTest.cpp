// The physics step against the plain model, bit for bit.
#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "MachineTesting.h"
#include "ReferenceStep.h"

namespace {

// Runs the machine and the plain model side by side from one seed and compares the two records
// after every step. A case gives the counts, the seed and whether to begin with a crowded drum.
// The machine draws from the installed services and keeps the global time base; the model has a
// generator and a time base of its own, so neither disturbs the other. Key presses go to both
// records, since the model only steps. A run ends at MS_DONE or after 30000 steps.
struct ReferenceCase {
    const char* name;
    int32_t balls;
    int32_t toCatch;
    uint32_t seed;
    bool crowded;  // start with every ball packed into a small box at random speeds
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name << ", seed " << c.seed;
}

class ReferenceTest : public MachineTest, public testing::WithParamInterface<ReferenceCase> {};

// Must be void, as the ASSERT_ macros return from it. The released counts are compared before the
// loop, which indexes both records by a's.
void ExpectSame(const CLotteryMachine& a, const CLotteryMachine& b, int64_t step) {
    ASSERT_EQ(a.state, b.state) << "step " << step;
    ASSERT_EQ(a.ballsReleased, b.ballsReleased) << "step " << step;
    ASSERT_EQ(a.caughtCount, b.caughtCount) << "step " << step;
    ASSERT_EQ(a.catchStartTime, b.catchStartTime) << "step " << step;
    // The pointers lead into different records, so only null or not can be compared here; the loop
    // checks that they mean the same slot.
    ASSERT_EQ(a.droppingBall == nullptr, b.droppingBall == nullptr) << "step " << step;
    for (int32_t k = 0; k < a.ballsReleased; ++k) {
        const CBall& x = *a.balls[k];
        const CBall& y = *b.balls[k];
        ASSERT_EQ(x.number, y.number);
        ASSERT_TRUE(SameBits(x.position, y.position)) << "ball " << k << " step " << step;
        ASSERT_TRUE(SameBits(x.velocity, y.velocity)) << "ball " << k << " step " << step;
        ASSERT_TRUE(SameBits(x.spinAxis, y.spinAxis)) << "ball " << k << " step " << step;
        ASSERT_EQ(Bits(x.spinSpeed), Bits(y.spinSpeed)) << "ball " << k << " step " << step;
        ASSERT_EQ(Bits(x.spinAngle), Bits(y.spinAngle)) << "ball " << k << " step " << step;
        ASSERT_EQ(x.caught, y.caught) << "ball " << k << " step " << step;
        ASSERT_EQ(&x == a.droppingBall, &y == b.droppingBall) << "ball " << k;
    }
}

// The machine's step against the plain model, bit for bit after every step, under an irregular
// clock (0 to 200 ms, wrapping) and Enter pressed at random.
TEST_P(ReferenceTest, StepAgreesWithThePlainModelBitForBit) {
    const ReferenceCase c = GetParam();
    CLotteryMachine reference;
    ASSERT_TRUE(m.Prepare(c.balls, c.toCatch));
    ASSERT_TRUE(reference.Prepare(c.balls, c.toCatch));
    // One deal for both, whatever each Prepare left in its own record, because ExpectSame compares
    // the numbers.
    reference.dealtNumbers = m.dealtNumbers;
    services.SeedRandom(c.seed);
    CRandom referenceRandom(c.seed);
    std::mt19937 gen(c.seed);
    uint32_t t = gen();
    uint32_t referenceLast = lastStepTime;

    if (c.crowded) {
        // Centres lie in a cube of side 3 while contact is anything under 1.8 apart, so collisions
        // crowd in from the first steps.
        std::uniform_real_distribution<float> where(3.0f, 6.0f);
        std::uniform_real_distribution<float> speed(-0.3f, 0.3f);
        for (CLotteryMachine* r : {&m, &reference}) {
            r->state = MS_MIXING;
        }
        for (int32_t k = 0; k < c.balls; ++k) {
            CBall ball;
            ball.number = m.dealtNumbers[k];
            ball.position = {where(gen), where(gen), where(gen)};
            ball.velocity = {speed(gen), speed(gen), speed(gen)};
            ball.spinSpeed = speed(gen);
            m.balls[k] = std::make_unique<CBall>(ball);
            reference.balls[k] = std::make_unique<CBall>(ball);
        }
        m.ballsReleased = reference.ballsReleased = c.balls;
        // Filling is skipped, and with it the MS_START step that would set the time base.
        lastStepTime = referenceLast = t;
    }

    for (int64_t step = 0; step < 30000; ++step) {
        const uint32_t r = gen() % 100;
        // Of 100 values of r, 5 leave the clock still, 75 add 16 ms, 15 add 1 to 50 and 5 add 0 to
        // 199, which can pass the 50 ms cap.
        t += r < 5 ? 0 : r < 80 ? 16 : r < 95 ? 1 + gen() % 50 : gen() % 200;
        if (gen() % 400 == 0) {
            // Set before the keys, as StepAt sets it only afterwards; both records must take the
            // same catch time.
            services.now = t;
            m.KeyDown(MK_ENTER);
            reference.KeyDown(MK_ENTER);
        }
        StepAt(t);
        ReferenceStep(reference, t, referenceLast, referenceRandom);
        ASSERT_EQ(lastStepTime, referenceLast);
        ExpectSame(m, reference, step);
        if (m.state == MS_DONE) {
            break;
        }
    }
    EXPECT_EQ(services.Random(), referenceRandom.Next());  // the same number of draws
}

INSTANTIATE_TEST_SUITE_P(Runs, ReferenceTest,
                         testing::Values(ReferenceCase{"16 balls", 16, 3, 1, false},
                                         ReferenceCase{"25 balls", 25, 4, 2, false},
                                         ReferenceCase{"35 balls", 35, 35, 3, false},
                                         ReferenceCase{"test run", 16, 5, 4, false},
                                         ReferenceCase{"crowded 35", 35, 5, 5, true},
                                         ReferenceCase{"crowded 16", 16, 3, 6, true}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             // Test names may hold only letters, digits and underscores: "16
                             // balls" becomes "16_balls".
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = ch == ' ' ? '_' : ch;
                             }
                             return name;
                         });

}  // namespace
