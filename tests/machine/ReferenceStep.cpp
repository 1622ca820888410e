// A plain model of the physics step to check the machine's own against.
#include "ReferenceStep.h"
#include "machine/Drum.h"

#include <cmath>
#include <memory>

namespace {

// Advances a lottery record by one step of the clock in plain scalar arithmetic. The step first
// settles the state, perhaps releasing a ball, then walks the released balls once: spin, walls,
// collisions with later balls, gravity, movement and, for the ball being dropped, parking. Balls
// are changed in place, so later ones see what earlier ones did to them. Order matters: each
// random draw shifts those after it, and regrouping a float sum can change its last bits.
float Draw(CRandom& random) {
    const float scale = 1.0f / 32767.0f;
    return static_cast<float>(random.Next()) * scale - 0.5f;
}

float Len(Vector3 v) {
    float d = v.x * v.x;
    d = d + v.y * v.y;
    d = d + v.z * v.z;
    return std::sqrt(d);
}

float Dot(Vector3 a, Vector3 b) {
    float d = a.x * b.x;
    d = d + a.y * b.y;
    d = d + a.z * b.z;
    return d;
}

Vector3 Unit(Vector3 v) {
    const float l = Len(v);
    // A zero projection has no direction; returning zeros instead of dividing by 0 keeps NaN out
    // and makes the sign test on it below come out false.
    if (l == 0.0f) {
        return {0.0f, 0.0f, 0.0f};
    }
    return {v.x / l, v.y / l, v.z / l};
}

}  // namespace

