#pragma once
// The broad phase of the physics step, for Step.cpp only: from the centres of the start of a
// step, laid out side by side, which balls overlap which later ones and which lie at one of the
// drum's limits. Every comparison is the one the scalar step makes, on the same float values;
// only the grouping into lanes differs.
//
// Two forms give identical answers: one on the baseline SSE2 of every x86-64, blocks of four,
// and one in eight lanes for processors with AVX, chosen once at run time. Setting the
// environment variable QUINTARRA_BASELINE_KERNEL (to anything) keeps the baseline form, so that
// it can be tested and timed on any machine.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUINTARRA_WIDE_KERNEL 1
#endif

#include "machine/LotteryMachine.h"

namespace step_kernel {

// Slots are tested in blocks; the slots from the ball count up to the end of the last block are
// padding: distinct points far from the drum and from each other, so that padding neither
// overlaps anything nor slows the arithmetic. Nothing depends on it: every answer is confined to
// the live slots.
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

// From the centres of balls[0..count), as they are at the start of the step: bit j of
// overlaps[i] (i < j < count) when slots i and j overlap. Fills overlaps[0..count) when the answer
// says overlapping.
using Finder = Contacts (*)(const std::unique_ptr<CBall>* balls, int32_t count,
                            const Bounds& bounds, uint64_t* overlaps);

// Spreads tile bits out to rows. Bit b of a tile pairs slot rowOf(b) with slot colOf(b).
template <class Row, class Col>
void Spread(uint64_t bits, Row rowOf, Col colOf, int32_t count, uint64_t* overlaps, uint64_t& busy,
            bool& overlapping) {
    for (; bits != 0; bits &= bits - 1) {
        const int32_t bit = std::countr_zero(bits);
        const int32_t i = rowOf(bit);
        const int32_t j = colOf(bit);
        const int32_t first = i < j ? i : j;
        const int32_t second = i < j ? j : i;
        if (second < count) {
            overlaps[first] |= uint64_t{1} << second;
            busy |= uint64_t{1} << first;
            overlapping = true;
        }
    }
}

// ---- Blocks of four (SSE2) ----

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

inline Lanes Load4(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes Broadcast4(float f) {
    return Lanes{f, f, f, f};
}

inline uint32_t Bits4(const LaneMask& m) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    return (m[0] & 1u) | (m[1] & 2u) | (m[2] & 4u) | (m[3] & 8u);
#endif
}

// v turned by K lanes: lane l holds lane (l + K) % 4 of v. Shuffled as integers, which copies,
// so that v itself stays in its register.
template <int32_t K>
Lanes Turned4(const Lanes& v) {
    const LaneMask bits = reinterpret_cast<LaneMask>(v);
#if defined(__clang__)
    return reinterpret_cast<Lanes>(
        __builtin_shufflevector(bits, bits, K % 4, (K + 1) % 4, (K + 2) % 4, (K + 3) % 4));
#else
    return reinterpret_cast<Lanes>(
        __builtin_shuffle(bits, LaneMask{K % 4, (K + 1) % 4, (K + 2) % 4, (K + 3) % 4}));
#endif
}

struct Block4 {
    Lanes x;
    Lanes y;
    Lanes z;
};

inline Block4 LoadBlock4(const float* px, const float* py, const float* pz, int32_t first) {
    return Block4{Load4(px + first), Load4(py + first), Load4(pz + first)};
}

// Lane l set where slot l of a and slot (l + K) % 4 of b overlap. The differences are taken
// b minus a, the exact negation of a minus b, with the same squares.
template <int32_t K>
LaneMask Close4(const Block4& a, const Block4& b, const Lanes& limit) {
    const Lanes dx = Turned4<K>(b.x) - a.x;
    const Lanes dy = Turned4<K>(b.y) - a.y;
    const Lanes dz = Turned4<K>(b.z) - a.z;
    Lanes dd = dx * dx;
    dd = dd + dy * dy;
    dd = dd + dz * dz;
    return dd < limit;
}

// Four masks of four lanes as sixteen bits: bit 4 * k + l is lane l of mask k.
inline uint32_t Pack4(const LaneMask& c0, const LaneMask& c1, const LaneMask& c2,
                      const LaneMask& c3) {
#if defined(__SSE2__)
    const __m128i low =
        _mm_packs_epi32(reinterpret_cast<__m128i>(c0), reinterpret_cast<__m128i>(c1));
    const __m128i high =
        _mm_packs_epi32(reinterpret_cast<__m128i>(c2), reinterpret_cast<__m128i>(c3));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
    return Bits4(c0) | Bits4(c1) << 4 | Bits4(c2) << 8 | Bits4(c3) << 12;
#endif
}

inline uint32_t AtLimits4(const Block4& p, const Bounds& bounds) {
    const Lanes low = Broadcast4(bounds.low);
    const LaneMask under = (p.x < low) | (p.y < low) | (p.z < low);
    const LaneMask over = (p.x > Broadcast4(bounds.highX)) | (p.y > Broadcast4(bounds.top)) |
                          (p.z > Broadcast4(bounds.highZ));
    return Bits4(under | over);
}

// C blocks of four. Each block is tested against itself and every later block by turning the
// other block a lane at a time: sixteen pairs to a tile of sixteen bits, bit 4 * k + l pairing
// lane l of the row block with lane (l + k) % 4 of the other. Within a block the turns by 1
// and 2 hold every pair (k = 2 in lanes 0 and 1 only: lanes 2 and 3 repeat them). Most steps
// have no overlap at all, so tiles are spread out to rows only when some bit is set.
template <int32_t C>
Contacts FindContacts4(const std::unique_ptr<CBall>* balls, int32_t count, const Bounds& bounds,
                       uint64_t* overlaps) {
    if constexpr (C == 0) {
        return {0, false};
    } else {
        alignas(16) float px[C * kLanes];
        alignas(16) float py[C * kLanes];
        alignas(16) float pz[C * kLanes];
        for (int32_t k = 0; k < count; ++k) {
            const Vector3& p = balls[k]->position;
            px[k] = p.x;
            py[k] = p.y;
            pz[k] = p.z;
        }
        for (int32_t k = count; k < C * kLanes; ++k) {
            px[k] = Padding(k);
            py[k] = Padding(0);
            pz[k] = Padding(0);
        }
        constexpr uint32_t kInBlock = 0x03F0u;
        const Lanes limit = Broadcast4(bounds.collision);
        const LaneMask none = {0, 0, 0, 0};
        uint32_t tiles[C][C];
        uint32_t any = 0;
        uint64_t busy = 0;
        // Left rolled: unrolled, the compiler keeps every turned block for later rows, far more
        // than there are registers.
#pragma GCC unroll 1
        for (int32_t a = 0; a < C; ++a) {
            const Block4 rows = LoadBlock4(px, py, pz, a * kLanes);
            busy |= static_cast<uint64_t>(AtLimits4(rows, bounds)) << (a * kLanes);
            tiles[a][a] =
                Pack4(none, Close4<1>(rows, rows, limit), Close4<2>(rows, rows, limit), none) &
                kInBlock;
            any |= tiles[a][a];
#pragma GCC unroll 1
            for (int32_t b = a + 1; b < C; ++b) {
                const Block4 cols = LoadBlock4(px, py, pz, b * kLanes);
                tiles[a][b] = Pack4(Close4<0>(rows, cols, limit), Close4<1>(rows, cols, limit),
                                    Close4<2>(rows, cols, limit), Close4<3>(rows, cols, limit));
                any |= tiles[a][b];
            }
        }
        const uint64_t live = (uint64_t{1} << count) - 1;
        bool overlapping = false;
        if (any != 0) {
            for (int32_t i = 0; i < count; ++i) {
                overlaps[i] = 0;
            }
            for (int32_t a = 0; a < C; ++a) {
                for (int32_t b = a; b < C; ++b) {
                    Spread(
                        tiles[a][b], [a](int32_t bit) { return a * kLanes + bit % kLanes; },
                        [b](int32_t bit) {
                            return b * kLanes + (bit % kLanes + bit / kLanes) % kLanes;
                        },
                        count, overlaps, busy, overlapping);
                }
            }
        }
        return {busy & live, overlapping};
    }
}

// ---- Blocks of eight (AVX) ----

#if defined(QUINTARRA_WIDE_KERNEL)
#define QUINTARRA_AVX __attribute__((target("avx")))

constexpr int32_t kWide = 8;

struct Block8 {
    __m256 x;
    __m256 y;
    __m256 z;
};

// Padding as rows of four floats, like a ball's centre followed by its velocity's x.
struct PaddingRows {
    alignas(16) float row[kSlots][4];
};

constexpr PaddingRows MakePaddingRows() {
    PaddingRows rows{};
    for (int32_t k = 0; k < kSlots; ++k) {
        rows.row[k][0] = Padding(k);
        rows.row[k][1] = Padding(0);
        rows.row[k][2] = Padding(0);
    }
    return rows;
}

inline constexpr PaddingRows kPaddingRows = MakePaddingRows();

static_assert(offsetof(CBall, velocity) == offsetof(CBall, position) + 3 * sizeof(float),
              "a ball's centre is read as four floats, the velocity's x after it");

// The centres of slots first to first + 7, read four floats at a time from each ball (the
// centre and the velocity's x after it) and turned into lanes. Slots from count on are padding.
QUINTARRA_AVX inline Block8 LoadBlock8(const std::unique_ptr<CBall>* balls, int32_t first,
                                       int32_t count) {
    const auto centre = [balls](int32_t k) {
        return reinterpret_cast<const float*>(
            reinterpret_cast<const unsigned char*>(balls[k].get()) + offsetof(CBall, position));
    };
    const float* row[kWide];
    if (first + kWide <= count) {
#pragma GCC unroll 8
        for (int32_t l = 0; l < kWide; ++l) {
            row[l] = centre(first + l);
        }
    } else {
        for (int32_t l = 0; l < kWide; ++l) {
            row[l] = first + l < count ? centre(first + l) : kPaddingRows.row[first + l];
        }
    }
    const __m256 r04 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row[0])), _mm_loadu_ps(row[4]), 1);
    const __m256 r15 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row[1])), _mm_loadu_ps(row[5]), 1);
    const __m256 r26 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row[2])), _mm_loadu_ps(row[6]), 1);
    const __m256 r37 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row[3])), _mm_loadu_ps(row[7]), 1);
    const __m256 xy01 = _mm256_unpacklo_ps(r04, r15);  // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 zw01 = _mm256_unpackhi_ps(r04, r15);
    const __m256 xy23 = _mm256_unpacklo_ps(r26, r37);
    const __m256 zw23 = _mm256_unpackhi_ps(r26, r37);
    return Block8{_mm256_shuffle_ps(xy01, xy23, 0x44), _mm256_shuffle_ps(xy01, xy23, 0xEE),
                  _mm256_shuffle_ps(zw01, zw23, 0x44)};
}

