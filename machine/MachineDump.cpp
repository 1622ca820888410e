// The machine record's text form: its writer.
#include "machine/MachineDump.h"

#include <charconv>
#include <string_view>

namespace {

// Builds dump text by appending to a string the caller owns, so several records can collect in one
// buffer. A record is its state line followed by its balls, and every number goes through
// std::to_chars, which ignores the locale. The reader finds values by word position, so a change
// to the order or keywords here must be made there too.
void Append(std::string& text, std::string_view part) {
    text.append(part);
}

template <class T>
void AppendInt(std::string& text, T value) {
    // Wide enough for a 64-bit value, at most 20 characters with its sign, so ec needs no check.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, end);
}

// As printf's "%.9g".
void AppendFloat(std::string& text, float f) {
    char buffer[32];
    // The widening to double is exact, and the general form drops trailing zeros: 0.5f gives 0.5,
    // while 0.1f gives 0.100000001.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f),
                                         std::chars_format::general, 9);
    text.append(buffer, end);
}

void AppendVector(std::string& text, const Vector3& v) {
    AppendFloat(text, v.x);
    Append(text, " ");
    AppendFloat(text, v.y);
    Append(text, " ");
    AppendFloat(text, v.z);
}

}  // namespace

// The reader matches names through this function as well, so changing a string makes existing
// dumps unreadable.
const char* DumpStateName(MachineState state) {
    switch (state) {
        case MS_START:
            return "MS_START";
        case MS_FILLING:
            return "MS_FILLING";
        case MS_MIXING:
            return "MS_MIXING";
        case MS_CATCHING:
            return "MS_CATCHING";
        case MS_DROPPING:
            return "MS_DROPPING";
        case MS_DONE:
            return "MS_DONE";
    }
    return "MS_UNKNOWN";
}

DumpState DumpStateOf(const CLotteryMachine& machine, uint32_t lastStep, bool ended) {
    DumpState s;
    s.state = machine.state;
    s.released = machine.ballsReleased;
    s.caught = machine.caughtCount;
    s.catchStart = machine.catchStartTime;
    s.lastStep = lastStep;
    s.ended = ended;
    return s;
}

void AppendDumpState(const DumpState& s, std::string& text) {
    Append(text, "state ");
    Append(text, DumpStateName(s.state));
    Append(text, " released ");
    AppendInt(text, s.released);
    Append(text, " caught ");
    AppendInt(text, s.caught);
    Append(text, " catchStart ");
    AppendInt(text, s.catchStart);
    Append(text, " lastStep ");
    AppendInt(text, s.lastStep);
    Append(text, s.ended ? " ended 1\n" : " ended 0\n");
}

void AppendDumpBall(const CBall& b, std::string& text) {
    Append(text, "ball ");
    AppendInt(text, b.number);
    Append(text, " pos ");
    AppendVector(text, b.position);
    Append(text, " vel ");
    AppendVector(text, b.velocity);
    Append(text, " spin ");
    AppendFloat(text, b.spinSpeed);
    Append(text, " ");
    AppendFloat(text, b.spinAngle);
    Append(text, " axis ");
    AppendVector(text, b.spinAxis);
    Append(text, b.caught ? " caught 1\n" : " caught 0\n");
}

void AppendDumpRecord(const DumpRecord& record, std::string& text) {
    AppendDumpState(record.state, text);
    // The second bound keeps k inside balls should released exceed the array; a count of zero
    // writes the state line alone.
    for (int32_t k = 0; k < record.state.released && k < kMaxBalls; ++k) {
        AppendDumpBall(record.balls[k], text);
    }
}
