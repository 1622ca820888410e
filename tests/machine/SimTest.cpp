// quintarra-sim's scripts: the dump, the deal, errors and the line reader.
#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/Deal.h"

#include "Fairness.h"
#include "Report.h"
#include "SimScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSvgRenderer>

namespace {

struct ScriptResult {
    int status;
    std::string out;
    std::string err;
};

ScriptResult RunText(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunScript(in, out, err);
    return {status, out.str(), err.str()};
}

TEST(SimScript, DumpsTheRecordInItsExactFormat) {
    const ScriptResult r = RunText(
        "# a first ball\n"
        "seed 1\n"
        "\n"
        "prepare 16 3 0   # a real run\n"
        "step 1000\n"
        "step 1016\n"
        "dump\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "state MS_FILLING released 1 caught 0 catchStart 0 lastStep 1016 ended 0\n"
              "ball 1 pos 6 9.89949799 4.5 vel 0 -0.000313600001 0 spin 0.0447630249 "
              "0.0716208443 axis 0.0138706565 -0.324274421 -0.191366315 caught 0\n");
}

TEST(SimScript, DealGivesTheSlotsTheirNumbers) {
    std::string script = "prepare 3 1 0\ndeal 3 1 2\n";
    for (uint32_t t = 0; t <= 8000; t += 16) {
        script += "step " + std::to_string(t) + "\n";
    }
    const ScriptResult r = RunText(script + "dump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    for (const char* number : {"3", "1", "2"}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(std::string("ball ") + number + " pos ", 0), 0u) << line;
    }
}

TEST(SimScript, EndOfRunSetsTheMarkAndPrepareClearsIt) {
    const ScriptResult r = RunText(
        "prepare 16 3 1\nstep 10\nkey enter 20\ndump\nkey esc 30\ndump\nstep 40\n"
        "prepare 16 3 0\nkey esc 50\ndump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> states;
    while (std::getline(lines, line)) {
        if (line.rfind("state ", 0) == 0) {
            states.push_back(line);
        }
    }
    ASSERT_EQ(states.size(), 3u);
    EXPECT_NE(states[0].find("ended 0"), std::string::npos);  // Enter while filling
    EXPECT_NE(states[1].find("ended 1"), std::string::npos);  // Esc in a test run
    EXPECT_NE(states[2].find("ended 0"), std::string::npos);  // Esc in a real run
    EXPECT_NE(states[2].find("state MS_START"), std::string::npos);
    // lastStepTime is process-wide: a new prepare keeps it.
    EXPECT_NE(states[2].find("lastStep 40"), std::string::npos) << states[2];
}

struct BadLine {
    const char* script;
    int line;
};

void PrintTo(const BadLine& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.script));
}

class SimScriptErrors : public testing::TestWithParam<BadLine> {};

TEST_P(SimScriptErrors, NameTheLineAndExitWithStatus2) {
    const BadLine c = GetParam();
    const ScriptResult r = RunText(c.script);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimScriptErrors,
    testing::Values(
        BadLine{"jump 3\n", 1}, BadLine{"seed\n", 1}, BadLine{"seed -1\n", 1},
        BadLine{"seed 4294967296\n", 1}, BadLine{"seed 12x\n", 1}, BadLine{"step 10\n", 1},
        BadLine{"\n# fine\nprepare 16 3\n", 3}, BadLine{"prepare 16 3 2\n", 1},
        BadLine{"prepare 36 3 0\n", 1}, BadLine{"prepare 16 17 0\n", 1},
        BadLine{"prepare 16 3 0\nstep\n", 2}, BadLine{"prepare 16 3 0\nstep 1 2\n", 2},
        BadLine{"prepare 16 3 0\nkey space 5\n", 2}, BadLine{"prepare 16 3 0\nkey enter\n", 2},
        BadLine{"prepare 16 3 0\ndump now\n", 2}, BadLine{"prepare 3 1 0\ndeal 1 2\n", 2},
        BadLine{"prepare 3 1 0\ndeal 1 2 2\n", 2}, BadLine{"prepare 3 1 0\ndeal 1 2 4\n", 2},
        BadLine{"prepare 3 1 0\nstep 0\nstep 16\ndeal 1 2 3\n", 4}, BadLine{"dump\n", 1}));

