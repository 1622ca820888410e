#include <cmath>
#include <cstdint>

#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"

namespace {

// The drum is the box (0, 0, 0) to (width, height, depth); every ball has one radius.
constexpr float kWidth = 12.0f;
constexpr float kHeight = 9.0f;
constexpr float kDepth = 9.0f;
constexpr float kRadius = 0.9f;

constexpr uint32_t kLongestStep = 50;
constexpr float kStepFactor = 0.1f;
constexpr float kRandomScale = 1.0f / 32767.0f;
constexpr float kKick = 0.033333335f;
constexpr float kSpinScale = 0.1f;
constexpr float kGravity = 9.8f;
constexpr float kGravityScale = 0.000002f;
constexpr double kBandLow = 0.99;
constexpr double kBandHigh = 1.01;
constexpr float kTarget = 0.99f;
constexpr float kSinkSpeed = -0.01f;
constexpr uint32_t kCatchDelay = 5000;

// The limits are formed in double from the float constants and never rounded back to float.
constexpr double kLow = static_cast<double>(kRadius);
constexpr double kHighX = static_cast<double>(kWidth) - static_cast<double>(kRadius);
constexpr double kTop = static_cast<double>(kHeight) - static_cast<double>(kRadius);
constexpr double kHighZ = static_cast<double>(kDepth) - static_cast<double>(kRadius);
constexpr double kOutletLowX = static_cast<double>(kWidth * 0.5f) - static_cast<double>(kRadius);
constexpr double kOutletHighX = static_cast<double>(kWidth * 0.5f) + static_cast<double>(kRadius);
constexpr double kOutletLowZ = static_cast<double>(kDepth * 0.5f) - static_cast<double>(kRadius);
constexpr double kOutletHighZ = static_cast<double>(kDepth * 0.5f) + static_cast<double>(kRadius);
constexpr double kSinkLimit = -static_cast<double>(kRadius);
constexpr float kCollisionDistance = 2.0f * kRadius;  // exact: doubling a float

const Vector3 kReleasePoint = {kWidth * 0.5f, kHeight + kRadius, kDepth * 0.5f};
constexpr float kParkX = kWidth * 1.15f;
constexpr float kParkSpacing = kRadius * 2.2f;
constexpr float kParkZ = kRadius * 2.2f;

float ScaledDraw() {
    return static_cast<float>(Services().Random()) * kRandomScale - 0.5f;
}

// The smallest squared distance whose float square root reaches the collision distance. The
// square root is correctly rounded and monotonic, so sqrtf(dd) < distance exactly when
// dd < this, and the pair test needs no square root.
float CollisionThreshold() {
    float t = kCollisionDistance * kCollisionDistance;
    while (std::sqrt(t) >= kCollisionDistance) {
        t = std::nextafter(t, 0.0f);
    }
    while (std::sqrt(t) < kCollisionDistance) {
        t = std::nextafter(t, 2.0f * t);
    }
    return t;
}

const float kCollisionThreshold = CollisionThreshold();

Vector3 Negated(const Vector3& v) {
    return Vector3{-v.x, -v.y, -v.z};
}

// The response to two overlapping balls, d = A.position - B.position with dd = d . d > 0.
void Collide(CBall& a, CBall& b, const Vector3& d, float dd) {
    const float s0 = Vec3Length(a.velocity) + Vec3Length(b.velocity);
    const Vector3 n = Vec3Unit(d);
    Vector3 alongA = Vec3Scale(d, Vec3Dot(a.velocity, d) / dd);
    Vector3 alongB = Vec3Scale(d, Vec3Dot(b.velocity, d) / dd);
    if (Vec3Dot(Vec3Unit(alongA), n) > 0.0f) {
        alongA = Negated(alongA);
    }
    if (Vec3Dot(Vec3Unit(alongB), n) < 0.0f) {
        alongB = Negated(alongB);
    }
    a.velocity = Vec3Add(a.velocity, alongB);
    b.velocity = Vec3Add(b.velocity, alongA);
    if (s0 == 0.0f) {
        return;  // no speed to hold the pair to
    }
    const float s1 = Vec3Length(a.velocity) + Vec3Length(b.velocity);
    if (s1 == 0.0f) {
        return;
    }
    const float r = s1 / s0;
    if (static_cast<double>(r) < kBandLow || static_cast<double>(r) > kBandHigh) {
        const float f = kTarget / r;
        a.velocity = Vec3Scale(a.velocity, f);
        b.velocity = Vec3Scale(b.velocity, f);
    }
}

}  // namespace

