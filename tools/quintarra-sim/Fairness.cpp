#include "Fairness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "machine/Deal.h"
#include "machine/ScriptedServices.h"

namespace {

constexpr uint32_t kFrame = 16;
constexpr uint32_t kLongestOperatorPause = 3000;
// A draw that has not finished in four virtual hours is counted as unfinished.
constexpr uint64_t kLongestDraw = 4ull * 3600 * 1000;

uint32_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(x ^ (x >> 31));
}

// Series for x < a + 1.
double GammaPSeries(double a, double x) {
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < 10000; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-16) {
            break;
        }
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Continued fraction (modified Lentz) for x >= a + 1.
double GammaQFraction(double a, double x) {
    const double tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) {
            d = tiny;
        }
        c = b + an / c;
        if (std::fabs(c) < tiny) {
            c = tiny;
        }
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-16) {
            break;
        }
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

std::string Number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void PrintTable(const FairnessTable& t, std::ostream& out) {
    out << "  drawn (number:count):";
    for (int32_t n = 1; n <= t.balls; ++n) {
        out << " " << n << ":" << t.counts[n];
    }
    out << "\n";
    const double expected = static_cast<double>(t.draws) * t.toCatch / t.balls;
    int32_t most = 1;
    int32_t least = 1;
    for (int32_t n = 1; n <= t.balls; ++n) {
        most = t.counts[n] > t.counts[most] ? n : most;
        least = t.counts[n] < t.counts[least] ? n : least;
    }
    if (expected > 0.0) {
        out << "  most drawn " << most << " ("
            << Number(100.0 * (t.counts[most] / expected - 1.0), "%+.1f") << " %), least drawn "
            << least << " (" << Number(100.0 * (t.counts[least] / expected - 1.0), "%+.1f")
            << " %) against the mean " << Number(expected, "%.1f") << "\n";
    }
    for (int32_t k = 0; k < t.toCatch; ++k) {
        out << "  catch " << k + 1 << ": chi2 " << Number(t.chi2ByPosition[k], "%.2f") << " df "
            << t.df << " p " << Number(ChiSquarePValue(t.chi2ByPosition[k], t.df), "%.3g") << "\n";
    }
    out << "  all numbers: chi2 " << Number(t.chi2All, "%.2f") << " df " << t.df << " p "
        << Number(ChiSquarePValue(t.chi2All, t.df), "%.3g") << "\n";
}

}  // namespace

double RegularizedGammaQ(double a, double x) {
    if (x <= 0.0) {
        return 1.0;
    }
    if (x < a + 1.0) {
        return 1.0 - GammaPSeries(a, x);
    }
    return GammaQFraction(a, x);
}

double ChiSquarePValue(double chi2, int df) {
    return RegularizedGammaQ(df / 2.0, chi2 / 2.0);
}

DrawOutcome PlayDraw(int32_t ballsInGame, int32_t ballsToCatch, uint32_t machineSeed,
                     uint32_t operatorSeed) {
    ScriptedServices services;
    ScopedServices installed(services);
    std::mt19937 operatorGen(operatorSeed);
    CLotteryMachine machine;
    DrawOutcome outcome;
    if (!machine.Prepare(ballsInGame, ballsToCatch)) {
        return outcome;
    }
    CLotteryMachine* previous = theMachine;
    theMachine = &machine;
    services.SeedRandom(machineSeed);

    uint32_t t = operatorGen();
    bool enterPending = false;
    uint32_t enterAt = 0;
    MachineState before = machine.state;
    const CBall* lastCaught = nullptr;
    for (uint64_t elapsed = 0; elapsed <= kLongestDraw; elapsed += kFrame, t += kFrame) {
        if (enterPending && static_cast<int32_t>(t - enterAt) >= 0) {
            services.now = enterAt;
            machine.KeyDown(MK_ENTER);
            enterPending = false;
        }
        services.now = t;
        machine.Step();
        ++outcome.steps;
        if (machine.droppingBall != lastCaught) {
            lastCaught = machine.droppingBall;
            for (int32_t k = 0; k < machine.ballsReleased; ++k) {
                if (machine.balls[k].get() == lastCaught) {
                    outcome.slots.push_back(k);
                }
            }
        }
        if (machine.state == MS_DONE) {
            outcome.complete = true;
            break;
        }
        if (machine.state == MS_MIXING && before != MS_MIXING) {
            enterAt = t + UniformBelow(operatorGen, kLongestOperatorPause + 1);
            enterPending = true;
        }
        before = machine.state;
    }
    theMachine = previous;
    return outcome;
}

