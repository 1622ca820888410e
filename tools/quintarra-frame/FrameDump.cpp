// A dumped machine record put into a fresh machine.
#include "tools/quintarra-frame/FrameDump.h"

#include <algorithm>
#include <memory>

namespace frame {

void Apply(const DumpRecord& record, CLotteryMachine* machine) {
    machine->state = record.state.state;
    machine->ballsReleased = record.state.released;
    machine->caughtCount = record.state.caught;
    // The highest number is tracked, not the count, because balls leave in any order: released
    // balls 3, 17 and 9 give ballsInGame 17. With none released it is 0.
    int32_t highest = 0;
    for (int32_t k = 0; k < record.state.released; ++k) {
        machine->balls[k] = std::make_unique<CBall>(record.balls[k]);
        highest = std::max(highest, record.balls[k].number);
    }
    machine->ballsInGame = highest;
}

}  // namespace frame