void ReferenceStep(CLotteryMachine& m, uint32_t now, uint32_t& lastStep, CRandom& random) {
    constexpr float kWidth = drum::kWidth;
    constexpr float kHeight = drum::kHeight;
    constexpr float kDepth = drum::kDepth;
    constexpr float kRadius = drum::kBallRadius;
    const double r = kRadius;
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF8 to 8 is 16 ms.
    uint32_t dt = now - lastStep;
    if (dt > 50) {
        dt = 50;
    }
    if (m.state == MS_START) {
        lastStep = now;
        m.state = MS_FILLING;
    } else if (m.state == MS_FILLING) {
        // The next ball waits until the last one is under 8.1 (9 - 0.9); it enters at 9.9, so the
        // two centres start more than a diameter of 1.8 apart.
        if (m.ballsReleased < m.ballsInGame &&
            (m.ballsReleased == 0 ||
             m.balls[m.ballsReleased - 1]->position.y < double{kHeight} - r)) {
            auto b = std::make_unique<CBall>();
            b->number = m.dealtNumbers[m.ballsReleased];
            b->position = {kWidth * 0.5f, kHeight + kRadius, kDepth * 0.5f};
            b->spinAxis.x = Draw(random);
            b->spinAxis.y = Draw(random);
            b->spinAxis.z = Draw(random);
            // A draw thrown away: without it the spin speed and everything drawn later would take
            // other values.
            random.Next();
            b->spinSpeed = Draw(random) * 0.1f;
            m.balls[m.ballsReleased] = std::move(b);
            m.ballsReleased++;
        }
        if (m.ballsReleased == m.ballsInGame) {
            m.state = MS_MIXING;
        }
    }
    if (m.ballsReleased > 0) {
        const float s = static_cast<float>(dt) * 0.1f;
        for (int32_t i = 0; i < m.ballsReleased; ++i) {
            CBall& a = *m.balls[i];
            a.spinAngle = a.spinAngle + a.spinSpeed * s;
            if (a.caught) {
                continue;
            }
            if (a.position.y < r && a.velocity.y < 0.0f) {
                // Dropping needs a ball within one radius of the floor's centre and more than 5000
                // ms since the catch began. The state changes at once, so no second ball can
                // follow in this step.
                if (m.state == MS_CATCHING && a.position.x > double{kWidth * 0.5f} - r &&
                    a.position.x < double{kWidth * 0.5f} + r &&
                    a.position.z > double{kDepth * 0.5f} - r &&
                    a.position.z < double{kDepth * 0.5f} + r && now - m.catchStartTime > 5000u) {
                    m.state = MS_DROPPING;
                    m.droppingBall = &a;
                } else {
                    // A ball already sinking also lands here while it moves down below r: its
                    // bounce is overwritten further on, but its two draws still count.
                    a.velocity.y = -a.velocity.y;
                    a.velocity.x = a.velocity.x + Draw(random) * 0.033333335f;
                    a.velocity.z = a.velocity.z + Draw(random) * 0.033333335f;
                }
            }
            if (a.position.x > double{kWidth} - r && a.velocity.x > 0.0f) {
                a.velocity.x = -a.velocity.x;
            }
            if (a.position.x < r && a.velocity.x < 0.0f) {
                a.velocity.x = -a.velocity.x;
            }
            if (a.position.z < r && a.velocity.z < 0.0f) {
                a.velocity.z = -a.velocity.z;
            }
            if (a.position.z > double{kDepth} - r && a.velocity.z > 0.0f) {
                a.velocity.z = -a.velocity.z;
            }
            if (a.position.y > double{kHeight} - r && a.velocity.y > 0.0f) {
                a.velocity.y = -a.velocity.y;
            }
            for (int32_t j = i + 1; j < m.ballsReleased; ++j) {
                CBall& b = *m.balls[j];
                const float s0 = Len(a.velocity) + Len(b.velocity);
                const Vector3 d = {a.position.x - b.position.x, a.position.y - b.position.y,
                                   a.position.z - b.position.z};
                if (!(Len(d) < 2.0 * r) || Dot(d, d) == 0.0f) {
                    continue;
                }
                const Vector3 n = Unit(d);
                const float ka = Dot(a.velocity, d) / Dot(d, d);
                const float kb = Dot(b.velocity, d) / Dot(d, d);
                Vector3 va = {d.x * ka, d.y * ka, d.z * ka};
                Vector3 vb = {d.x * kb, d.y * kb, d.z * kb};
                // d points from b to a. Each projection is turned so that it pushes the other ball
                // away: va must point against d, vb along it.
                if (Dot(Unit(va), n) > 0.0f) {
                    va = {-va.x, -va.y, -va.z};
                }
                if (Dot(Unit(vb), n) < 0.0f) {
                    vb = {-vb.x, -vb.y, -vb.z};
                }
                a.velocity = {a.velocity.x + vb.x, a.velocity.y + vb.y, a.velocity.z + vb.z};
                b.velocity = {b.velocity.x + va.x, b.velocity.y + va.y, b.velocity.z + va.z};
                const float s1 = Len(a.velocity) + Len(b.velocity);
                // Two balls meeting head-on at 0.1 each cancel to zero speed, and 0.99 / 0 must
                // not follow.
                if (s0 == 0.0f || s1 == 0.0f) {
                    continue;
                }
                const float ratio = s1 / s0;
                if (ratio < 0.99 || ratio > 1.01) {
                    // Brings the pair's speed sum to 0.99 of what it was: a ball at 0.2 running
                    // straight into one at rest leaves both at 0.2, ratio 2, f 0.495, so each ends
                    // at 0.099.
                    const float f = 0.99f / ratio;
                    a.velocity = {a.velocity.x * f, a.velocity.y * f, a.velocity.z * f};
                    b.velocity = {b.velocity.x * f, b.velocity.y * f, b.velocity.z * f};
                }
            }
            a.velocity.y = a.velocity.y - (static_cast<float>(dt) * 9.8f) * 0.000002f;
            if (&a == m.droppingBall) {
                a.velocity = {0.0f, -0.01f, 0.0f};
            }
            a.position = {a.position.x + a.velocity.x * s, a.position.y + a.velocity.y * s,
                          a.position.z + a.velocity.z * s};
            if (&a == m.droppingBall && a.position.y < -r) {
                a.caught = true;
                m.caughtCount++;
                a.velocity = {0.0f, 0.0f, 0.0f};
                a.position = {kWidth * 1.15f, static_cast<float>(m.caughtCount) * (kRadius * 2.2f),
                              kRadius * 2.2f};
                // droppingBall still points at this ball; the caught check at the top of the loop
                // keeps it from being parked twice.
                m.state = m.caughtCount < m.ballsToCatch ? MS_MIXING : MS_DONE;
            }
        }
    }
    lastStep = now;
}