TEST(SimScript, StopsAtTheFirstBadLine) {
    const ScriptResult r = RunText("prepare 16 3 0\nbogus\ndump\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

// The lines std::getline finds in a text: what the reader must find too.
std::vector<std::string> GetlineLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads `text` through a LineReader whose source hands it out `piece` bytes at a time.
std::vector<std::string> ReaderLines(const std::string& text, size_t piece) {
    size_t at = 0;
    LineReader reader([&](char* into, size_t room) -> ptrdiff_t {
        const size_t n = std::min({room, piece, text.size() - at});
        std::memcpy(into, text.data() + at, n);
        at += n;
        return static_cast<ptrdiff_t>(n);
    });
    std::vector<std::string> lines;
    for (std::string_view line; reader.Next(line);) {
        lines.emplace_back(line);
    }
    EXPECT_FALSE(reader.Failed());
    return lines;
}

struct ReaderCase {
    const char* name;
    std::string text;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class LineReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderCases, FindsTheLinesGetlineFinds) {
    const ReaderCase& c = GetParam();
    const std::vector<std::string> expected = GetlineLines(c.text);
    for (const size_t piece : {size_t{1}, size_t{7}, LineReader::kChunk - 1, size_t{1} << 30}) {
        EXPECT_EQ(ReaderLines(c.text, piece), expected) << "pieces of " << piece;
    }
}

// Lines of every length around the buffer's, so that line ends fall on and beside its edge.
std::string LinesAroundTheBuffer() {
    std::string text;
    for (size_t length = LineReader::kChunk - 3; length <= LineReader::kChunk + 3; ++length) {
        text += std::string(length, 'a' + static_cast<char>(length % 26)) + "\n";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineReaderCases,
    testing::Values(ReaderCase{"Empty", ""}, ReaderCase{"OneNewline", "\n"},
                    ReaderCase{"BlankLines", "a\n\n\n b \n\n"},
                    ReaderCase{"NoFinalNewline", "seed 1\nstep 5"},
                    ReaderCase{"CrLf", "seed 1\r\nstep 5\r\n\r\n"},
                    ReaderCase{"NulBytes", std::string("a\0b\n\0\n", 6)},
                    ReaderCase{"LongerThanTheBuffer",
                               std::string(3 * LineReader::kChunk + 5, 'x') + "\nend"},
                    ReaderCase{"AroundTheBuffer", LinesAroundTheBuffer()}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(LineReader, ReportsAReadError) {
    LineReader reader([](char*, size_t) -> ptrdiff_t {
        errno = EIO;
        return -1;
    });
    std::string_view line;
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Error(), std::strerror(EIO));
}

// A script as written, with the dump it must give however its lines are laid out.
constexpr const char* kPlainScript = "seed 1\nprepare 16 3 0\nstep 1000\nstep 1016\ndump\n";

std::string WithLeadingZeros(size_t zeros) {
    return "seed 1\nprepare 16 3 0\nstep " + std::string(zeros, '0') + "1000\nstep 1016\ndump\n";
}

class ScriptLayouts : public testing::TestWithParam<ReaderCase> {};

TEST_P(ScriptLayouts, GiveTheSameDump) {
    const ScriptResult plain = RunText(kPlainScript);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.out, "");
    const ScriptResult r = RunText(GetParam().text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptLayouts,
    testing::Values(
        ReaderCase{"CrLf", "seed 1\r\nprepare 16 3 0\r\nstep 1000\r\nstep 1016\r\ndump\r\n"},
        ReaderCase{"NoFinalNewline", "seed 1\nprepare 16 3 0\nstep 1000\nstep 1016\ndump"},
        ReaderCase{"BlankAndSpacedLines",
                   "\n\t\nseed\t1\n  prepare 16  3 0  \n\v\f\r\nstep 1000\nstep 1016 #\ndump\n"},
        ReaderCase{"OverlongComment",
                   "# " + std::string(3 * LineReader::kChunk, '#') + "\n" + kPlainScript},
        ReaderCase{"OverlongNumber", WithLeadingZeros(2 * LineReader::kChunk)}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Bad numbers keep their messages, whatever ends the line.
struct BadNumber {
    const char* script;
    const char* message;
};

void PrintTo(const BadNumber& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.script));
}

class SimScriptBadNumbers : public testing::TestWithParam<BadNumber> {};

TEST_P(SimScriptBadNumbers, NameTheNumber) {
    const ScriptResult r = RunText(GetParam().script);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, SimScriptBadNumbers,
    testing::Values(
        BadNumber{"seed 4294967296\n",
                  "line 1: seed \"4294967296\" is not an unsigned 32-bit number\n"},
        BadNumber{"seed +1\r\n", "line 1: seed \"+1\" is not an unsigned 32-bit number\n"},
        BadNumber{"prepare 16 3 0\r\nstep 1e3\r\n",
                  "line 2: clock reading \"1e3\" is not an unsigned 32-bit number\n"},
        BadNumber{"prepare 16 3 0\n\nstep -16",
                  "line 3: clock reading \"-16\" is not an unsigned 32-bit number\n"},
        BadNumber{"prepare 16 3 0\nkey enter 99999999999#soon\n",
                  "line 2: clock reading \"99999999999\" is not an unsigned 32-bit number\n"},
        BadNumber{"prepare 16 x 0\n",
                  "line 1: usage: prepare <ballsInGame> <ballsToCatch> <escAllowed 0|1>\n"},
        BadNumber{"prepare 3 1 0\ndeal 1 2 0x3\n",
                  "line 2: deal needs each number 1 to 3 once\n"}));

// The tool reads its standard input itself: the same script from a real file.
TEST(SimScript, ReadsAFileDescriptor) {
    char path[] = "/tmp/quintarra-sim-script.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "# " + std::string(2 * LineReader::kChunk, '-') + "\r\n" + kPlainScript + "step 1032\ndump";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    std::ostringstream out, err;
    EXPECT_EQ(RunScript(fd, out, err), 0) << err.str();
    close(fd);
    unlink(path);
    const ScriptResult same = RunText(text);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(out.str(), "");
    EXPECT_EQ(out.str(), same.out);
}

struct PCase {
    double chi2;
    int df;
    double p;
};

void PrintTo(const PCase& c, std::ostream* os) {
    *os << "chi2 " << c.chi2 << " df " << c.df;
}

class ChiSquare : public testing::TestWithParam<PCase> {};

TEST_P(ChiSquare, UpperTailMatchesKnownValues) {
    const PCase c = GetParam();
    EXPECT_NEAR(ChiSquarePValue(c.chi2, c.df), c.p, c.p * 1e-6 + 1e-15) << c.chi2 << " df " << c.df;
}

// df 2 is exp(-x/2) exactly, df 1 is erfc(sqrt(x/2)); the others come from the closed forms
// of Q for whole and half-whole a.
INSTANTIATE_TEST_SUITE_P(Values, ChiSquare,
                         testing::Values(PCase{0.0, 15, 1.0}, PCase{2.0, 2, std::exp(-1.0)},
                                         PCase{40.0, 2, std::exp(-20.0)},
                                         PCase{1.0, 1, std::erfc(std::sqrt(0.5))},
                                         PCase{9.0, 1, std::erfc(std::sqrt(4.5))},
                                         PCase{24.99579, 15, 0.05000000187843175},
                                         PCase{30.577914, 15, 0.010000000510293941},
                                         PCase{36.415029, 24, 0.04999999436951397},
                                         PCase{7.260944, 15, 0.949999997765288},
                                         PCase{100.0, 24, 3.0043536824550604e-11},
                                         PCase{60.0, 15, 2.5220850786961436e-07}));

TEST(Fairness, TabulateCountsAndCorrectsForDrawingWithoutReplacement) {
    // Four draws of 2 from 4: number 1 in every draw.
    const FairnessTable t = Tabulate(4, 2, {{1, 2}, {1, 3}, {1, 4}, {1, 2}});
    EXPECT_EQ(t.draws, 4);
    EXPECT_EQ(t.counts, (std::vector<int64_t>{0, 4, 2, 1, 1}));
    // Expected 2 each overall: (4 + 0 + 1 + 1) / 2 = 3, divided by (4 - 2) / (4 - 1).
    EXPECT_DOUBLE_EQ(t.chi2All, 4.5);
    // First position: all ones, expected 1 each: (9 + 1 + 1 + 1) / 1 = 12.
    EXPECT_DOUBLE_EQ(t.chi2ByPosition[0], 12.0);
    EXPECT_EQ(t.df, 3);
}

TEST(Fairness, TabulateLeavesOutDrawsOfAnotherSize) {
    // Six draws of 3 from 5, one cut short; the counts are (3, 3, 5, 2, 2), expected 3 each:
    // (0 + 0 + 4 + 1 + 1) / 3 = 2, divided by (5 - 3) / (5 - 1).
    const FairnessTable t =
        Tabulate(5, 3, {{1, 2, 3}, {3, 4, 5}, {1, 3, 5}, {2, 3, 4}, {1, 2, 3}, {4, 5}});
    EXPECT_EQ(t.draws, 5);
    EXPECT_EQ(t.counts, (std::vector<int64_t>{0, 3, 3, 5, 2, 2}));
    EXPECT_DOUBLE_EQ(t.chi2All, 4.0);
}

// For draws of K distinct numbers, uniform over all K-subsets in random order, the statistic
// over all numbers has the mean N - 1 of a chi-square with N - 1 degrees of freedom.
TEST(Fairness, AllNumbersStatisticOfAnIdealDrawHasMeanNMinusOne) {
    struct Case {
        int32_t balls, toCatch;
    };
    for (const Case c : {Case{16, 3}, Case{25, 4}, Case{6, 5}}) {
        std::mt19937 gen(20261218u + static_cast<uint32_t>(c.balls));
        constexpr int kRuns = 4000;
        constexpr int kDraws = 200;
        std::vector<int32_t> deck(c.balls);
        std::vector<std::vector<int32_t>> draws(kDraws);
        double sum = 0.0;
        for (int run = 0; run < kRuns; ++run) {
            for (auto& draw : draws) {
                DealNumbers(deck.data(), c.balls, gen);
                draw.assign(deck.begin(), deck.begin() + c.toCatch);
            }
            sum += Tabulate(c.balls, c.toCatch, draws).chi2All;
        }
        // The mean of 4000 values with a spread near sqrt(2 (N - 1)) is within 0.1 to 0.13 of
        // N - 1 by one standard error; the uncorrected factor would put it at N.
        const double mean = sum / kRuns;
        EXPECT_NEAR(mean, c.balls - 1, 0.4) << c.balls << "/" << c.toCatch;
    }
}

TEST(Fairness, DrawsAreCompleteAndReproducible) {
    for (int32_t balls : {16, 25}) {
        const int32_t toCatch = balls == 16 ? 3 : 4;
        const DrawOutcome a = PlayDraw(balls, toCatch, 123, 456);
        const DrawOutcome b = PlayDraw(balls, toCatch, 123, 456);
        const DrawOutcome c = PlayDraw(balls, toCatch, 124, 456);
        EXPECT_TRUE(a.complete);
        ASSERT_EQ(static_cast<int32_t>(a.slots.size()), toCatch);
        EXPECT_EQ(a.slots, b.slots);
        EXPECT_EQ(a.steps, b.steps);
        EXPECT_NE(a.steps, c.steps);  // another seed, another draw
        for (int32_t slot : a.slots) {
            EXPECT_GE(slot, 0);
            EXPECT_LT(slot, balls);
        }
    }
}

// A study that shows no progress however long it takes: a slow build on a busy machine must not
// put progress lines into what a test compares.
StudyOptions Quiet(StudyOptions o) {
    o.progressAfter = std::numeric_limits<double>::infinity();
    return o;
}

TEST(Fairness, StudyReportsBothDealings) {
    std::ostringstream out, err;
    EXPECT_EQ(RunStudy(Quiet({12, 16, 3, 5}), out, err), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("12 complete, 0 unfinished"), std::string::npos) << text;
    EXPECT_NE(text.find("deal in slot order"), std::string::npos);
    EXPECT_NE(text.find("random deal"), std::string::npos);
    EXPECT_NE(text.find("catch 3: chi2"), std::string::npos);
    EXPECT_NE(text.find("draws per second"), std::string::npos);
    EXPECT_EQ(err.str(), "");
}

// The study's output without its one line of timing.
std::string WithoutTime(const std::string& text) {
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.rfind("time ", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST(Fairness, StudyPrintsTheSameForEveryNumberOfJobs) {
    StudyOptions o = Quiet({37, 16, 3, 7});
    std::ostringstream out1, err1;
    ASSERT_EQ(RunStudy(o, out1, err1), 0) << err1.str();
    for (const int32_t jobs : {2, 3, 8}) {
        o.jobs = jobs;
        std::ostringstream out, err;
        ASSERT_EQ(RunStudy(o, out, err), 0) << err.str();
        EXPECT_EQ(WithoutTime(out.str()), WithoutTime(out1.str())) << jobs << " jobs";
        EXPECT_EQ(err.str(), "");
    }
}

TEST(Fairness, StudyOfAnotherSeedDiffers) {
    std::ostringstream a, b, err;
    ASSERT_EQ(RunStudy({30, 16, 3, 7, 3}, a, err), 0);
    ASSERT_EQ(RunStudy({30, 16, 3, 8, 3}, b, err), 0);
    EXPECT_NE(WithoutTime(a.str()), WithoutTime(b.str()));
}

// A draw player that brings its worker down at one draw, as a crash or a stray exit would.
struct FailingWorker {
    const char* name;
    void (*fail)();
    const char* reason;
};

void PrintTo(const FailingWorker& c, std::ostream* os) {
    *os << c.name;
}

class StudyWorkers : public testing::TestWithParam<FailingWorker> {};

TEST_P(StudyWorkers, AWorkerThatFailsFailsTheStudy) {
    const FailingWorker c = GetParam();
    const DrawPlayer play = [&c](const StudyOptions& o, int64_t index) {
        if (index == 10) {
            c.fail();
        }
        return PlayStudyDraw(o, index);
    };
    std::ostringstream out, err;
    EXPECT_EQ(RunStudy({40, 16, 3, 1, 3}, out, err, play), 1);
    EXPECT_EQ(out.str(), "");
    // Draw 10 belongs to the second worker, which had played draws 1, 4 and 7.
    EXPECT_EQ(err.str(), std::string("quintarra-sim: worker 2 of 3 failed (") + c.reason +
                             ") after 3 of its 13 draws\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StudyWorkers,
    testing::Values(FailingWorker{"Killed", [] { raise(SIGKILL); }, "killed by signal 9 (Killed)"},
                    FailingWorker{"Aborted", [] { std::abort(); }, "killed by signal 6 (Aborted)"},
                    FailingWorker{"ExitsWithAStatus", [] { _exit(3); }, "exit status 3"},
                    FailingWorker{"EndsEarlyWithoutAnError", [] { _exit(0); }, "it ended early"}),
    [](const testing::TestParamInfo<FailingWorker>& info) { return info.param.name; });

TEST(Fairness, ProgressGoesToTheErrorStreamOnly) {
    const StudyOptions quiet = Quiet({20, 16, 3, 4, 2});
    StudyOptions chatty = quiet;
    chatty.progressAfter = 0.0;
    chatty.progressEvery = 0.0;
    std::ostringstream out1, err1, out2, err2;
    ASSERT_EQ(RunStudy(quiet, out1, err1), 0);
    ASSERT_EQ(RunStudy(chatty, out2, err2), 0);
    EXPECT_EQ(WithoutTime(out2.str()), WithoutTime(out1.str()));
    EXPECT_EQ(err1.str(), "");
    // The first worker's draws arrive while the second's are still owed.
    std::istringstream lines(err2.str());
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "no progress shown";
    EXPECT_EQ(line.rfind("quintarra-sim: ", 0), 0u) << line;
    EXPECT_NE(line.find(" of 20 draws, "), std::string::npos) << line;
    EXPECT_NE(line.find(" per second, "), std::string::npos) << line;
    EXPECT_NE(line.find(" s left"), std::string::npos) << line;
}

// The study's output with the time taken and the rate left out: they are all that may differ
// between runs of one study.
std::string WithoutSeconds(const std::string& text) {
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.rfind("time ", 0) == 0) {
            line = "time" + line.substr(line.find(" draws per second, "));
        }
        kept += line + "\n";
    }
    return kept;
}

// A folder of its own for a test's files, removed with them.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/quintarra-sim-test.XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~TempFolder() {
        for (const std::string& f : files_) {
            unlink(f.c_str());
        }
        rmdir(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Write(const std::string& name, const std::string& text) {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        files_.push_back(file);
        return file;
    }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string ShardText(StudyOptions o, int64_t shard, int64_t shards) {
    std::ostringstream out, err;
    EXPECT_EQ(RunShard(Quiet(o), shard, shards, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    return out.str();
}

// mt19937's tempering undone: the state word whose output is y.
uint32_t Untempered(uint32_t y) {
    y ^= y >> 18;
    y ^= (y << 15) & 0xefc60000u;
    uint32_t x = y;
    for (int i = 0; i < 5; ++i) {
        x = y ^ ((x << 7) & 0x9d2c5680u);
    }
    y = x;
    for (int i = 0; i < 3; ++i) {
        x = y ^ (x >> 11);
    }
    return x;
}

// A generator whose next outputs are `first`, then those of an ordinary state, built from the
// library's text form of the engine: its 624 words and the place of the next one.
std::mt19937 GeneratorStartingWith(const std::vector<uint32_t>& first) {
    std::mt19937 plain(77);
    std::ostringstream words;
    for (size_t i = 0; i < std::mt19937::state_size; ++i) {
        words << (i < first.size() ? Untempered(first[i]) : static_cast<uint32_t>(plain())) << " ";
    }
    words << 0;
    std::mt19937 gen;
    std::istringstream(words.str()) >> gen;
    std::mt19937 check = gen;
    for (const uint32_t value : first) {
        EXPECT_EQ(check(), value);
    }
    return gen;
}

TEST(Shards, PassOverADealAsDealingItWould) {
    // The top values are rejected by every bound that is no power of two, so these deals take
    // more values than they have swaps.
    const uint32_t top = 0xFFFFFFFFu;
    for (const int32_t balls : {16, 25}) {
        for (const std::vector<uint32_t>& first :
             {std::vector<uint32_t>{}, std::vector<uint32_t>{top},
              std::vector<uint32_t>{5, top, top, 9}, std::vector<uint32_t>(30, top - 3)}) {
            std::mt19937 dealt = GeneratorStartingWith(first);
            std::mt19937 skipped = dealt;
            std::vector<int32_t> slots(static_cast<size_t>(balls));
            for (int deal = 0; deal < 3; ++deal) {
                DealNumbers(slots.data(), balls, dealt);
            }
            SkipDeals(skipped, balls, 3);
            EXPECT_TRUE(skipped == dealt) << balls << " balls, " << first.size() << " set";
        }
    }
}

TEST(Shards, PlayEveryMthDrawAsTheWorkersDo) {
    // Draws 0 to 9 in three shards: the same share-out as three worker processes.
    const std::vector<std::vector<int64_t>> expected{{0, 3, 6, 9}, {1, 4, 7}, {2, 5, 8}};
    for (int64_t shard = 1; shard <= 3; ++shard) {
        std::vector<int64_t> played;
        const DrawPlayer play = [&played](const StudyOptions& o, int64_t index) {
            played.push_back(index);
            return PlayStudyDraw(o, index);
        };
        std::ostringstream out, err;
        ASSERT_EQ(RunShard({10, 16, 3, 4}, shard, 3, out, err, play), 0) << err.str();
        EXPECT_EQ(played, expected[static_cast<size_t>(shard - 1)]) << "shard " << shard;
    }
}

TEST(Shards, MergeToWhatOneRunPrints) {
    const StudyOptions study{37, 25, 4, 11};
    std::ostringstream one, err;
    ASSERT_EQ(RunStudy(study, one, err), 0) << err.str();
    for (const int64_t shards : {1, 3, 16}) {
        TempFolder folder;
        std::vector<std::string> files;
        for (int64_t shard = 1; shard <= shards; ++shard) {
            StudyOptions o = study;
            o.jobs = shard % 2 == 0 ? 2 : 1;  // a shard may use workers of its own
            files.push_back(
                folder.Write("shard" + std::to_string(shard), ShardText(o, shard, shards)));
        }
        // The order the files are given in does not matter.
        std::reverse(files.begin(), files.end());
        std::ostringstream merged, mergeErr;
        ASSERT_EQ(RunMerge(files, merged, mergeErr), 0) << mergeErr.str();
        EXPECT_EQ(mergeErr.str(), "");
        EXPECT_EQ(WithoutSeconds(merged.str()), WithoutSeconds(one.str())) << shards << " shards";
    }
}

// A merge that must be refused, with the fragment its one line of reason holds.
struct BadMerge {
    const char* name;
    std::function<std::vector<std::string>(TempFolder&, const std::vector<std::string>&)> files;
    const char* reason;
};

void PrintTo(const BadMerge& c, std::ostream* os) {
    *os << c.name;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The three shards of one small study, and the same with one shard changed.
std::vector<std::string> WithShard2(TempFolder& folder, const std::vector<std::string>& shards,
                                    const std::string& text) {
    return {folder.Write("s1", shards[0]), folder.Write("s2", text), folder.Write("s3", shards[2])};
}

class MergeRefuses : public testing::TestWithParam<BadMerge> {};

TEST_P(MergeRefuses, WithOneLineAndStatus2) {
    const StudyOptions study{12, 16, 3, 2};
    std::vector<std::string> shards;
    for (int64_t shard = 1; shard <= 3; ++shard) {
        shards.push_back(ShardText(study, shard, 3));
    }
    TempFolder folder;
    std::ostringstream out, err;
    EXPECT_EQ(RunMerge(GetParam().files(folder, shards), out, err), 2);
    EXPECT_EQ(out.str(), "");
    const std::string line = err.str();
    EXPECT_EQ(line.rfind("quintarra-sim: ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
}

using Folder = TempFolder&;
using Texts = const std::vector<std::string>&;

INSTANTIATE_TEST_SUITE_P(
    Faults, MergeRefuses,
    testing::Values(
        BadMerge{
            "Truncated",
            [](Folder f, Texts s) { return WithShard2(f, s, s[1].substr(0, s[1].size() / 2)); },
            "s2 is no shard file: line "},
        BadMerge{"Empty", [](Folder f, Texts s) { return WithShard2(f, s, ""); },
                 "s2 is no shard file: line 1: "},
        BadMerge{"NotASlot",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, Replaced(s[1], "\ncaught ", "\ncaught z"));
                 },
                 "s2 is no shard file: line 7: a draw of slots a to p, each once"},
        BadMerge{"ASlotCaughtTwice",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, Replaced(s[1], "\ncaught ", "\ncaught aa"));
                 },
                 "s2 is no shard file: line 7: a draw of slots a to p, each once"},
        BadMerge{"ADrawMissing",
                 [](Folder f, Texts s) {
                     const size_t at = s[1].find("\ncaught ") + 8;
                     std::string text = s[1];
                     return WithShard2(f, s, text.erase(at, text.find(' ', at) + 1 - at));
                 },
                 "s2 is no shard file: line 7: expected \"caught <4 draws>\""},
        BadMerge{"AnOlderForm",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, Replaced(s[1], "shard 2\n", "shard 1\n"));
                 },
                 "s2 is no shard file: line 1: a shard file of an older quintarra-sim"},
        BadMerge{"WrongNumberPlayed",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, Replaced(s[1], "\nplayed 4\n", "\nplayed 5\n"));
                 },
                 "s2 is no shard file: line 8: expected \"played 4\""},
        BadMerge{"EndlessTime",
                 [](Folder f, Texts s) {
                     return WithShard2(
                         f, s, Replaced(s[1], "\nseconds ", "\nseconds 1" + std::string(70, '0')));
                 },
                 "s2 is no shard file: line 11: expected \"seconds <time taken>\""},
        BadMerge{"NoTime",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, Replaced(s[1], "\nseconds ", "\nseconds \n"));
                 },
                 "s2 is no shard file: line 11: expected \"seconds <time taken>\""},
        BadMerge{"EndlessLine",
                 [](Folder f, Texts s) { return WithShard2(f, s, std::string(100000, 'x')); },
                 "s2 is no shard file: line 1: longer than 4096 bytes"},
        BadMerge{"ALongLineInside",
                 [](Folder f, Texts s) {
                     return WithShard2(
                         f, s, Replaced(s[1], "\nseed ", "\nseed " + std::string(5000, '1')));
                 },
                 "s2 is no shard file: line 5: longer than 4096 bytes"},
        BadMerge{"StepsThatOverflow",
                 [](Folder f, Texts s) {
                     const std::string steps = "\nsteps 9223372036854775807\n";
                     const auto huge = [&](const std::string& text) {
                         const size_t at = text.find("\nsteps ");
                         return text.substr(0, at) + steps +
                                text.substr(text.find('\n', at + 1) + 1);
                     };
                     return std::vector<std::string>{f.Write("s1", huge(s[0])),
                                                     f.Write("s2", huge(s[1])),
                                                     f.Write("s3", huge(s[2]))};
                 },
                 "s1 is no shard file: line 10: expected \"steps <0 to 900001 x played>\""},
        BadMerge{"TextAfterTheEnd",
                 [](Folder f, Texts s) { return WithShard2(f, s, s[1] + "x\n"); },
                 "s2 is no shard file: line 13: text after \"end\""},
        BadMerge{"NoSuchFile",
                 [](Folder f, Texts s) {
                     return std::vector<std::string>{f.Write("s1", s[0]), f.Path("gone")};
                 },
                 "cannot read "},
        BadMerge{"AFolder",
                 [](Folder f, Texts s) {
                     return std::vector<std::string>{f.Write("s1", s[0]), f.Path(".")};
                 },
                 "cannot read "},
        BadMerge{"AnotherSeed",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, ShardText({12, 16, 3, 9}, 2, 3));
                 },
                 "s2 is of another study (12 draws of 3 from 16, seed 9) than "},
        BadMerge{"AnotherCatch",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, ShardText({12, 16, 4, 2}, 2, 3));
                 },
                 "s2 is of another study (12 draws of 4 from 16, seed 2) than "},
        BadMerge{"AnotherSplit",
                 [](Folder f, Texts s) {
                     return WithShard2(f, s, ShardText({12, 16, 3, 2}, 2, 4));
                 },
                 "s2 is shard 2 of 4, but "},
        BadMerge{
            "GivenTwice",
            [](Folder f, Texts s) {
                const std::string two = f.Write("s2", s[1]);
                return std::vector<std::string>{f.Write("s1", s[0]), two, two, f.Write("s3", s[2])};
            },
            "shard 2 of 3 is given twice: "},
        BadMerge{"OneMissing",
                 [](Folder f, Texts s) {
                     return std::vector<std::string>{f.Write("s3", s[2]), f.Write("s1", s[0])};
                 },
                 "shard 2 of 3 of the study (12 draws of 3 from 16, seed 2) is missing"},
        BadMerge{
            "ManyMissing",
            [](Folder f, Texts) {
                return std::vector<std::string>{f.Write("s5", ShardText({12, 16, 3, 2}, 5, 12))};
            },
            "shards 1, 2, 3 and 8 more of 12 of the study"}),
    [](const testing::TestParamInfo<BadMerge>& info) { return info.param.name; });

