// Fairness studies: the draws played, counted, shared among workers and printed.
#include "Fairness.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "machine/CaughtNumbers.h"
#include "machine/Deal.h"
#include "machine/ScriptedServices.h"

namespace {

constexpr uint32_t kFrame = 16;
constexpr uint32_t kLongestOperatorPause = 3000;
// A draw that has not finished in four virtual hours is counted as unfinished.
constexpr uint64_t kLongestDraw = 4ull * 3600 * 1000;
static_assert(kMostStepsPerDraw == kLongestDraw / kFrame + 1);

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
    for (uint64_t elapsed = 0; elapsed <= kLongestDraw; elapsed += kFrame, t += kFrame) {
        if (enterPending && static_cast<int32_t>(t - enterAt) >= 0) {
            services.now = enterAt;
            machine.KeyDown(MK_ENTER);
            enterPending = false;
        }
        services.now = t;
        machine.Step();
        ++outcome.steps;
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
    for (const CaughtBall& ball : CaughtBalls(machine)) {
        outcome.slots.push_back(ball.slot);
    }
    theMachine = previous;
    return outcome;
}

namespace {

// The table of draws' numbers counted by position, [position * balls + number - 1].
FairnessTable TableOf(int32_t balls, int32_t toCatch, int64_t draws,
                      const std::vector<int64_t>& byPosition) {
    FairnessTable t;
    t.balls = balls;
    t.toCatch = toCatch;
    t.df = balls - 1;
    t.draws = draws;
    t.counts.assign(balls + 1, 0);
    t.byPosition.assign(toCatch, std::vector<int64_t>(balls + 1, 0));
    t.chi2ByPosition.assign(toCatch, 0.0);
    for (int32_t k = 0; k < toCatch; ++k) {
        for (int32_t number = 1; number <= balls; ++number) {
            const int64_t c = byPosition[static_cast<size_t>(k * balls + number - 1)];
            t.byPosition[k][number] = c;
            t.counts[number] += c;
        }
    }
    if (t.draws == 0) {
        return t;
    }
    const int32_t n = t.balls;
    const double perPosition = static_cast<double>(t.draws) / n;
    const double overall = perPosition * t.toCatch;
    // K distinct numbers per draw: a number's count has variance D (K/N)(1 - K/N), and the
    // counts are negatively correlated, so the plain sum of squares has the mean N - K.
    // Scaled by (N - 1) / (N - K) it has the N - 1 of a chi-square with N - 1 degrees of
    // freedom.
    const double correction = static_cast<double>(n - t.toCatch) / (n - 1);
    double sum = 0.0;
    for (int32_t number = 1; number <= n; ++number) {
        const double d = t.counts[number] - overall;
        sum += d * d / overall;
        for (int32_t k = 0; k < t.toCatch; ++k) {
            const double e = t.byPosition[k][number] - perPosition;
            t.chi2ByPosition[k] += e * e / perPosition;
        }
    }
    // With every ball caught the counts cannot vary at all.
    t.chi2All = correction > 0.0 ? sum / correction : 0.0;
    return t;
}

// Prints draws done, rate and time left on err, once the study has run for a while.
class Progress {
public:
    Progress(const StudyOptions& o, int64_t total, std::ostream& err)
        : o_(o),
          total_(total),
          err_(err),
          start_(std::chrono::steady_clock::now()),
          next_(o.progressAfter) {}

    void Update(int64_t done) {
        const double elapsed = Seconds();
        if (elapsed < next_ || done >= total_) {
            return;
        }
        next_ = elapsed + o_.progressEvery;
        const double rate = done / elapsed;
        const double left = rate > 0.0 ? (total_ - done) / rate : 0.0;
        err_ << (o_.progressInPlace ? "\r" : "") << "quintarra-sim: " << done << " of " << total_
             << " draws, " << Number(rate, "%.0f") << " per second, " << Number(left, "%.0f")
             << " s left" << (o_.progressInPlace ? "" : "\n") << std::flush;
        shown_ = true;
    }

