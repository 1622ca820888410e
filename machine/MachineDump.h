#pragma once
// The text form of a machine record that quintarra-sim writes and quintarra-frame reads.
//   state <MS_NAME> released <n> caught <n> catchStart <u32> lastStep <u32> ended <0|1>
//   ball <n> pos x y z vel x y z spin <speed> <angle> axis x y z caught <0|1>   (one a ball)
// Floats have nine significant digits, enough to read every float back exactly.
#include <cstdint>
#include <istream>
#include <string>

#include "base/Outcome.h"
#include "machine/LotteryMachine.h"

// A record's state line.
struct DumpState {
    MachineState state = MS_START;
    int32_t released = 0;
    int32_t caught = 0;
    uint32_t catchStart = 0;
    uint32_t lastStep = 0;
    bool ended = false;
};

// A whole record: its state line and one ball for each released slot.
struct DumpRecord {
    DumpState state;
    CBall balls[kMaxBalls];
};

// A state's name in a dump ("MS_MIXING"); MS_UNKNOWN for a value that is no state.
const char* DumpStateName(MachineState state);

// The state line of a machine record, with the clock of its last step and whether it has ended.
DumpState DumpStateOf(const CLotteryMachine& machine, uint32_t lastStep, bool ended);

// Appends one line, with its '\n', to text.
void AppendDumpState(const DumpState& state, std::string& text);
void AppendDumpBall(const CBall& ball, std::string& text);
// Appends the state line and the first state.released balls.
void AppendDumpRecord(const DumpRecord& record, std::string& text);

// Reads every record of a dump and keeps the last. A failure, "line N: reason", on a line it
// cannot read, a record whose ball count is not the one its state line gives, or input without
// any record. Counts, ball numbers and flags are whole numbers without a sign, as written.
Outcome ReadLastDumpRecord(std::istream& in, DumpRecord* record);
