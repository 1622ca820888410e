#pragma once
// The fairness report's tests of one deal's draws, fed one draw at a time in the study's order.
#include <cstdint>
#include <string>
#include <vector>

// The level every test is judged at.
constexpr double kPassLevel = 0.01;
// Sub-studies of the second level.
constexpr int64_t kSubStudies = 100;
// The draws each sub-study holds for each number at each catch, at least. With fewer, the
// frequency tests' statistics are too coarse for their p-values to be uniform enough for the
// Kolmogorov-Smirnov test (simulated on ideal draws: at 5, up to 1.9 % of fair studies fail it
// at 0.01; at 20, 1 %).
constexpr int64_t kSubStudyDrawsPerCell = 20;
// The most cells the combinations test keeps counts for.
constexpr int64_t kMostCombinationCells = int64_t{1} << 20;

struct TestResult {
    std::string name;
    double statistic = 0.0;
    int64_t df = -1;  // none
    double p = 1.0;
    bool pass = true;
};

// The chance that a fair study's proportion test fails: that 4 or more of its 100 sub-studies
// fail at 0.01 (NIST's band 0.99 +- 3 sqrt(0.99 x 0.01 / 100) reaches down to 0.960).
double ProportionFalseAlarm();
// The chance that fair draws fail at least one of `tests` at their levels (0.01 each; the
// proportion tests ProportionFalseAlarm), were the tests independent: of ideal draws, 27 % of
// studies of 10^6 draws fail one or more of their 24 or 25 tests, as this predicts.
double FamilyFalseAlarm(const std::vector<TestResult>& tests);
// Bonferroni's test of a deal's tests together: the smallest p (statistic) of the test named,
// times the number of tests (p, at most 1), passing at 0.01.
TestResult FamilyWise(const std::vector<TestResult>& tests);

// Upper tail of the Kolmogorov distribution: the chance that sqrt(n) D exceeds t.
double KolmogorovQ(double t);
// The one-sample Kolmogorov-Smirnov test of values against the uniform law on [0, 1]: D, and
// its p-value with Stephens' correction for n values.
TestResult KsUniform(const std::string& name, std::vector<double> values);

// Counts and tests of a run of consecutive draws of `toCatch` distinct numbers 1 to `balls`.
class DrawTally {
public:
    DrawTally(int32_t balls, int32_t toCatch, bool combinations);
    // A draw's numbers, toCatch of them.
    void Add(const int32_t* numbers);
    int64_t Draws() const { return draws_; }
    // The tests this run of draws is large enough for, each with its p-value.
    std::vector<TestResult> Tests() const;
    // The draws the combinations test needs: 5 for each cell.
    int64_t CombinationCells() const { return cells_; }
    const std::vector<int64_t>& Counts() const { return counts_; }  // [number - 1]

    static constexpr int32_t kGapBins = 4096;  // gaps of 1 to kGapBins - 1 and a last "longer"

private:
    int32_t n_, k_;
    int64_t draws_ = 0;
    std::vector<int64_t> counts_;      // [number - 1]
    std::vector<int64_t> byPosition_;  // [position * n + number - 1]
    std::vector<int64_t> pairs_;       // [a * n + b], a < b, 0-based
    int64_t cells_ = 0;                // k-subsets of n
    std::vector<int64_t> combinations_;
    std::vector<std::vector<int64_t>> choose_;  // binomial coefficients up to n
    uint64_t previous_ = 0;                     // bit mask of the draw before
    std::vector<int64_t> shared_;               // [numbers shared with the draw before]
    std::vector<int64_t> lastSeen_;             // [number - 1], draw index or -1
    std::vector<int64_t> gaps_;                 // [gap length], the last bin all longer ones
};

// One deal's report over a whole study: the tests of all its draws, the same tests over
// kSubStudies equal runs of draws (when each is large enough for the frequency test) and the
// hash of its stream of caught numbers.
class DealReport {
public:
    DealReport(int32_t balls, int32_t toCatch, int64_t studyDraws);
    // Draw `index` of the study, in the study's order; numbers is null for a draw not tabulated.
    void Add(int64_t index, const int32_t* numbers);
    std::vector<TestResult> Tests() const;
    // FNV-1a 64 over every draw in order: its caught numbers as bytes, then a zero byte.
    uint64_t Hash() const { return hash_; }
    const DrawTally& All() const { return all_; }
    int64_t SubStudyDraws() const { return subDraws_; }
    const std::vector<std::vector<TestResult>>& SubStudies() const { return subTests_; }

private:
    bool SubStudyCombinations() const;

    int32_t n_, k_;
    int64_t subDraws_ = 0;  // draws of each sub-study, 0 for none
    DrawTally all_;
    DrawTally sub_;
    int64_t sub_index_ = 0;
    std::vector<std::vector<TestResult>> subTests_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The sub-study size for a study of `draws` draws, 0 when they are too few.
int64_t SubStudyDraws(int32_t balls, int32_t toCatch, int64_t draws);
