#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "machine/LotteryMachine.h"

// Upper tail of the chi-square distribution: the chance of a statistic >= chi2 with df degrees
// of freedom, as Q(df / 2, chi2 / 2), the regularized upper incomplete gamma function.
double ChiSquarePValue(double chi2, int df);
double RegularizedGammaQ(double a, double x);

// One complete draw played by the virtual operator: a step every 16 ms of virtual clock, Enter a
// random 0 to 3000 ms after each return to MS_MIXING, from the operator's own generator.
struct DrawOutcome {
    bool complete = false;       // reached MS_DONE within the time allowed
    std::vector<int32_t> slots;  // the caught balls' slots, in the order they were caught
    uint32_t steps = 0;
};
DrawOutcome PlayDraw(int32_t ballsInGame, int32_t ballsToCatch, uint32_t machineSeed,
                     uint32_t operatorSeed);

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

// Plays the study and prints both readings: the deal in slot order and random deals. With
// jobs > 1 the draws are shared out by index among that many forked workers (each with its own
// process-wide machine record), so what is printed does not depend on the number of jobs.
// Progress goes to err once the study has run a few seconds. Returns the exit status: 0, or 1
// (with the reason on err and nothing on out) when a worker could not be started or failed.
int RunStudy(const StudyOptions& options, std::ostream& out, std::ostream& err,
             const DrawPlayer& play = PlayStudyDraw);
