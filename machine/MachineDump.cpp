// The machine record's text form: the writer and the reader.
#include "machine/MachineDump.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kStateNames[] = {"MS_START",    "MS_FILLING",  "MS_MIXING",
                                       "MS_CATCHING", "MS_DROPPING", "MS_DONE"};
constexpr int kStateCount = sizeof kStateNames / sizeof kStateNames[0];

const char* StateName(MachineState state) {
    const auto s = static_cast<int>(state);
    return s >= 0 && s < kStateCount ? kStateNames[s] : "MS_UNKNOWN";
}

void Append(std::string& text, std::string_view part) {
    text.append(part);
}

template <class T>
void AppendInt(std::string& text, T value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, end);
}

// As printf's "%.9g".
void AppendFloat(std::string& text, float f) {
    char buffer[32];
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

bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // A subnormal value is read exactly though the reader calls it out of range; one too small
    // for any float, or too large, is not what the writer puts.
    const bool subnormal = value != 0.0f && std::fabs(value) < std::numeric_limits<float>::min();
    if (*end != '\0' || (errno == ERANGE && !subnormal) || !std::isfinite(value)) {
        return false;
    }
    *out = value;
    return true;
}

bool ParseInt(const std::string& text, long low, long high, int32_t* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < low || value > high) {
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

// Whole decimal numbers only, as the writer puts them.
bool ParseClock(const std::string& text, uint32_t* out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && ptr == end;
}

bool ParseVector(const std::vector<std::string>& w, size_t at, Vector3* out) {
    return ParseFloat(w[at], &out->x) && ParseFloat(w[at + 1], &out->y) &&
           ParseFloat(w[at + 2], &out->z);
}

}  // namespace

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
    Append(text, StateName(s.state));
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
    for (int32_t k = 0; k < record.state.released && k < kMaxBalls; ++k) {
        AppendDumpBall(record.balls[k], text);
    }
}

bool ReadLastDumpRecord(std::istream& in, DumpRecord* record, std::string* error) {
    DumpRecord current;
    bool haveCurrent = false;
    bool haveAny = false;
    int32_t ballsRead = 0;
    std::string line;
    int lineNumber = 0;
    const auto fail = [&](const std::string& reason) {
        *error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    const auto finish = [&]() {
        if (haveCurrent && ballsRead != current.state.released) {
            return fail("the record before has " + std::to_string(ballsRead) +
                        " ball lines, its state line says " +
                        std::to_string(current.state.released));
        }
        if (haveCurrent) {
            *record = current;
            haveAny = true;
        }
        return true;
    };

    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty()) {
            continue;
        }
        if (w[0] == "state") {
            if (!finish()) {
                return false;
            }
            if (w.size() != 12 || w[2] != "released" || w[4] != "caught" || w[6] != "catchStart" ||
                w[8] != "lastStep" || w[10] != "ended") {
                return fail(
                    "a state line reads: state <MS_NAME> released <n> caught <n> "
                    "catchStart <u32> lastStep <u32> ended <0|1>");
            }
            current = DumpRecord{};
            DumpState& s = current.state;
            bool known = false;
            for (int k = 0; k < kStateCount; ++k) {
                if (w[1] == kStateNames[k]) {
                    s.state = static_cast<MachineState>(k);
                    known = true;
                }
            }
            if (!known) {
                return fail("unknown state \"" + w[1] + "\"");
            }
            if (!ParseInt(w[3], 0, kMaxBalls, &s.released) ||
                !ParseInt(w[5], 0, s.released, &s.caught)) {
                return fail("ball counts out of range");
            }
            int32_t ended = 0;
            if (!ParseClock(w[7], &s.catchStart) || !ParseClock(w[9], &s.lastStep) ||
                !ParseInt(w[11], 0, 1, &ended)) {
                return fail("clock readings are unsigned 32-bit numbers, ended is 0 or 1");
            }
            s.ended = ended != 0;
            haveCurrent = true;
            ballsRead = 0;
        } else if (w[0] == "ball") {
            if (!haveCurrent) {
                return fail("a ball line before any state line");
            }
            if (ballsRead >= current.state.released) {
                return fail("more ball lines than the state line's count");
            }
            if (w.size() != 19 || w[2] != "pos" || w[6] != "vel" || w[10] != "spin" ||
                w[13] != "axis" || w[17] != "caught") {
                return fail(
                    "a ball line reads: ball <n> pos x y z vel x y z spin <speed> "
                    "<angle> axis x y z caught <0|1>");
            }
            CBall& ball = current.balls[ballsRead];
            int32_t caught = 0;
            if (!ParseInt(w[1], 1, kMaxBalls, &ball.number)) {
                return fail("ball number \"" + w[1] + "\" is not 1 to 35");
            }
            if (!ParseVector(w, 3, &ball.position) || !ParseVector(w, 7, &ball.velocity) ||
                !ParseFloat(w[11], &ball.spinSpeed) || !ParseFloat(w[12], &ball.spinAngle) ||
                !ParseVector(w, 14, &ball.spinAxis) || !ParseInt(w[18], 0, 1, &caught)) {
                return fail("a ball value is not a finite number");
            }
            ball.caught = caught != 0;
            ++ballsRead;
        } else {
            return fail("neither a state nor a ball line");
        }
    }
    ++lineNumber;
    if (!finish()) {
        return false;
    }
    if (!haveAny) {
        *error = "no record in the dump";
        return false;
    }
    return true;
}
