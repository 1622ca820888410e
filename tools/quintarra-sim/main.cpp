// quintarra-sim: drives machine runs without a window.
//   quintarra-sim < script                  runs a script of clock readings and keys
//   quintarra-sim --draws N --balls 16|25 [--catch K] [--seed S] [--jobs J] [--shard K/M]
//                                           plays N draws and tests whether they are fair, or
//                                           one shard of them
//   quintarra-sim --merge FILES...          prints the study of its shards' files
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Fairness.h"
#include "SimScript.h"
#include "base/WholeNumber.h"
#include "res/Product.h"

namespace {

// The limits and defaults here are plain text: a change to kMaxJobs, or to the catch defaults set
// in main, must be made here as well.
constexpr const char* kHelp =
    "usage: quintarra-sim < SCRIPT\n"
    "       quintarra-sim --draws N --balls 16|25 [--catch K] [--seed S] [--jobs J]\n"
    "                     [--shard K/M | [--json FILE] [--plot FILE.svg]]\n"
    "       quintarra-sim --merge [--json FILE] [--plot FILE.svg] FILE...\n"
    "\n"
    "With no arguments, runs a script of clock readings and keys read from standard input and\n"
    "writes the machine's record at each \"dump\" line. With --draws, plays N draws and tests\n"
    "whether the numbers drawn are fair: frequencies over all numbers and by position, pairs,\n"
    "combinations, numbers shared with the draw before, gaps between a number's appearances,\n"
    "each at 0.01, and a second level over 100 sub-studies; and a hash of the draws.\n"
    "\n"
    "  --draws N    the number of draws to play, 1 to 4294967296\n"
    "  --balls B    balls in the machine: 16 or 25\n"
    "  --catch K    balls caught per draw, 1 to B (default 3 of 16, 4 of 25)\n"
    "  --seed S     the study's seed, 0 to 4294967295 (default 1); each draw's seeds follow\n"
    "               from S and the draw's index only\n"
    "  --jobs J     worker processes, 1 to 1024 (default: the processors this program may use);\n"
    "               the output does not depend on J\n"
    "  --shard K/M  play only shard K of M (1 <= K <= M <= N): the draws K - 1, K - 1 + M, ...\n"
    "               of the study, and write them as a shard file\n"
    "  --json FILE  also write the report as JSON to FILE\n"
    "  --plot FILE  also draw the counts and the sub-studies' p-values as SVG to FILE\n"
    "  --merge      read the shard files given, all M shards of one study, and print the\n"
    "               study as one run of it prints it\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Progress goes to standard error once a study has run a few seconds.\n"
    "Exit status: 0 done, 1 a study could not be completed, 2 a wrong option or script line, or\n"
    "a shard file that is unreadable, malformed, of another study, given twice or missing.\n";

// Bounds a typed --jobs, which is refused above it, and the default, which is lowered to it.
constexpr int32_t kMaxJobs = 1024;

// Returns the status for a wrong command line, so that main can report and leave in one statement.
int Mistake(const std::string& message) {
    std::cerr << "quintarra-sim: " << message << " (see quintarra-sim --help)\n";
    return 2;
}

// The affinity mask comes first because it may allow this process fewer processors than are
// online. If it cannot be read, the online count serves, and 1 if that fails too.
int32_t Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

// The values run from 1 to 11, clear of the ':' (58) and '?' (63) that getopt_long returns for a
// missing value and an unknown option.
enum OptionId {
    kDraws = 1,
    kBalls,
    kCatch,
    kSeed,
    kJobs,
    kShard,
    kMerge,
    kJson,
    kPlot,
    kHelpId,
    kVersionId
};

// The all-null last entry ends the table for getopt_long; OptionName passes over it by its null
// name.
const option kOptions[] = {
    {"draws", required_argument, nullptr, kDraws}, {"balls", required_argument, nullptr, kBalls},
    {"catch", required_argument, nullptr, kCatch}, {"seed", required_argument, nullptr, kSeed},
    {"jobs", required_argument, nullptr, kJobs},   {"shard", required_argument, nullptr, kShard},
    {"merge", no_argument, nullptr, kMerge},       {"json", required_argument, nullptr, kJson},
    {"plot", required_argument, nullptr, kPlot},   {"help", no_argument, nullptr, kHelpId},
    {"version", no_argument, nullptr, kVersionId}, {nullptr, 0, nullptr, 0}};

// Gives the full name from the table, so a message says --draws even where getopt_long accepted a
// shortened form such as --dr.
std::string OptionName(int id) {
    for (const option& o : kOptions) {
        if (o.name && o.val == id) {
            return std::string("--") + o.name;
        }
    }
    return "an option";
}

// The exit status once everything printed is out: a study or a shard file that could not be
// written in full (a full disk) must not pass for done.
int Written(int status) {
    // A failed write leaves the stream in a failed state, so this catches earlier failures as well
    // as that of the flush itself. The status then becomes 1, whatever it was.
    if (!std::cout.flush()) {
        std::cerr << "quintarra-sim: cannot write to standard output: " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    return status;
}

// K/M with 1 <= K <= M.
bool ParseShard(const char* text, int64_t& shard, int64_t& shards) {
    // Splits at the first slash: "2/5" gives shard 2 of 5, while "6/5" parses but fails the range
    // check.
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr) {
        return false;
    }
    const std::string first(text, slash);
    return ParseWholeNumber(first, shard) && ParseWholeNumber(slash + 1, shards) && shard >= 1 &&
           shard <= shards;
}

}  // namespace