FairnessTable Tabulate(int32_t balls, int32_t toCatch,
                       const std::vector<std::vector<int32_t>>& drawnNumbers) {
    FairnessTable t;
    t.balls = balls;
    t.toCatch = toCatch;
    t.df = balls - 1;
    t.counts.assign(balls + 1, 0);
    t.byPosition.assign(toCatch, std::vector<int64_t>(balls + 1, 0));
    for (const auto& draw : drawnNumbers) {
        if (static_cast<int32_t>(draw.size()) != toCatch) {
            continue;
        }
        ++t.draws;
        for (int32_t k = 0; k < toCatch; ++k) {
            ++t.counts[draw[k]];
            ++t.byPosition[k][draw[k]];
        }
    }
    t.chi2ByPosition.assign(toCatch, 0.0);
    if (t.draws == 0) {
        return t;
    }
    const double perPosition = static_cast<double>(t.draws) / balls;
    const double overall = perPosition * toCatch;
    // Draws are without replacement: the counts over all numbers vary less than multinomial
    // counts would, by the factor 1 - K/N.
    const double correction = 1.0 - static_cast<double>(toCatch) / balls;
    for (int32_t n = 1; n <= balls; ++n) {
        const double d = t.counts[n] - overall;
        t.chi2All += d * d / overall / correction;
        for (int32_t k = 0; k < toCatch; ++k) {
            const double e = t.byPosition[k][n] - perPosition;
            t.chi2ByPosition[k] += e * e / perPosition;
        }
    }
    return t;
}

void RunStudy(const StudyOptions& o, std::ostream& out) {
    std::mt19937 dealGen(o.seed);
    std::vector<std::vector<int32_t>> inOrder;
    std::vector<std::vector<int32_t>> dealt;
    int64_t unfinished = 0;
    uint64_t steps = 0;
    std::vector<int32_t> deal(o.balls);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t d = 0; d < o.draws; ++d) {
        const uint64_t key = (static_cast<uint64_t>(o.seed) << 32) | static_cast<uint32_t>(d);
        // The physics of a draw does not depend on its deal, so each draw is played once and
        // read with both deals: the machine as first built (slot k bears k + 1) and as built now.
        const DrawOutcome outcome = PlayDraw(o.balls, o.toCatch, Mix(key), Mix(~key));
        steps += outcome.steps;
        DealNumbers(deal.data(), o.balls, dealGen);
        if (!outcome.complete) {
            ++unfinished;
            continue;
        }
        std::vector<int32_t> plain;
        std::vector<int32_t> random;
        for (int32_t slot : outcome.slots) {
            plain.push_back(slot + 1);
            random.push_back(deal[slot]);
        }
        inOrder.push_back(plain);
        dealt.push_back(random);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    out << "draws " << o.draws << " of " << o.toCatch << " from " << o.balls << ", seed " << o.seed
        << ": " << o.draws - unfinished << " complete, " << unfinished << " unfinished\n";
    out << "time " << Number(seconds, "%.2f") << " s, "
        << Number(seconds > 0 ? o.draws / seconds : 0.0, "%.0f") << " draws per second, "
        << Number(o.draws > 0 ? static_cast<double>(steps) / o.draws : 0.0, "%.0f")
        << " steps per draw\n";
    out << "deal in slot order (slot k bears number k + 1):\n";
    PrintTable(Tabulate(o.balls, o.toCatch, inOrder), out);
    out << "random deal (a uniform permutation per run):\n";
    PrintTable(Tabulate(o.balls, o.toCatch, dealt), out);
}
