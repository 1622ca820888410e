// A long run of many balls stays finite and inside the drum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "MachineTesting.h"
#include "machine/Drum.h"

namespace {

constexpr float r = drum::kBallRadius;
constexpr float kWidth = drum::kWidth;
constexpr float kDepth = drum::kDepth;
constexpr float kTop = drum::kHeight - r;

// Two simulated hours of 35 balls at steps of 16 and 50 ms, with a catch now and then: nothing
// becomes NaN or infinite, the speeds stay in check, and no ball's centre leaves the drum's
// limits by more than one step's travel (the fastest speed so far over a 50 ms step). Balls
// pressed by the crowd may sink well into a wall, so a ball's own last move is no bound.
TEST_F(MachineTest, ThirtyFiveBallsForTwoHoursStayFiniteAndInTheDrum) {
    services.SeedRandom(4242);
    ASSERT_TRUE(m.Prepare(35, 5));
    std::mt19937 pattern(17);
    const uint64_t twoHours = 2ull * 3600 * 1000;
    uint32_t t = 0xFFFF0000u;  // the clock wraps early in the run
    uint64_t elapsed = 0;
    uint32_t mixingSince = t;
    MachineState before = m.state;
    float fastest = 0.0f;
    std::array<bool, kMaxBalls> inDrum{};  // released above the top; in once below it
    int64_t checks = 0;
    while (elapsed < twoHours) {
        const uint32_t dt = pattern() % 3 == 0 ? 50 : 16;
        t += dt;
        elapsed += dt;
        if (m.state == MS_MIXING && before != MS_MIXING) {
            mixingSince = t;
        }
        before = m.state;
        if (m.state == MS_MIXING && t - mixingSince > 20u * 60u * 1000u) {
            KeyAt(MK_ENTER, t);
        }
        StepAt(t);
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            fastest = std::max(fastest, Vec3Length(m.balls[k]->velocity));
        }
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            const CBall& b = *m.balls[k];
            ASSERT_TRUE(Finite(b.position) && Finite(b.velocity) && std::isfinite(b.spinAngle))
                << "ball " << k << " after " << elapsed << " ms";
            if (b.caught || &b == m.droppingBall) {
                continue;  // parked beside the drum, or sinking through its floor
            }
            const float slack = fastest * 5.0f;
            const Vector3& p = b.position;
            inDrum[k] = inDrum[k] || p.y < kTop;
            const bool inside = p.x > r - slack && p.x < kWidth - r + slack && p.y > r - slack &&
                                p.z > r - slack && p.z < kDepth - r + slack &&
                                (!inDrum[k] || p.y < kTop + slack);
            ASSERT_TRUE(inside) << "ball " << k << " at " << p.x << " " << p.y << " " << p.z
                                << " after " << elapsed << " ms";
            ++checks;
        }
    }
    EXPECT_EQ(m.ballsReleased, 35);
    EXPECT_GE(m.caughtCount, 3);
    EXPECT_GT(checks, 1000000);
    // Kicks and gravity add energy, collisions take it away: the speeds settle far below this.
    EXPECT_LT(fastest, 0.5f);
}

}  // namespace
