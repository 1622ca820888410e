#include "SimScript.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"

namespace {

const char* StateName(MachineState state) {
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

std::string FloatText(float f) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
    return buffer;
}

// Whole decimal numbers only: no sign, no spaces, no trailing characters.
template <class T>
bool ParseNumber(const std::string& text, T& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

class Script {
public:
    Script(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    ~Script() {
        if (theMachine == &machine_) {
            theMachine = nullptr;
        }
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    bool Line(int number, const std::string& text) {
        line_ = number;
        std::istringstream words(text.substr(0, text.find('#')));
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty()) {
            return true;
        }
        const std::string& command = w[0];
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
        return Fail("unknown command \"" + command + "\"");
    }

private:
    bool Fail(const std::string& message) {
        err_ << "line " << line_ << ": " << message << "\n";
        return false;
    }

    bool Clock(const std::string& text) {
        if (!ParseNumber(text, services_.now)) {
            return Fail("clock reading \"" + text + "\" is not an unsigned 32-bit number");
        }
        return true;
    }

    bool NeedRun() {
        if (!prepared_) {
            return Fail("no run prepared");
        }
        return true;
    }

    bool Seed(const std::vector<std::string>& w) {
        uint32_t seed = 0;
        if (w.size() != 2) {
            return Fail("usage: seed <u32>");
        }
        if (!ParseNumber(w[1], seed)) {
            return Fail("seed \"" + w[1] + "\" is not an unsigned 32-bit number");
        }
        services_.SeedRandom(seed);
        return true;
    }

    bool Prepare(const std::vector<std::string>& w) {
        int32_t inGame = 0;
        int32_t toCatch = 0;
        if (w.size() != 4 || !ParseNumber(w[1], inGame) || !ParseNumber(w[2], toCatch) ||
            (w[3] != "0" && w[3] != "1")) {
            return Fail("usage: prepare <ballsInGame> <ballsToCatch> <escAllowed 0|1>");
        }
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

    bool Deal(const std::vector<std::string>& w) {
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
        std::vector<bool> seen(n + 1, false);
        std::array<int32_t, kMaxBalls> numbers = machine_.dealtNumbers;
        for (int32_t k = 0; k < n; ++k) {
            int32_t number = 0;
            if (!ParseNumber(w[k + 1], number) || number < 1 || number > n || seen[number]) {
                return Fail("deal needs each number 1 to " + std::to_string(n) + " once");
            }
            seen[number] = true;
            numbers[k] = number;
        }
        machine_.dealtNumbers = numbers;
        return true;
    }

    bool StepAt(const std::vector<std::string>& w) {
        if (w.size() != 2) {
            return Fail("usage: step <t>");
        }
        if (!NeedRun() || !Clock(w[1])) {
            return false;
        }
        machine_.Step();
        return true;
    }

    bool Key(const std::vector<std::string>& w) {
        if (w.size() != 3 || (w[1] != "enter" && w[1] != "esc")) {
            return Fail("usage: key enter|esc <t>");
        }
        if (!NeedRun() || !Clock(w[2])) {
            return false;
        }
        const KeyOutcome outcome = machine_.KeyDown(w[1] == "enter" ? MK_ENTER : MK_ESCAPE);
        if (outcome.action == KA_END_RUN) {
            // The end request; a run without a window holds no presentation to release.
            services_.RequestClose();
            services_.EndLoop();
            ended_ = true;
        }
        return true;
    }

    bool Dump(const std::vector<std::string>& w) {
        if (w.size() != 1) {
            return Fail("usage: dump");
        }
        if (!NeedRun()) {
            return false;
        }
        const CLotteryMachine& m = machine_;
        out_ << "state " << StateName(m.state) << " released " << m.ballsReleased << " caught "
             << m.caughtCount << " catchStart " << m.catchStartTime << " lastStep " << lastStepTime
             << " ended " << (ended_ ? 1 : 0) << "\n";
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            const CBall& b = *m.balls[k];
            out_ << "ball " << b.number << " pos " << FloatText(b.position.x) << " "
                 << FloatText(b.position.y) << " " << FloatText(b.position.z) << " vel "
                 << FloatText(b.velocity.x) << " " << FloatText(b.velocity.y) << " "
                 << FloatText(b.velocity.z) << " spin " << FloatText(b.spinSpeed) << " "
                 << FloatText(b.spinAngle) << " axis " << FloatText(b.spinAxis.x) << " "
                 << FloatText(b.spinAxis.y) << " " << FloatText(b.spinAxis.z) << " caught "
                 << (b.caught ? 1 : 0) << "\n";
        }
        return true;
    }

    std::ostream& out_;
    std::ostream& err_;
    int line_ = 0;
    ScriptedServices services_;
    ScopedServices installed_{services_};
    CLotteryMachine machine_;
    bool prepared_ = false;
    bool ended_ = false;
};

}  // namespace

int RunScript(std::istream& in, std::ostream& out, std::ostream& err) {
    Script script(out, err);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (!script.Line(number, text)) {
            return 2;
        }
    }
    return 0;
}
