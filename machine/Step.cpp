#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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
constexpr float kFarAway = 1.0e4f;  // padding: finite, and its bits are masked off anyway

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

// A lane of v repeated in all four.
template <int32_t L>
Lanes Splat(const Lanes& v) {
    return __builtin_shuffle(v, LaneMask{L, L, L, L});
}

// One bit per lane of the block whose centre lies within the collision distance of ball L of
// the row block, from the positions of the start of the step.
template <int32_t L>
uint32_t Near(const Lanes& rx, const Lanes& ry, const Lanes& rz, const Lanes& x, const Lanes& y,
              const Lanes& z) {
    const Lanes dx = Splat<L>(rx) - x;
    const Lanes dy = Splat<L>(ry) - y;
    const Lanes dz = Splat<L>(rz) - z;
    Lanes dd = dx * dx;
    dd = dd + dy * dy;
    dd = dd + dz * dz;
    return Bits(dd < Broadcast(kCollisionThreshold));
}

// One bit per lane whose centre lies at or beyond one of the drum's limits: only such a ball
// can bounce off the floor, a wall or the top. The same comparisons as the scalar tests.
uint32_t AtLimits(const Lanes& x, const Lanes& y, const Lanes& z) {
    const LaneMask low = (x < Broadcast(kLow.atOrAbove)) | (y < Broadcast(kLow.atOrAbove)) |
                         (z < Broadcast(kLow.atOrAbove));
    const LaneMask high = (x > Broadcast(kHighX.atOrBelow)) | (y > Broadcast(kTop.atOrBelow)) |
                          (z > Broadcast(kHighZ.atOrBelow));
    return Bits(low | high);
}

// For every slot of the C blocks of four, the later slots it overlaps, one bit per slot. Each
// block of four is tested against itself and every later block with the four slots of the row
// block held in registers, so the bits gather in registers too and every block is loaded once
// per row block. Returns the slots at the drum's limits, one bit per slot.
template <int32_t C>
uint64_t FindOverlaps(const float* px, const float* py, const float* pz, uint64_t* overlaps) {
    uint64_t atLimits = 0;
    for (int32_t a = 0; a < C; ++a) {
        const Lanes x = Load(px + a * kLanes);
        const Lanes y = Load(py + a * kLanes);
        const Lanes z = Load(pz + a * kLanes);
        atLimits |= static_cast<uint64_t>(AtLimits(x, y, z)) << (a * kLanes);
        // Within the block, only the lanes after each slot count.
        uint64_t m0 = Near<0>(x, y, z, x, y, z) & 0xEu;
        uint64_t m1 = Near<1>(x, y, z, x, y, z) & 0xCu;
        uint64_t m2 = Near<2>(x, y, z, x, y, z) & 0x8u;
        uint64_t m3 = 0;
        for (int32_t b = a + 1; b < C; ++b) {
            const Lanes bx = Load(px + b * kLanes);
            const Lanes by = Load(py + b * kLanes);
            const Lanes bz = Load(pz + b * kLanes);
            const int32_t shift = (b - a) * kLanes;
            m0 |= static_cast<uint64_t>(Near<0>(x, y, z, bx, by, bz)) << shift;
            m1 |= static_cast<uint64_t>(Near<1>(x, y, z, bx, by, bz)) << shift;
            m2 |= static_cast<uint64_t>(Near<2>(x, y, z, bx, by, bz)) << shift;
            m3 |= static_cast<uint64_t>(Near<3>(x, y, z, bx, by, bz)) << shift;
        }
        const int32_t base = a * kLanes;
        overlaps[base] = m0 << base;
        overlaps[base + 1] = m1 << base;
        overlaps[base + 2] = m2 << base;
        overlaps[base + 3] = m3 << base;
    }
    return atLimits;
}

using OverlapFinder = uint64_t (*)(const float*, const float*, const float*, uint64_t*);

template <int32_t... C>
constexpr std::array<OverlapFinder, sizeof...(C)> Finders(std::integer_sequence<int32_t, C...>) {
    return {&FindOverlaps<C>...};
}

// The finder for each count of blocks, 0 to kPadded / kLanes.
constexpr auto kFinders = Finders(std::make_integer_sequence<int32_t, kPadded / kLanes + 1>{});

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
        // gathered once, side by side, and tested four at a time.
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

        // Which later slots each ball overlaps, as one bit per slot; none among the padding.
        uint64_t overlaps[kPadded];
        const uint64_t atLimits = kFinders[chunks](px, py, pz, overlaps);
        const uint64_t live = (uint64_t{1} << count) - 1;

        for (int32_t i = 0; i < count; ++i) {
            CBall& a = *balls[i];
            a.spinAngle = a.spinAngle + a.spinSpeed * s;
            if (a.caught) {
                continue;
            }
            Vector3& v = a.velocity;
            const Vector3& p = a.position;

            // Floor, walls and top, for a ball at or beyond a limit only.
            if ((atLimits >> i) & 1) {
                // Floor, and the catch over the outlet.
                if (Below(p.y, kLow) && v.y < 0.0f) {
                    if (state == MS_CATCHING && Above(p.x, kOutletLowX) &&
                        Below(p.x, kOutletHighX) && Above(p.z, kOutletLowZ) &&
                        Below(p.z, kOutletHighZ) && now - catchStartTime > kCatchDelay) {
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
            }

            // Collisions with every later slot, in slot order.
            for (uint64_t bits = overlaps[i] & live; bits != 0; bits &= bits - 1) {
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
