#pragma once
// Games and their bet files for the save tests' child processes.
#include <string>

#include "game/LotteryGame.h"

namespace savechild {

// The first `bets` bets of a "4 from 25" game at stake 10 and 50 percent (at most 3).
inline CLotteryGame Game(int bets) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 10, 50);
    const struct {
        const char* name;
        int32_t n[4];
    } all[] = {{"Ann", {3, 12, 25, 7}}, {"Peter Smith", {1, 2, 16, 9}}, {"Cyd", {4, 5, 6, 8}}};
    for (int i = 0; i < bets && i < 3; ++i) {
        game.AddBet(all[i].name, all[i].n[0], all[i].n[1], all[i].n[2], all[i].n[3]);
    }
    return game;
}

// The bet file of Game(bets).
inline std::string File(int bets) {
    const char* lines[] = {"                 Ann  3 12 25  7\r\n",
                           "         Peter Smith  1  2 16  9\r\n",
                           "                 Cyd  4  5  6  8\r\n"};
    std::string file = " 1    10  50\r\n";
    for (int i = 0; i < bets && i < 3; ++i) {
        file += lines[i];
    }
    return file;
}

}  // namespace savechild
