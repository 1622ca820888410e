// Script throughput of quintarra-sim on long generated scenarios, against the same runs stepped
// without a script in this process, timed in the same run.
//   bench_sim_script [LINES [OTHER_SIM]]   (default 2,000,000 lines a scenario)
// With OTHER_SIM (another build of quintarra-sim), also times it on the same scenarios and
// checks that both print the same bytes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/common/LoadAverage.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"

#ifndef QUINTARRA_SIM_TOOL
#error "QUINTARRA_SIM_TOOL must name the quintarra-sim to time"
#endif

namespace {

// One kind for each sort of script line. Comments and blank lines are work for the tool's reader
// only; `Stepped` passes over them.
enum class Op { kSeed, kPrepare, kStep, kEnter, kDump, kComment, kBlank };

// The meaning of `value` depends on `op`: the seed, the number of balls, the clock in milliseconds
// for a step or Enter, or the run's number for a comment. Dumps and blank lines ignore it.
struct Command {
    Op op;
    uint32_t value;
};

// A long session of real runs: each run a seed, a prepare, a step every 16 ms of clock with
// Enter every few seconds; `dumpEvery` steps a dump (0: one at each run's end).
std::vector<Command> Scenario(size_t lines, int32_t balls, int32_t dumpEvery) {
    // The list can come out a little longer than `lines`, because a run's four opening lines and
    // closing dump are added whole: asking for 1 gives 5. Rates must therefore use the size of the
    // list.
    std::vector<Command> c;
    c.reserve(lines);
    uint32_t run = 0;
    while (c.size() < lines) {
        c.push_back({Op::kComment, run});
        c.push_back({Op::kSeed, 1000 + run});
        c.push_back({Op::kPrepare, static_cast<uint32_t>(balls)});
        c.push_back({Op::kBlank, 0});
        // Each run starts its clock 1000 ms after the start of the one before, not after its end.
        // A full run 0 has its last step at 95984 and run 1 then starts again from 1000.
        uint32_t t = 1000 * run;
        for (int32_t s = 1; s <= 6000 && c.size() < lines; ++s, t += 16) {
            c.push_back({Op::kStep, t});
            // 190 steps of 16 ms put 3040 ms between presses. The added 3 ms place the key between
            // two steps, so the clock keeps rising: in run 0 a step at 3024, Enter at 3027, the
            // next step at 3040.
            if (s % 190 == 0) {
                c.push_back({Op::kEnter, t + 3});
            }
            if (dumpEvery > 0 && s % dumpEvery == 0) {
                c.push_back({Op::kDump, 0});
            }
        }
        c.push_back({Op::kDump, 0});
        ++run;
    }
    return c;
}

std::string Text(const std::vector<Command>& commands) {
    std::string text;
    for (const Command& c : commands) {
        switch (c.op) {
            case Op::kSeed:
                text += "seed " + std::to_string(c.value) + "\n";
                break;
            case Op::kPrepare:
                // Any count but 16 is written as 4 of 25. `Stepped` makes the same choice between
                // 3 and 4, so a scenario with another count needs both changed together.
                text += c.value == 16 ? "prepare 16 3 0   # a real run\n" : "prepare 25 4 0\n";
                break;
            case Op::kStep:
                text += "step " + std::to_string(c.value) + "\n";
                break;
            case Op::kEnter:
                text += "key enter " + std::to_string(c.value) + "\n";
                break;
            case Op::kDump:
                text += "dump\n";
                break;
            case Op::kComment:
                text += "# run " + std::to_string(c.value) + "\n";
                break;
            case Op::kBlank:
                text += "\n";
                break;
        }
    }
    return text;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same runs with no script: what the machine's own work costs.
double Stepped(const std::vector<Command>& commands) {
    ScriptedServices services;
    ScopedServices installed(services);
    CLotteryMachine machine;
    int32_t dumped = 0;
    const double start = Now();
    for (const Command& c : commands) {
        switch (c.op) {
            case Op::kSeed:
                services.SeedRandom(c.value);
                break;
            case Op::kPrepare:
                machine.Prepare(static_cast<int32_t>(c.value), c.value == 16 ? 3 : 4);
                // The global points at a local machine, so it is cleared below before the machine
                // goes out of scope.
                theMachine = &machine;
                break;
            case Op::kStep:
                // The clock is set before the call so that the step runs at the time its script
                // line names.
                services.now = c.value;
                machine.Step();
                break;
            case Op::kEnter:
                services.now = c.value;
                machine.KeyDown(MK_ENTER);
                break;
            case Op::kDump:
                // Stands in for the dump by reading one field, so no formatting or output is timed
                // here.
                dumped += machine.ballsReleased;
                break;
            default:
                break;
        }
    }
    const double seconds = Now() - start;
    theMachine = nullptr;
    // Gives the sum a visible use, so that the reads above are not dead code.
    if (dumped < 0) {
        std::printf("?");
    }
    return seconds;
}

// Runs `sim` with the script on standard input and its output into `outFile`; the wall time.
double RunTool(const std::string& sim, const std::string& script, const std::string& outFile) {
    // Taken before the fork, so the time includes starting the process, loading the program and
    // its exit.
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(script.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Failures in the child leave through `_exit`, which does not flush the output buffers
        // copied from the parent; otherwise pending text could be printed twice. The nonzero code
        // makes the parent stop below.
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
            _exit(127);
        }
        // Returns only if the program could not be started.
        execl(sim.c_str(), sim.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed on %s (status %d)\n", sim.c_str(), script.c_str(), status);
        std::exit(1);
    }
    return seconds;
}

std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    const std::string other = argc > 2 ? argv[2] : "";
    if (lines == 0) {
        std::fprintf(stderr, "usage: bench_sim_script [LINES [OTHER_SIM]]\n");
        return 2;
    }
    const LoadAverage load = ReadLoadAverage();
    std::printf("load average %.2f %.2f %.2f\n", load.one, load.five, load.fifteen);
    // An array, not a pointer to a literal, because mkdtemp replaces the X's in place with the
    // name it made.
    char dir[] = "/tmp/bench_sim_script.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    struct Kind {
        const char* name;
        int32_t balls;
        int32_t dumpEvery;
    };
    bool same = true;
    for (const Kind k :
         {Kind{"steps, 4 of 25", 25, 0}, Kind{"a dump each 20 steps, 3 of 16", 16, 20}}) {
        const std::vector<Command> commands = Scenario(lines, k.balls, k.dumpEvery);
        const std::string script = std::string(dir) + "/script";
        { std::ofstream(script, std::ios::binary) << Text(commands); }
        const double stepped = Stepped(commands);
        const std::string ours = std::string(dir) + "/ours";
        // The stream that wrote the script was a temporary, destroyed at the end of its statement,
        // so the file is flushed and closed before the tool opens it.
        const double tool = RunTool(QUINTARRA_SIM_TOOL, script, ours);
        // The number of commands generated, one script line each, which can exceed the `lines`
        // asked for.
        const double n = static_cast<double>(commands.size());
        std::printf("%s: %zu lines\n", k.name, commands.size());
        std::printf("  stepped without a script: %.3f s, %.0f lines per second\n", stepped,
                    n / stepped);
        std::printf("  quintarra-sim:            %.3f s, %.0f lines per second, %.2f x the steps\n",
                    tool, n / tool, tool / stepped);
        if (!other.empty()) {
            const std::string theirs = std::string(dir) + "/theirs";
            const double o = RunTool(other, script, theirs);
            // Compared outside the timed part, byte for byte. One difference in either scenario
            // makes the exit code 1.
            const bool equal = Contents(ours) == Contents(theirs);
            same = same && equal;
            std::printf("  %s: %.3f s, %.0f lines per second; ratio %.2f; output %s\n",
                        other.c_str(), o, n / o, o / tool, equal ? "identical" : "DIFFERS");
            std::remove(theirs.c_str());
        }
        // The files are removed in every pass because rmdir below succeeds only on an empty
        // folder.
        std::remove(ours.c_str());
        std::remove(script.c_str());
    }
    rmdir(dir);
    return same ? 0 : 1;
}
