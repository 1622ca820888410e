#include "app/MachineRunner.h"
#include "machine/LotteryMachine.h"
#include "platform/MessageBox.h"

// Built while the machine window is missing from the build: the run ends at once, with no
// ball released, after saying why.
MachineRunner DefaultMachineRunner() {
    return [](CLotteryMachine&, bool, const QIcon&) {
        msg::Tell("The lottery machine is not available in this build yet.");
    };
}
