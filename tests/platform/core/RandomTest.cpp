// The random source against the C standard's example generator.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Random.h"

namespace {

// The expected lists may differ in length; the test draws as many numbers as `first` holds.
struct SequenceCase {
    uint32_t seed;
    std::vector<int32_t> first;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. It names a failing case by its seed.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << "seed " << c.seed;
}

class RandomSequence : public testing::TestWithParam<SequenceCase> {};

// The C standard's example generator: next = next * 1103515245 + 12345, (next / 65536) % 32768.
TEST_P(RandomSequence, MatchesTheCStandardsExampleGenerator) {
    const SequenceCase c = GetParam();
    CRandom random(c.seed);
    for (size_t k = 0; k < c.first.size(); ++k) {
        EXPECT_EQ(random.Next(), c.first[k]) << "seed " << c.seed << " draw " << k;
    }
}

// Seed 1 gives 1103527590, and divided by 65536 that is 16838. Seed 0 gives 12345, which divides
// to 0. The largest seed makes the very first multiplication wrap at 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Seeds, RandomSequence,
    testing::Values(
        SequenceCase{1, {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}},
        SequenceCase{0, {0, 21468, 9988, 22117, 3498, 16927, 16045, 19741, 12122, 8410}},
        SequenceCase{4294967295u, {15929, 4409, 9862, 26718, 8713, 28226, 9080, 32063}}));

TEST(Random, DefaultSeedIsOneAndReseedingRestarts) {
    CRandom a;
    CRandom b(1);
    for (int k = 0; k < 50; ++k) {
        ASSERT_EQ(a.Next(), b.Next());
    }
    a.Seed(99);
    const int32_t first = a.Next();
    // Moves the state on once more, so the reseeding has something to undo.
    a.Next();
    a.Seed(99);
    EXPECT_EQ(a.Next(), first);
}

// The state is 32 bits wide and wraps: the sequence has period 2^32 and covers 0 to 32767.
TEST(Random, ValuesCoverTheWholeRange) {
    CRandom random(2024);
    int32_t low = CRandom::kMax;
    int32_t high = 0;
    // One slot for each value from 0 to kMax inclusive.
    std::vector<int> seen(CRandom::kMax + 1, 0);
    for (int k = 0; k < 2000000; ++k) {
        const int32_t r = random.Next();
        // The range checks must be ASSERTs: they stop the test before a bad value is used as an
        // index into `seen`.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, CRandom::kMax);
        low = std::min(low, r);
        high = std::max(high, r);
        seen[r] = 1;
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, CRandom::kMax);
    int covered = 0;
    for (int s : seen) {
        covered += s;
    }
    EXPECT_EQ(covered, CRandom::kMax + 1);
}

}  // namespace
