// The deal: permutations, uniform chances and no effect on the physics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "MachineTesting.h"
#include "machine/Deal.h"

namespace {

// Tests DealNumbers and UniformBelow on their own, then the deal inside a prepared machine. The
// first tests draw from generators with fixed seeds, so their statistics come out the same on each
// run and a failure can be repeated. They check that a deal holds the numbers 1 to count once
// each, and that orders, slots and raw draws are evenly spread. The machine tests then show that a
// second Prepare deals anew, and that two runs differing just in their deal move bit for bit
// alike.
TEST(Deal, EveryDealIsAPermutation) {
    std::mt19937 gen(1);
    for (int32_t count = 1; count <= kMaxBalls; ++count) {
        std::array<int32_t, kMaxBalls> slots{};
        DealNumbers(slots.data(), count, gen);
        std::vector<int32_t> sorted(slots.begin(), slots.begin() + count);
        std::sort(sorted.begin(), sorted.end());
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_EQ(sorted[k], k + 1) << count;
        }
        for (int32_t k = count; k < kMaxBalls; ++k) {
            EXPECT_EQ(slots[k], 0);  // nothing written past the count
        }
    }
}

// Each of the 24 orders of four numbers comes up about equally often: chi-square with 23
// degrees of freedom, whose 99.99th percentile is about 55.
TEST(Deal, AllOrdersOfFourNumbersAreEquallyLikely) {
    std::mt19937 gen(20240601);
    std::map<std::array<int32_t, 4>, int64_t> counts;
    const int64_t deals = 240000;
    for (int64_t k = 0; k < deals; ++k) {
        std::array<int32_t, 4> slots{};
        DealNumbers(slots.data(), 4, gen);
        ++counts[slots];
    }
    // Must come before the sum: an order that never came up has no entry in the map, so chi-square
    // would silently leave it out.
    ASSERT_EQ(counts.size(), 24u);
    // 240000 deals over 24 orders give 10000 each; an order seen 10100 times adds 100 * 100 /
    // 10000 = 1 to the sum.
    const double expected = deals / 24.0;
    double chi2 = 0.0;
    for (const auto& [order, n] : counts) {
        chi2 += (n - expected) * (n - expected) / expected;
    }
    EXPECT_LT(chi2, 55.0);
}

// Every number is equally likely in every slot of a 25-number deal.
TEST(Deal, EachNumberIsEquallyLikelyInEverySlot) {
    std::mt19937 gen(77);
    // The inner size is 26 because the dealt numbers 1 to 25 serve as the index; entry 0 stays
    // unused.
    std::array<std::array<int64_t, 26>, 25> counts{};
    const int64_t deals = 50000;
    for (int64_t k = 0; k < deals; ++k) {
        std::array<int32_t, 25> slots{};
        DealNumbers(slots.data(), 25, gen);
        for (int32_t s = 0; s < 25; ++s) {
            ++counts[s][slots[s]];
        }
    }
    // 50000 / 25 = 2000 per slot and number. The deviation is sqrt(2000 * 24 / 25), about 43.8, so
    // counts may stray about 219 either way.
    const double expected = deals / 25.0;
    for (int32_t s = 0; s < 25; ++s) {
        for (int32_t n = 1; n <= 25; ++n) {
            // Five standard deviations of a binomial count.
            EXPECT_NEAR(counts[s][n], expected, 5.0 * std::sqrt(expected * 24.0 / 25.0))
                << "slot " << s << " number " << n;
        }
    }
}

// Small bounds get about 20000 draws per value, enough to judge evenness with a tolerance of 5 *
// sqrt(20000), about 707. Bound 3001 gets 200000 draws, some 67 per value, and is checked for
// range alone. Bound 1 can give nothing but 0.
TEST(Deal, UniformBelowCoversItsRangeEvenly) {
    std::mt19937 gen(5);
    for (uint32_t bound : {1u, 2u, 3u, 7u, 3001u}) {
        std::vector<int64_t> counts(bound, 0);
        const int64_t draws = 20000 * static_cast<int64_t>(bound < 10 ? bound : 10);
        for (int64_t k = 0; k < draws; ++k) {
            const uint32_t r = UniformBelow(gen, bound);
            ASSERT_LT(r, bound);
            ++counts[r];
        }
        if (bound <= 7) {
            for (int64_t c : counts) {
                EXPECT_NEAR(c, draws / bound, 5.0 * std::sqrt(draws / static_cast<double>(bound)));
            }
        }
    }
}

