#pragma once
// How the bets dialog runs the machine, real or scripted.
#include <functional>

class CLotteryMachine;
class QIcon;

// How the dialog runs a prepared machine record: the real one opens the machine window and
// returns when it is gone. Tests install a scripted run that fills the record as a run would.
using MachineRunner =
    std::function<void(CLotteryMachine& machine, bool escAllowed, const QIcon& icon)>;

// The runner the program uses. Defined in a source that only the executable links, so the
// dialog's library does not need the machine window.
MachineRunner DefaultMachineRunner();
