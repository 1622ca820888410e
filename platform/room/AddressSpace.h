#pragma once
// Whether the process still has the address space a step needs, asked before the step: under
// a limit (ulimit -v) the toolkit and the graphics driver do not fail cleanly. A drawing whose
// helper thread cannot be made waits for it for ever, and the driver dies of a failed
// allocation, or aborts, while it makes a context.
#include <cstddef>
#include <string>

#include "base/Outcome.h"

namespace room {

// Threads the toolkit's drawing may start at once, and the address space a step may take.
struct Need {
    int threads = 0;           // made at once, each with the default stack
    size_t marginBytes = 0;    // reserved beside them
    const char* what = "";     // what needs it, for the line on standard error
    size_t residentBytes = 0;  // memory it takes, against a memory control group's limit
};

// The bets dialog: the toolkit's drawing threads and 128 MiB for its windows and fonts; of
// memory, 4 MiB.
Need DialogNeed();
// A machine run: the same threads and 320 MiB for the graphics driver's context and threads,
// less than any run took where it was measured; of memory, 34 MiB, about the least a run in a
// window of 800 x 600 on the software renderer took beyond the dialog (34 to 36 MiB; a
// larger window takes more).
Need MachineNeed();

// Success when the threads can be made and the margin reserved at the same time (both are
// given back before it returns), and the process's memory control group leaves the memory it
// takes; otherwise a failure saying in one line what needed the room and the limit that
// refused it.
Outcome HaveRoom(const Need& need);

// HaveRoom, saying why not in one line on standard error.
bool HaveRoomOrSay(const Need& need);

}  // namespace room
