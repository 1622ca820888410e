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

#include <map>
#include "Report.h"
#include "machine/CaughtNumbers.h"
#include "machine/Deal.h"
#include "machine/ScriptedServices.h"

namespace {

// Virtual milliseconds between two calls of Step in PlayDraw. No real time is waited for.
constexpr uint32_t kFrame = 16;
constexpr uint32_t kLongestOperatorPause = 3000;
// A draw that has not finished in four virtual hours is counted as unfinished.
constexpr uint64_t kLongestDraw = 4ull * 3600 * 1000;
// The loop in PlayDraw runs at elapsed 0 and at kLongestDraw itself, hence the + 1: 14400000 / 16
// + 1 = 900001 steps at most.
static_assert(kMostStepsPerDraw == kLongestDraw / kFrame + 1);

// The SplitMix64 mixing step, cut to its low 32 bits. Keys that differ in one bit, such as those
// of neighbouring draws, come out as seeds with no visible relation.
uint32_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(x ^ (x >> 31));
}

// Series for x < a + 1.
double GammaPSeries(double a, double x) {
    // Sums x^n / (a (a + 1) ... (a + n)), building each term from the one before. With x < a + 1
    // each factor x / (a + n) is below 1, so the terms shrink from the start.
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < 10000; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-16) {
            break;
        }
    }
    // The factor is put together from logarithms because the power and the gamma function would
    // each overflow for large a. The logarithm needs x > 0, which RegularizedGammaQ sees to.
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
        // A denominator of zero would break the next division, so it is replaced by a tiny value;
        // the fraction recovers from this in the following steps. c is guarded in the same way.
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
        // The doubles next to 1 lie further away than 1e-16, so the loop ends when delta has
        // rounded to exactly 1, or else after 9999 passes.
        if (std::fabs(delta - 1.0) < 1e-16) {
            break;
        }
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// The format must take exactly one double. Text beyond 63 characters is cut off.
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
    // Each draw adds toCatch counts spread over all balls: 1000 draws of 5 from 25 give a mean of
    // 200 per number.
    const double expected = static_cast<double>(t.draws) * t.toCatch / t.balls;
    int32_t most = 1;
    int32_t least = 1;
    for (int32_t n = 1; n <= t.balls; ++n) {
        // The comparisons are strict, so among equal counts the lowest number is the one named.
        most = t.counts[n] > t.counts[most] ? n : most;
        least = t.counts[n] < t.counts[least] ? n : least;
    }
    // Without any draws the mean is 0 and the percentages would divide by it, so the line is left
    // out. With a mean of 200, a count of 210 prints as +5.0 %.
    if (expected > 0.0) {
        out << "  most drawn " << most << " ("
            << Number(100.0 * (t.counts[most] / expected - 1.0), "%+.1f") << " %), least drawn "
            << least << " (" << Number(100.0 * (t.counts[least] / expected - 1.0), "%+.1f")
            << " %) against the mean " << Number(expected, "%.1f") << "\n";
    }
    for (int32_t k = 0; k < t.toCatch; ++k) {
        out << "  catch " << k + 1 << ": chi2 " << Number(t.chi2ByPosition[k], "%.2f") << " df "
            << t.df << " p " << Number(ChiSquarePValue(t.chi2ByPosition[k], t.df), "%.3g")
            << (ChiSquarePValue(t.chi2ByPosition[k], t.df) >= kPassLevel ? " pass" : " FAIL")
            << "\n";
    }
    out << "  all numbers: chi2 " << Number(t.chi2All, "%.2f") << " df " << t.df << " p "
        << Number(ChiSquarePValue(t.chi2All, t.df), "%.3g")
        << (ChiSquarePValue(t.chi2All, t.df) >= kPassLevel ? " pass" : " FAIL") << "\n";
}

