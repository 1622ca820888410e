// The real machine runner: a run in the machine window.
#include "app/MachineRunner.h"
#include "machine/LotteryMachine.h"

MachineRunner DefaultMachineRunner() {
    return [](CLotteryMachine& machine, bool escAllowed, const QIcon& icon) {
        machine.Run(escAllowed, icon);
    };
}
