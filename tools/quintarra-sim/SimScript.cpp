// Machine scripts: a buffered line reader and the commands it carries out, one a line.
#include "SimScript.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/WholeNumber.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineDump.h"
#include "machine/ScriptedServices.h"

namespace {

// The characters that part words, as in the C locale.
bool IsSpace(char c) {
    // Unlike std::isspace, this does not depend on the locale and is defined for negative char
    // values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

using Words = std::vector<std::string_view>;

// Carries out a script's commands on one machine that lives as long as the object. Line splits a
// line into words and hands them to the command's method; a false result means the reason is
// already on the error stream. "prepare" must come before deal, step, key and dump, while "seed"
// may come at any time. The clock moves only when a step or key line sets it.
class Script {
public:
    Script(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    ~Script() {
        // The global is cleared only if it still points at this machine, so that it neither
        // dangles nor loses a pointer set by someone else.
        if (theMachine == &machine_) {
            theMachine = nullptr;
        }
    }
    // A copy's installed_ and the global theMachine would still refer to the original's members.
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    bool Line(int64_t number, std::string_view text) {
        line_ = number;
        // Everything from a '#' on is a comment.
        const size_t hash = text.find('#');
        if (hash != std::string_view::npos) {
            text = text.substr(0, hash);
        }
        Words& w = words_;
        w.clear();
        // "key  enter 5 # go" is cut to "key  enter 5 " and gives three words: runs of blanks
        // count as one gap, and blanks at the end add no empty word. The words are views into
        // `text`, valid only during this call.
        for (size_t at = 0; at < text.size();) {
            while (at < text.size() && IsSpace(text[at])) {
                ++at;
            }
            const size_t start = at;
            while (at < text.size() && !IsSpace(text[at])) {
                ++at;
            }
            if (at > start) {
                w.push_back(text.substr(start, at - start));
            }
        }
        if (w.empty()) {
            return true;
        }
        const std::string_view command = w[0];
        if (command == "seed") {
            return Seed(w);
        }
        if (command == "prepare") {
            return Prepare(w);
        }
        if (command == "step") {
            return StepAt(w);
        }
        if (command == "key") {
            return Key(w);
        }
        if (command == "dump") {
            return Dump(w);
        }
        if (command == "deal") {
            return Deal(w);
        }
        return Fail("unknown command \"" + std::string(command) + "\"");
    }

private:
    // Returns false in each case, so a command can report and stop in one return statement.
    bool Fail(const std::string& message) {
        err_ << "line " << line_ << ": " << message << "\n";
        return false;
    }

    // Sets the time the services report, so it has to run before the machine call that depends on
    // it.
    bool Clock(std::string_view text) {
        if (!ParseWholeNumber(text, services_.now)) {
            return Fail("clock reading \"" + std::string(text) +
                        "\" is not an unsigned 32-bit number");
        }
        return true;
    }

    bool NeedRun() {
        if (!prepared_) {
            return Fail("no run prepared");
        }
        return true;
    }

    bool Seed(const Words& w) {
        uint32_t seed = 0;
        if (w.size() != 2) {
            return Fail("usage: seed <u32>");
        }
        if (!ParseWholeNumber(w[1], seed)) {
            return Fail("seed \"" + std::string(w[1]) + "\" is not an unsigned 32-bit number");
        }
        services_.SeedRandom(seed);
        return true;
    }

    bool Prepare(const Words& w) {
        int32_t inGame = 0;
        int32_t toCatch = 0;
        if (w.size() != 4 || !ParseWholeNumber(w[1], inGame) || !ParseWholeNumber(w[2], toCatch) ||
            (w[3] != "0" && w[3] != "1")) {
            return Fail("usage: prepare <ballsInGame> <ballsToCatch> <escAllowed 0|1>");
        }
        // Preparing again is allowed and starts another run on the same machine; the deal, the
        // escape setting and ended_ are all set anew below.
        if (!machine_.Prepare(inGame, toCatch)) {
            return Fail("a run needs 1 <= ballsToCatch <= ballsInGame <= 35");
        }
        // The machine as first built: slot k bears number k + 1 unless a deal line says else.
        for (int32_t k = 0; k < kMaxBalls; ++k) {
            machine_.dealtNumbers[k] = k + 1;
        }
        machine_.escAllowed = w[3] == "1";
        theMachine = &machine_;
        prepared_ = true;
        ended_ = false;
        return true;
    }

    bool Deal(const Words& w) {
        if (!NeedRun()) {
            return false;
        }
        const int32_t n = machine_.ballsInGame;
        if (machine_.ballsReleased > 0) {
            return Fail("deal after a ball was released");
        }
        if (static_cast<int32_t>(w.size()) - 1 != n) {
            return Fail("deal needs " + std::to_string(n) + " numbers");
        }
        // One place more than there are balls, so a number indexes it directly; place 0 stays
        // unused.
        std::vector<bool> seen(n + 1, false);
        // The numbers are collected in a copy, so a bad line leaves the machine's deal untouched.
        // Slots from n on keep their values.
        std::array<int32_t, kMaxBalls> numbers = machine_.dealtNumbers;
        for (int32_t k = 0; k < n; ++k) {
            int32_t number = 0;
            // The range is tested before seen[number] is read, which keeps the index in bounds. As
            // n different numbers from 1 to n are needed, the deal is a permutation: with 3 balls
            // "deal 3 1 2" gives slot 0 number 3, while "deal 3 1 3" fails at the last word.
            if (!ParseWholeNumber(w[k + 1], number) || number < 1 || number > n || seen[number]) {
                return Fail("deal needs each number 1 to " + std::to_string(n) + " once");
            }
            seen[number] = true;
            numbers[k] = number;
        }
        machine_.dealtNumbers = numbers;
        return true;
    }

    bool StepAt(const Words& w) {
        if (w.size() != 2) {
            return Fail("usage: step <t>");
        }
        // The run is checked first, so without one the clock stays as it was and only one message
        // is written.
        if (!NeedRun() || !Clock(w[1])) {
            return false;
        }
        machine_.Step();
        return true;
    }

    bool Key(const Words& w) {
        if (w.size() != 3 || (w[1] != "enter" && w[1] != "esc")) {
            return Fail("usage: key enter|esc <t>");
        }
        if (!NeedRun() || !Clock(w[2])) {
            return false;
        }
        const KeyOutcome outcome = machine_.KeyDown(w[1] == "enter" ? MK_ENTER : MK_ESCAPE);
        // Other outcomes need nothing more here. After the end, later lines are still carried out;
        // ended_ only tells the next dump.
        if (outcome.action == KA_END_RUN) {
            // The end request; a run without a window holds no presentation to release.
            services_.RequestClose();
            services_.EndLoop();
            ended_ = true;
        }
        return true;
    }

    bool Dump(const Words& w) {
        if (w.size() != 1) {
            return Fail("usage: dump");
        }
        if (!NeedRun()) {
            return false;
        }
        // One string for the record, written at once and kept for the next one.
        const CLotteryMachine& m = machine_;
        std::string& r = record_;
        r.clear();
        AppendDumpState(DumpStateOf(m, lastStepTime, ended_), r);
        // Only the first ballsReleased entries are read, so each of these must point to a ball.
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            AppendDumpBall(*m.balls[k], r);
        }
        out_.write(r.data(), static_cast<std::streamsize>(r.size()));
        return true;
    }

    std::ostream& out_;
    std::ostream& err_;
    int64_t line_ = 0;
    Words words_;
    std::string record_;
    ScriptedServices services_;
    // The order of these three members matters: the services are installed before the machine is
    // built and, as members are destroyed in reverse, stay installed until it is gone.
    ScopedServices installed_{services_};
    CLotteryMachine machine_;
    bool prepared_ = false;
    bool ended_ = false;
};

}  // namespace

LineReader::LineReader(Source source) : source_(std::move(source)), buffer_(kChunk) {}

// Gives the next line as a view into the buffer, valid only until the next call, which may move or
// enlarge the buffer. start_ <= scanned_ <= end_ holds throughout: the line begun, the part
// already searched, and the bytes read.
bool LineReader::Next(std::string_view& line) {
    for (;;) {
        // A line ends at its '\n' (not part of it) or at the end of the input.
        const char* begin = buffer_.data() + start_;
        // Searching from scanned_ spares bytes already searched when a line arrives in several
        // reads. For "ab\ncd" the line is "ab", its length 2, and start_ moves to 3.
        if (const void* nl = std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_)) {
            const auto length = static_cast<size_t>(static_cast<const char*>(nl) - begin);
            line = std::string_view(begin, length);
            start_ += length + 1;
            scanned_ = start_;
            return true;
        }
        scanned_ = end_;
        if (ended_) {
            // Input that ends with '\n' gives no extra empty line; a last line without one is
            // still returned.
            if (start_ == end_) {
                return false;
            }
            line = std::string_view(begin, end_ - start_);
            start_ = scanned_ = end_;
            return true;
        }
        // Keep the line begun, at the front; a line longer than the buffer doubles it.
        if (start_ > 0) {
            std::memmove(buffer_.data(), begin, end_ - start_);
            end_ -= start_;
            scanned_ = end_;
            start_ = 0;
        }
        // Once the line is at the front, a full buffer means the line fills it. Growing leaves
        // room for at least one byte, so a read of 0 can only mean the end.
        if (end_ == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);
        }
        const ptrdiff_t n = source_(buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            // errno is saved at once, before another call can change it. The part of a line
            // already read is dropped, not returned as if whole.
            error_ = errno;
            failed_ = true;
            ended_ = true;
            start_ = scanned_ = end_ = 0;
            return false;
        }
        if (n == 0) {
            ended_ = true;
        }
        end_ += static_cast<size_t>(n);
    }
}

