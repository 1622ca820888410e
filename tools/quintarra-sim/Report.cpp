// The report's tests: frequencies, pairs, combinations, serial, gaps and the second level.
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Fairness.h"

namespace {

// Adjacent cells merged from the first on until each expects at least 5 (a short last group
// joins the one before it): the chi-square statistic and its cells. Fewer than two cells make
// no test.
bool MergedChiSquare(const std::vector<double>& observed, const std::vector<double>& expected,
                     double& chi2, int64_t& cells) {
    std::vector<double> o, e;
    double so = 0.0, se = 0.0;
    for (size_t i = 0; i < observed.size(); ++i) {
        so += observed[i];
        se += expected[i];
        if (se >= 5.0) {
            o.push_back(so);
            e.push_back(se);
            so = se = 0.0;
        }
    }
    if (se > 0.0 || so > 0.0) {
        if (e.empty()) {
            o.push_back(so);
            e.push_back(se);
        } else {
            o.back() += so;
            e.back() += se;
        }
    }
    cells = static_cast<int64_t>(e.size());
    chi2 = 0.0;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] > 0.0) {
            chi2 += (o[i] - e[i]) * (o[i] - e[i]) / e[i];
        }
    }
    return cells >= 2 && e.front() >= 5.0 && e.back() >= 5.0;
}

TestResult ChiSquareTest(const std::string& name, double chi2, int64_t df) {
    TestResult t;
    t.name = name;
    t.statistic = chi2;
    t.df = df;
    t.p = ChiSquarePValue(chi2, static_cast<int>(df));
    t.pass = t.p >= kPassLevel;
    return t;
}

}  // namespace

double KolmogorovQ(double t) {
    if (t <= 0.0) {
        return 1.0;
    }
    if (t < 1.18) {
        // The series that converges fast for small t, for the lower tail.
        const double pi = std::numbers::pi;
        double sum = 0.0;
        for (int j = 1; j < 20; ++j) {
            const double odd = 2.0 * j - 1.0;
            sum += std::exp(-odd * odd * pi * pi / (8.0 * t * t));
        }
        return std::clamp(1.0 - std::sqrt(2.0 * pi) / t * sum, 0.0, 1.0);
    }
    double sum = 0.0;
    for (int j = 1; j < 100; ++j) {
        const double term = std::exp(-2.0 * j * j * t * t);
        sum += (j % 2 == 1 ? 2.0 : -2.0) * term;
        if (term < 1e-18) {
            break;
        }
    }
    return std::clamp(sum, 0.0, 1.0);
}

TestResult KsUniform(const std::string& name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = static_cast<double>(values.size());
    double d = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = std::clamp(values[i], 0.0, 1.0);
        d = std::max({d, (static_cast<double>(i) + 1.0) / n - x, x - static_cast<double>(i) / n});
    }
    TestResult t;
    t.name = name;
    t.statistic = d;
    const double root = std::sqrt(n);
    t.p = values.empty() ? 1.0 : KolmogorovQ((root + 0.12 + 0.11 / root) * d);
    t.pass = t.p >= kPassLevel;
    return t;
}

DrawTally::DrawTally(int32_t balls, int32_t toCatch, bool combinations)
    : n_(balls),
      k_(toCatch),
      counts_(static_cast<size_t>(balls), 0),
      byPosition_(static_cast<size_t>(balls) * static_cast<size_t>(toCatch), 0),
      pairs_(static_cast<size_t>(balls) * static_cast<size_t>(balls), 0),
      choose_(static_cast<size_t>(balls) + 1, std::vector<int64_t>(static_cast<size_t>(balls) + 1)),
      shared_(static_cast<size_t>(toCatch) + 1, 0),
      lastSeen_(static_cast<size_t>(balls), -1),
      gaps_(kGapBins, 0) {
    for (int32_t a = 0; a <= n_; ++a) {
        choose_[a][0] = 1;
        for (int32_t b = 1; b <= a; ++b) {
            choose_[a][b] = choose_[a - 1][b - 1] + (b < a ? choose_[a - 1][b] : 0);
        }
    }
    cells_ = choose_[n_][k_];
    if (combinations && cells_ <= kMostCombinationCells) {
        combinations_.assign(static_cast<size_t>(cells_), 0);
    }
}