    void Finish() {
        if (shown_ && o_.progressInPlace) {
            err_ << "\n" << std::flush;
        }
    }

    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    const StudyOptions& o_;
    int64_t total_;
    std::ostream& err_;
    std::chrono::steady_clock::time_point start_;
    double next_;
    bool shown_ = false;
};

// Counts one played draw, its caught slots read with the deal in slot order and with `deal`.
void Count(StudyCounts& c, const StudyOptions& o, const DrawOutcome& outcome, const int32_t* deal) {
    ++c.played;
    c.steps += outcome.steps;
    if (!outcome.complete) {
        ++c.unfinished;
        return;
    }
    // A draw that caught another number of balls than asked is left out of the tables.
    if (outcome.slots.size() != static_cast<size_t>(o.toCatch)) {
        return;
    }
    for (const int32_t slot : outcome.slots) {
        if (slot < 0 || slot >= o.balls) {
            return;
        }
    }
    ++c.tabulated;
    for (int32_t k = 0; k < o.toCatch; ++k) {
        const int32_t slot = outcome.slots[static_cast<size_t>(k)];
        ++c.inOrder[static_cast<size_t>(k * o.balls + slot)];
        ++c.dealt[static_cast<size_t>(k * o.balls + deal[slot] - 1)];
    }
}

// Passes over deals of other draws: takes from the generator exactly what DealNumbers takes
// (one value for each of its UniformBelow calls, and one more for each value UniformBelow
// rejects), without the divisions and swaps of a deal.
class DealSkipper {
public:
    explicit DealSkipper(int32_t count) {
        for (int32_t k = count - 1; k > 0; --k) {
            const uint64_t range = uint64_t{1} << 32;
            const auto bound = static_cast<uint64_t>(k) + 1;
            limits_.push_back(range - range % bound);
        }
    }