double RegularizedGammaQ(double a, double x) {
    // A chi-square of 0, as TableOf gives for an empty table, therefore has p = 1 and passes. It
    // also keeps log(x) in the two helpers away from 0.
    if (x <= 0.0) {
        return 1.0;
    }
    // Each method converges quickly on its own side of a + 1. The series yields the lower part P,
    // so it is taken from 1; the fraction yields the upper part Q directly.
    if (x < a + 1.0) {
        return 1.0 - GammaPSeries(a, x);
    }
    return GammaQFraction(a, x);
}

}  // namespace

// The chance that a chi-square with df degrees of freedom is at least chi2. For chi2 4 and df 2
// this is Q(1, 2), which goes through the continued fraction and gives exp(-2), about 0.135.
double ChiSquarePValue(double chi2, int df) {
    return RegularizedGammaQ(df / 2.0, chi2 / 2.0);
}

// Plays one whole draw in virtual time, with an operator who presses Enter after a random pause
// each time mixing begins. The result depends on the arguments alone: the machine and the operator
// have separate generators, so the pauses take nothing from the machine's random numbers. When
// Prepare refuses the numbers, the outcome comes back as constructed.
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
    // The global pointer is swapped for the length of the draw and put back at the end. A return
    // added between the two would leave it pointing at a destroyed machine.
    CLotteryMachine* previous = theMachine;
    theMachine = &machine;
    services.SeedRandom(machineSeed);

    // The clock starts anywhere in the 32-bit range and may wrap during a draw. The length of the
    // draw is therefore measured by the separate 64-bit elapsed.
    uint32_t t = operatorGen();
    bool enterPending = false;
    uint32_t enterAt = 0;
    MachineState before = machine.state;
    for (uint64_t elapsed = 0; elapsed <= kLongestDraw; elapsed += kFrame, t += kFrame) {
        // The signed difference stays right across a wrap: with t 4294967290 and enterAt 5 it is
        // -11, so the key is not yet due.
        if (enterPending && static_cast<int32_t>(t - enterAt) >= 0) {
            // The key arrives at its own time, ahead of the frame that follows it. If mixing is
            // seen at 1000 and the pause is 20, the press is given at 1020 and the next Step runs
            // at 1032.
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
        // Comparing with the state after the last step schedules one press per entry into mixing.
        // Without it enterAt would be drawn afresh on every mixing frame.
        if (machine.state == MS_MIXING && before != MS_MIXING) {
            enterAt = t + UniformBelow(operatorGen, kLongestOperatorPause + 1);
            enterPending = true;
        }
        before = machine.state;
    }
    // Slots are collected for an unfinished draw too; Count uses outcome.complete to keep those
    // out of the tables.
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
    // Counts are indexed by the ball number itself, so entry 0 stays unused.
    t.counts.assign(balls + 1, 0);
    t.byPosition.assign(toCatch, std::vector<int64_t>(balls + 1, 0));
    t.chi2ByPosition.assign(toCatch, 0.0);
    for (int32_t k = 0; k < toCatch; ++k) {
        for (int32_t number = 1; number <= balls; ++number) {
            // For 25 balls, position 2 and number 7 this reads entry 2 * 25 + 6 = 56.
            const int64_t c = byPosition[static_cast<size_t>(k * balls + number - 1)];
            t.byPosition[k][number] = c;
            t.counts[number] += c;
        }
    }
    // With no draws the expected counts would be 0 and the sums below would divide by them; the
    // chi-squares stay 0.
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
            // A single position takes one number per draw, so its counts form an ordinary
            // chi-square and need no correction.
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
    // Keeps references to the options and the stream, so both must outlive this object. The clock
    // starts here, which makes Seconds() the time of the whole study.
    Progress(const StudyOptions& o, int64_t total, std::ostream& err)
        : o_(o),
          total_(total),
          err_(err),
          start_(std::chrono::steady_clock::now()),
          next_(o.progressAfter) {}

    void Update(int64_t done) {
        const double elapsed = Seconds();
        // Nothing is printed for the last draw, as the report follows at once.
        if (elapsed < next_ || done >= total_) {
            return;
        }
        // The next line is timed from now rather than from when this one was due, so a long stall
        // is not followed by a burst of lines.
        next_ = elapsed + o_.progressEvery;
        const double rate = done / elapsed;
        const double left = rate > 0.0 ? (total_ - done) / rate : 0.0;
        err_ << (o_.progressInPlace ? "\r" : "") << "quintarra-sim: " << done << " of " << total_
             << " draws, " << Number(rate, "%.0f") << " per second, " << Number(left, "%.0f")
             << " s left" << (o_.progressInPlace ? "" : "\n") << std::flush;
        shown_ = true;
    }

    // Ends the line that was being rewritten in place, so that later output does not land on top
    // of it. Call it before anything else is printed.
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
    // Steps are added before any draw is turned away, so the steps per draw cover unfinished draws
    // as well.
    c.steps += outcome.steps;
    if (!outcome.complete) {
        ++c.unfinished;
        return;
    }
    // A draw that caught another number of balls than asked is left out of the tables.
    if (outcome.slots.size() != static_cast<size_t>(o.toCatch)) {
        return;
    }
    // One bit per slot marks what has been caught, which needs slots below 64. With slots 3, 7, 3
    // the second 3 finds its bit set and the draw is left out. All slots are checked before any
    // count changes, so a rejected draw leaves no partial entries.
    uint64_t seen = 0;
    for (const int32_t slot : outcome.slots) {
        if (slot < 0 || slot >= o.balls || (seen >> slot & 1u) != 0) {
            return;
        }
        seen |= uint64_t{1} << slot;
    }
    ++c.tabulated;
    for (int32_t k = 0; k < o.toCatch; ++k) {
        const int32_t slot = outcome.slots[static_cast<size_t>(k)];
        // With 25 balls, the second catch (k = 1) from slot 4 and deal[4] = 19, this raises
        // inOrder[29] and the next line dealt[43].
        ++c.inOrder[static_cast<size_t>(k * o.balls + slot)];
        ++c.dealt[static_cast<size_t>(k * o.balls + deal[slot] - 1)];
    }
}

