// The dialog in conditions a user's session brings: a locale with a decimal comma, taken from
// the environment by the application object, and a file-size limit.
#include <sys/resource.h>

#include <locale.h>
#include <QLabel>
#include <QLineEdit>
#include <clocale>
#include <cstdio>

#include "DialogDriver.h"
#include "app/BetListCtrl.h"
#include "app/StartUp.h"
#include "game/LotteryGame.h"
#include "res/Id.h"

namespace {

// "%9.2f" in the C locale, whatever this thread's locale is.
std::string PlainPrize(float prize) {
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const locale_t previous = uselocale(c);
    char text[32];
    std::snprintf(text, sizeof text, "%9.2f", static_cast<double>(prize));
    uselocale(previous);
    freelocale(c);
    return text;
}

class LocaleTest : public DialogTest {
public:
    void SetUp() override {
        if (std::string(localeconv()->decimal_point) != ",") {
            GTEST_SKIP() << "the environment's locale (" << std::setlocale(LC_NUMERIC, nullptr)
                         << ") has no decimal comma; the test runs under de_DE.UTF-8";
        }
        DialogTest::SetUp();
    }
};

TEST_F(LocaleTest, PrizesResultsAndTheBetFileReadTheSameAsInAnyLocale) {
    NewGame();
    Settings(GT_3_FROM_16, "3", "50");
    EnterBet("Ann", {3, 12, 7});
    EnterBet("Peter", {9, 1, 16});
    EnterBet("Bo", {2, 4, 6});
    Click(id::kNoMoreBets);
    run.catchNumbers = {12, 3, 9};
    Click(id::kStartMachine);

    EXPECT_EQ(W<QLabel>(id::kResults)->text().toStdString(), "Results:  3,  9, 12");
    auto* list = W<CBetListCtrl>(id::kBetList);
    int row = 0;
    bool somePrizeHasCents = false;
    for (const CBet& bet : theGame.bets) {
        const std::string cell = list->ItemText(row, 6).toStdString();
        EXPECT_EQ(cell, PlainPrize(bet.prize)) << "row " << row;
        EXPECT_EQ(cell.find(','), std::string::npos) << cell;
        somePrizeHasCents |= cell.substr(cell.size() - 2) != "00";
        ++row;
    }
    EXPECT_EQ(row, 3);
    // 4.50 shared out: at least one prize is not whole, so a comma would have shown.
    EXPECT_TRUE(somePrizeHasCents);
    EXPECT_EQ(FileText(),
              " 0     3  50\r\n"
              "                 Ann  3 12  7  0\r\n"
              "               Peter  9  1 16  0\r\n"
              "                  Bo  2  4  6  0\r\n");
}

using SessionTest = DialogTest;

// The game's start-up lets a write past the limit fail instead of killing the process: the save
// fails as any other, the bet stays in the game, and the entry stays open for another try.
TEST_F(SessionTest, ASavePastTheFileSizeLimitKeepsTheBetAndTheRetrySavesItOnce) {
    PrepareProcess();
    NewGame();
    Settings(GT_3_FROM_16, "10", "50");
    EnterBet("Ann", {3, 12, 7});
    const std::string before = FileText();
    ASSERT_EQ(before, " 0    10  50\r\n                 Ann  3 12  7  0\r\n");

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EnterBet("Peter Smith", {9, 1, 16});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    EXPECT_EQ(responder->log.back(), "tell: Some problems occured when saving the bet.");
    ASSERT_EQ(theGame.bets.size(), 2u);
    EXPECT_EQ(theGame.bets.back().betNumber, 2);
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ItemCount(), 2);  // listed at once, marked
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(W<QLineEdit>(id::kPlayerName)->text(), "Peter Smith");

    // Without the limit the same entry saves that bet, once.
    Click(id::kBetOk);
    EXPECT_EQ(theGame.bets.size(), 2u);
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ItemCount(), 2);
    EXPECT_EQ(FileText(), before + "         Peter Smith  9  1 16  0\r\n");
}

}  // namespace