// The halves of b exchanged.
QUINTARRA_AVX inline Block8 Swapped8(const Block8& b) {
    return Block8{_mm256_permute2f128_ps(b.x, b.x, 0x01), _mm256_permute2f128_ps(b.y, b.y, 0x01),
                  _mm256_permute2f128_ps(b.z, b.z, 0x01)};
}

// Each half of v turned by K lanes: lane 4q + m holds lane 4q + (m + K) % 4.
template <int32_t K>
QUINTARRA_AVX inline __m256 Turned8(__m256 v) {
    if constexpr (K == 0) {
        return v;
    } else {
        constexpr int kOrder =
            (K % 4) | ((K + 1) % 4) << 2 | ((K + 2) % 4) << 4 | ((K + 3) % 4) << 6;
        return _mm256_permute_ps(v, kOrder);
    }
}

// One bit per lane l = 4q + m where slot l of a and slot 4q + (m + K) % 4 of b overlap; the
// same operations in the same order as Close4.
template <int32_t K>
QUINTARRA_AVX inline uint64_t Close8(const Block8& a, const Block8& b, __m256 limit) {
    const __m256 dx = _mm256_sub_ps(Turned8<K>(b.x), a.x);
    const __m256 dy = _mm256_sub_ps(Turned8<K>(b.y), a.y);
    const __m256 dz = _mm256_sub_ps(Turned8<K>(b.z), a.z);
    __m256 dd = _mm256_mul_ps(dx, dx);
    dd = _mm256_add_ps(dd, _mm256_mul_ps(dy, dy));
    dd = _mm256_add_ps(dd, _mm256_mul_ps(dz, dz));
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(dd, limit, _CMP_LT_OQ)));
}