void CLotteryMachine::Step() {
    // 1. Time.
    const uint32_t now = Services().Now();
    const uint32_t elapsed = now - lastStepTime;
    const uint32_t dt = elapsed < kLongestStep ? elapsed : kLongestStep;

    // 2. The state's own work.
    if (state == MS_START) {
        lastStepTime = now;
        state = MS_FILLING;
    } else if (state == MS_FILLING) {
        const int32_t limit = ballsInGame < kMaxBalls ? ballsInGame : kMaxBalls;
        if (ballsReleased < limit &&
            (ballsReleased == 0 ||
             static_cast<double>(balls[ballsReleased - 1]->position.y) < kTop)) {
            auto ball = std::make_unique<CBall>();
            ball->number = dealtNumbers[ballsReleased];
            ball->position = kReleasePoint;
            ball->velocity = {0.0f, 0.0f, 0.0f};
            ball->spinAngle = 0.0f;
            ball->caught = false;
            ball->spinAxis.x = ScaledDraw();
            ball->spinAxis.y = ScaledDraw();
            ball->spinAxis.z = ScaledDraw();
            Services().Random();  // drawn and not used, as the sequence of draws requires
            CBall* released = ball.get();
            balls[ballsReleased] = std::move(ball);
            released->spinSpeed = ScaledDraw() * kSpinScale;
            ++ballsReleased;
        }
        if (ballsReleased >= limit) {
            state = MS_MIXING;
        }
    }

    // 3. Motion.
    if (ballsReleased > 0) {
        const int32_t count = ballsReleased;
        const float s = static_cast<float>(dt) * kStepFactor;
        const float gravity = (static_cast<float>(dt) * kGravity) * kGravityScale;

        // Every pair test of a step sees the positions of the start of the step (a ball moves
        // only after its own pair tests, and later balls have not moved yet), so they are
        // gathered once, side by side.
        float px[kMaxBalls];
        float py[kMaxBalls];
        float pz[kMaxBalls];
        for (int32_t k = 0; k < count; ++k) {
            px[k] = balls[k]->position.x;
            py[k] = balls[k]->position.y;
            pz[k] = balls[k]->position.z;
        }

        for (int32_t i = 0; i < count; ++i) {
            CBall& a = *balls[i];
            a.spinAngle = a.spinAngle + a.spinSpeed * s;
            if (a.caught) {
                continue;
            }
            Vector3& v = a.velocity;
            const Vector3& p = a.position;

            // Floor, and the catch over the outlet.
            if (static_cast<double>(p.y) < kLow && v.y < 0.0f) {
                if (state == MS_CATCHING && static_cast<double>(p.x) > kOutletLowX &&
                    static_cast<double>(p.x) < kOutletHighX &&
                    static_cast<double>(p.z) > kOutletLowZ &&
                    static_cast<double>(p.z) < kOutletHighZ && now - catchStartTime > kCatchDelay) {
                    state = MS_DROPPING;
                    droppingBall = &a;
                } else {
                    v.y = -v.y;
                    v.x = v.x + ScaledDraw() * kKick;
                    v.z = v.z + ScaledDraw() * kKick;
                }
            }

            // Walls and top, each only while the ball still moves outwards.
            if (static_cast<double>(p.x) > kHighX && v.x > 0.0f) {
                v.x = -v.x;
            }
            if (static_cast<double>(p.x) < kLow && v.x < 0.0f) {
                v.x = -v.x;
            }
            if (static_cast<double>(p.z) < kLow && v.z < 0.0f) {
                v.z = -v.z;
            }
            if (static_cast<double>(p.z) > kHighZ && v.z > 0.0f) {
                v.z = -v.z;
            }
            if (static_cast<double>(p.y) > kTop && v.y > 0.0f) {
                v.y = -v.y;
            }

            // Collisions with every later slot.
            const float ax = px[i];
            const float ay = py[i];
            const float az = pz[i];
            for (int32_t j = i + 1; j < count; ++j) {
                const float dx = ax - px[j];
                const float dy = ay - py[j];
                const float dz = az - pz[j];
                float dd = dx * dx;
                dd = dd + dy * dy;
                dd = dd + dz * dz;
                // dd == 0: the centres coincide and the line of centres is undefined.
                if (dd < kCollisionThreshold && dd != 0.0f) {
                    Collide(a, *balls[j], Vector3{dx, dy, dz}, dd);
                }
            }

            v.y = v.y - gravity;

            // Move.
            if (&a == droppingBall) {
                v = {0.0f, kSinkSpeed, 0.0f};
                a.position = Vec3Add(a.position, Vec3Scale(v, s));
                if (static_cast<double>(a.position.y) < kSinkLimit) {
                    a.caught = true;
                    ++caughtCount;
                    v = {0.0f, 0.0f, 0.0f};
                    a.position = {kParkX, static_cast<float>(caughtCount) * kParkSpacing, kParkZ};
                    state = caughtCount < ballsToCatch ? MS_MIXING : MS_DONE;
                }
            } else {
                a.position = Vec3Add(a.position, Vec3Scale(v, s));
            }
        }
    }

    // 4.
    lastStepTime = now;
}
