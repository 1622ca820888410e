// The game record: its start, the numbering of bets and finding them.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "game/LotteryGame.h"

namespace {

// Exercises the game record that holds the settings, the drawn numbers and the list of bets. The
// usual path is FixSettings, then AddBet, which numbers the bet and returns a reference into the
// list, then FindBet or MarkPaid on that bet. The tests also pin what each call must leave alone:
// FixSettings keeps bets and draw, and ClearBets keeps settings and draw. Apart from one look at
// the global theGame, the tests work on local records, so they do not depend on each other's
// order.
std::vector<int32_t> BetNumbersInOrder(const CLotteryGame& game) {
    std::vector<int32_t> out;
    for (const CBet& bet : game.bets) {
        out.push_back(bet.betNumber);
    }
    return out;
}

// A fresh record already reads as a GT_3_FROM_16 game because that enumerator is zero, but
// ballsToDraw is still 0. It becomes 3 only once FixSettings has run.
void ExpectInitialRecord(const CLotteryGame& game) {
    EXPECT_EQ(game.type, GT_3_FROM_16);
    EXPECT_EQ(game.stake, 0u);
    EXPECT_EQ(game.prizePercent, 0u);
    EXPECT_EQ(game.ballsToDraw, 0);
    for (int32_t n : game.drawnNumbers) {
        EXPECT_EQ(n, 0);
    }
    EXPECT_TRUE(game.bets.empty());
}

TEST(GameRecord, StartsEmptyWithZeroSettings) {
    // This holds only while no test run earlier in the same process has changed the global record,
    // so new tests should use a local CLotteryGame instead.
    ExpectInitialRecord(theGame);
    ExpectInitialRecord(CLotteryGame{});
}

// Reordering the enumerators, or giving the type another size, fails here.
TEST(GameRecord, EnumeratorsHoldTheirListPositions) {
    EXPECT_EQ(static_cast<int32_t>(GT_3_FROM_16), 0);
    EXPECT_EQ(static_cast<int32_t>(GT_4_FROM_25), 1);
    EXPECT_EQ(sizeof(GameType), 4u);
}

// Numbers must come back in the order they were entered, 3, 12, 25, 7, and not sorted. A new bet
// also starts with nothing guessed, no prize and unpaid.
TEST(AddBet, NumbersBetsFromOneInTheOrderTaken) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 10, 50);
    CBet& first = game.AddBet("Ann", 3, 12, 25, 7);
    EXPECT_EQ(first.betNumber, 1);
    game.AddBet("Bob", 1, 2, 3, 4);
    CBet& third = game.AddBet("Cy", 5, 6, 7, 8);
    EXPECT_EQ(third.betNumber, 3);
    EXPECT_EQ(BetNumbersInOrder(game), (std::vector<int32_t>{1, 2, 3}));

    const CBet& bet = game.bets.front();
    EXPECT_EQ(bet.playerName, "Ann");
    EXPECT_EQ(bet.numbers[0], 3);
    EXPECT_EQ(bet.numbers[1], 12);
    EXPECT_EQ(bet.numbers[2], 25);
    EXPECT_EQ(bet.numbers[3], 7);
    EXPECT_EQ(bet.guessed, 0);
    EXPECT_EQ(bet.prize, 0.0f);
    EXPECT_FALSE(bet.paid);
}

// A bet number identifies a bet only until the list is cleared: after ClearBets the number 1
// belongs to a different bet.
TEST(AddBet, NumberingStartsAgainAfterClearBets) {
    CLotteryGame game;
    game.FixSettings(GT_3_FROM_16, 1, 1);
    game.AddBet("A", 1, 2, 3, 0);
    game.AddBet("B", 4, 5, 6, 0);
    game.ClearBets();
    EXPECT_TRUE(game.bets.empty());
    EXPECT_EQ(game.AddBet("C", 7, 8, 9, 0).betNumber, 1);
    EXPECT_EQ(game.AddBet("D", 7, 8, 9, 0).betNumber, 2);
}

