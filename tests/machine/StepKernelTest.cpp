// The step's broad phase at every lane width, against plain tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "machine/StepKernel.h"

namespace {

using step_kernel::Bounds;
using step_kernel::Contacts;

// The drum's limits and collision threshold as the step uses them, near enough: the pass only
// compares with whatever it is given.
constexpr Bounds kBounds = {0.9f, 11.1f, 8.1f, 8.1f, 3.24f};

struct Expected {
    uint64_t busy = 0;
    bool overlapping = false;
    std::array<uint64_t, kMaxBalls> overlaps = {};
};

// Every pair and every limit tested one at a time, as the scalar step would.
Expected Plainly(const std::vector<Vector3>& p, const Bounds& b) {
    Expected e;
    const int32_t n = static_cast<int32_t>(p.size());
    for (int32_t i = 0; i < n; ++i) {
        const Vector3& a = p[i];
        if (a.x < b.low || a.y < b.low || a.z < b.low || a.x > b.highX || a.y > b.top ||
            a.z > b.highZ) {
            e.busy |= uint64_t{1} << i;
        }
        for (int32_t j = i + 1; j < n; ++j) {
            const float dx = a.x - p[j].x;
            const float dy = a.y - p[j].y;
            const float dz = a.z - p[j].z;
            const float dd = dx * dx + dy * dy + dz * dz;
            if (dd < b.collision) {
                e.overlaps[i] |= uint64_t{1} << j;
                e.busy |= uint64_t{1} << i;
                e.overlapping = true;
            }
        }
    }
    return e;
}

template <class Width>
class StepKernelTest : public testing::Test {
protected:
    static constexpr int32_t W = Width::value;

    // Runs the pass on balls at p; rows past the ball count hold a marker that must survive.
    void ExpectPlainAnswer(const std::vector<Vector3>& p, const Bounds& b, const char* what) {
        std::array<std::unique_ptr<CBall>, kMaxBalls> balls;
        for (size_t k = 0; k < p.size(); ++k) {
            balls[k] = std::make_unique<CBall>();
            balls[k]->position = p[k];
            balls[k]->velocity = {-3.0f, 5.0f, 7.0f};
        }
        constexpr uint64_t kMarker = 0xA5A5A5A5A5A5A5A5u;
        std::array<uint64_t, kMaxBalls> overlaps;
        overlaps.fill(kMarker);
        const int32_t n = static_cast<int32_t>(p.size());
        const Contacts got = step_kernel::FindContacts<W>(balls.data(), n, b, overlaps.data());
        const Expected want = Plainly(p, b);
        ASSERT_EQ(got.busy, want.busy) << what << ", " << n << " balls";
        ASSERT_EQ(got.overlapping, want.overlapping) << what << ", " << n << " balls";
        for (int32_t k = 0; k < kMaxBalls; ++k) {
            if (want.overlapping && k < n) {
                ASSERT_EQ(overlaps[k], want.overlaps[k]) << what << ", row " << k;
            } else if (k >= n) {
                ASSERT_EQ(overlaps[k], kMarker) << what << ", row " << k << " written";
            }
        }
    }
};

using Widths =
    testing::Types<std::integral_constant<int32_t, 1>, std::integral_constant<int32_t, 4>,
                   std::integral_constant<int32_t, 8>>;
TYPED_TEST_SUITE(StepKernelTest, Widths);

// Every ball count, balls thrown into a box small enough that many pairs overlap and some lie
// beyond the limits, so that every tile and every lane of every block is exercised.
TYPED_TEST(StepKernelTest, AgreesWithPlainTestsForEveryBallCount) {
    std::mt19937 gen(17);
    for (float side : {2.5f, 6.0f, 12.0f}) {
        std::uniform_real_distribution<float> where(0.5f, 0.5f + side);
        for (int32_t n = 0; n <= kMaxBalls; ++n) {
            for (int round = 0; round < 20; ++round) {
                std::vector<Vector3> p(n);
                for (Vector3& v : p) {
                    v = {where(gen), where(gen), where(gen)};
                }
                this->ExpectPlainAnswer(p, kBounds, "random");
                if (this->HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// One pair at exactly the threshold's squared distance, at every pair of slots of a full
// drum: below the threshold it overlaps, at it it does not.
TYPED_TEST(StepKernelTest, PairAtTheThresholdOverlapsOnlyBelowIt) {
    const Vector3 a = {5.0f, 4.0f, 4.0f};
    const Vector3 b = {6.1f, 4.7f, 4.9f};
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float dd = dx * dx + dy * dy + dz * dz;
    Bounds at = kBounds;
    at.collision = dd;
    Bounds above = kBounds;
    above.collision = std::nextafter(dd, std::numeric_limits<float>::infinity());
    for (int32_t i = 0; i < kMaxBalls; ++i) {
        for (int32_t j = i + 1; j < kMaxBalls; ++j) {
            // The others out of everyone's way, beyond the far corner.
            std::vector<Vector3> q(kMaxBalls);
            for (int32_t k = 0; k < kMaxBalls; ++k) {
                q[k] = {100.0f + 5.0f * static_cast<float>(k), 100.0f, 100.0f};
            }
            q[i] = a;
            q[j] = b;
            this->ExpectPlainAnswer(q, at, "at the threshold");
            this->ExpectPlainAnswer(q, above, "just below the threshold");
            if (this->HasFatalFailure()) {
                return;
            }
        }
    }
}

// Each of the six limits, exactly at it (not busy) and one float beyond (busy), in every slot.
TYPED_TEST(StepKernelTest, LimitsAreStrict) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Edge {
        int axis;
        float at;
        float beyond;
    };
    const Edge edges[] = {
        {0, kBounds.low, std::nextafter(kBounds.low, -inf)},
        {1, kBounds.low, std::nextafter(kBounds.low, -inf)},
        {2, kBounds.low, std::nextafter(kBounds.low, -inf)},
        {0, kBounds.highX, std::nextafter(kBounds.highX, inf)},
        {1, kBounds.top, std::nextafter(kBounds.top, inf)},
        {2, kBounds.highZ, std::nextafter(kBounds.highZ, inf)},
    };
    for (const Edge& e : edges) {
        for (int32_t n : {1, 7, 8, 9, kMaxBalls}) {
            for (int32_t slot = 0; slot < n; ++slot) {
                std::vector<Vector3> p(n);
                for (int32_t k = 0; k < n; ++k) {
                    // A lattice 2 apart: no overlaps, all inside.
                    p[k] = {1.0f + 2.0f * static_cast<float>(k % 5),
                            1.0f + 2.0f * static_cast<float>(k / 5 % 4),
                            1.0f + 2.0f * static_cast<float>(k / 20)};
                }
                for (float value : {e.at, e.beyond}) {
                    Vector3 v = p[slot];
                    (e.axis == 0 ? v.x : e.axis == 1 ? v.y : v.z) = value;
                    std::vector<Vector3> q = p;
                    q[slot] = v;
                    this->ExpectPlainAnswer(q, kBounds, value == e.at ? "at a limit" : "beyond");
                    if (this->HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace
