#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// A limit formed in double from the float constants and never rounded back to float. A float
// coordinate compared with it in double gives the same answer as compared with the float next
// to the limit on the inside, which spares converting every coordinate.
struct Limit {
    explicit Limit(double limit) : value(limit) {
        atOrBelow = static_cast<float>(limit);
        if (static_cast<double>(atOrBelow) > limit) {
            atOrBelow = std::nextafter(atOrBelow, -std::numeric_limits<float>::infinity());
        }
        atOrAbove = static_cast<float>(limit);
        if (static_cast<double>(atOrAbove) < limit) {
            atOrAbove = std::nextafter(atOrAbove, std::numeric_limits<float>::infinity());
        }
    }
    double value;
    float atOrBelow;  // the largest float <= value
    float atOrAbove;  // the smallest float >= value
};

// (double)p > limit
bool Above(float p, const Limit& limit) {
    return p > limit.atOrBelow;
}
// (double)p < limit
bool Below(float p, const Limit& limit) {
    return p < limit.atOrAbove;
}

const Limit kLow(static_cast<double>(kRadius));
const Limit kHighX(static_cast<double>(kWidth) - static_cast<double>(kRadius));
const Limit kTop(static_cast<double>(kHeight) - static_cast<double>(kRadius));
const Limit kHighZ(static_cast<double>(kDepth) - static_cast<double>(kRadius));
const Limit kOutletLowX(static_cast<double>(kWidth * 0.5f) - static_cast<double>(kRadius));
const Limit kOutletHighX(static_cast<double>(kWidth * 0.5f) + static_cast<double>(kRadius));
const Limit kOutletLowZ(static_cast<double>(kDepth * 0.5f) - static_cast<double>(kRadius));
const Limit kOutletHighZ(static_cast<double>(kDepth * 0.5f) + static_cast<double>(kRadius));
const Limit kSinkLimit(-static_cast<double>(kRadius));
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

// Four floats side by side; each lane is rounded exactly as the scalar operation would be.
constexpr int32_t kLanes = 4;
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));
constexpr int32_t kPadded = (kMaxBalls + kLanes - 1) / kLanes * kLanes;
constexpr float kFarAway = 1.0e4f;  // squared distances to it stay finite and never collide

Lanes Broadcast(float f) {
    return Lanes{f, f, f, f};
}

Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One bit per lane whose mask is set, lane 0 lowest.
uint32_t Bits(const LaneMask& m) {
#if defined(__SSE__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    return (m[0] & 1u) | (m[1] & 2u) | (m[2] & 4u) | (m[3] & 8u);
#endif
}

// For each count of balls, the blocks (ball, block of four later slots) to test.
struct ChunkPlan {
    int32_t size = 0;
    uint8_t row[kMaxBalls * kPadded / kLanes];
    uint8_t chunk[kMaxBalls * kPadded / kLanes];
};

const ChunkPlan& PlanFor(int32_t count) {
    static const auto plans = [] {
        std::array<ChunkPlan, kMaxBalls + 1> all{};
        for (int32_t n = 0; n <= kMaxBalls; ++n) {
            ChunkPlan& plan = all[n];
            const int32_t chunks = (n + kLanes - 1) / kLanes;
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t c = (i + 1) / kLanes; c < chunks; ++c) {
                    plan.row[plan.size] = static_cast<uint8_t>(i);
                    plan.chunk[plan.size] = static_cast<uint8_t>(c);
                    ++plan.size;
                }
            }
        }
        return all;
    }();
    return plans[count];
}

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
            (ballsReleased == 0 || Below(balls[ballsReleased - 1]->position.y, kTop))) {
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
        // gathered once, side by side, and tested four at a time. The padding lies far away.
        alignas(16) float px[kPadded];
        alignas(16) float py[kPadded];
        alignas(16) float pz[kPadded];
        for (int32_t k = 0; k < count; ++k) {
            const Vector3& p = balls[k]->position;
            px[k] = p.x;
            py[k] = p.y;
            pz[k] = p.z;
        }
        const int32_t chunks = (count + kLanes - 1) / kLanes;
        for (int32_t k = count; k < chunks * kLanes; ++k) {
            px[k] = kFarAway;
            py[k] = kFarAway;
            pz[k] = kFarAway;
        }

        // Which later slots each ball overlaps, from those positions, as one bit per slot.
        // The blocks of four to test are laid out in one run, so that the loop has a single
        // exit rather than one per ball.
        const ChunkPlan& plan = PlanFor(count);
        uint64_t overlaps[kMaxBalls] = {};
        const Lanes threshold = Broadcast(kCollisionThreshold);
        for (int32_t n = 0; n < plan.size; ++n) {
            const int32_t i = plan.row[n];
            const int32_t c = plan.chunk[n];
            const Lanes dx = Broadcast(px[i]) - Load(px + c * kLanes);
            const Lanes dy = Broadcast(py[i]) - Load(py + c * kLanes);
            const Lanes dz = Broadcast(pz[i]) - Load(pz + c * kLanes);
            Lanes dd = dx * dx;
            dd = dd + dy * dy;
            dd = dd + dz * dz;
            overlaps[i] |= static_cast<uint64_t>(Bits(dd < threshold)) << (c * kLanes);
        }
        for (int32_t i = 0; i < count; ++i) {
            overlaps[i] &= ~((uint64_t{2} << i) - 1);  // later slots only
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
            if (Below(p.y, kLow) && v.y < 0.0f) {
                if (state == MS_CATCHING && Above(p.x, kOutletLowX) && Below(p.x, kOutletHighX) &&
                    Above(p.z, kOutletLowZ) && Below(p.z, kOutletHighZ) &&
                    now - catchStartTime > kCatchDelay) {
                    state = MS_DROPPING;
                    droppingBall = &a;
                } else {
                    v.y = -v.y;
                    v.x = v.x + ScaledDraw() * kKick;
                    v.z = v.z + ScaledDraw() * kKick;
                }
            }

            // Walls and top, each only while the ball still moves outwards.
            if (Above(p.x, kHighX) && v.x > 0.0f) {
                v.x = -v.x;
            }
            if (Below(p.x, kLow) && v.x < 0.0f) {
                v.x = -v.x;
            }
            if (Below(p.z, kLow) && v.z < 0.0f) {
                v.z = -v.z;
            }
            if (Above(p.z, kHighZ) && v.z > 0.0f) {
                v.z = -v.z;
            }
            if (Above(p.y, kTop) && v.y > 0.0f) {
                v.y = -v.y;
            }

            // Collisions with every later slot, in slot order.
            for (uint64_t bits = overlaps[i]; bits != 0; bits &= bits - 1) {
                const int32_t j = std::countr_zero(bits);
                const Vector3 d = {px[i] - px[j], py[i] - py[j], pz[i] - pz[j]};
                const float dd = Vec3Dot(d, d);
                // dd == 0: the centres coincide and the line of centres is undefined.
                if (dd != 0.0f) {
                    Collide(a, *balls[j], d, dd);
                }
            }

            v.y = v.y - gravity;

            // Move.
            if (&a == droppingBall) {
                v = {0.0f, kSinkSpeed, 0.0f};
                a.position = Vec3Add(a.position, Vec3Scale(v, s));
                if (Below(a.position.y, kSinkLimit)) {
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