// The tests of a run of draws, by name.
const TestResult* Find(const std::vector<TestResult>& tests, const std::string& name) {
    for (const TestResult& t : tests) {
        if (t.name == name) {
            return &t;
        }
    }
    return nullptr;
}

TEST(Report, TestsOfAHandMadeTableOfDraws) {
    // Six draws of 2 from 5, ten times over: 60 draws.
    const int32_t pattern[6][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 2}, {4, 5}, {1, 4}};
    DrawTally tally(5, 2, true);
    for (int round = 0; round < 10; ++round) {
        for (const auto& draw : pattern) {
            tally.Add(draw);
        }
    }
    const std::vector<TestResult> tests = tally.Tests();
    struct Expected {
        const char* name;
        double statistic;
        int64_t df;
    };
    // Numbers: counts 40 30 20 20 10 against 24: 520 / 24, times (5 - 1) / (5 - 2).
    // Position 1: counts 40 10 0 10 0 against 12: 1080 / 12.
    // Pairs: 12 drawn 20 times, 13 23 45 14 10 times, five pairs never, against 6: 440 / 6; with
    // two of five numbers a draw is one pair, so this is also the combinations' statistic.
    // Serial: 59 draws after another share 0 numbers 10 times, 1 number 49 times, against
    // 59 x (0.3, 0.6, 0.1): 59.29 / 17.7 + 184.96 / 35.4 + 5.9.
    for (const Expected e :
         {Expected{"numbers", 520.0 / 24.0 * 4.0 / 3.0, 4}, Expected{"position 1", 90.0, 4},
          Expected{"pairs", 440.0 / 6.0, 9}, Expected{"combinations", 440.0 / 6.0, 9},
          Expected{"serial", 59.29 / 17.7 + 184.96 / 35.4 + 5.9, 2}}) {
        const TestResult* t = Find(tests, e.name);
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_NEAR(t->statistic, e.statistic, 1e-9) << e.name;
        EXPECT_EQ(t->df, e.df) << e.name;
        const double p = ChiSquarePValue(e.statistic, static_cast<int>(e.df));
        EXPECT_NEAR(t->p, p, p * 1e-9) << e.name;
        EXPECT_EQ(t->pass, t->p >= 0.01) << e.name;
    }

    // Gaps: one of two numbers a draw, 60 draws; gaps of 1, 2, 3 and 4 draws 20, 24, 9 and 5
    // times. A gap of g has 60 - g places: 58 gaps are expected in the shares
    // (60 - g) / 2^(g - 1), that is 29.5, 14.5, 7.125 and 6.875 for 4 and more.
    const int32_t sequence[12] = {1, 1, 2, 1, 2, 2, 2, 1, 1, 2, 1, 2};
    DrawTally gaps(2, 1, false);
    for (int round = 0; round < 5; ++round) {
        for (const int32_t& number : sequence) {
            gaps.Add(&number);
        }
    }
    const std::vector<TestResult> gapTests = gaps.Tests();
    const TestResult* g = Find(gapTests, "gaps");
    ASSERT_NE(g, nullptr);
    const double chi2 =
        9.5 * 9.5 / 29.5 + 9.5 * 9.5 / 14.5 + 1.875 * 1.875 / 7.125 + 1.875 * 1.875 / 6.875;
    EXPECT_NEAR(g->statistic, chi2, 1e-9);
    EXPECT_EQ(g->df, 2);  // 4 cells, less their number and their all but fixed sum
}