// Passes over deals of other draws: takes from the generator exactly what DealNumbers takes
// (one value for each of its UniformBelow calls, and one more for each value UniformBelow
// rejects), without the divisions and swaps of a deal.
class DealSkipper {
public:
    // Keeps, for each step of a deal, the largest multiple of the bound that fits in 2^32; values
    // from there on are rejected. For bound 25 that is 4294967275. A bound that is a power of two
    // gives 2^32 itself, which is why the limits have 64 bits.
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
                // The empty body is intended: a rejected value is thrown away and the next one
                // tried, so one accepted value is used up per limit.
                while (static_cast<uint64_t>(gen()) >= limit) {
                }
            }
        }
    }

private:
    std::vector<uint64_t> limits_;
};

// The values that tell of a draw between processes: its steps, whether it ended and how many
// balls it caught (times two), then its slots a byte each.
size_t RecordSize(const StudyOptions& o) {
    // Two leading values plus one for every eight balls, rounded up: 25 balls give 2 + 4 = 6.
    return 2 + (static_cast<size_t>(o.balls) + 7) / 8;
}

void ToRecord(const DrawOutcome& outcome, int64_t* record, size_t size) {
    std::fill(record, record + size, 0);
    record[0] = outcome.steps;
    // No more slots are stored than the record has bytes for, and FromRecord applies the same cap
    // to the count it reads.
    const size_t caught = std::min(outcome.slots.size(), (size - 2) * 8);
    // A complete draw with 5 balls is stored as 11; FromRecord gets the flag back from the lowest
    // bit and the 5 from 11 / 2.
    record[1] = static_cast<int64_t>(caught * 2 + (outcome.complete ? 1 : 0));
    for (size_t i = 0; i < caught; ++i) {
        // Slot i goes into byte i % 8 of value 2 + i / 8, so slot 9 is shifted by 8 bits into
        // record[3]. The shift is done unsigned because the eighth byte reaches the sign bit. A
        // slot must fit in 8 bits to survive the trip.
        record[2 + i / 8] |=
            static_cast<int64_t>(static_cast<uint64_t>(outcome.slots[i] & 0xff) << (8 * (i % 8)));
    }
}

