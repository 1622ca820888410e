#pragma once
// Fairness studies of the machine: draws played by a virtual operator, their counts, shards.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <random>
#include <string>
#include <vector>

#include "Report.h"
#include "Workers.h"
#include "base/Outcome.h"
#include "machine/LotteryMachine.h"

// Upper tail of the chi-square distribution: the chance of a statistic >= chi2 with df degrees
// of freedom, as Q(df / 2, chi2 / 2), the regularized upper incomplete gamma function.
double ChiSquarePValue(double chi2, int df);

// One complete draw played by the virtual operator: a step every 16 ms of virtual clock, Enter a
// random 0 to 3000 ms after each return to MS_MIXING, from the operator's own generator.
struct DrawOutcome {
    bool complete = false;       // reached MS_DONE within the time allowed
    std::vector<int32_t> slots;  // the caught balls' slots, in the order they were caught
    uint32_t steps = 0;
};
DrawOutcome PlayDraw(int32_t ballsInGame, int32_t ballsToCatch, uint32_t machineSeed,
                     uint32_t operatorSeed);

// The most steps a draw can take: one per 16 ms of virtual clock for four virtual hours.
constexpr uint64_t kMostStepsPerDraw = 4ull * 3600 * 1000 / 16 + 1;

// Chi-square statistics of a set of draws read with one deal.
struct FairnessTable {
    int32_t balls = 0;
    int32_t toCatch = 0;
    int64_t draws = 0;
    std::vector<int64_t> counts;                   // [number], all positions
    std::vector<std::vector<int64_t>> byPosition;  // [position][number]
    double chi2All = 0.0;                          // divided by (N - K) / (N - 1)
    std::vector<double> chi2ByPosition;
    int df = 0;
};
FairnessTable Tabulate(int32_t balls, int32_t toCatch,
                       const std::vector<std::vector<int32_t>>& drawnNumbers);

// The most draws a study can play: a draw's seeds are made from the study's seed and the draw's
// index as an unsigned 32-bit number, so more draws would repeat earlier ones.
constexpr int64_t kMostDraws = int64_t{1} << 32;

struct StudyOptions {
    int64_t draws = 0;
    int32_t balls = 0;
    int32_t toCatch = 0;
    uint32_t seed = 1;
    int32_t jobs = 1;  // worker processes; 1 plays every draw in this process
    // Progress lines on err: first after this many seconds, then every so many seconds; on one
    // line rewritten in place (for a terminal) or a line each.
    double progressAfter = 3.0;
    double progressEvery = 1.0;
    bool progressInPlace = false;
};

// Plays draw `index` of a study. The seeds of a draw depend on the study's seed and the
// index only, so the draws can be played in any order and in any process.
using DrawPlayer = std::function<DrawOutcome(const StudyOptions& options, int64_t index)>;
DrawOutcome PlayStudyDraw(const StudyOptions& options, int64_t index);

// Takes from gen what `deals` calls of DealNumbers(slots, count, gen) would, and no more.
void SkipDeals(std::mt19937& gen, int32_t count, int64_t deals);

// Everything a study keeps of its draws: counts only, so its size does not depend on the number
// of draws, and the counts of disjoint sets of draws add up to those of their union.
struct StudyCounts {
    StudyCounts(int32_t balls, int32_t toCatch);

    int64_t played = 0;
    int64_t unfinished = 0;  // played draws that did not reach their end
    uint64_t steps = 0;      // of every played draw
    int64_t tabulated = 0;   // complete draws that caught the balls asked for
    // The tabulated draws' numbers, [position * balls + number - 1], read with the deal in slot
    // order and with the random deal.
    std::vector<int64_t> inOrder;
    std::vector<int64_t> dealt;

    void Add(const StudyCounts& other);
};

// A study's report, fed the study's draws in their order: its counts, and both deals' tests.
struct StudyReport {
    explicit StudyReport(const StudyOptions& o);
    void Add(int64_t index, const DrawOutcome& outcome);

    StudyOptions options;
    StudyCounts counts;
    DealReport inOrder;  // the deal in slot order
    DealReport dealt;    // the random deal

private:
    std::mt19937 dealGen_;
    std::vector<int32_t> deal_;
};

// Prints a study from its report, as RunStudy does.
void PrintStudy(const StudyReport& report, double seconds, std::ostream& out);

// Files a report may be written to besides standard output; empty names are not written.
struct ReportFiles {
    std::string json;
    std::string plot;  // SVG
};
// Writes them; false with one line on err when one cannot be written.
bool WriteReportFiles(const StudyReport& report, const ReportFiles& files, std::ostream& err);
std::string ReportJson(const StudyReport& report);

// Where a study's draws go, in the study's order.
using DrawSink = std::function<void(int64_t index, const DrawOutcome& outcome)>;

// Plays the study and prints both readings: the deal in slot order and random deals. With
// jobs > 1 the draws are shared out by index among that many forked workers (each with its own
// process-wide machine record), so what is printed does not depend on the number of jobs.
// Progress goes to err once the study has run a few seconds. Returns the exit status: 0, or 1
// (with the reason on err and nothing on out) when a worker could not be started or failed.
int RunStudy(const StudyOptions& options, std::ostream& out, std::ostream& err,
             const DrawPlayer& play = PlayStudyDraw, const ReportFiles& files = {});

// Shard `shard` of `shards` (1-based) of a study: the draws shard - 1, shard - 1 + shards, ...,
// the same share-out as the study's worker processes, so the shards of one study cover it
// once. Plays them (in options.jobs workers) and writes them on out as a shard file, each draw
// as it comes in the shard's order. Returns the exit status as RunStudy does; on a failure the
// file written so far has no end line, and the merge refuses it.
int RunShard(const StudyOptions& options, int64_t shard, int64_t shards, std::ostream& out,
             std::ostream& err, const DrawPlayer& play = PlayStudyDraw);

// Reads the shard files of one study, side by side in the study's order, and prints the study
// (and writes its report files) as one run of it does; the time printed is the sum of the
// shards' times. Returns 0, or 2 with one line on err (and nothing on
// out) when a file cannot be read or is no shard file, when the files are of more than one
// study, or when a shard is given twice or missing; 1 when a report file cannot be written.
int RunMerge(const std::vector<std::string>& files, std::ostream& out, std::ostream& err,
             const ReportFiles& reportFiles = {});

// The shard file of a part of a study, and its reading: the study, the shard's draws in their
// order (the caught slots of each) and what they took. ReadShard returns false with the reason
// (no file name) when the text is no sound shard file.
struct Shard {
    StudyOptions study;  // draws, balls, toCatch and seed
    int64_t shard = 1;
    int64_t shards = 1;
    double seconds = 0.0;
    int64_t played = 0;
    int64_t unfinished = 0;
    uint64_t steps = 0;
    std::vector<DrawOutcome> draws;  // as ReadShard reads them (without their steps)
};
// Writes a shard file as its draws come.
class ShardWriter {
public:
    ShardWriter(const Shard& head, std::ostream& out);
    void Draw(const DrawOutcome& outcome);
    void End(const Shard& tail);  // played, unfinished, steps and seconds

private:
    std::ostream& out_;
    int64_t onLine_ = 0;
};
void WriteShard(const Shard& shard, std::ostream& out);
// A shard file read whole; a failure names the line and what it should have held.
Outcome ReadShard(std::istream& in, Shard& shard);