TEST(Report, DrawHashIsFnv1aOfTheNumbersInOrder) {
    // Bytes 01 02 00, 00 (a draw not tabulated), 05 04 00.
    DealReport r(5, 2, 3);
    const int32_t first[2] = {1, 2};
    const int32_t third[2] = {5, 4};
    r.Add(0, first);
    r.Add(1, nullptr);
    r.Add(2, third);
    EXPECT_EQ(r.Hash(), 0x96a735f0591390f1ull);
}

// Uniform random draws of k of n numbers from a seeded generator; with `favoured` set, that
// number comes up 3 % more often than its share k / n.
DealReport IdealStudy(int32_t n, int32_t k, int64_t draws, uint32_t seed, int32_t favoured = 0) {
    std::mt19937 gen(seed);
    std::vector<int32_t> deck(static_cast<size_t>(n));
    DealReport report(n, k, draws);
    const double share = static_cast<double>(k) / n;
    // Put it in a draw that lacks it with the chance that lifts its share by 3 %.
    const double lift = 0.03 * share / (1.0 - share);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (int64_t d = 0; d < draws; ++d) {
        DealNumbers(deck.data(), n, gen);
        if (favoured > 0 && chance(gen) < lift &&
            std::find(deck.begin(), deck.begin() + k, favoured) == deck.begin() + k) {
            deck[UniformBelow(gen, static_cast<uint32_t>(k))] = favoured;
        }
        report.Add(d, deck.data());
    }
    return report;
}