QUINTARRA_AVX inline uint32_t AtLimits8(const Block8& p, const Bounds& bounds) {
    const __m256 low = _mm256_set1_ps(bounds.low);
    const __m256 under = _mm256_or_ps(
        _mm256_or_ps(_mm256_cmp_ps(p.x, low, _CMP_LT_OQ), _mm256_cmp_ps(p.y, low, _CMP_LT_OQ)),
        _mm256_cmp_ps(p.z, low, _CMP_LT_OQ));
    const __m256 over =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(p.x, _mm256_set1_ps(bounds.highX), _CMP_GT_OQ),
                                  _mm256_cmp_ps(p.y, _mm256_set1_ps(bounds.top), _CMP_GT_OQ)),
                     _mm256_cmp_ps(p.z, _mm256_set1_ps(bounds.highZ), _CMP_GT_OQ));
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_or_ps(under, over)));
}

// C blocks of eight, tested like blocks of four. A tile holds eight tests of eight lanes,
// bit 8 * t + l with t = 4h + k: lane l = 4q + m of the row block against lane
// 4(q ^ h) + (m + k) % 4 of the other (h = 1: halves exchanged). Within a block, h = 0 with
// k = 1 holds the pairs one apart in each half, h = 0 with k = 2 in lanes 0, 1, 4 and 5 those
// two apart, and h = 1 in the lanes of the low half every pair across the halves.
template <int32_t C>
QUINTARRA_AVX Contacts FindContacts8(const std::unique_ptr<CBall>* balls, int32_t count,
                                     const Bounds& bounds, uint64_t* overlaps) {
    if constexpr (C == 0) {
        return {0, false};
    } else {
        Block8 blocks[C];
        for (int32_t a = 0; a < C; ++a) {
            blocks[a] = LoadBlock8(balls, a * kWide, count);
        }
        const __m256 limit = _mm256_set1_ps(bounds.collision);
        uint64_t tiles[C][C];
        uint64_t any = 0;
        uint64_t busy = 0;
#pragma GCC unroll 1
        for (int32_t a = 0; a < C; ++a) {
            const Block8& rows = blocks[a];
            busy |= static_cast<uint64_t>(AtLimits8(rows, bounds)) << (a * kWide);
            const Block8 turned = Swapped8(rows);
            tiles[a][a] = Close8<1>(rows, rows, limit) << 8 |
                          (Close8<2>(rows, rows, limit) & 0x33u) << 16 |
                          (Close8<0>(rows, turned, limit) & 0x0Fu) << 32 |
                          (Close8<1>(rows, turned, limit) & 0x0Fu) << 40 |
                          (Close8<2>(rows, turned, limit) & 0x0Fu) << 48 |
                          (Close8<3>(rows, turned, limit) & 0x0Fu) << 56;
            any |= tiles[a][a];
#pragma GCC unroll 1
            for (int32_t b = a + 1; b < C; ++b) {
                const Block8& cols = blocks[b];
                const Block8 swapped = Swapped8(cols);
                tiles[a][b] =
                    Close8<0>(rows, cols, limit) | Close8<1>(rows, cols, limit) << 8 |
                    Close8<2>(rows, cols, limit) << 16 | Close8<3>(rows, cols, limit) << 24 |
                    Close8<0>(rows, swapped, limit) << 32 | Close8<1>(rows, swapped, limit) << 40 |
                    Close8<2>(rows, swapped, limit) << 48 | Close8<3>(rows, swapped, limit) << 56;
                any |= tiles[a][b];
            }
        }
        const uint64_t live = (uint64_t{1} << count) - 1;
        bool overlapping = false;
        if (any != 0) {
            for (int32_t i = 0; i < count; ++i) {
                overlaps[i] = 0;
            }
            for (int32_t a = 0; a < C; ++a) {
                for (int32_t b = a; b < C; ++b) {
                    Spread(
                        tiles[a][b], [a](int32_t bit) { return a * kWide + bit % kWide; },
                        [b](int32_t bit) {
                            const int32_t t = bit / kWide;
                            const int32_t l = bit % kWide;
                            const int32_t half = (l / 4) ^ (t / 4);
                            return b * kWide + half * 4 + (l % 4 + t % 4) % 4;
                        },
                        count, overlaps, busy, overlapping);
                }
            }
        }
        return {busy & live, overlapping};
    }
}
#endif