void DrawTally::Add(const int32_t* numbers) {
    int32_t sorted[64];
    uint64_t mask = 0;
    for (int32_t i = 0; i < k_; ++i) {
        const int32_t x = numbers[i] - 1;
        ++counts_[static_cast<size_t>(x)];
        ++byPosition_[static_cast<size_t>(i * n_ + x)];
        mask |= uint64_t{1} << x;
        // Gaps: the draws since this number was drawn last.
        int64_t& last = lastSeen_[static_cast<size_t>(x)];
        if (last >= 0) {
            ++gaps_[static_cast<size_t>(std::min<int64_t>(draws_ - last, kGapBins - 1))];
        }
        last = draws_;
        int32_t at = i;
        for (; at > 0 && sorted[at - 1] > x; --at) {
            sorted[at] = sorted[at - 1];
        }
        sorted[at] = x;
    }
    for (int32_t i = 0; i < k_; ++i) {
        for (int32_t j = i + 1; j < k_; ++j) {
            ++pairs_[static_cast<size_t>(sorted[i] * n_ + sorted[j])];
        }
    }
    if (!combinations_.empty()) {
        int64_t rank = 0;
        for (int32_t i = 0; i < k_; ++i) {
            rank += choose_[sorted[i]][i + 1];
        }
        ++combinations_[static_cast<size_t>(rank)];
    }
    if (draws_ > 0) {
        ++shared_[static_cast<size_t>(__builtin_popcountll(mask & previous_))];
    }
    previous_ = mask;
    ++draws_;
}

