#pragma once
#include <array>
#include <cstdint>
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
    double chi2All = 0.0;                          // each term divided by 1 - K/N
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
};

// Plays the study and prints both readings: the deal in slot order and random deals.
void RunStudy(const StudyOptions& options, std::ostream& out);