// ---- Choice ----

template <int32_t... C>
constexpr auto Finders4(std::integer_sequence<int32_t, C...>) {
    return std::array<Finder, sizeof...(C)>{&FindContacts4<C>...};
}

#if defined(QUINTARRA_WIDE_KERNEL)
template <int32_t... C>
constexpr auto Finders8(std::integer_sequence<int32_t, C...>) {
    return std::array<Finder, sizeof...(C)>{&FindContacts8<C>...};
}
#endif

// The finder for each ball count, 0 to kMaxBalls.
struct FinderTable {
    std::array<Finder, kMaxBalls + 1> byCount;
};

inline bool WideKernelWanted() {
#if defined(QUINTARRA_WIDE_KERNEL)
    return std::getenv("QUINTARRA_BASELINE_KERNEL") == nullptr && __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

inline FinderTable MakeFinderTable(bool wide) {
    FinderTable table{};
    constexpr auto narrow = Finders4(std::make_integer_sequence<int32_t, kSlots / kLanes + 1>{});
#if defined(QUINTARRA_WIDE_KERNEL)
    constexpr auto broad = Finders8(std::make_integer_sequence<int32_t, kSlots / kWide + 1>{});
#endif
    for (int32_t n = 0; n <= kMaxBalls; ++n) {
#if defined(QUINTARRA_WIDE_KERNEL)
        table.byCount[n] =
            wide ? broad[(n + kWide - 1) / kWide] : narrow[(n + kLanes - 1) / kLanes];
#else
        table.byCount[n] = narrow[(n + kLanes - 1) / kLanes];
#endif
    }
    return table;
}

inline const FinderTable& Finders() {
    static const FinderTable table = MakeFinderTable(WideKernelWanted());
    return table;
}

}  // namespace step_kernel
