#pragma once
// A plain model of the physics step.
#include <cstdint>

#include "machine/LotteryMachine.h"
#include "platform/Random.h"

// An independent, deliberately plain model of the physics step: scalar loops, square roots
// for every distance, every pair's speed sum taken whether or not it collides. The machine's
// own step must agree with it bit for bit.
void ReferenceStep(CLotteryMachine& m, uint32_t now, uint32_t& lastStep, CRandom& random);