DrawOutcome FromRecord(const int64_t* record, size_t size) {
    DrawOutcome outcome;
    outcome.steps = static_cast<uint32_t>(record[0]);
    outcome.complete = (record[1] & 1) != 0;
    const size_t caught = std::min(static_cast<size_t>(record[1] / 2), (size - 2) * 8);
    for (size_t i = 0; i < caught; ++i) {
        outcome.slots.push_back(static_cast<int32_t>(
            (static_cast<uint64_t>(record[2 + i / 8]) >> (8 * (i % 8))) & 0xff));
    }
    return outcome;
}

// How far ahead of the draw awaited the workers may run; the draws between wait in memory.
constexpr int64_t kDrawsAhead = 4096;

// Plays a slice of the study in `jobs` forked workers, worker j taking every jobs-th of its
// draws from the j-th on, and hands each draw to `sink` in the slice's order. Returns false,
// with the reason on err, when one could not be started or failed.
bool PlayInWorkers(const StudyOptions& o, DrawSlice slice, int32_t jobs, const DrawPlayer& play,
                   const DrawSink& sink, Progress& progress, std::ostream& err) {
    WorkerPlan plan;
    plan.jobs = jobs;
    plan.slice = slice;
    plan.draws = o.draws;
    // Besides its draws, a worker returns one value, the number it played, which plan.sound
    // compares with the number it owed.
    plan.resultSize = 1;
    plan.drawSize = RecordSize(o);
    // A worker played every draw it owes.
    plan.sound = [](const std::vector<int64_t>& result, int64_t owed) { return result[0] == owed; };
    // The index the sink must get next. It moves on only in the receiving function below, and
    // plan.wanted reads it by reference, so the window moves along with it.
    int64_t next = slice.first;
    std::map<int64_t, DrawOutcome> waiting;
    plan.wanted = [&](int64_t index) { return index < next + kDrawsAhead * slice.stride; };
    return RunWorkers(
        plan,
        [&](DrawSlice mine, const std::function<void(int64_t, const int64_t*)>& counted) {
            std::vector<int64_t> record(plan.drawSize);
            int64_t played = 0;
            // The worker steps through its own slice with draw indexes of the whole study, so each
            // draw gets the same seeds as in a run without workers.
            for (int64_t d = mine.first; d < o.draws; d += mine.stride) {
                ToRecord(play(o, d), record.data(), record.size());
                ++played;
                counted(d, record.data());
            }
            return std::vector<int64_t>{played};
        },
        [&](int64_t index, const int64_t* record) {
            waiting.emplace(index, FromRecord(record, plan.drawSize));
            // Draws arrive in any order and leave in sequence. With stride 1, if 0 and 2 are in, 0
            // is handed on and 2 waits; when 1 arrives, both 1 and 2 go. StudyReport::Add relies
            // on this order for its deals.
            for (auto it = waiting.begin(); it != waiting.end() && it->first == next;
                 it = waiting.erase(it)) {
                sink(it->first, it->second);
                next += slice.stride;
            }
        },
        [&](int64_t done) { progress.Update(done); }, [](const std::vector<int64_t>&) {}, err);
}

// Plays a slice of the study, in this process or in o.jobs workers (no more than it has
// draws), and hands each draw to `sink` in the slice's order.
bool PlaySlice(const StudyOptions& o, DrawSlice slice, const DrawPlayer& play, const DrawSink& sink,
               Progress& progress, std::ostream& err) {
    const int64_t size = slice.Size(o.draws);
    // Eight jobs for a slice of 3 draws become 3. An empty slice counts as one job, so it takes
    // the loop below, plays nothing and succeeds.
    const auto jobs = static_cast<int32_t>(std::min<int64_t>(o.jobs, std::max<int64_t>(size, 1)));
    if (jobs > 1) {
        return PlayInWorkers(o, slice, jobs, play, sink, progress, err);
    }
    int64_t done = 0;
    for (int64_t d = slice.first; d < o.draws; d += slice.stride) {
        sink(d, play(o, d));
        progress.Update(++done);
    }
    return true;
}

}  // namespace