// Callers keep the reference from AddBet and the pointer from FindBet while more bets arrive, so
// the list must not move its elements. A std::vector would fail this, as it relocates them when it
// grows.
TEST(AddBet, ReferencesStayValidWhileBetsAreAdded) {
    CLotteryGame game;
    game.FixSettings(GT_3_FROM_16, 1, 1);
    CBet& first = game.AddBet("First", 1, 2, 3, 0);
    CBet* found = game.FindBet(1);
    // A thousand further bets would force contiguous storage to reallocate many times. With the
    // first bet they make 1001, which is the last number looked up below.
    for (int i = 0; i < 1000; ++i) {
        game.AddBet("More", 4, 5, 6, 0);
    }
    EXPECT_EQ(&first, found);
    EXPECT_EQ(&first, game.FindBet(1));
    EXPECT_EQ(first.playerName, "First");
    EXPECT_EQ(game.FindBet(1001)->betNumber, 1001);
}

TEST(FindBet, YieldsNoneForUnknownNumbers) {
    CLotteryGame game;
    for (int32_t n : {0, 1, -1}) {
        EXPECT_EQ(game.FindBet(n), nullptr) << "empty list, " << n;
    }
    game.FixSettings(GT_3_FROM_16, 1, 1);
    game.AddBet("A", 1, 2, 3, 0);
    game.AddBet("B", 1, 2, 3, 0);
    game.AddBet("C", 1, 2, 3, 0);
    // With three bets, 4 is one past the end. INT_MIN matters because a lookup that computed n - 1
    // before checking the range would overflow.
    for (int32_t n : {0, -1, 4, INT_MIN, INT_MAX}) {
        EXPECT_EQ(game.FindBet(n), nullptr) << n;
    }
    const char* names[] = {"A", "B", "C"};
    for (int32_t n = 1; n <= 3; ++n) {
        const CBet* bet = game.FindBet(n);
        ASSERT_NE(bet, nullptr) << n;
        EXPECT_EQ(bet->betNumber, n);
        EXPECT_EQ(bet->playerName, names[n - 1]);
        // The cast selects the const overload, which must yield the same object and not a copy.
        EXPECT_EQ(static_cast<const CLotteryGame&>(game).FindBet(n), bet);
    }
}

struct CheckCase {
    const char* name;
    int32_t n[4];
    bool ok;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as CheckCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << "\"" << c.name << "\" " << c.n[0] << " " << c.n[1] << " " << c.n[2] << " " << c.n[3];
}

class CheckBetTest : public ::testing::TestWithParam<CheckCase> {};

// All four numbers are compared whatever the game type. The record here is a fresh one of type
// GT_3_FROM_16, yet {3, 7, 11, 25} passes, so CheckBet does not test the range of the numbers.
TEST_P(CheckBetTest, NeedsANameAndFourDifferentNumbers) {
    const CheckCase& c = GetParam();
    const CLotteryGame game;
    EXPECT_EQ(game.CheckBet(c.name, c.n[0], c.n[1], c.n[2], c.n[3]), c.ok);
}

// Only an empty name is refused; three spaces count as a name. A three-number bet carries 0 as its
// fourth number, so {5, 9, 12, 0} passes, while {0, 2, 3, 0} fails because the first number equals
// that filler.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBetTest,
    ::testing::Values(CheckCase{"", {1, 2, 3, 0}, false}, CheckCase{"", {1, 2, 3, 4}, false},
                      CheckCase{"", {1, 1, 1, 1}, false}, CheckCase{"   ", {1, 2, 3, 0}, true},
                      CheckCase{"A", {5, 9, 5, 0}, false}, CheckCase{"A", {5, 9, 12, 0}, true},
                      CheckCase{"A", {3, 7, 11, 7}, false}, CheckCase{"A", {3, 7, 11, 25}, true},
                      // Each of the six pairs on its own.
                      CheckCase{"A", {4, 4, 2, 3}, false}, CheckCase{"A", {4, 1, 4, 3}, false},
                      CheckCase{"A", {4, 1, 2, 4}, false}, CheckCase{"A", {1, 4, 4, 3}, false},
                      CheckCase{"A", {1, 4, 2, 4}, false}, CheckCase{"A", {1, 2, 4, 4}, false},
                      CheckCase{"A", {0, 2, 3, 0}, false}));

struct PaidCase {
    float prize;
    bool paidBefore;
    bool result;
    bool paidAfter;
};

void PrintTo(const PaidCase& c, std::ostream* os) {
    *os << "prize " << c.prize << (c.paidBefore ? ", paid" : ", unpaid");
}

