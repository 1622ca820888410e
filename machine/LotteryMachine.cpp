// The machine record: preparing a run and the key rules.
#include "machine/LotteryMachine.h"

#include "gfx/Gfx.h"
#include "machine/Deal.h"
#include "machine/MachineServices.h"

CLotteryMachine* theMachine = nullptr;
uint32_t lastStepTime = 0;

namespace {

void DealInOrder(std::array<int32_t, kMaxBalls>& numbers) {
    for (int32_t k = 0; k < kMaxBalls; ++k) {
        numbers[k] = k + 1;
    }
}

}  // namespace

CLotteryMachine::CLotteryMachine() {
    DealInOrder(dealtNumbers);
}

// The record owns its wall buffer: a count still held is given back here.
CLotteryMachine::~CLotteryMachine() {
    wallVertexBuffer.reset();
}

bool CLotteryMachine::Prepare(int32_t inGame, int32_t toCatch) {
    if (inGame < 1 || inGame > kMaxBalls || toCatch < 1 || toCatch > inGame) {
        return false;
    }
    clientRect = {};
    escAllowed = false;
    wallVertexBuffer.reset();
    catchStartTime = 0;
    for (auto& ball : balls) {
        ball.reset();
    }
    droppingBall = nullptr;
    ballsInGame = inGame;
    ballsReleased = 0;
    ballsToCatch = toCatch;
    state = MS_START;
    hWnd = nullptr;
    caughtCount = 0;
    DealInOrder(dealtNumbers);
    DealNumbers(dealtNumbers.data(), inGame, DealGenerator());
    return true;
}

KeyOutcome CLotteryMachine::KeyDown(MachineKey key) {
    switch (key) {
        case MK_ENTER:
            // Tested one after the other: a catch just started leaves MS_CATCHING, so one press
            // never both starts a catch and ends the run.
            if (state == MS_MIXING) {
                state = MS_CATCHING;
                catchStartTime = Services().Now();
                return {KA_CATCH_STARTED, false};
            }
            if (state == MS_DONE) {
                return {KA_END_RUN, false};
            }
            return {KA_NONE, false};
        case MK_ESCAPE:
            if (escAllowed) {
                return {KA_END_RUN, true};
            }
            return {KA_NONE, false};
        case MK_OTHER:
            break;
    }
    return {KA_NONE, false};
}
