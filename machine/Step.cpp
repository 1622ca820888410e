#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// v turned by K lanes: lane l holds lane (l + K) % 4 of v. Shuffled as integers, which copies,
// so that v itself stays in its register.
template <int32_t K>
Lanes Turned(const Lanes& v) {
    return reinterpret_cast<Lanes>(__builtin_shuffle(
        reinterpret_cast<LaneMask>(v), LaneMask{K % 4, (K + 1) % 4, (K + 2) % 4, (K + 3) % 4}));
}

// Four slots' centres, lane by lane.
struct Block {
    Lanes x;
    Lanes y;
    Lanes z;
};

Block LoadBlock(const float* px, const float* py, const float* pz, int32_t first) {
    return Block{Load(px + first), Load(py + first), Load(pz + first)};
}

// Lane l set where slot l of a and slot (l + K) % 4 of b lie within the collision distance,
// from the positions of the start of the step. The differences are taken b minus a, the exact
// negation of a minus b, with the same squares.
template <int32_t K>
LaneMask Close(const Block& a, const Block& b, const Lanes& limit) {
    const Lanes dx = Turned<K>(b.x) - a.x;
    const Lanes dy = Turned<K>(b.y) - a.y;
    const Lanes dz = Turned<K>(b.z) - a.z;
    Lanes dd = dx * dx;
    dd = dd + dy * dy;
    dd = dd + dz * dz;
    return dd < limit;
}

// Four masks of four lanes as sixteen bits: bit 4 * k + l is lane l of mask k.
uint32_t Pack(const LaneMask& c0, const LaneMask& c1, const LaneMask& c2, const LaneMask& c3) {
#if defined(__SSE2__)
    const __m128i low =
        _mm_packs_epi32(reinterpret_cast<__m128i>(c0), reinterpret_cast<__m128i>(c1));
    const __m128i high =
        _mm_packs_epi32(reinterpret_cast<__m128i>(c2), reinterpret_cast<__m128i>(c3));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
    return Bits(c0) | Bits(c1) << 4 | Bits(c2) << 8 | Bits(c3) << 12;
#endif
}

// The bits of a tile that name live pairs, for a block holding `live` live slots (1 to 4) when
// it is the last. Bit 4 * k + l pairs lane l of the row block with lane (l + k) % 4 of the other.
constexpr uint32_t TileLanes(int32_t rowLive, int32_t colLive) {
    uint32_t bits = 0;
    for (int32_t k = 0; k < kLanes; ++k) {
        for (int32_t l = 0; l < kLanes; ++l) {
            if (l < rowLive && (l + k) % kLanes < colLive) {
                bits |= 1u << (k * kLanes + l);
            }
        }
    }
    return bits;
}

// Within one block the turns by 1 and 2 hold every pair once: k = 1 pairs l with l + 1 (and 3
// with 0), k = 2 pairs 0 with 2 and 1 with 3 in lanes 0 and 1 (lanes 2 and 3 repeat them).
constexpr uint32_t InBlockLanes(int32_t live) {
    return TileLanes(live, live) & 0x03F0u;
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

struct Contacts {
    uint64_t busy;     // live slots at one of the drum's limits or overlapping a later slot
    bool overlapping;  // some pair overlaps; only then are the rows of overlaps filled in
};

// Which live slots of the C blocks of four overlap which later ones. Each block is tested
// against itself and every later block by turning the other block a lane at a time, sixteen
// pairs to a tile of sixteen bits. Most steps have no overlap at all, so the tiles are spread out
// to one row of bits per slot (overlaps[i], bit j for slot j > i) only when some bit is set.
template <int32_t C>
Contacts FindOverlaps(const float* px, const float* py, const float* pz, int32_t count,
                      uint64_t* overlaps) {
    if constexpr (C == 0) {
        return {0, false};
    } else {
        const int32_t lastLive = count - (C - 1) * kLanes;
        const uint32_t lastTile = TileLanes(kLanes, lastLive);
        const uint32_t lastInBlock = InBlockLanes(lastLive);
        const Lanes limit = Broadcast(kCollisionThreshold);
        uint32_t tiles[C][C];
        uint32_t any = 0;
        uint64_t busy = 0;
        // Left rolled: unrolled, the compiler keeps every turned block for later rows, far more
        // than there are registers.
#pragma GCC unroll 1
        for (int32_t a = 0; a < C; ++a) {
            const Block rows = LoadBlock(px, py, pz, a * kLanes);
            busy |= static_cast<uint64_t>(AtLimits(rows.x, rows.y, rows.z)) << (a * kLanes);
            const LaneMask none = {0, 0, 0, 0};
            tiles[a][a] =
                Pack(none, Close<1>(rows, rows, limit), Close<2>(rows, rows, limit), none) &
                (a == C - 1 ? lastInBlock : InBlockLanes(kLanes));
            any |= tiles[a][a];
#pragma GCC unroll 1
            for (int32_t b = a + 1; b < C; ++b) {
                const Block cols = LoadBlock(px, py, pz, b * kLanes);
                tiles[a][b] = Pack(Close<0>(rows, cols, limit), Close<1>(rows, cols, limit),
                                   Close<2>(rows, cols, limit), Close<3>(rows, cols, limit)) &
                              (b == C - 1 ? lastTile : 0xFFFFu);
                any |= tiles[a][b];
            }
        }
        const uint64_t live = (uint64_t{1} << count) - 1;
        if (any == 0) {
            return {busy & live, false};
        }
        for (int32_t i = 0; i < C * kLanes; ++i) {
            overlaps[i] = 0;
        }
        for (int32_t a = 0; a < C; ++a) {
            for (int32_t b = a; b < C; ++b) {
                for (uint32_t bits = tiles[a][b]; bits != 0; bits &= bits - 1) {
                    const int32_t bit = std::countr_zero(bits);
                    const int32_t l = bit % kLanes;
                    const int32_t i = a * kLanes + l;
                    const int32_t j = b * kLanes + (l + bit / kLanes) % kLanes;
                    const int32_t first = i < j ? i : j;
                    const int32_t second = i < j ? j : i;
                    overlaps[first] |= uint64_t{1} << second;
                    busy |= uint64_t{1} << first;
                }
            }
        }
        return {busy & live, true};
    }
}

using OverlapFinder = Contacts (*)(const float*, const float*, const float*, int32_t, uint64_t*);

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

        // Which later slots each ball overlaps, as one bit per slot, and which balls are at a
        // limit or overlap any.
        uint64_t overlaps[kPadded];
        const Contacts contacts = kFinders[chunks](px, py, pz, count, overlaps);
        uint64_t busy = contacts.busy;
        if (droppingBall != nullptr && !droppingBall->caught) {  // parked, it stays the last
            for (int32_t k = 0; k < count; ++k) {
                busy |= static_cast<uint64_t>(balls[k].get() == droppingBall) << k;
            }
        }

        for (int32_t i = 0; i < count; ++i) {
            CBall& a = *balls[i];
            a.spinAngle = a.spinAngle + a.spinSpeed * s;
            Vector3& v = a.velocity;
            // Most balls in most steps touch nothing: they only fall and move.
            if (((busy >> i) & 1) == 0 && !a.caught) {
                v.y = v.y - gravity;
                a.position = Vec3Add(a.position, Vec3Scale(v, s));
                continue;
            }
            if (a.caught) {
                continue;
            }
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
            for (uint64_t bits = contacts.overlapping ? overlaps[i] : 0; bits != 0;
                 bits &= bits - 1) {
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