std::vector<TestResult> DrawTally::Tests() const {
    std::vector<TestResult> tests;
    const int32_t n = n_;
    const int32_t k = k_;
    const auto d = static_cast<double>(draws_);
    if (draws_ == 0 || k >= n) {
        return tests;
    }
    // Numbers: K distinct numbers a draw make a number's count vary by D (K/N)(1 - K/N) and
    // the counts correlate, so the plain sum is scaled by (N - 1) / (N - K).
    {
        const double expected = d * k / n;
        double sum = 0.0;
        for (const int64_t c : counts_) {
            sum += (c - expected) * (c - expected) / expected;
        }
        tests.push_back(
            ChiSquareTest("numbers", sum * (n - 1) / static_cast<double>(n - k), n - 1));
    }
    for (int32_t p = 0; p < k; ++p) {
        const double expected = d / n;
        double sum = 0.0;
        for (int32_t x = 0; x < n; ++x) {
            const double c = static_cast<double>(byPosition_[static_cast<size_t>(p * n + x)]);
            sum += (c - expected) * (c - expected) / expected;
        }
        tests.push_back(ChiSquareTest("position " + std::to_string(p + 1), sum, n - 1));
    }
    // Pairs: a draw's pair indicators have a covariance with two eigenvalues besides the zero
    // of their fixed sum: lambda1 on the pair counts that follow the numbers' counts (N - 1
    // dimensions), lambda2 on the rest (N (N - 3) / 2). Each part of the deviations, divided by
    // D times its eigenvalue, is a chi-square of its dimension; their sum has C(N, 2) - 1.
    if (k >= 2 && n >= 4) {
        const double nn = n;
        const double q = k * (k - 1.0) / (nn * (nn - 1.0));
        const double r3 = q * (k - 2.0) / (nn - 2.0);
        const double r4 = r3 * (k - 3.0) / (nn - 3.0);
        const double c0 = q * (1.0 - q);
        const double c1 = r3 - q * q;
        const double c2 = r4 - q * q;
        const double lambda1 = c0 + c1 * (nn - 4.0) + c2 * (3.0 - nn);
        const double lambda2 = c0 - 2.0 * c1 + c2;
        double total = 0.0;
        std::vector<double> row(static_cast<size_t>(n), 0.0);
        for (int32_t a = 0; a < n; ++a) {
            for (int32_t b = a + 1; b < n; ++b) {
                const double v =
                    static_cast<double>(pairs_[static_cast<size_t>(a * n + b)]) - d * q;
                total += v * v;
                row[static_cast<size_t>(a)] += v;
                row[static_cast<size_t>(b)] += v;
            }
        }
        double part1 = 0.0;
        for (const double s : row) {
            part1 += s * s / (nn - 2.0);
        }
        const double part2 = std::max(total - part1, 0.0);
        const double tiny = 1e-12 * c0;
        double chi2 = 0.0;
        int64_t df = 0;
        if (lambda1 > tiny) {
            chi2 += part1 / (d * lambda1);
            df += n - 1;
        }
        if (lambda2 > tiny) {
            chi2 += part2 / (d * lambda2);
            df += static_cast<int64_t>(n) * (n - 3) / 2;
        }
        if (df > 0) {
            tests.push_back(ChiSquareTest("pairs", chi2, df));
        }
    }
    // Combinations: each draw is one of the C(N, K) subsets.
    if (!combinations_.empty() && d >= 5.0 * static_cast<double>(cells_) && cells_ > 1) {
        const double expected = d / static_cast<double>(cells_);
        double sum = 0.0;
        for (const int64_t c : combinations_) {
            sum += (c - expected) * (c - expected) / expected;
        }
        tests.push_back(ChiSquareTest("combinations", sum, cells_ - 1));
    }
    // Serial: the numbers a draw shares with the one before are hypergeometric, and
    // independent from draw to draw.
    if (draws_ >= 2) {
        const double pairsOfDraws = d - 1.0;
        std::vector<double> observed, expected;
        const double all = static_cast<double>(choose_[n][k]);
        for (int32_t x = 0; x <= k; ++x) {
            const int32_t rest = k - x;
            const double ways = rest <= n - k ? static_cast<double>(choose_[k][x]) *
                                                    static_cast<double>(choose_[n - k][rest])
                                              : 0.0;
            observed.push_back(static_cast<double>(shared_[static_cast<size_t>(x)]));
            expected.push_back(pairsOfDraws * ways / all);
        }
        double chi2 = 0.0;
        int64_t cells = 0;
        if (MergedChiSquare(observed, expected, chi2, cells)) {
            tests.push_back(ChiSquareTest("serial", chi2, cells - 1));
        }
    }
    // Gaps: a number comes up in a draw with chance K / N, independently from draw to draw, so
    // the draws from one of its appearances to the next are geometric. Among D draws a gap of g
    // has D - g places to lie in.
    {
        const double p = static_cast<double>(k) / n;
        std::vector<double> observed, weight;
        double found = 0.0;
        for (int32_t g = 1; g < kGapBins; ++g) {
            observed.push_back(static_cast<double>(gaps_[static_cast<size_t>(g)]));
            found += observed.back();
        }
        double sum = 0.0;
        for (int64_t g = 1; g < draws_; ++g) {
            const double w = (d - static_cast<double>(g)) * std::pow(1.0 - p, g - 1.0);
            if (w < 1e-300) {
                break;
            }
            if (g < kGapBins) {
                weight.push_back(w);
            } else {
                weight.back() += w;
            }
            sum += w;
        }
        weight.resize(observed.size(), 0.0);
        std::vector<double> expected;
        for (const double w : weight) {
            expected.push_back(sum > 0.0 ? found * w / sum : 0.0);
        }
        double chi2 = 0.0;
        int64_t cells = 0;
        // Besides their number, the gaps' sum is all but fixed: a number's gaps add up to the
        // draws from its first appearance to its last, so the pooled gaps have one degree of
        // freedom less than their cells give (as simulations of ideal draws confirm).
        if (found > 0.0 && MergedChiSquare(observed, expected, chi2, cells) && cells >= 3) {
            tests.push_back(ChiSquareTest("gaps", chi2, cells - 2));
        }
    }
    return tests;
}

int64_t SubStudyDraws(int32_t balls, int32_t /*toCatch*/, int64_t draws) {
    const int64_t each = draws / kSubStudies;
    return each >= kSubStudyDrawsPerCell * static_cast<int64_t>(balls) ? each : 0;
}

namespace {

// The chance that Binomial(m, chance) is at least `at`.
double BinomialUpperTail(int64_t m, double chance, int64_t at) {
    double sum = 0.0;
    for (int64_t f = std::max<int64_t>(at, 0); f <= m; ++f) {
        const double ways = std::lgamma(m + 1.0) - std::lgamma(f + 1.0) - std::lgamma(m - f + 1.0);
        sum += std::exp(ways + f * std::log(chance) + (m - f) * std::log1p(-chance));
    }
    return std::min(sum, 1.0);
}

// Whether a share of passing sub-studies lies in NIST's band.
bool InsideBand(double share) {
    const double passing = 1.0 - kPassLevel;
    const double spread = std::sqrt(passing * kPassLevel / static_cast<double>(kSubStudies));
    return std::fabs(share - passing) <= 3.0 * spread;
}

}  // namespace