TEST(Report, IdealDrawsPassAndTheirSubStudyPValuesAreUniform) {
    struct Case {
        int32_t n, k;
        int64_t draws;  // 100 sub-studies, each with 5 draws a pair
    };
    // Enough draws for the combinations' 5 a cell too (12,650 cells for 4 of 25).
    for (const Case c : {Case{16, 3, 40000}, Case{25, 4, 70000}}) {
        const DealReport r = IdealStudy(c.n, c.k, c.draws, 20261219u);
        const std::vector<TestResult> tests = r.Tests();
        std::vector<std::string> levelled;
        // Some 40 tests at 0.01 each: one or two may fail by chance (more in 1 % of seeds).
        int failed = 0;
        for (const TestResult& t : tests) {
            failed += t.pass ? 0 : 1;
            if (t.name.rfind("ks ", 0) == 0) {
                EXPECT_GT(t.p, 0.01) << c.n << ": " << t.name;
                levelled.push_back(t.name.substr(3));
            }
        }
        std::vector<std::string> expected{"numbers"};
        for (int32_t p = 1; p <= c.k; ++p) {
            expected.push_back("position " + std::to_string(p));
        }
        expected.insert(expected.end(), {"pairs", "serial", "gaps"});
        EXPECT_EQ(levelled, expected) << c.n;
        EXPECT_NE(Find(tests, "combinations"), nullptr) << c.n;
        EXPECT_LE(failed, 2) << c.n << " of " << tests.size();
    }
}