// A negative product gives empty tables instead of a huge size after the cast.
StudyCounts::StudyCounts(int32_t balls, int32_t toCatch)
    : inOrder(static_cast<size_t>(std::max(balls * toCatch, 0)), 0),
      dealt(static_cast<size_t>(std::max(balls * toCatch, 0)), 0) {}

void StudyCounts::Add(const StudyCounts& other) {
    played += other.played;
    unfinished += other.unfinished;
    steps += other.steps;
    tabulated += other.tabulated;
    // Stops at the shorter table. The same index is used for dealt, which the constructor makes as
    // long as inOrder.
    for (size_t i = 0; i < inOrder.size() && i < other.inOrder.size(); ++i) {
        inOrder[i] += other.inOrder[i];
        dealt[i] += other.dealt[i];
    }
}

// The deals come from their own generator seeded with the study's seed, apart from the seeds of
// the draws, so the same options give the same deals again.
StudyReport::StudyReport(const StudyOptions& o)
    : options(o),
      counts(o.balls, o.toCatch),
      inOrder(o.balls, o.toCatch, o.draws),
      dealt(o.balls, o.toCatch, o.draws),
      dealGen_(o.seed),
      deal_(static_cast<size_t>(o.balls)) {}

// Must be called once for every draw, in index order. The deal is made before the draw is judged,
// so a draw left out still uses up its deal and the later draws keep theirs.
void StudyReport::Add(int64_t index, const DrawOutcome& outcome) {
    // One deal per draw from one generator, in the study's order.
    DealNumbers(deal_.data(), options.balls, dealGen_);
    const int64_t before = counts.tabulated;
    Count(counts, options, outcome, deal_.data());
    // Count reports a rejected draw only by leaving tabulated unchanged. Both deal reports are
    // still told of the index, with no numbers.
    if (counts.tabulated == before) {
        inOrder.Add(index, nullptr);
        dealt.Add(index, nullptr);
        return;
    }
    // The arrays bound toCatch at 64. Both hold ball numbers from 1 up: the slot plus one, and the
    // number the deal put on that slot.
    int32_t slotOrder[64];
    int32_t random[64];
    for (int32_t k = 0; k < options.toCatch; ++k) {
        const int32_t slot = outcome.slots[static_cast<size_t>(k)];
        slotOrder[k] = slot + 1;
        random[k] = deal_[static_cast<size_t>(slot)];
    }
    inOrder.Add(index, slotOrder);
    dealt.Add(index, random);
}