std::string LineReader::Error() const {
    return failed_ ? std::strerror(error_) : "";
}

// Returns 0 when the script ran to its end, 1 on a read error and 2 at the first bad line. Dumps
// written before a failure stay written.
int RunScript(LineReader& in, std::ostream& out, std::ostream& err) {
    Script script(out, err);
    std::string_view text;
    for (int64_t number = 1; in.Next(text); ++number) {
        if (!script.Line(number, text)) {
            return 2;
        }
    }
    // Next returns false both at the end and on a read error; only Failed tells them apart.
    if (in.Failed()) {
        err << "quintarra-sim: cannot read the script: " << in.Error() << "\n";
        return 1;
    }
    return 0;
}

int RunScript(std::istream& in, std::ostream& out, std::ostream& err) {
    std::streambuf* source = in.rdbuf();
    LineReader reader([source](char* into, size_t room) -> ptrdiff_t {
        // A stream without a buffer counts as an empty script. sgetn waits until the room is
        // filled or the input ends, so lines typed one by one are not acted on at once.
        return source == nullptr ? 0
                                 : static_cast<ptrdiff_t>(
                                       source->sgetn(into, static_cast<std::streamsize>(room)));
    });
    return RunScript(reader, out, err);
}

int RunScript(int fd, std::ostream& out, std::ostream& err) {
    LineReader reader([fd](char* into, size_t room) -> ptrdiff_t {
        for (;;) {
            // read returns what is there, so lines from a pipe are carried out as they arrive. A
            // call interrupted by a signal is repeated, not taken for an error.
            const ssize_t n = read(fd, into, room);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    });
    return RunScript(reader, out, err);
}