// The second level tests the sub-studies' p-values against the uniform law, so they must be
// uniform for ideal draws, down to the least sub-study the report makes. Pooled over many
// studies, Kolmogorov-Smirnov sees a departure that one study's 100 values hide.
TEST(Report, SubStudyPValuesOfIdealDrawsAreUniformAtTheLeastSubStudy) {
    for (const auto& [n, k] : {std::pair{16, 3}, std::pair{25, 4}}) {
        const int64_t draws = kSubStudies * kSubStudyDrawsPerCell * n;
        ASSERT_EQ(SubStudyDraws(n, k, draws), kSubStudyDrawsPerCell * n);
        ASSERT_EQ(SubStudyDraws(n, k, draws - 1), 0);
        constexpr int kStudies = 25;
        std::map<std::string, std::vector<double>> pooled;
        int ksTests = 0;
        int ksFailed = 0;
        for (int s = 0; s < kStudies; ++s) {
            const DealReport r = IdealStudy(n, k, draws, 5000u + static_cast<uint32_t>(s));
            for (const std::vector<TestResult>& sub : r.SubStudies()) {
                for (const TestResult& t : sub) {
                    pooled[t.name].push_back(t.p);
                }
            }
            for (const TestResult& t : r.Tests()) {
                if (t.name.rfind("ks ", 0) == 0) {
                    ++ksTests;
                    ksFailed += t.pass ? 0 : 1;
                }
            }
        }
        ASSERT_EQ(pooled["position 1"].size(), static_cast<size_t>(kStudies * kSubStudies));
        for (const auto& [name, ps] : pooled) {
            const TestResult ks = KsUniform(name, ps);
            const double below = static_cast<double>(std::count_if(
                                     ps.begin(), ps.end(), [](double p) { return p < 0.01; })) /
                                 static_cast<double>(ps.size());
            if (name == "gaps") {
                // Its chi-squared law is an approximation: of ideal draws, 1.1 to 1.3 % of
                // sub-studies fail at 0.01, a departure that 2,500 values cannot show.
                EXPECT_LT(below, 0.02) << n << ": " << name;
                continue;
            }
            // At 0.01 for the tests together (Bonferroni), as fair values would fail one of
            // them at 0.01 in about one seed of twelve.
            EXPECT_GT(ks.p, 0.01 / static_cast<double>(pooled.size()))
                << n << ": " << name << " D " << ks.statistic;
            EXPECT_LT(below, 0.02) << n << ": " << name;
        }
        // About 1 % of them fail; 3 standard deviations above that.
        EXPECT_LE(ksFailed, ksTests / 100 + 3 * static_cast<int>(std::sqrt(ksTests / 100.0)) + 1)
            << n << ": " << ksFailed << " of " << ksTests;
    }
}