TEST_F(MachineTest, PrepareDealsAFreshPermutationToTheSlots) {
    ASSERT_TRUE(m.Prepare(25, 4));
    // A copy, so the second Prepare cannot change it.
    const auto first = m.dealtNumbers;
    ASSERT_TRUE(m.Prepare(25, 4));
    const auto second = m.dealtNumbers;
    for (const auto& deal : {first, second}) {
        std::vector<int32_t> sorted(deal.begin(), deal.begin() + 25);
        std::sort(sorted.begin(), sorted.end());
        for (int32_t k = 0; k < 25; ++k) {
            EXPECT_EQ(sorted[k], k + 1);
        }
    }
    // Two equal deals of 25 have a chance of 1 in 25!.
    EXPECT_NE(std::vector<int32_t>(first.begin(), first.begin() + 25),
              std::vector<int32_t>(second.begin(), second.begin() + 25));
}

// The same seed and clock give the same physics whatever the deal: only the numbers differ.
TEST_F(MachineTest, PhysicsDoesNotDependOnTheDeal) {
    // Holds balls by value, because the second play runs on the same machine and replaces what the
    // first one left there.
    struct Snapshot {
        std::vector<CBall> balls;
        std::vector<int32_t> caughtSlots;
    };
    auto play = [&](const std::array<int32_t, kMaxBalls>& deal) {
        services.SeedRandom(99);
        EXPECT_TRUE(m.Prepare(25, 4));
        // Overwritten after Prepare, which has made its own deal by then, so both plays start from
        // the same point in the random stream. It has to happen before the first step, as the
        // balls are later expected to carry these numbers.
        m.dealtNumbers = deal;
        uint32_t t = 500;
        uint32_t mixingSince = 0;
        MachineState before = m.state;
        Snapshot s;
        const CBall* dropping = nullptr;
        while (m.state != MS_DONE) {
            if (m.state == MS_MIXING && before != MS_MIXING) {
                mixingSince = t;
            }
            before = m.state;
            // The press depends on state and clock alone, never on a number, so both plays press
            // at the same times. With 16 ms steps the first press comes 912 ms after mixing is
            // noticed.
            if (m.state == MS_MIXING && t - mixingSince > 900) {
                KeyAt(MK_ENTER, t);
            }
            t += 16;
            StepAt(t);
            if (m.droppingBall != dropping) {
                dropping = m.droppingBall;
                for (int32_t k = 0; k < m.ballsReleased; ++k) {
                    if (m.balls[k].get() == dropping) {
                        s.caughtSlots.push_back(k);
                    }
                }
            }
        }
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            s.balls.push_back(*m.balls[k]);
        }
        return s;
    };
    std::array<int32_t, kMaxBalls> inOrder{};
    std::array<int32_t, kMaxBalls> shuffled{};
    for (int32_t k = 0; k < kMaxBalls; ++k) {
        inOrder[k] = k + 1;
    }
    std::mt19937 gen(3);
    // Fills 25 slots, as many as Prepare is asked for; the rest stay 0 and are not compared.
    DealNumbers(shuffled.data(), 25, gen);
    const Snapshot a = play(inOrder);
    const Snapshot b = play(shuffled);
    // Slots are compared because the numbers in them differ by design.
    EXPECT_EQ(a.caughtSlots, b.caughtSlots);
    ASSERT_EQ(a.balls.size(), b.balls.size());
    for (size_t k = 0; k < a.balls.size(); ++k) {
        EXPECT_EQ(a.balls[k].number, inOrder[k]);
        EXPECT_EQ(b.balls[k].number, shuffled[k]);
        // Bits rather than a tolerance: even a last-digit difference would show that the deal had
        // reached the physics.
        EXPECT_TRUE(SameBits(a.balls[k].position, b.balls[k].position));
        EXPECT_TRUE(SameBits(a.balls[k].velocity, b.balls[k].velocity));
        EXPECT_TRUE(SameBits(a.balls[k].spinAxis, b.balls[k].spinAxis));
        EXPECT_EQ(Bits(a.balls[k].spinAngle), Bits(b.balls[k].spinAngle));
        EXPECT_EQ(a.balls[k].caught, b.balls[k].caught);
    }
}

}  // namespace
