#pragma once
// The last record of a quintarra-sim dump, read back into a machine record.
#include <cstdint>
#include <istream>
#include <string>

#include "machine/LotteryMachine.h"

namespace frame {

struct DumpRecord {
    MachineState state = MS_START;
    int32_t released = 0;
    int32_t caught = 0;
    CBall balls[kMaxBalls];
};

// Reads every record of a dump ("state ..." followed by its "ball ..." lines) and keeps the
// last. Returns false with "line N: reason" in `error` on a line it cannot read, a record whose
// ball count is not the one its state line gives, or input without any record.
bool ReadLastRecord(std::istream& in, DumpRecord* record, std::string* error);

// Puts the record's state and balls into a fresh machine record.
void Apply(const DumpRecord& record, CLotteryMachine* machine);

}  // namespace frame