// Too few draws a cell make the frequency statistics coarse: their p-values cluster (in tenths
// of the unit range holding from 9.1 to 11.6 % of them at 5 draws a cell) instead of spreading
// uniformly, far enough for a second level over 100 of them to fail too often.
TEST(Report, FiveDrawsACellGiveClusteredPValues) {
    std::mt19937 gen(77u);
    std::vector<int32_t> deck(16);
    constexpr int kRuns = 6000;
    std::vector<double> tenths(10, 0.0);
    for (int run = 0; run < kRuns; ++run) {
        DrawTally tally(16, 3, false);
        for (int d = 0; d < 5 * 16; ++d) {
            DealNumbers(deck.data(), 16, gen);
            tally.Add(deck.data());
        }
        const double p = Find(tally.Tests(), "position 1")->p;
        tenths[static_cast<size_t>(std::clamp(static_cast<int>(p * 10.0), 0, 9))] += 1.0;
    }
    double chi2 = 0.0;
    for (const double count : tenths) {
        chi2 += (count - kRuns / 10.0) * (count - kRuns / 10.0) / (kRuns / 10.0);
    }
    EXPECT_LT(ChiSquarePValue(chi2, 9), 0.01) << chi2;
}

TEST(Report, ProportionAndFamilyWiseChances) {
    // Fair sub-studies fail at 0.01 binomially; the band fails 4 or more of 100.
    EXPECT_NEAR(ProportionFalseAlarm(), 0.01837403644464964, 1e-12);
    std::vector<TestResult> tests(17);
    for (int i = 0; i < 8; ++i) {
        tests.push_back(TestResult{"proportion " + std::to_string(i), 0.99, -1, 1.0, true});
    }
    EXPECT_NEAR(FamilyFalseAlarm(tests),
                1.0 - std::pow(0.99, 17) * std::pow(1.0 - 0.01837403644464964, 8), 1e-12);
    tests[3] = TestResult{"ks position 1", 0.188, -1, 0.00144, false};
    tests[5] = TestResult{"position 4", 42.8, 24, 0.0079, false};
    const TestResult family = FamilyWise(tests);
    EXPECT_EQ(family.name, "ks position 1");
    EXPECT_DOUBLE_EQ(family.statistic, 0.00144);
    EXPECT_DOUBLE_EQ(family.p, 0.00144 * 25);
    EXPECT_TRUE(family.pass);
    tests[5].p = 1e-4;
    EXPECT_FALSE(FamilyWise(tests).pass);
    EXPECT_EQ(FamilyWise(tests).name, "position 4");
}