namespace {

std::string Verdict(bool pass) {
    return pass ? "pass" : "FAIL";
}

std::string Hex(uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// The report's lines beyond the frequency tables, and the count of tests passed.
void PrintTests(const StudyOptions& o, const DealReport& r, std::ostream& out) {
    const std::vector<TestResult> tests = r.Tests();
    // The pointers returned point into tests, which is not changed afterwards, so they stay valid
    // to the end of this function.
    const auto find = [&](const std::string& name) -> const TestResult* {
        for (const TestResult& t : tests) {
            if (t.name == name) {
                return &t;
            }
        }
        return nullptr;
    };
    const auto chi2 = [&](const std::string& name, const std::string& label) {
        // A test that is missing from the list prints no line at all.
        if (const TestResult* t = find(name)) {
            out << "  " << label << ": chi2 " << Number(t->statistic, "%.2f") << " df " << t->df
                << " p " << Number(t->p, "%.3g") << " " << Verdict(t->pass) << "\n";
        }
    };
    chi2("pairs", "pairs (drawn together)");
    if (find("combinations") != nullptr) {
        // Where there were too few draws for this test, the report says how many it needs: 5 from
        // 25 has 53130 sets, so 265650 draws. When all balls are caught there is just one set and
        // nothing is printed.
        chi2("combinations", "combinations (each set of " + std::to_string(o.toCatch) + ")");
    } else if (o.toCatch < o.balls) {
        const int64_t cells = r.All().CombinationCells();
        out << "  combinations: " << cells << " sets of " << o.toCatch << " need 5 draws each, "
            << 5 * cells << " draws; " << r.All().Draws() << " tabulated\n";
    }
    chi2("serial", "serial (numbers shared with the draw before)");
    chi2("gaps", "gaps (draws from a number to its next appearance)");
    if (r.SubStudies().size() == static_cast<size_t>(kSubStudies)) {
        out << "  second level over " << kSubStudies << " sub-studies of " << r.SubStudyDraws()
            << " draws (the share passing at 0.01 against 0.99 +- 3 sqrt(0.99 x 0.01 / "
            << kSubStudies << ")):\n";
        for (const TestResult& t : tests) {
            // Matches names that begin with "ks ". The rest of the name, after three characters,
            // is the label and also finds the matching "proportion" entry.
            if (t.name.rfind("ks ", 0) == 0) {
                out << "    " << t.name.substr(3) << ": ks D " << Number(t.statistic, "%.3f")
                    << " p " << Number(t.p, "%.3g") << " " << Verdict(t.pass);
                if (const TestResult* share = find("proportion " + t.name.substr(3))) {
                    out << "; passing " << Number(share->statistic, "%.2f") << " "
                        << Verdict(share->pass);
                }
                out << "\n";
            }
        }
    } else {
        out << "  second level: needs " << kSubStudies << " sub-studies of "
            << kSubStudyDrawsPerCell * o.balls << " draws, "
            << kSubStudies * kSubStudyDrawsPerCell * o.balls << " draws\n";
    }
    out << "  draw hash (FNV-1a 64): " << Hex(r.Hash()) << "\n";
}

int64_t Passed(const std::vector<TestResult>& tests) {
    return std::count_if(tests.begin(), tests.end(), [](const TestResult& t) { return t.pass; });
}

}  // namespace

void PrintStudy(const StudyReport& r, double seconds, std::ostream& out) {
    const StudyOptions& o = r.options;
    const StudyCounts& c = r.counts;
    // Complete here means that the draw ended. The tables below use c.tabulated, which can be
    // smaller because Count also leaves out draws with a wrong number of balls or with bad slots.
    out << "draws " << o.draws << " of " << o.toCatch << " from " << o.balls << ", seed " << o.seed
        << ": " << o.draws - c.unfinished << " complete, " << c.unfinished << " unfinished\n";
    out << "time " << Number(seconds, "%.2f") << " s, "
        << Number(seconds > 0 ? o.draws / seconds : 0.0, "%.0f") << " draws per second, "
        << Number(o.draws > 0 ? static_cast<double>(c.steps) / o.draws : 0.0, "%.0f")
        << " steps per draw\n";
    out << "deal in slot order (slot k bears number k + 1):\n";
    PrintTable(TableOf(o.balls, o.toCatch, c.tabulated, c.inOrder), out);
    PrintTests(o, r.inOrder, out);
    out << "random deal (a uniform permutation per run):\n";
    PrintTable(TableOf(o.balls, o.toCatch, c.tabulated, c.dealt), out);
    PrintTests(o, r.dealt, out);
    const std::vector<TestResult> slot = r.inOrder.Tests();
    const std::vector<TestResult> random = r.dealt.Tests();
    out << "slot order: " << Passed(slot) << " of " << slot.size() << " tests passed at 0.01\n";
    out << "random deal: " << Passed(random) << " of " << random.size()
        << " tests passed at 0.01\n";
    // Without tests there is no smallest p to judge, so the family-wise lines are skipped.
    if (random.empty()) {
        return;
    }
    // Among so many tests fair draws often fail one: the chance of that, and the deals' tests
    // judged together.
    out << "fair draws fail one or more of these " << random.size() << " tests in "
        << Number(100.0 * FamilyFalseAlarm(random), "%.0f") << " % of studies\n";
    // Each deal is judged by its smallest p times the number of tests: among 20 tests a smallest p
    // of 0.0004 becomes 0.008, which fails at 0.01.
    const TestResult slotFamily = FamilyWise(slot);
    const TestResult randomFamily = FamilyWise(random);
    out << "family-wise at 0.01 (the smallest p times " << random.size() << "): slot order "
        << Number(slotFamily.p, "%.3g") << " " << Verdict(slotFamily.pass) << " ("
        << slotFamily.name << "), random deal " << Number(randomFamily.p, "%.3g") << " "
        << Verdict(randomFamily.pass) << " (" << randomFamily.name << ")\n";
}

// Builds the same table from lists of drawn numbers. Each number must lie in 1 to balls, since it
// is used directly as an index.
FairnessTable Tabulate(int32_t balls, int32_t toCatch,
                       const std::vector<std::vector<int32_t>>& drawnNumbers) {
    std::vector<int64_t> byPosition(static_cast<size_t>(balls * toCatch), 0);
    int64_t draws = 0;
    for (const auto& draw : drawnNumbers) {
        // A list of another length is skipped and not counted as a draw, so the expected counts
        // still match what was tabulated.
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

// Leaves gen as it would stand after that many calls of DealNumbers with this count, so dealing
// can start in the middle of a study.
void SkipDeals(std::mt19937& gen, int32_t count, int64_t deals) {
    DealSkipper(count).Skip(gen, deals);
}

DrawOutcome PlayStudyDraw(const StudyOptions& o, int64_t index) {
    // The seed fills the upper half of the key and the index the lower: seed 1 and index 2 give
    // 4294967298. A draw thus depends only on these two and the ball counts, and any process can
    // play it alone. Indexes must stay below 2^32 to give distinct keys. The inverted key serves
    // the operator.
    const uint64_t key = (static_cast<uint64_t>(o.seed) << 32) | static_cast<uint32_t>(index);
    return PlayDraw(o.balls, o.toCatch, Mix(key), Mix(~key));
}

int RunStudy(const StudyOptions& o, std::ostream& out, std::ostream& err, const DrawPlayer& play,
             const ReportFiles& files) {
    Progress progress(o, o.draws, err);
    StudyReport report(o);
    const bool played = PlaySlice(
        o, DrawSlice{0, 1}, play,
        [&](int64_t index, const DrawOutcome& outcome) { report.Add(index, outcome); }, progress,
        err);
    // Finish comes before the checks, so that an error message or the report starts on a fresh
    // line.
    progress.Finish();
    if (!played) {
        return 1;
    }
    // The files are written before the report is printed; if that fails, the run ends with 1 and
    // no report on out.
    if (!WriteReportFiles(report, files, err)) {
        return 1;
    }
    PrintStudy(report, progress.Seconds(), out);
    return 0;
}

int RunShard(const StudyOptions& o, int64_t shard, int64_t shards, std::ostream& out,
             std::ostream& err, const DrawPlayer& play) {
    // Shards are numbered from 1 and take every shards-th draw: shard 2 of 4 plays the draws with
    // index 1, 5, 9 and so on.
    const DrawSlice slice{shard - 1, shards};
    Progress progress(o, slice.Size(o.draws), err);
    Shard s;
    s.study = o;
    s.shard = shard;
    s.shards = shards;
    // The writer starts from the shard's identity alone. The totals in s grow while the draws are
    // written and are handed over by End, so End must come last.
    ShardWriter writer(s, out);
    const bool played = PlaySlice(
        o, slice, play,
        [&](int64_t, const DrawOutcome& outcome) {
            // Only the played outcomes are written and no numbers are dealt here, because the
            // deals must be taken in the order of the whole study.
            writer.Draw(outcome);
            ++s.played;
            s.unfinished += outcome.complete ? 0 : 1;
            s.steps += outcome.steps;
        },
        progress, err);
    progress.Finish();
    if (!played) {
        // A failed shard returns without End, so its output lacks the closing totals.
        return 1;
    }
    s.seconds = progress.Seconds();
    writer.End(s);
    return 0;
}
