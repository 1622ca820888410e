// How often the fairness report's tests fail on ideal draws (uniform random sets of K of B
// numbers from a seeded generator, no physics): each test's rate of failing at 0.01, the law of
// the sub-studies' p-values that the second level tests, and how many studies fail a test.
//
//   bench_fairness_calibration BALLS CATCH DRAWS STUDIES [SEED [THREADS]]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Report.h"
#include "machine/Deal.h"

namespace {

// What one study leaves for the summary. The maps are keyed by test name so that `main` can pool
// the same test over all studies. A test without degrees of freedom gets an entry in `subP` but
// none in `subZ`.
struct StudyResult {
    std::vector<TestResult> tests;
    std::map<std::string, std::vector<double>> subP;  // [test] the sub-studies' p-values
    std::map<std::string, std::vector<double>> subZ;  // [test] (statistic - df) / sqrt(2 df)
};

// The generator, deck and report are local and the generator is seeded from the argument alone, so
// a study's draws do not depend on which thread runs it or when.
StudyResult IdealStudy(int32_t n, int32_t k, int64_t draws, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<int32_t> deck(static_cast<size_t>(n));
    DealReport report(n, k, draws);
    for (int64_t d = 0; d < draws; ++d) {
        DealNumbers(deck.data(), n, gen);
        report.Add(d, deck.data());
    }
    StudyResult r;
    r.tests = report.Tests();
    for (const std::vector<TestResult>& sub : report.SubStudies()) {
        for (const TestResult& t : sub) {
            r.subP[t.name].push_back(t.p);
            // A chi-squared value has mean df and variance 2 df, so this scales it to mean 0 and
            // variance 1: a statistic of 12 with df 8 gives (12 - 8) / 4 = 1. The check also keeps
            // a df of 0 out of the division.
            if (t.df > 0) {
                const auto df = static_cast<double>(t.df);
                r.subZ[t.name].push_back((t.statistic - df) / std::sqrt(2.0 * df));
            }
        }
    }
    return r;
}

double Share(const std::vector<double>& values, double below) {
    return values.empty()
               ? 0.0
               : static_cast<double>(std::count_if(values.begin(), values.end(),
                                                   [&](double v) { return v < below; })) /
                     static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s BALLS CATCH DRAWS STUDIES [SEED [THREADS]]\n", argv[0]);
        return 2;
    }
    const auto n = static_cast<int32_t>(std::atoi(argv[1]));
    const auto k = static_cast<int32_t>(std::atoi(argv[2]));
    const int64_t draws = std::atoll(argv[3]);
    const int64_t studies = std::atoll(argv[4]);
    const auto seed = static_cast<uint32_t>(argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1);
    const int threads = argc > 6 ? std::atoi(argv[6]) : 4;
    // Requiring at least one study is what allows `results.front()` further down, and at least one
    // thread keeps the stride of the worker loop above zero.
    if (n < 2 || k < 1 || k >= n || n > 64 || draws < 1 || studies < 1 || threads < 1) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }
    // Sized before the threads start and never resized while they run. Each slot is written by
    // exactly one thread, so no lock is needed.
    std::vector<StudyResult> results(static_cast<size_t>(studies));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Thread t takes every `threads`-th study starting at t: with 4 threads and 10
            // studies, thread 1 runs 1, 5 and 9. With more threads than studies the surplus ones
            // do nothing.
            for (int64_t s = t; s < studies; s += threads) {
                // The seed follows the study's index, not the thread, so the thread count does not
                // change the draws. With seed 1, study 2 uses 1 + 2 * 7919 = 15839; the unsigned
                // sum wraps on overflow.
                results[static_cast<size_t>(s)] =
                    IdealStudy(n, k, draws, seed + static_cast<uint32_t>(s) * 7919u);
            }
        });
    }
    for (std::thread& t : pool) {
        // All slots must be filled before anything below reads `results`.
        t.join();
    }

    std::printf("%d from %d, %lld draws a study (sub-studies of %lld), %lld studies, seed %u\n", k,
                n, static_cast<long long>(draws),
                static_cast<long long>(SubStudyDraws(n, k, draws)), static_cast<long long>(studies),
                seed);
    // Each test: how often it fails, and the law of its p-values over the studies.
    std::printf("%-22s %8s %8s %8s %10s\n", "test", "fail", "p<0.001", "ks of p", "ks p");
    // The first study sets which tests are listed and in what order.
    std::vector<std::string> names;
    for (const TestResult& t : results.front().tests) {
        names.push_back(t.name);
    }
    // Slot f counts the studies with exactly f failed tests, except that the last slot also takes
    // every higher count. For a catch of 4 there are 128 slots, so slot 127 means 127 or more.
    std::vector<int64_t> failures(static_cast<size_t>(k) * 16 + 64, 0);
    int64_t anyFailed = 0;
    for (const StudyResult& r : results) {
        int64_t failed = 0;
        for (const TestResult& t : r.tests) {
            failed += t.pass ? 0 : 1;
        }
        ++failures[std::min<size_t>(static_cast<size_t>(failed), failures.size() - 1)];
        anyFailed += failed > 0 ? 1 : 0;
    }
    for (const std::string& name : names) {
        std::vector<double> ps;
        int64_t failed = 0;
        for (const StudyResult& r : results) {
            for (const TestResult& t : r.tests) {
                // Results are matched by name, not position. `ps` cannot end up empty, as each
                // name came from the first study.
                if (t.name == name) {
                    ps.push_back(t.p);
                    failed += t.pass ? 0 : 1;
                }
            }
        }
        // Under ideal draws a well-calibrated test has p-values close to uniform on 0 to 1, so a
        // small p here points at the test's own approximation.
        const TestResult ks = KsUniform(name, ps);
        std::printf("%-22s %8.4f %8.4f %8.4f %10.3g\n", name.c_str(),
                    static_cast<double>(failed) / static_cast<double>(ps.size()), Share(ps, 0.001),
                    ks.statistic, ks.p);
    }
    std::printf("studies failing at least one of %zu tests: %.4f\n", names.size(),
                static_cast<double>(anyFailed) / static_cast<double>(studies));
    std::printf("tests failed in a study:");
    for (size_t f = 0; f < failures.size(); ++f) {
        if (failures[f] > 0) {
            std::printf(" %zu:%lld", f, static_cast<long long>(failures[f]));
        }
    }
    std::printf("\n");

    // The sub-studies' p-values of each test, pooled over every study: their share below 0.01
    // and 0.001, Kolmogorov-Smirnov against the uniform law, and their deciles.
    if (!results.front().subP.empty()) {
        std::printf(
            "sub-study p-values, pooled, and the mean and variance of (statistic - df) / "
            "sqrt(2 df), 0 and 1 for the chi-squared law:\n%-14s %8s %8s %8s %8s %10s %7s %7s  "
            "deciles\n",
            "test", "values", "<0.01", "<0.001", "ks D", "ks p", "mean", "var");
        for (const auto& [name, unused] : results.front().subP) {
            std::vector<double> pooled;
            for (const StudyResult& r : results) {
                // A lookup with `find` tolerates a study that has no entry for this test and
                // leaves the const map untouched.
                const auto it = r.subP.find(name);
                if (it != r.subP.end()) {
                    pooled.insert(pooled.end(), it->second.begin(), it->second.end());
                }
            }
            double sum = 0.0, squares = 0.0, count = 0.0;
            for (const StudyResult& r : results) {
                const auto it = r.subZ.find(name);
                if (it != r.subZ.end()) {
                    for (const double z : it->second) {
                        sum += z;
                        squares += z * z;
                        count += 1.0;
                    }
                }
            }
            const double mean = count > 0.0 ? sum / count : 0.0;
            // Sample variance from running sums: for z of 1 and 3 the mean is 2 and the squares
            // add to 10, giving (10 - 2 * 4) / 1 = 2. Fewer than two values print as 0.
            const double variance =
                count > 1.0 ? (squares - count * mean * mean) / (count - 1.0) : 0.0;
            const TestResult ks = KsUniform(name, pooled);
            std::printf("%-14s %8zu %8.4f %8.5f %8.5f %10.3g %7.4f %7.4f ", name.c_str(),
                        pooled.size(), Share(pooled, 0.01), Share(pooled, 0.001), ks.statistic,
                        ks.p, mean, variance);
            for (int d = 1; d <= 10; ++d) {
                // The difference of two strict shares covers the values from (d - 1) / 10 up to
                // but not including d / 10. Uniform p-values give about 0.100 in each column; a
                // p-value of exactly 1 falls in none.
                std::printf(" %.3f", Share(pooled, d / 10.0) - Share(pooled, (d - 1) / 10.0));
            }
            std::printf("\n");
        }
    }
    return 0;
}