// Options are first gathered one by one, and the rules that join several of them are checked after
// the loop, so their order on the command line does not matter.
int main(int argc, char** argv) {
    if (argc == 1) {
        // The dumps go out through the stream's own buffer, not one stdio call per piece.
        std::ios::sync_with_stdio(false);
        return Written(RunScript(STDIN_FILENO, std::cout, std::cerr));
    }
    StudyOptions options;
    // Set before parsing, so that a --jobs simply replaces it; haveJobs remembers which of the two
    // it is.
    options.jobs = Processors();
    bool haveDraws = false;
    bool haveJobs = false;
    bool wantHelp = false;
    bool wantVersion = false;
    bool merge = false;
    bool haveStudyOption = false;
    int64_t shard = 0;
    // Stays 0 without --shard, since ParseShard accepts no M below 1; the checks after the loop
    // rely on that.
    int64_t shards = 0;
    ReportFiles files;
    // Silences getopt_long's own messages, as Mistake words them here.
    opterr = 0;
    for (;;) {
        const int previous = optind;
        // A leading ':' tells a missing value from an unknown option; no short options.
        const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
        if (id == -1) {
            break;
        }
        if (id == '?') {
            return Mistake(std::string("unknown option ") + argv[previous]);
        }
        if (id == ':') {
            // For a missing value getopt_long leaves the option's id in optopt, as its return
            // value is taken up by the ':'.
            return Mistake(OptionName(optopt) + " needs a value");
        }
        // Answered once the whole line is known to be sound.
        if (id == kHelpId || id == kVersionId) {
            (id == kHelpId ? wantHelp : wantVersion) = true;
            continue;
        }
        if (id == kMerge) {
            merge = true;
            continue;
        }
        if (id == kJson || id == kPlot) {
            // An empty name, as in --json=, is refused because an empty string in files stands for
            // an option not given.
            if (*optarg == '\0') {
                return Mistake(OptionName(id) + " needs a file name");
            }
            (id == kJson ? files.json : files.plot) = optarg;
            continue;
        }
        // Only the options that describe a study get this far; --merge refuses them.
        haveStudyOption = true;
        bool ok = false;
        bool tooMany = false;
        switch (id) {
            case kDraws:
                ok = ParseWholeNumber(optarg, options.draws) && options.draws > 0 &&
                     options.draws <= kMostDraws;
                // All digits, but more than a study can play or than a number can hold.
                tooMany = !ok && std::strspn(optarg, "0123456789") == std::strlen(optarg) &&
                          std::strspn(optarg, "0") < std::strlen(optarg);
                // Set even for a bad value, which does no harm: the loop is left with a message
                // before anything reads it.
                haveDraws = true;
                break;
            case kBalls:
                ok = ParseWholeNumber(optarg, options.balls) &&
                     (options.balls == 16 || options.balls == 25);
                break;
            case kCatch:
                // Only the lower limit can be checked here, since --balls may still follow; the
                // upper one is checked after the loop.
                ok = ParseWholeNumber(optarg, options.toCatch) && options.toCatch >= 1;
                break;
            case kSeed:
                ok = ParseWholeNumber(optarg, options.seed);
                break;
            case kJobs:
                ok = ParseWholeNumber(optarg, options.jobs) && options.jobs >= 1 &&
                     options.jobs <= kMaxJobs;
                haveJobs = true;
                break;
            case kShard:
                ok = ParseShard(optarg, shard, shards);
                break;
            default:
                break;
        }
        // A number above the limit gets a message naming the limit. "0" and "000" are all digits
        // too, but consist of zeros alone, so they fall through to the plain "bad value".
        if (id == kDraws && !ok && tooMany) {
            return Mistake(std::string("too many draws for one study: ") + optarg + " (at most " +
                           std::to_string(kMostDraws) + ")");
        }
        if (!ok) {
            return Mistake("bad value for " + OptionName(id) + ": " + optarg);
        }
    }
    // Comes before the help and version answers, so --merge --help is a mistake rather than a
    // request for help.
    if (merge) {
        if (haveStudyOption || wantHelp || wantVersion) {
            return Mistake("--merge takes shard files and no other option but --json and --plot");
        }
        if (optind == argc) {
            return Mistake("--merge needs the shard files");
        }
        // getopt_long moves the arguments that are not options to the end by default, so from
        // optind on they are the shard files, even if options were typed between them.
        return Written(RunMerge(std::vector<std::string>(argv + optind, argv + argc), std::cout,
                                std::cerr, files));
    }
    if (optind < argc) {
        return Mistake(std::string("unexpected argument ") + argv[optind]);
    }
    // With both --help and --version given, the help wins.
    if (wantHelp) {
        std::cout << kHelp;
        return 0;
    }
    if (wantVersion) {
        std::cout << product::VersionLine("quintarra-sim") << "\n";
        return 0;
    }
    // --balls accepts only 16 and 25, so a 0 means it was not given.
    if (!haveDraws || options.balls == 0) {
        return Mistake("--draws and --balls are needed");
    }
    // A typed --catch is at least 1, so 0 marks the default, which depends on the balls: 3 of 16,
    // 4 of 25.
    if (options.toCatch == 0) {
        options.toCatch = options.balls == 16 ? 3 : 4;
    }
    if (options.toCatch > options.balls) {
        return Mistake("--catch must not exceed --balls");
    }
    // With M above N some shards would hold no draw: of 3 draws in 5 shards, the fourth would
    // start at index 3, past the last index, 2. Without --shard, shards is 0 and this passes.
    if (shards > options.draws) {
        return Mistake("--shard K/M needs M <= --draws");
    }
    // A typed --jobs was already held to the limit; this lowers only the processor count of a very
    // large machine.
    if (!haveJobs && options.jobs > kMaxJobs) {
        options.jobs = kMaxJobs;
    }
    // No more workers than draws.
    if (options.jobs > options.draws) {
        // The cast cannot overflow: draws is below jobs here, and jobs is at most kMaxJobs.
        options.jobs = static_cast<int32_t>(options.draws);
    }
    // On a terminal one line is rewritten every second; in a log, a line every ten seconds.
    options.progressInPlace = isatty(STDERR_FILENO) != 0;
    options.progressEvery = options.progressInPlace ? 1.0 : 10.0;
    if (shards > 0) {
        // RunShard is given no report files, so without this check the two options would be
        // dropped in silence.
        if (!files.json.empty() || !files.plot.empty()) {
            return Mistake("--json and --plot go with a whole study or its --merge, not --shard");
        }
        return Written(RunShard(options, shard, shards, std::cout, std::cerr));
    }
    return Written(RunStudy(options, std::cout, std::cerr, PlayStudyDraw, files));
}
