// The prize calculation. Every step is rounded to single precision in the order written here,
// so that the prizes come out the same on every machine (the build forbids fused multiply-add).
#include "game/LotteryGame.h"

void CLotteryGame::GetTakings(int32_t& betCount, float& takings) const {
    betCount = static_cast<int32_t>(bets.size());
    // An unsigned 32-bit product first, converted to float only afterwards.
    const uint32_t product = static_cast<uint32_t>(betCount) * stake;
    takings = static_cast<float>(product);
}

void CLotteryGame::CountGuessed() {
    for (CBet& bet : bets) {
        bet.guessed = 0;
        for (int32_t i = 0; i < ballsToDraw && i < 4; ++i) {
            const int32_t drawn = drawnNumbers[i];
            if (drawn == bet.numbers[0] || drawn == bet.numbers[1] || drawn == bet.numbers[2] ||
                drawn == bet.numbers[3]) {
                ++bet.guessed;
            }
        }
    }
}

int32_t CLotteryGame::CountBetsWithGuessed(int32_t k) const {
    int32_t count = 0;
    for (const CBet& bet : bets) {
        if (bet.guessed == k) {
            ++count;
        }
    }
    return count;
}

void CLotteryGame::SetPrizeForGuessed(int32_t k, float prize) {
    for (CBet& bet : bets) {
        if (bet.guessed == k) {
            bet.prize = prize;
        }
    }
}

void CLotteryGame::CalculatePrizes() {
    int32_t betCount;
    float takings;
    GetTakings(betCount, takings);
    const float fund = (static_cast<float>(prizePercent) * takings) * 0.01f;

    CountGuessed();
    const int32_t c1 = CountBetsWithGuessed(1);
    const int32_t c2 = CountBetsWithGuessed(2);
    const int32_t c3 = CountBetsWithGuessed(3);
    const int32_t c4 = CountBetsWithGuessed(4);

    const float weightTotal = ((static_cast<float>(c2) * 9.0f + static_cast<float>(c1)) +
                               static_cast<float>(c3) * 81.0f) +
                              static_cast<float>(c4) * 729.0f;
    const float unitPrize = weightTotal > 0.0f ? fund / weightTotal : 0.0f;

    // Bets with nothing guessed are left alone.
    if (c4 != 0) {
        SetPrizeForGuessed(4, unitPrize * 729.0f);
    }
    if (c3 != 0) {
        SetPrizeForGuessed(3, unitPrize * 81.0f);
    }
    if (c2 != 0) {
        SetPrizeForGuessed(2, unitPrize * 9.0f);
    }
    if (c1 != 0) {
        SetPrizeForGuessed(1, unitPrize);
    }
}
