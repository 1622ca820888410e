// The machine record's text form: its reader. Apart from the writer, so that a program that
// only writes dumps does not carry the reader's messages.
#include "machine/MachineDump.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include "base/WholeNumber.h"

namespace {

// Reads a dump line by line, splitting each into words and checking the word count and keywords
// before converting values. A state line closes the record being built and starts the next; ball
// lines then fill its slots in order. A record is built locally and copied to the caller only once
// its ball count matches, so each complete record replaces the one before. The first line that
// does not fit ends the read.
bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // reject a good value.
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // A subnormal value is read exactly though the reader calls it out of range; one too small
    // for any float, or too large, is not what the writer puts.
    const bool subnormal = value != 0.0f && std::fabs(value) < std::numeric_limits<float>::min();
    // Text left over, as in "1.5x", stops end early. 1e-40 is subnormal and passes, 1e39 overflows
    // and fails, and "inf" and "nan" parse without error, so only the last test catches them.
    if (*end != '\0' || (errno == ERANGE && !subnormal) || !std::isfinite(value)) {
        return false;
    }
    *out = value;
    return true;
}

// The caller must have checked that w holds at + 3 words; a failure can leave the earlier
// components written.
bool ParseVector(const std::vector<std::string>& w, size_t at, Vector3* out) {
    return ParseFloat(w[at], &out->x) && ParseFloat(w[at + 1], &out->y) &&
           ParseFloat(w[at + 2], &out->z);
}

}  // namespace

Outcome ReadLastDumpRecord(std::istream& in, DumpRecord* record) {
    DumpRecord current;
    bool haveCurrent = false;
    bool haveAny = false;
    int32_t ballsRead = 0;
    std::string line;
    int lineNumber = 0;
    const auto fail = [&](const std::string& reason) {
        return Outcome::Failure("line " + std::to_string(lineNumber) + ": " + reason);
    };
    const auto finish = [&]() -> Outcome {
        // Missing balls show only when the next state line or the end of input arrives, so the
        // failure carries that later line's number.
        if (haveCurrent && ballsRead != current.state.released) {
            return fail("the record before has " + std::to_string(ballsRead) +
                        " ball lines, its state line says " +
                        std::to_string(current.state.released));
        }
        if (haveCurrent) {
            *record = current;
            haveAny = true;
        }
        return {};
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
            // Must come before current and ballsRead are reset below, or the previous record would
            // be lost unchecked.
            if (Outcome finished = finish(); !finished) {
                return finished;
            }
            // The size is tested first, so the keyword tests and the parsing below stay within w.
            if (w.size() != 12 || w[2] != "released" || w[4] != "caught" || w[6] != "catchStart" ||
                w[8] != "lastStep" || w[10] != "ended") {
                return fail(
                    "a state line reads: state <MS_NAME> released <n> caught <n> "
                    "catchStart <u32> lastStep <u32> ended <0|1>");
            }
            // Clears the slots too, so no ball of the previous record remains.
            current = DumpRecord{};
            DumpState& s = current.state;
            bool known = false;
            for (int k = MS_START; k <= MS_DONE; ++k) {
                if (w[1] == DumpStateName(static_cast<MachineState>(k))) {
                    s.state = static_cast<MachineState>(k);
                    known = true;
                }
            }
            if (!known) {
                return fail("unknown state \"" + w[1] + "\"");
            }
            // released is parsed first because it is the upper bound for caught: with 6 released,
            // 7 caught is refused.
            if (!ParseWholeNumberIn(w[3], 0, kMaxBalls, s.released) ||
                !ParseWholeNumberIn(w[5], 0, s.released, s.caught)) {
                return fail("ball counts out of range");
            }
            int32_t ended = 0;
            if (!ParseWholeNumber(w[7], s.catchStart) || !ParseWholeNumber(w[9], s.lastStep) ||
                !ParseWholeNumberIn(w[11], 0, 1, ended)) {
                return fail("clock readings are unsigned 32-bit numbers, ended is 0 or 1");
            }
            s.ended = ended != 0;
            haveCurrent = true;
            ballsRead = 0;
        } else if (w[0] == "ball") {
            if (!haveCurrent) {
                return fail("a ball line before any state line");
            }
            // As released is at most kMaxBalls, this also keeps the index into balls within the
            // array.
            if (ballsRead >= current.state.released) {
                return fail("more ball lines than the state line's count");
            }
            if (w.size() != 19 || w[2] != "pos" || w[6] != "vel" || w[10] != "spin" ||
                w[13] != "axis" || w[17] != "caught") {
                return fail(
                    "a ball line reads: ball <n> pos x y z vel x y z spin <speed> "
                    "<angle> axis x y z caught <0|1>");
            }
            // Slots follow the order of the lines, not the ball numbers.
            CBall& ball = current.balls[ballsRead];
            int32_t caught = 0;
            if (!ParseWholeNumberIn(w[1], 1, kMaxBalls, ball.number)) {
                return fail("ball number \"" + w[1] + "\" is not 1 to 35");
            }
            if (!ParseVector(w, 3, &ball.position) || !ParseVector(w, 7, &ball.velocity) ||
                !ParseFloat(w[11], &ball.spinSpeed) || !ParseFloat(w[12], &ball.spinAngle) ||
                !ParseVector(w, 14, &ball.spinAxis) || !ParseWholeNumberIn(w[18], 0, 1, caught)) {
                return fail("a ball value is not a finite number");
            }
            ball.caught = caught != 0;
            ++ballsRead;
        } else {
            return fail("neither a state nor a ball line");
        }
    }
    ++lineNumber;
    // No state line follows the last record, so it is checked and copied out here.
    if (Outcome finished = finish(); !finished) {
        return finished;
    }
    if (!haveAny) {
        return Outcome::Failure("no record in the dump");
    }
    return {};
}