    void Skip(std::mt19937& gen, int64_t deals) const {
        for (int64_t d = 0; d < deals; ++d) {
            for (const uint64_t limit : limits_) {
                while (static_cast<uint64_t>(gen()) >= limit) {
                }
            }
        }
    }

private:
    std::vector<uint64_t> limits_;
};

// Plays the draws of a slice in their order and counts them. The physics of a draw does not
// depend on its deal, so each draw is played once and read with both deals: the machine as
// first built (slot k bears k + 1) and as built now. The deals come from one generator, one per
// draw in the study's order, so a slice deals (and passes over) every draw before its own.
// `played` hears of each draw once it is counted.
template <class Played>
StudyCounts PlaySlice(const StudyOptions& o, DrawSlice slice, const DrawPlayer& play,
                      Played&& played) {
    StudyCounts c(o.balls, o.toCatch);
    std::mt19937 dealGen(o.seed);
    const DealSkipper skipper(o.balls);
    std::vector<int32_t> deal(static_cast<size_t>(o.balls));
    int64_t dealtSoFar = 0;
    for (int64_t d = slice.first; d < o.draws; d += slice.stride) {
        skipper.Skip(dealGen, d - dealtSoFar);
        DealNumbers(deal.data(), o.balls, dealGen);
        dealtSoFar = d + 1;
        Count(c, o, play(o, d), deal.data());
        played(d);
    }
    return c;
}

// A worker's result: its counts as whole numbers.
std::vector<int64_t> CountsOnTheWire(const StudyCounts& c) {
    std::vector<int64_t> wire{c.played, c.unfinished, static_cast<int64_t>(c.steps), c.tabulated};
    wire.insert(wire.end(), c.inOrder.begin(), c.inOrder.end());
    wire.insert(wire.end(), c.dealt.begin(), c.dealt.end());
    return wire;
}

size_t WireSize(const StudyOptions& o) {
    return 4 + 2 * static_cast<size_t>(o.balls) * static_cast<size_t>(o.toCatch);
}

StudyCounts CountsFromTheWire(const StudyOptions& o, const std::vector<int64_t>& wire) {
    StudyCounts c(o.balls, o.toCatch);
    c.played = wire[0];
    c.unfinished = wire[1];
    c.steps = static_cast<uint64_t>(wire[2]);
    c.tabulated = wire[3];
    const auto table = static_cast<long>(c.inOrder.size());
    std::copy(wire.begin() + 4, wire.begin() + 4 + table, c.inOrder.begin());
    std::copy(wire.begin() + 4 + table, wire.end(), c.dealt.begin());
    return c;
}

// Plays a slice of the study in `jobs` forked workers, worker j taking every jobs-th of its
// draws from the j-th on, and adds up their counts. Returns false, with the reason on err, when
// one could not be started or failed.
bool PlayInWorkers(const StudyOptions& o, DrawSlice slice, int32_t jobs, const DrawPlayer& play,
                   StudyCounts& counts, Progress& progress, std::ostream& err) {
    WorkerPlan plan;
    plan.jobs = jobs;
    plan.slice = slice;
    plan.draws = o.draws;
    plan.resultSize = WireSize(o);
    // A worker played every draw it owes.
    plan.sound = [](const std::vector<int64_t>& result, int64_t owed) { return result[0] == owed; };
    return RunWorkers(
        plan,
        [&](DrawSlice mine, const std::function<void(int64_t)>& counted) {
            return CountsOnTheWire(PlaySlice(o, mine, play, counted));
        },
        [&](int64_t done) { progress.Update(done); },
        [&](const std::vector<int64_t>& result) { counts.Add(CountsFromTheWire(o, result)); }, err);
}

// Plays and counts a slice of the study, in this process or in o.jobs workers (no more than it
// has draws).
bool CountSlice(const StudyOptions& o, DrawSlice slice, const DrawPlayer& play, StudyCounts& counts,
                Progress& progress, std::ostream& err) {
    const int64_t size = slice.Size(o.draws);
    const auto jobs = static_cast<int32_t>(std::min<int64_t>(o.jobs, std::max<int64_t>(size, 1)));
    if (jobs > 1) {
        return PlayInWorkers(o, slice, jobs, play, counts, progress, err);
    }
    int64_t done = 0;
    counts = PlaySlice(o, slice, play, [&](int64_t) { progress.Update(++done); });
    return true;
}

}  // namespace

StudyCounts::StudyCounts(int32_t balls, int32_t toCatch)
    : inOrder(static_cast<size_t>(std::max(balls * toCatch, 0)), 0),
      dealt(static_cast<size_t>(std::max(balls * toCatch, 0)), 0) {}

void StudyCounts::Add(const StudyCounts& other) {
    played += other.played;
    unfinished += other.unfinished;
    steps += other.steps;
    tabulated += other.tabulated;
    for (size_t i = 0; i < inOrder.size() && i < other.inOrder.size(); ++i) {
        inOrder[i] += other.inOrder[i];
        dealt[i] += other.dealt[i];
    }
}

void PrintStudy(const StudyOptions& o, const StudyCounts& c, double seconds, std::ostream& out) {
    out << "draws " << o.draws << " of " << o.toCatch << " from " << o.balls << ", seed " << o.seed
        << ": " << o.draws - c.unfinished << " complete, " << c.unfinished << " unfinished\n";
    out << "time " << Number(seconds, "%.2f") << " s, "
        << Number(seconds > 0 ? o.draws / seconds : 0.0, "%.0f") << " draws per second, "
        << Number(o.draws > 0 ? static_cast<double>(c.steps) / o.draws : 0.0, "%.0f")
        << " steps per draw\n";
    out << "deal in slot order (slot k bears number k + 1):\n";
    PrintTable(TableOf(o.balls, o.toCatch, c.tabulated, c.inOrder), out);
    out << "random deal (a uniform permutation per run):\n";
    PrintTable(TableOf(o.balls, o.toCatch, c.tabulated, c.dealt), out);
}

FairnessTable Tabulate(int32_t balls, int32_t toCatch,
                       const std::vector<std::vector<int32_t>>& drawnNumbers) {
    std::vector<int64_t> byPosition(static_cast<size_t>(balls * toCatch), 0);
    int64_t draws = 0;
    for (const auto& draw : drawnNumbers) {
        if (draw.size() != static_cast<size_t>(toCatch)) {
            continue;
        }
        ++draws;
        for (int32_t k = 0; k < toCatch; ++k) {
            ++byPosition[static_cast<size_t>(k * balls + draw[static_cast<size_t>(k)] - 1)];
        }
    }
    return TableOf(balls, toCatch, draws, byPosition);
}

void SkipDeals(std::mt19937& gen, int32_t count, int64_t deals) {
    DealSkipper(count).Skip(gen, deals);
}

DrawOutcome PlayStudyDraw(const StudyOptions& o, int64_t index) {
    const uint64_t key = (static_cast<uint64_t>(o.seed) << 32) | static_cast<uint32_t>(index);
    return PlayDraw(o.balls, o.toCatch, Mix(key), Mix(~key));
}

int RunStudy(const StudyOptions& o, std::ostream& out, std::ostream& err, const DrawPlayer& play) {
    Progress progress(o, o.draws, err);
    StudyCounts counts(o.balls, o.toCatch);
    const bool played = CountSlice(o, DrawSlice{0, 1}, play, counts, progress, err);
    progress.Finish();
    if (!played) {
        return 1;
    }
    PrintStudy(o, counts, progress.Seconds(), out);
    return 0;
}

int RunShard(const StudyOptions& o, int64_t shard, int64_t shards, std::ostream& out,
             std::ostream& err, const DrawPlayer& play) {
    const DrawSlice slice{shard - 1, shards};
    Progress progress(o, slice.Size(o.draws), err);
    Shard s;
    s.study = o;
    s.shard = shard;
    s.shards = shards;
    s.counts = StudyCounts(o.balls, o.toCatch);
    const bool played = CountSlice(o, slice, play, s.counts, progress, err);
    progress.Finish();
    if (!played) {
        return 1;
    }
    s.seconds = progress.Seconds();
    WriteShard(s, out);
    return 0;
}
