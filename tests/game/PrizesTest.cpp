// The prize calculation, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <vector>

#include "game/LotteryGame.h"

namespace {

// Checks how the takings are shared out among the bets, mostly by comparing exact single-precision
// results. CalculatePrizes counts the right numbers of each bet, takes the given percentage of the
// takings as the fund, and divides it by weights of 1, 9, 81 and 729 for one to four right.
// MakeGame builds a record with settings, draw and bets, and Prizes and Guessed read the results
// back in bet order. Because bits are compared, reordering the floating-point steps of the
// calculation can break these tests even if the formula stays equal on paper.
struct BetNumbers {
    int32_t n[4];
};

// The length of drawn is not checked against the array in the record, so pass at most four
// numbers. With three, the last entry keeps its initial 0. Bets are numbered in the order given,
// so the first one is FindBet(1).
CLotteryGame MakeGame(GameType type, uint32_t stake, uint32_t percent, std::vector<int32_t> drawn,
                      const std::vector<BetNumbers>& bets) {
    CLotteryGame game;
    game.FixSettings(type, stake, percent);
    for (size_t i = 0; i < drawn.size(); ++i) {
        game.drawnNumbers[i] = drawn[i];
    }
    for (const BetNumbers& b : bets) {
        game.AddBet("P", b.n[0], b.n[1], b.n[2], b.n[3]);
    }
    return game;
}

// Index i holds the prize of bet number i + 1.
std::vector<float> Prizes(const CLotteryGame& game) {
    std::vector<float> out;
    for (const CBet& bet : game.bets) {
        out.push_back(bet.prize);
    }
    return out;
}

std::vector<int32_t> Guessed(const CLotteryGame& game) {
    std::vector<int32_t> out;
    for (const CBet& bet : game.bets) {
        out.push_back(bet.guessed);
    }
    return out;
}

struct WorkedExample {
    // The label also becomes part of the test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* label;
    GameType type;
    uint32_t stake;
    uint32_t percent;
    std::vector<int32_t> drawn;
    std::vector<BetNumbers> bets;
    // Number of bets times the stake, before the percentage is applied: 4 bets at 10 give 40.
    float takings;
    std::vector<int32_t> guessed;
    // The exact single-precision bit patterns of the prizes.
    std::vector<uint32_t> prizeBits;
    // The same prizes as decimal literals, for reading. Each must parse to exactly the float given
    // by its bit pattern.
    std::vector<float> prizes;
};

void PrintTo(const WorkedExample& ex, std::ostream* os) {
    *os << ex.label;
}

class WorkedExampleTest : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExampleTest, ComesOutBitForBit) {
    const WorkedExample& ex = GetParam();
    CLotteryGame game = MakeGame(ex.type, ex.stake, ex.percent, ex.drawn, ex.bets);

    // Both outputs start at -1, a value GetTakings cannot produce here, so an output left
    // unwritten shows up.
    int32_t count = -1;
    float takings = -1.0f;
    game.GetTakings(count, takings);
    EXPECT_EQ(count, static_cast<int32_t>(ex.bets.size()));
    EXPECT_EQ(takings, ex.takings);

    // This call does its own counting; CountGuessed need not be called first.
    game.CalculatePrizes();
    EXPECT_EQ(Guessed(game), ex.guessed);
    const std::vector<float> prizes = Prizes(game);
    ASSERT_EQ(prizes.size(), ex.prizeBits.size());
    for (size_t i = 0; i < prizes.size(); ++i) {
        // Comparing bits also tells 0.0 from -0.0, which the plain float comparison below treats
        // as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(prizes[i]), ex.prizeBits[i]) << "bet " << i + 1;
        EXPECT_EQ(prizes[i], ex.prizes[i]) << "bet " << i + 1;
    }
}

