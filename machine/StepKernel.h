#pragma once
// The lane passes of the physics step, for Step.cpp (and its tests) only. The broad phase: from
// the centres of the start of a step, which balls overlap which later ones and which lie at one
// of the drum's limits. The quiet motion: the turn, fall and move of a ball that touches
// nothing. Every operation is the one the scalar step makes, on the same float values; only the
// grouping into lanes differs. A ball's vectors are gathered into lanes and scattered back, so
// nothing here depends on how CBall lays out its fields.
//
// The broad phase is written once over a vector of W floats. The build fixes the width the step
// uses (kLaneCount): four on every x86-64 (SSE2), eight when the machine library is built for
// AVX2 (the QUINTARRA_WIDE_LANES option), one elsewhere. The test runs every width on any
// machine. The quiet motion takes a ball's three components into four lanes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "machine/LotteryMachine.h"

// Everything here has internal linkage: a test built without AVX instantiates the eight-lane
// pass too, and no copy of it may be shared with the library's, nor meet its calling
// convention for wide vectors.
namespace step_kernel {
namespace {

#if defined(QUINTARRA_WIDE_LANES) && defined(__AVX2__)
constexpr int32_t kLaneCount = 8;
#elif defined(__SSE2__)
constexpr int32_t kLaneCount = 4;
#else
constexpr int32_t kLaneCount = 1;
#endif

// Room for every ball in whole blocks of the widest pass. The slots from the ball count up to
// the end of the last block are padding: distinct points far from the drum and from each other,
// so that padding neither overlaps anything nor slows the arithmetic. Every answer is confined
// to the live slots.
constexpr int32_t kSlots = (kMaxBalls + 7) / 8 * 8;

constexpr float Padding(int32_t slot) {
    return 1.0e4f + 4.0f * static_cast<float>(slot);
}

// The float forms of the limits: a centre is at a limit when x, y or z < low, x > highX,
// y > top or z > highZ. Pairs overlap when their squared distance < collision.
struct Bounds {
    float low;
    float highX;
    float top;
    float highZ;
    float collision;
};

struct Contacts {
    uint64_t busy;     // live slots at one of the limits or overlapping a later live slot
    bool overlapping;  // some pair overlaps; only then are the rows of overlaps written
};

template <int32_t W>
struct LaneTypes {
    static_assert(W == 1 || W == 4 || W == 8);
    typedef float Lanes __attribute__((vector_size(W * sizeof(float))));
    typedef int32_t Mask __attribute__((vector_size(W * sizeof(float))));
};

template <int32_t W>
using Lanes = typename LaneTypes<W>::Lanes;
template <int32_t W>
using Mask = typename LaneTypes<W>::Mask;

template <int32_t W>
Lanes<W> Broadcast(float f) {
    Lanes<W> v;
    for (int32_t l = 0; l < W; ++l) {
        v[l] = f;
    }
    return v;
}

// Lanes from W floats side by side, and back.
template <int32_t W>
Lanes<W> Load(const float* from) {
    Lanes<W> v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <int32_t W>
void Store(float* to, const Lanes<W>& v) {
    std::memcpy(to, &v, sizeof v);
}

// A vector in lanes 0 to 2, lane 3 zero; and back.
inline Lanes<4> FromVector3(const Vector3& v) {
#if defined(__SSE2__)
    // x and y in one load: a Vector3 is three floats side by side (see its header).
    double xy;
    std::memcpy(&xy, &v.x, sizeof xy);
    const __m128 low = _mm_castpd_ps(_mm_set_sd(xy));
    return reinterpret_cast<Lanes<4>>(_mm_movelh_ps(low, _mm_set_ss(v.z)));
#else
    return Lanes<4>{v.x, v.y, v.z, 0.0f};
#endif
}

inline Vector3 ToVector3(const Lanes<4>& v) {
    return Vector3{v[0], v[1], v[2]};
}

// Bit l set where lane l of m is set.
template <int32_t W>
uint32_t Bits(const Mask<W>& m) {
#if defined(__AVX__)
    if constexpr (W == 8) {
        return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
    }
#endif
#if defined(__SSE2__)
    if constexpr (W == 4) {
        return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
    }
#endif
    uint32_t bits = 0;
    for (int32_t l = 0; l < W; ++l) {
        bits |= static_cast<uint32_t>(m[l] & 1) << l;
    }
    return bits;
}

// v turned by K lanes: lane l holds lane (l + K) % W of v. Shuffled as integers, which copies,
// so that v itself stays in its register.
template <int32_t K, int32_t W, int32_t... L>
Lanes<W> Turned(const Lanes<W>& v, std::integer_sequence<int32_t, L...>) {
    const Mask<W> bits = reinterpret_cast<Mask<W>>(v);
    return reinterpret_cast<Lanes<W>>(__builtin_shufflevector(bits, bits, ((L + K) % W)...));
}

template <int32_t K, int32_t W>
Lanes<W> Turned(const Lanes<W>& v) {
    if constexpr (K % W == 0) {
        return v;
    } else {
        return Turned<K, W>(v, std::make_integer_sequence<int32_t, W>{});
    }
}

template <int32_t W>
struct Block {
    Lanes<W> x;
    Lanes<W> y;
    Lanes<W> z;
};

// The centres of the balls side by side, padding after the last.
struct Centres {
    alignas(32) float x[kSlots];
    alignas(32) float y[kSlots];
    alignas(32) float z[kSlots];
};

// Padding as a centre: distinct points far from the drum and from each other.
struct PaddingCentres {
    Vector3 centre[kSlots];
};

constexpr PaddingCentres MakePaddingCentres() {
    PaddingCentres p{};
    for (int32_t k = 0; k < kSlots; ++k) {
        p.centre[k] = {Padding(k), Padding(0), Padding(0)};
    }
    return p;
}

inline constexpr PaddingCentres kPaddingCentres = MakePaddingCentres();

// Gathers the centres of balls[0..count), then padding, into the lanes up to at least slot
// end - 1: four centres at a time are taken into lanes and turned into rows of x, y and z.
inline void LoadCentres(const std::unique_ptr<CBall>* balls, int32_t count, int32_t end,
                        Centres& c) {
    using Four = Lanes<4>;
    const auto row = [balls, count](int32_t k) {
        return FromVector3(k < count ? balls[k]->position : kPaddingCentres.centre[k]);
    };
    for (int32_t first = 0; first < end; first += 4) {
        const Four r0 = row(first);
        const Four r1 = row(first + 1);
        const Four r2 = row(first + 2);
        const Four r3 = row(first + 3);
        const Four xy01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
        const Four xy23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
        const Four zw01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
        const Four zw23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
        Store<4>(c.x + first, __builtin_shufflevector(xy01, xy23, 0, 1, 4, 5));
        Store<4>(c.y + first, __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7));
        Store<4>(c.z + first, __builtin_shufflevector(zw01, zw23, 0, 1, 4, 5));
    }
}

template <int32_t W>
Block<W> LoadBlock(const Centres& c, int32_t first) {
    return {Load<W>(c.x + first), Load<W>(c.y + first), Load<W>(c.z + first)};
}

// Lane l set where slot l of a and slot (l + K) % W of b overlap. The differences are taken
// b minus a, the exact negation of a minus b, with the same squares.
template <int32_t K, int32_t W>
Mask<W> Close(const Block<W>& a, const Block<W>& b, const Lanes<W>& limit) {
    const Lanes<W> dx = Turned<K, W>(b.x) - a.x;
    const Lanes<W> dy = Turned<K, W>(b.y) - a.y;
    const Lanes<W> dz = Turned<K, W>(b.z) - a.z;
    Lanes<W> dd = dx * dx;
    dd = dd + dy * dy;
    dd = dd + dz * dz;
    return dd < limit;
}

// The masks of the turns K... as one tile: bit W * K + l is lane l of turn K.
template <int32_t W, int32_t... K>
uint64_t Tile(const Block<W>& a, const Block<W>& b, const Lanes<W>& limit,
              std::integer_sequence<int32_t, K...>) {
#if defined(__SSE2__)
    if constexpr (W == 4 && sizeof...(K) == 4) {
        // Four masks packed to bytes and gathered by one movemask.
        const Mask<4> c[4] = {Close<K, 4>(a, b, limit)...};
        const __m128i low =
            _mm_packs_epi32(reinterpret_cast<__m128i>(c[0]), reinterpret_cast<__m128i>(c[1]));
        const __m128i high =
            _mm_packs_epi32(reinterpret_cast<__m128i>(c[2]), reinterpret_cast<__m128i>(c[3]));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    }
#endif
    return ((static_cast<uint64_t>(Bits<W>(Close<K, W>(a, b, limit))) << (W * K)) | ... | 0);
}

// The pairs within one block: the turns 1 to W / 2 hold every pair once, except that the turn by
// W / 2 repeats in its upper lanes the pairs of its lower ones.
template <int32_t W, int32_t... K>
uint64_t InnerTile(const Block<W>& a, const Lanes<W>& limit, std::integer_sequence<int32_t, K...>) {
    constexpr uint64_t kHalf = (uint64_t{1} << (W / 2)) - 1;
    return ((static_cast<uint64_t>(Bits<W>(Close<K + 1, W>(a, a, limit)) &
                                   (K + 1 == W / 2 ? kHalf : ~uint64_t{0}))
             << (W * (K + 1))) |
            ... | 0);
}

template <int32_t W>
uint32_t AtLimits(const Block<W>& p, const Bounds& bounds) {
    const Lanes<W> low = Broadcast<W>(bounds.low);
    const Mask<W> under = (p.x < low) | (p.y < low) | (p.z < low);
    const Mask<W> over = (p.x > Broadcast<W>(bounds.highX)) | (p.y > Broadcast<W>(bounds.top)) |
                         (p.z > Broadcast<W>(bounds.highZ));
    return Bits<W>(under | over);
}

// From the centres of balls[0..count), as they are at the start of the step: bit j of
// overlaps[i] (i < j < count) when slots i and j overlap. Fills overlaps[0..count) when the answer
// says overlapping.
//
// Each block of W slots is tested against itself and every later block by turning the other
// block a lane at a time: a tile of W * W bits, bit W * k + l pairing lane l of the row block
// with lane (l + k) % W of the other. Most steps have no overlap at all, so tiles are spread
// out to rows only when some bit is set.
template <int32_t W>
Contacts FindContacts(const std::unique_ptr<CBall>* balls, int32_t count, const Bounds& bounds,
                      uint64_t* overlaps) {
    constexpr int32_t kBlocks = kSlots / W;
    const int32_t blocks = (count + W - 1) / W;
    Centres c;
    LoadCentres(balls, count, blocks * W, c);
    const Lanes<W> limit = Broadcast<W>(bounds.collision);
    uint64_t tiles[kBlocks][kBlocks];
    uint64_t any = 0;
    uint64_t busy = 0;
    // Left rolled: unrolled, the compiler keeps every turned block for later rows, far more
    // than there are registers.
#pragma GCC unroll 1
    for (int32_t a = 0; a < blocks; ++a) {
        const Block<W> rows = LoadBlock<W>(c, a * W);
        busy |= static_cast<uint64_t>(AtLimits<W>(rows, bounds)) << (a * W);
        tiles[a][a] = InnerTile<W>(rows, limit, std::make_integer_sequence<int32_t, W / 2>{});
        any |= tiles[a][a];
#pragma GCC unroll 1
        for (int32_t b = a + 1; b < blocks; ++b) {
            const Block<W> cols = LoadBlock<W>(c, b * W);
            tiles[a][b] = Tile<W>(rows, cols, limit, std::make_integer_sequence<int32_t, W>{});
            any |= tiles[a][b];
        }
    }
    const uint64_t live = (uint64_t{1} << count) - 1;
    if (any == 0) {
        return {busy & live, false};
    }
    for (int32_t i = 0; i < count; ++i) {
        overlaps[i] = 0;
    }
    bool overlapping = false;
    for (int32_t a = 0; a < blocks; ++a) {
        for (int32_t b = a; b < blocks; ++b) {
            for (uint64_t bits = tiles[a][b]; bits != 0; bits &= bits - 1) {
                const int32_t bit = std::countr_zero(bits);
                const int32_t i = a * W + bit % W;
                const int32_t j = b * W + (bit % W + bit / W) % W;
                const int32_t first = i < j ? i : j;
                const int32_t second = i < j ? j : i;
                if (second < count) {
                    overlaps[first] |= uint64_t{1} << second;
                    busy |= uint64_t{1} << first;
                    overlapping = true;
                }
            }
        }
    }
    return {busy & live, overlapping};
}

// The whole step of a ball at no limit, overlapping nothing, not caught and not dropping:
// spinAngle += spinSpeed * s; v.y -= gravity; position += v * s, each component rounded on its
// own as the scalar step rounds it. The position and velocity are taken into lanes, moved
// together, and only what the step changes is put back.
class QuietMotion {
public:
    QuietMotion(float s, float gravity)
        : scale_(Broadcast<4>(s)), fall_(Lanes<4>{0.0f, gravity, 0.0f, 0.0f}), s_(s) {}

    void Apply(CBall& b) const {
        const Lanes<4> velocity = FromVector3(b.velocity) - fall_;
        b.position = ToVector3(FromVector3(b.position) + velocity * scale_);
        b.velocity.y = velocity[1];
        b.spinAngle = b.spinAngle + b.spinSpeed * s_;
    }

private:
    Lanes<4> scale_;  // s in every lane
    Lanes<4> fall_;   // 0, gravity, 0, 0
    float s_;
};

}  // namespace
}  // namespace step_kernel
