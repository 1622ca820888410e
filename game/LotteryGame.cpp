// The game record: its settings, and taking, finding and paying bets.
#include "game/LotteryGame.h"

// Bets are numbered in the order they are appended and found again by that number. AddBet checks
// nothing itself, so CheckBet belongs before it, and MarkPaid depends on the prizes
// CalculatePrizes sets.
CLotteryGame theGame;

void CLotteryGame::FixSettings(GameType newType, uint32_t newStake, uint32_t newPrizePercent) {
    type = newType;
    stake = newStake;
    prizePercent = newPrizePercent;
    ballsToDraw = newType == GT_4_FROM_25 ? 4 : 3;
}

void CLotteryGame::ClearBets() {
    bets.clear();
}

bool CLotteryGame::CheckBet(const std::string& playerName, int32_t n1, int32_t n2, int32_t n3,
                            int32_t n4) const {
    if (playerName.empty()) {
        return false;
    }
    // All six pairs must differ, even when three balls are drawn: 5, 9, 5, 12 fails at n1 != n3.
    return n1 != n2 && n1 != n3 && n1 != n4 && n2 != n3 && n2 != n4 && n3 != n4;
}

CBet& CLotteryGame::AddBet(const std::string& playerName, int32_t n1, int32_t n2, int32_t n3,
                           int32_t n4) {
    CBet bet;
    // Read before the append, so the first bet gets 1.
    bet.betNumber = static_cast<int32_t>(bets.size()) + 1;
    bet.playerName = playerName;
    bet.numbers[0] = n1;
    bet.numbers[1] = n2;
    bet.numbers[2] = n3;
    bet.numbers[3] = n4;
    bets.push_back(std::move(bet));
    return bets.back();
}

CBet* CLotteryGame::FindBet(int32_t betNumber) {
    for (CBet& bet : bets) {
        if (bet.betNumber == betNumber) {
            return &bet;
        }
    }
    return nullptr;
}

const CBet* CLotteryGame::FindBet(int32_t betNumber) const {
    return const_cast<CLotteryGame*>(this)->FindBet(betNumber);
}

bool CLotteryGame::MarkPaid(CBet& bet) {
    // The negated test also refuses a NaN prize.
    if (!(bet.prize > 0.0f)) {
        return false;
    }
    bet.paid = true;
    return true;
}