// In ThreeFrom16 the fund is half of 40, so 20. The weights are 81 + 1 + 1 = 83, which makes one
// right number worth 20 / 83 = 0.24096 and three right 81 times that, 19.518. In FourFrom25 the
// fund is 80 percent of 150, so 120, and the weights are 729 + 9 + 1 + 81 = 820. One right number
// is worth 120 / 820 = 0.14634.
INSTANTIATE_TEST_SUITE_P(
    Examples, WorkedExampleTest,
    ::testing::Values(
        WorkedExample{"ThreeFrom16",
                      GT_3_FROM_16,
                      10,
                      50,
                      {2, 7, 11},
                      {{{11, 2, 7, 0}}, {{2, 5, 6, 0}}, {{3, 7, 9, 0}}, {{1, 4, 5, 0}}},
                      40.0f,
                      {3, 1, 1, 0},
                      {0x419c2503u, 0x3e76bf3bu, 0x3e76bf3bu, 0x00000000u},
                      {19.518072f, 0.24096386f, 0.24096386f, 0.0f}},
        WorkedExample{"FourFrom25",
                      GT_4_FROM_25,
                      25,
                      80,
                      {3, 8, 15, 21},
                      {{{21, 3, 15, 8}},
                       {{3, 1, 8, 2}},
                       {{1, 15, 2, 4}},
                       {{1, 2, 4, 5}},
                       {{6, 7, 9, 10}},
                       {{25, 8, 15, 3}}},
                      150.0f,
                      {4, 2, 1, 0, 0, 3},
                      {0x42d55da8u, 0x3fa895dau, 0x3e15da89u, 0u, 0u, 0x413da895u},
                      {106.68292f, 1.3170731f, 0.14634146f, 0.0f, 0.0f, 11.853658f}}),
    [](const auto& info) { return std::string(info.param.label); });

// With no winner the weights add up to 0, so there is nothing to divide the fund by, and the
// prizes must stay untouched.
TEST(Prizes, NoWinnerSetsNoPrize) {
    CLotteryGame game = MakeGame(GT_4_FROM_25, 10, 50, {1, 2, 3, 4},
                                 {{{5, 6, 7, 8}}, {{9, 10, 11, 12}}, {{25, 24, 23, 22}}});
    game.FindBet(2)->prize = 3.5f;  // a bet with nothing guessed keeps what it had
    game.CalculatePrizes();
    EXPECT_EQ(Guessed(game), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(Prizes(game), (std::vector<float>{0.0f, 3.5f, 0.0f}));
}

TEST(Prizes, StakeSevenPercentThirtyThree) {
    // Three bets, none right: nothing is paid out of the fund of 6.9299998.
    CLotteryGame none = MakeGame(GT_3_FROM_16, 7, 33, {1, 2, 3},
                                 {{{4, 5, 6, 0}}, {{7, 8, 9, 0}}, {{10, 11, 12, 0}}});
    int32_t count = 0;
    float takings = 0.0f;
    none.GetTakings(count, takings);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(takings, 21.0f);
    none.CalculatePrizes();
    EXPECT_EQ(Prizes(none), (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // The same game with one bet one number right shows the fund itself.
    CLotteryGame one = MakeGame(GT_3_FROM_16, 7, 33, {1, 2, 3},
                                {{{4, 5, 6, 0}}, {{7, 8, 1, 0}}, {{10, 11, 12, 0}}});
    one.CalculatePrizes();
    // The takings are 3 x 7 = 21, and 33 percent of that is about 6.93. The single winner has
    // weight 1, so the division leaves the fund unchanged and its rounding becomes visible.
    EXPECT_EQ(Prizes(one), (std::vector<float>{0.0f, 6.9299998f, 0.0f}));
    EXPECT_EQ(std::bit_cast<uint32_t>(one.bets.back().prize), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(one.FindBet(2)->prize), 0x40ddc28fu);
}

TEST(Prizes, OneWinnerTakesTheWholeFund) {
    struct Case {
        uint32_t percent;
        uint32_t prizeBits;
    };
    // 5 x 0.01 in single precision is 0.049999997, one step below 5 / 100.
    for (const Case& c : {Case{1, 0x3c23d70au}, Case{5, 0x3d4ccccc}}) {
        // One bet at a stake of 1 makes the takings 1, and one right number has weight 1. The
        // prize is then the percentage factor alone.
        CLotteryGame single = MakeGame(GT_3_FROM_16, 1, c.percent, {5, 6, 7}, {{{5, 1, 2, 0}}});
        single.CalculatePrizes();
        ASSERT_EQ(single.bets.size(), 1u);
        EXPECT_EQ(single.bets.front().guessed, 1);
        EXPECT_EQ(std::bit_cast<uint32_t>(single.bets.front().prize), c.prizeBits) << c.percent;
    }

    // With three right the fund goes through the weight 81 and back, so only up to rounding.
    CLotteryGame three = MakeGame(GT_4_FROM_25, 25, 80, {1, 2, 3, 4},
                                  {{{1, 2, 3, 9}}, {{10, 11, 12, 13}}, {{14, 15, 16, 17}}});
    three.CalculatePrizes();
    EXPECT_EQ(Guessed(three), (std::vector<int32_t>{3, 0, 0}));
    // Three bets at 25 make 75, and 80 percent of that is 60. EXPECT_FLOAT_EQ tolerates a
    // difference of up to four units in the last place.
    EXPECT_FLOAT_EQ(three.bets.front().prize, 60.0f);
    EXPECT_EQ(three.FindBet(2)->prize, 0.0f);
}

// Thirteen bets at 3 make 39, and 77 percent is 30.03. The weights are 7 x 1 + 5 x 9 = 52, so one
// right pays about 0.5775 and two right about 5.1975.
TEST(Prizes, EqualGuessesGetExactlyEqualPrizes) {
    std::vector<BetNumbers> bets;
    for (int i = 0; i < 7; ++i) {
        // The second number runs from 4 to 10 and the third from 12 to 15, so neither meets the
        // drawn 1, 2 and 3.
        bets.push_back({{1, 4 + i, 12 + i % 4, 0}});  // one right
    }
    for (int i = 0; i < 5; ++i) {
        bets.push_back({{1, 2, 4 + i, 0}});  // two right
    }
    bets.push_back({{14, 15, 16, 0}});  // none right
    CLotteryGame game = MakeGame(GT_3_FROM_16, 3, 77, {1, 2, 3}, bets);
    game.CalculatePrizes();
    const std::vector<float> prizes = Prizes(game);
    // In the prize list, positions 0 to 6 have one right, 7 to 11 two right, and 12 none.
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(prizes[i]), std::bit_cast<uint32_t>(prizes[0]));
    }
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(prizes[i]), std::bit_cast<uint32_t>(prizes[7]));
    }
    EXPECT_GT(prizes[0], 0.0f);
    EXPECT_FLOAT_EQ(prizes[7], prizes[0] * 9.0f);
    EXPECT_EQ(prizes[12], 0.0f);
}