class MarkPaidTest : public ::testing::TestWithParam<PaidCase> {};

// The result says whether there is a prize to pay, not whether the mark has changed: a bet already
// paid with a prize of 19.518072 yields true again. The prize itself stays as it was.
TEST_P(MarkPaidTest, PaysOnlyAPositivePrize) {
    const PaidCase& c = GetParam();
    CLotteryGame game;
    game.FixSettings(GT_3_FROM_16, 1, 1);
    CBet& bet = game.AddBet("A", 1, 2, 3, 0);
    // Prize and mark are set directly through the reference, so the test needs neither a draw nor
    // a prize calculation.
    bet.prize = c.prize;
    bet.paid = c.paidBefore;
    EXPECT_EQ(game.MarkPaid(bet), c.result) << c.prize;
    EXPECT_EQ(bet.paid, c.paidAfter);
    EXPECT_EQ(bet.prize, c.prize);
}

// Negative zero compares equal to zero and so is not a positive prize.
INSTANTIATE_TEST_SUITE_P(Cases, MarkPaidTest,
                         ::testing::Values(PaidCase{0.0f, false, false, false},
                                           PaidCase{-0.0f, false, false, false},
                                           PaidCase{-1.0f, false, false, false},
                                           PaidCase{0.01f, false, true, true},
                                           PaidCase{19.518072f, true, true, true}));

TEST(FixSettings, SetsBallsToDrawFromTheTypeAndKeepsBetsAndDraw) {
    struct Case {
        GameType type;
        int32_t balls;
    };
    // The value -1 is no enumerator. It is stored unchanged as the type and gets 3 balls, as
    // GT_3_FROM_16 does.
    for (const Case& c : {Case{GT_4_FROM_25, 4}, Case{GT_3_FROM_16, 3},
                          Case{static_cast<GameType>(-1), 3}, Case{GT_4_FROM_25, 4}}) {
        CLotteryGame game;
        // The bet is taken and the draw entered before the settings are fixed, so a FixSettings
        // that reset the whole record would be caught.
        game.AddBet("Ann", 1, 2, 3, 4);
        game.drawnNumbers[0] = 9;
        game.drawnNumbers[3] = 21;
        game.FixSettings(c.type, 1000, 100);
        EXPECT_EQ(game.type, c.type);
        EXPECT_EQ(game.stake, 1000u);
        EXPECT_EQ(game.prizePercent, 100u);
        EXPECT_EQ(game.ballsToDraw, c.balls) << static_cast<int>(c.type);
        ASSERT_EQ(game.bets.size(), 1u);
        EXPECT_EQ(game.bets.front().playerName, "Ann");
        EXPECT_EQ(game.drawnNumbers[0], 9);
        EXPECT_EQ(game.drawnNumbers[3], 21);
    }
}

// Going from four balls back to three shows that ballsToDraw is set anew on each call and not
// merely raised.
TEST(FixSettings, OverwritesEarlierSettings) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 25, 80);
    game.FixSettings(GT_3_FROM_16, 7, 33);
    EXPECT_EQ(game.type, GT_3_FROM_16);
    EXPECT_EQ(game.stake, 7u);
    EXPECT_EQ(game.prizePercent, 33u);
    EXPECT_EQ(game.ballsToDraw, 3);
}

TEST(ClearBets, RemovesOnlyTheBets) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 25, 80);
    game.AddBet("A", 1, 2, 3, 4);
    game.AddBet("B", 5, 6, 7, 8);
    // All four entries are non-zero, so a draw wiped by ClearBets could not pass for an untouched
    // one.
    const int32_t drawn[4] = {3, 8, 15, 21};
    for (int i = 0; i < 4; ++i) {
        game.drawnNumbers[i] = drawn[i];
    }
    game.ClearBets();
    EXPECT_TRUE(game.bets.empty());
    EXPECT_EQ(game.FindBet(1), nullptr);
    EXPECT_EQ(game.type, GT_4_FROM_25);
    EXPECT_EQ(game.stake, 25u);
    EXPECT_EQ(game.prizePercent, 80u);
    EXPECT_EQ(game.ballsToDraw, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(game.drawnNumbers[i], drawn[i]);
    }
}

}  // namespace