TEST(Report, AFavouredNumberFailsTheFrequencyAndPairTests) {
    for (const int32_t favoured : {0, 7}) {
        const std::vector<TestResult> tests = IdealStudy(16, 3, 400000, 99u, favoured).Tests();
        for (const char* name : {"numbers", "pairs"}) {
            const TestResult* t = Find(tests, name);
            ASSERT_NE(t, nullptr) << name;
            EXPECT_EQ(t->pass, favoured == 0) << name << " p " << t->p << " favouring " << favoured;
        }
    }
}

TEST(Report, JsonAndPlotHoldTheStudy) {
    TempFolder folder;
    const ReportFiles files{folder.Path("study.json"), folder.Path("study.svg")};
    std::ostringstream out, err;
    ASSERT_EQ(RunStudy(Quiet({30, 16, 3, 5, 2}), out, err, PlayStudyDraw, files), 0) << err.str();
    QFile json(QString::fromStdString(files.json));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject study = QJsonDocument::fromJson(json.readAll()).object();
    QSvgRenderer svg(QString::fromStdString(files.plot));
    folder.Write("study.json", "");  // removed with the folder
    folder.Write("study.svg", "");
    EXPECT_EQ(study["draws"].toInt(), 30);
    const QJsonArray deals = study["deals"].toArray();
    ASSERT_EQ(deals.size(), 2);
    const std::string text = out.str();
    for (int d = 0; d < 2; ++d) {
        const QJsonObject deal = deals[d].toObject();
        EXPECT_EQ(deal["deal"].toString(), d == 0 ? "slot order" : "random");
        const std::string hash = deal["draw_hash"].toString().toStdString();
        EXPECT_EQ(hash.size(), 16u);
        EXPECT_NE(text.find("draw hash (FNV-1a 64): " + hash), std::string::npos) << hash;
        QStringList names;
        for (const QJsonValue& t : deal["tests"].toArray()) {
            const QJsonObject test = t.toObject();
            names << test["name"].toString();
            EXPECT_TRUE(test["statistic"].isDouble());
            EXPECT_TRUE(test["df"].isDouble());
            EXPECT_TRUE(test["p"].isDouble());
            EXPECT_TRUE(test["pass"].isBool());
        }
        // Too few draws for the combinations and the second level.
        EXPECT_EQ(names, (QStringList{"numbers", "position 1", "position 2", "position 3", "pairs",
                                      "serial", "gaps"}));
        // The tests together: the smallest p of the seven, times seven.
        const QJsonObject family = deal["family_wise"].toObject();
        double smallest = 1.0;
        QString smallestName;
        for (const QJsonValue& t : deal["tests"].toArray()) {
            if (t.toObject()["p"].toDouble() < smallest) {
                smallest = t.toObject()["p"].toDouble();
                smallestName = t.toObject()["name"].toString();
            }
        }
        EXPECT_EQ(family["smallest"].toString(), smallestName);
        EXPECT_DOUBLE_EQ(family["p"].toDouble(), std::min(1.0, 7.0 * smallest));
        EXPECT_EQ(family["pass"].toBool(), 7.0 * smallest >= 0.01);
    }
    EXPECT_NEAR(study["family_false_alarm"].toDouble(), 1.0 - std::pow(0.99, 7), 1e-12);
    EXPECT_NE(text.find("fair draws fail one or more of these 7 tests in 7 % of studies\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("family-wise at 0.01 (the smallest p times 7): slot order "),
              std::string::npos)
        << text;
    EXPECT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 1200, 760));
}

}  // namespace