double ProportionFalseAlarm() {
    double chance = 0.0;
    for (int64_t failed = 0; failed <= kSubStudies; ++failed) {
        if (!InsideBand(static_cast<double>(kSubStudies - failed) / kSubStudies)) {
            const double rest = BinomialUpperTail(kSubStudies, kPassLevel, failed) -
                                BinomialUpperTail(kSubStudies, kPassLevel, failed + 1);
            chance += rest;
        }
    }
    return chance;
}

TestResult FamilyWise(const std::vector<TestResult>& tests) {
    TestResult family;
    family.name = "family-wise";
    family.p = 1.0;
    for (const TestResult& t : tests) {
        if (t.p < family.p) {
            family.p = t.p;
            family.name = t.name;
        }
    }
    family.statistic = family.p;
    family.p = std::min(1.0, family.p * static_cast<double>(tests.size()));
    family.pass = family.p >= kPassLevel;
    return family;
}

double FamilyFalseAlarm(const std::vector<TestResult>& tests) {
    const double proportion = ProportionFalseAlarm();
    double none = 1.0;
    for (const TestResult& t : tests) {
        none *= 1.0 - (t.name.rfind("proportion ", 0) == 0 ? proportion : kPassLevel);
    }
    return 1.0 - none;
}

DealReport::DealReport(int32_t balls, int32_t toCatch, int64_t studyDraws)
    : n_(balls),
      k_(toCatch),
      subDraws_(::SubStudyDraws(balls, toCatch, studyDraws)),
      all_(balls, toCatch, true),
      sub_(balls, toCatch, SubStudyCombinations()) {}

// The sub-studies count combinations too when each can hold 5 draws a cell.
bool DealReport::SubStudyCombinations() const {
    return subDraws_ > 0 && subDraws_ >= 5 * all_.CombinationCells() &&
           all_.CombinationCells() <= kMostCombinationCells;
}

void DealReport::Add(int64_t index, const int32_t* numbers) {
    if (numbers != nullptr) {
        for (int32_t i = 0; i < k_; ++i) {
            hash_ = (hash_ ^ static_cast<uint8_t>(numbers[i])) * 0x100000001b3ull;
        }
        all_.Add(numbers);
    }
    hash_ *= 0x100000001b3ull;  // the zero byte that ends a draw
    if (subDraws_ == 0 || index >= subDraws_ * kSubStudies) {
        return;
    }
    if (numbers != nullptr) {
        sub_.Add(numbers);
    }
    if ((index + 1) % subDraws_ == 0) {
        subTests_.push_back(sub_.Tests());
        sub_ = DrawTally(n_, k_, SubStudyCombinations());
    }
}

std::vector<TestResult> DealReport::Tests() const {
    std::vector<TestResult> tests = all_.Tests();
    if (subTests_.size() != static_cast<size_t>(kSubStudies)) {
        return tests;
    }
    // The second level for each test that every sub-study could make with 5 a cell.
    const std::vector<TestResult>& first = subTests_.front();
    const double m = static_cast<double>(kSubStudies);
    for (const TestResult& model : first) {
        std::vector<double> ps;
        for (const std::vector<TestResult>& sub : subTests_) {
            for (const TestResult& t : sub) {
                if (t.name == model.name) {
                    ps.push_back(t.p);
                }
            }
        }
        if (ps.size() != subTests_.size()) {
            continue;
        }
        // Pairs need 5 draws a pair in each sub-study.
        if (model.name == "pairs" &&
            static_cast<double>(subDraws_) * k_ * (k_ - 1.0) / (n_ * (n_ - 1.0)) < 5.0) {
            continue;
        }
        tests.push_back(KsUniform("ks " + model.name, ps));
        const double share = static_cast<double>(std::count_if(
                                 ps.begin(), ps.end(), [](double p) { return p >= kPassLevel; })) /
                             m;
        TestResult proportion;
        proportion.name = "proportion " + model.name;
        proportion.statistic = share;
        // The chance that as many or more of m fair sub-studies fail: binomial, since the
        // normal law's tail is far too thin for m = 100 and a chance of 0.01.
        const auto failed = static_cast<int64_t>(std::lround((1.0 - share) * m));
        proportion.p = BinomialUpperTail(kSubStudies, kPassLevel, failed);
        // NIST's band: p +- 3 sqrt(p (1 - p) / m).
        proportion.pass = InsideBand(share);
        tests.push_back(proportion);
    }
    return tests;
}