// Weights of 1 + 1 + 9 + 81 + 729 + 1 = 822 share takings of 70. Each prize is rounded separately
// and the sum rounds again, hence the relative tolerance of 1e-5, here 0.0007.
TEST(Prizes, PercentHundredPaysOutTheTakings) {
    CLotteryGame game = MakeGame(GT_4_FROM_25, 10, 100, {2, 4, 6, 8},
                                 {{{2, 1, 3, 5}},
                                  {{4, 1, 3, 5}},
                                  {{2, 4, 3, 5}},
                                  {{2, 4, 6, 5}},
                                  {{2, 4, 6, 8}},
                                  {{1, 3, 5, 7}},
                                  {{6, 9, 10, 11}}});
    game.CalculatePrizes();
    float sum = 0.0f;
    for (float p : Prizes(game)) {
        sum += p;
    }
    int32_t count = 0;
    float takings = 0.0f;
    game.GetTakings(count, takings);
    EXPECT_EQ(takings, 70.0f);
    EXPECT_NEAR(sum, takings, takings * 1e-5f);
}

TEST(Prizes, WeightsGrowNinefold) {
    CLotteryGame game =
        MakeGame(GT_4_FROM_25, 1, 100, {1, 2, 3, 4},
                 {{{1, 10, 11, 12}}, {{1, 2, 11, 12}}, {{1, 2, 3, 12}}, {{1, 2, 3, 4}}});
    game.CalculatePrizes();
    const std::vector<float> p = Prizes(game);
    EXPECT_FLOAT_EQ(p[1], p[0] * 9.0f);
    EXPECT_FLOAT_EQ(p[2], p[0] * 81.0f);
    EXPECT_FLOAT_EQ(p[3], p[0] * 729.0f);
    // Four bets at a stake of 1, paid out in full, give a fund of 4, and 1 + 9 + 81 + 729 = 820.
    EXPECT_FLOAT_EQ(p[0], 4.0f / 820.0f);
}

// Bet 1 wins and must stay unpaid; bet 2 wins nothing and must keep its mark. Paying is left to
// MarkPaid.
TEST(Prizes, LeavesPaidMarksAlone) {
    CLotteryGame game = MakeGame(GT_3_FROM_16, 10, 50, {1, 2, 3}, {{{1, 5, 6, 0}}, {{7, 8, 9, 0}}});
    game.FindBet(2)->paid = true;
    game.CalculatePrizes();
    EXPECT_FALSE(game.FindBet(1)->paid);
    EXPECT_TRUE(game.FindBet(2)->paid);
}

