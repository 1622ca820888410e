#pragma once
// The game record, its bets and theGame; the prize calculation and the bet file.
#include <cstdint>
#include <list>
#include <string>

#include "base/Outcome.h"

// The kind of lottery; its value is the position of the entry in the dialog's list of types.
enum GameType : int32_t { GT_3_FROM_16 = 0, GT_4_FROM_25 = 1 };

// One bet of one player. Names are UTF-8.
struct CBet {
    int32_t betNumber = 0;
    std::string playerName;
    int32_t numbers[4] = {0, 0, 0, 0};
    int32_t guessed = 0;
    float prize = 0.0f;
    bool paid = false;
};

// The record of the one game run at the table.
class CLotteryGame {
public:
    GameType type = GT_3_FROM_16;
    uint32_t stake = 0;
    uint32_t prizePercent = 0;
    // A list, so that references to bets stay valid while bets are appended.
    std::list<CBet> bets;
    int32_t ballsToDraw = 0;
    int32_t drawnNumbers[4] = {0, 0, 0, 0};

    void FixSettings(GameType type, uint32_t stake, uint32_t prizePercent);
    void ClearBets();
    bool CheckBet(const std::string& playerName, int32_t n1, int32_t n2, int32_t n3,
                  int32_t n4) const;
    CBet& AddBet(const std::string& playerName, int32_t n1, int32_t n2, int32_t n3, int32_t n4);
    CBet* FindBet(int32_t betNumber);
    const CBet* FindBet(int32_t betNumber) const;
    bool MarkPaid(CBet& bet);

    void GetTakings(int32_t& betCount, float& takings) const;
    void CountGuessed();
    int32_t CountBetsWithGuessed(int32_t k) const;
    void SetPrizeForGuessed(int32_t k, float prize);
    void CalculatePrizes();

    // Writes "Quintarra.dat" in the current directory. A failure when it could not be written
    // whole, in which case an earlier file is left as it was; its reason names the file and
    // gives the system's reason. A read-only file is not replaced, and a file reached through a
    // symbolic link is replaced where the link points.
    Outcome SaveBets() const;
};

extern CLotteryGame theGame;
