#pragma once
// The balls a run has caught, read from its record.
#include <cstdint>
#include <vector>

#include "machine/LotteryMachine.h"

// A caught ball: its release slot and the number dealt to that slot.
struct CaughtBall {
    int32_t slot;
    int32_t number;
};

// The parked balls of the released slots in the order they were caught: each parks above the
// one caught before it, and a parked ball does not move.
std::vector<CaughtBall> CaughtBalls(const CLotteryMachine& machine);

// The numbers of the parked balls, ascending: numbers are dealt to slots at random, so the
// order of slots or of catching is not the order of numbers.
std::vector<int32_t> CaughtNumbers(const CLotteryMachine& machine);