// If the fourth entry were compared, either value would raise the count from 1 to 2, because the
// bet holds both 9 and its filler 0. In the four-ball game the same 9 does count, next to the 5.
TEST(CountGuessed, UsesOnlyTheDrawnEntriesOfThisGame) {
    // The fourth drawn entry is left over from an earlier game; a three-ball game ignores it,
    // whether it is 0 (the fourth number of every such bet) or one of the bet's numbers.
    for (int32_t stale : {0, 9}) {
        CLotteryGame game = MakeGame(GT_3_FROM_16, 1, 1, {5, 6, 7, stale}, {{{5, 9, 12, 0}}});
        game.CountGuessed();
        EXPECT_EQ(game.bets.front().guessed, 1) << stale;
    }
    CLotteryGame four = MakeGame(GT_4_FROM_25, 1, 1, {5, 6, 7, 9}, {{{5, 9, 12, 1}}});
    four.CountGuessed();
    EXPECT_EQ(four.bets.front().guessed, 2);
}

// Each drawn number is checked for presence in the bet, so four 5s against one drawn 5 give 1.
// Counting matching pairs would give 4.
TEST(CountGuessed, ADrawnNumberCountsOnce) {
    // Such a bet breaks the rules, but the count still must not exceed the drawn numbers.
    CLotteryGame game = MakeGame(GT_4_FROM_25, 1, 1, {5, 6, 7, 8}, {{{5, 5, 5, 5}}});
    game.CountGuessed();
    EXPECT_EQ(game.bets.front().guessed, 1);
}

// Counting starts from zero on every call, so running it again does not add to the earlier result.
TEST(CountGuessed, ResetsEarlierCounts) {
    CLotteryGame game = MakeGame(GT_3_FROM_16, 1, 1, {1, 2, 3}, {{{4, 5, 6, 0}}});
    game.bets.front().guessed = 3;
    game.CountGuessed();
    EXPECT_EQ(game.bets.front().guessed, 0);
}

TEST(PrizeHelpers, CountAndSetTouchOnlyTheGivenGuess) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 1, 1);
    for (int32_t g : {1, 0, 2, 1, 4, 1}) {
        // The counts are written straight into the bets, so these helpers are tested without a
        // draw. Prizes of 2.5 must then land on bets 1, 4 and 6 alone.
        game.AddBet("P", 1, 2, 3, 4).guessed = g;
    }
    EXPECT_EQ(game.CountBetsWithGuessed(0), 1);
    EXPECT_EQ(game.CountBetsWithGuessed(1), 3);
    EXPECT_EQ(game.CountBetsWithGuessed(2), 1);
    EXPECT_EQ(game.CountBetsWithGuessed(3), 0);
    EXPECT_EQ(game.CountBetsWithGuessed(4), 1);
    game.SetPrizeForGuessed(1, 2.5f);
    EXPECT_EQ(Prizes(game), (std::vector<float>{2.5f, 0.0f, 0.0f, 2.5f, 0.0f, 2.5f}));
}

// 16777217 is 2 to the power 24 plus 1, the first whole number a float cannot hold. Near 50331651
// floats lie 4 apart, so a single rounding at the end goes up to 50331652, while rounding the
// stake first loses the 1 before it is multiplied. The percentage of 50 plays no part in the
// takings.
TEST(GetTakings, MultipliesInUnsignedIntegersBeforeConverting) {
    struct Case {
        int bets;
        uint32_t stake;
        float takings;
    };
    // 3 x 16777217 = 50331651 rounds to 50331652; a product of floats would give 50331648.
    for (const Case& c : {Case{0, 10, 0.0f}, Case{4, 10, 40.0f}, Case{3, 1000, 3000.0f},
                          Case{3, 16777217u, 50331652.0f}}) {
        CLotteryGame game;
        game.FixSettings(GT_3_FROM_16, c.stake, 50);
        for (int i = 0; i < c.bets; ++i) {
            game.AddBet("P", 1, 2, 3, 0);
        }
        int32_t count = -1;
        float takings = -1.0f;
        game.GetTakings(count, takings);
        EXPECT_EQ(count, c.bets);
        EXPECT_EQ(takings, c.takings) << c.bets << " x " << c.stake;
    }
}

}  // namespace
