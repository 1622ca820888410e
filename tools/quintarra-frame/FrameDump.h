#pragma once
// A dumped machine record put into a fresh machine, ready to draw.
#include "machine/LotteryMachine.h"
#include "machine/MachineDump.h"

namespace frame {

// Puts the record's state and balls into a fresh machine record, with the pictures up to the
// highest number on a released ball.
void Apply(const DumpRecord& record, CLotteryMachine* machine);

}  // namespace frame
