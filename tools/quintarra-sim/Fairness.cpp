#include "Fairness.h"

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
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

namespace {

// Counts drawn numbers, overall and by position, one draw at a time.
class TableBuilder {
public:
    TableBuilder(int32_t balls, int32_t toCatch) {
        t_.balls = balls;
        t_.toCatch = toCatch;
        t_.df = balls - 1;
        t_.counts.assign(balls + 1, 0);
        t_.byPosition.assign(toCatch, std::vector<int64_t>(balls + 1, 0));
        t_.chi2ByPosition.assign(toCatch, 0.0);
    }

    void Add(const int32_t* numbers, size_t count) {
        if (count != static_cast<size_t>(t_.toCatch)) {
            return;
        }
        ++t_.draws;
        for (int32_t k = 0; k < t_.toCatch; ++k) {
            ++t_.counts[numbers[k]];
            ++t_.byPosition[k][numbers[k]];
        }
    }

    FairnessTable Finish() {
        if (t_.draws == 0) {
            return t_;
        }
        const int32_t n = t_.balls;
        const double perPosition = static_cast<double>(t_.draws) / n;
        const double overall = perPosition * t_.toCatch;
        // K distinct numbers per draw: a number's count has variance D (K/N)(1 - K/N), and the
        // counts are negatively correlated, so the plain sum of squares has the mean N - K.
        // Scaled by (N - 1) / (N - K) it has the N - 1 of a chi-square with N - 1 degrees of
        // freedom.
        const double correction = static_cast<double>(n - t_.toCatch) / (n - 1);
        double sum = 0.0;
        for (int32_t number = 1; number <= n; ++number) {
            const double d = t_.counts[number] - overall;
            sum += d * d / overall;
            for (int32_t k = 0; k < t_.toCatch; ++k) {
                const double e = t_.byPosition[k][number] - perPosition;
                t_.chi2ByPosition[k] += e * e / perPosition;
            }
        }
        // With every ball caught the counts cannot vary at all.
        t_.chi2All = correction > 0.0 ? sum / correction : 0.0;
        return t_;
    }

private:
    FairnessTable t_;
};

// Prints draws done, rate and time left on err, once the study has run for a while.
class Progress {
public:
    Progress(const StudyOptions& o, std::ostream& err)
        : o_(o), err_(err), start_(std::chrono::steady_clock::now()), next_(o.progressAfter) {}

    void Update(int64_t done) {
        const double elapsed = Seconds();
        if (elapsed < next_ || done >= o_.draws) {
            return;
        }
        next_ = elapsed + o_.progressEvery;
        const double rate = done / elapsed;
        const double left = rate > 0.0 ? (o_.draws - done) / rate : 0.0;
        err_ << (o_.progressInPlace ? "\r" : "") << "quintarra-sim: " << done << " of " << o_.draws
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
    std::ostream& err_;
    std::chrono::steady_clock::time_point start_;
    double next_;
    bool shown_ = false;
};

// What the study keeps of each draw: whether it finished and the caught slots.
struct Played {
    explicit Played(const StudyOptions& o)
        : complete(o.draws, 0), count(o.draws, 0), slots(o.draws * o.toCatch, 0) {}

    void Store(const StudyOptions& o, int64_t index, const DrawOutcome& outcome) {
        complete[index] = outcome.complete ? 1 : 0;
        count[index] = static_cast<uint8_t>(std::min<size_t>(outcome.slots.size(), UINT8_MAX));
        for (size_t k = 0; k < outcome.slots.size() && k < static_cast<size_t>(o.toCatch); ++k) {
            slots[index * o.toCatch + static_cast<int64_t>(k)] =
                static_cast<uint8_t>(outcome.slots[k]);
        }
        steps += outcome.steps;
    }

    std::vector<uint8_t> complete;
    std::vector<uint8_t> count;
    std::vector<uint8_t> slots;  // [index * toCatch + position]
    uint64_t steps = 0;
};

// One draw as a worker sends it to the parent.
struct WireDraw {
    int64_t index;
    uint32_t steps;
    uint8_t complete;
    uint8_t count;
    uint8_t slots[kMaxBalls];
};

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The body of worker `job`: plays draws job, job + jobs, ... and sends them down fd.
[[noreturn]] void RunWorker(const StudyOptions& o, int32_t job, const DrawPlayer& play, int fd) {
    // Each draw is sent as it is played, so the parent can show progress and knows how far a
    // worker that fails got; a draw takes far longer than its write.
    for (int64_t index = job; index < o.draws; index += o.jobs) {
        const DrawOutcome outcome = play(o, index);
        WireDraw w{};
        w.index = index;
        w.steps = outcome.steps;
        w.complete = outcome.complete ? 1 : 0;
        w.count = static_cast<uint8_t>(std::min<size_t>(outcome.slots.size(), UINT8_MAX));
        for (size_t k = 0; k < outcome.slots.size() && k < static_cast<size_t>(kMaxBalls); ++k) {
            w.slots[k] = static_cast<uint8_t>(outcome.slots[k]);
        }
        if (!WriteAll(fd, &w, sizeof w)) {
            _exit(1);
        }
    }
    close(fd);
    _exit(0);
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    int64_t expected = 0;  // the next index this worker owes
    int64_t received = 0;
    std::vector<char> pending;
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "status " + std::to_string(status);
}

// Stops every worker still running and collects them all.
void EndWorkers(std::vector<Worker>& workers, bool kill) {
    for (Worker& w : workers) {
        if (w.fd >= 0) {
            close(w.fd);
            w.fd = -1;
        }
        if (kill && w.pid > 0) {
            ::kill(w.pid, SIGTERM);
        }
    }
    for (Worker& w : workers) {
        if (w.pid > 0) {
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.pid = -1;
        }
    }
}

// Plays the study in o.jobs forked workers. Returns false, with the reason on err, when one
// could not be started or failed.
bool PlayInWorkers(const StudyOptions& o, const DrawPlayer& play, Played& played,
                   Progress& progress, std::ostream& err) {
    std::vector<Worker> workers(static_cast<size_t>(o.jobs));
    // Nothing buffered may be written twice, once by a worker.
    std::fflush(nullptr);
    err.flush();
    for (int32_t job = 0; job < o.jobs; ++job) {
        int fds[2];
        if (pipe(fds) != 0) {
            err << "quintarra-sim: cannot start the workers: " << std::strerror(errno) << "\n";
            EndWorkers(workers, true);
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            err << "quintarra-sim: cannot start the workers: " << std::strerror(errno) << "\n";
            close(fds[0]);
            close(fds[1]);
            EndWorkers(workers, true);
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            for (const Worker& w : workers) {
                if (w.fd >= 0) {
                    close(w.fd);
                }
            }
            RunWorker(o, job, play, fds[1]);
        }
        close(fds[1]);
        workers[job].pid = pid;
        workers[job].fd = fds[0];
        workers[job].expected = job;
    }

    int64_t done = 0;
    int32_t open = o.jobs;
    std::vector<pollfd> polls;
    std::vector<int32_t> owners;
    char buffer[1 << 16];
    while (open > 0) {
        polls.clear();
        owners.clear();
        for (int32_t job = 0; job < o.jobs; ++job) {
            if (workers[job].fd >= 0) {
                polls.push_back({workers[job].fd, POLLIN, 0});
                owners.push_back(job);
            }
        }
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            err << "quintarra-sim: cannot wait for the workers: " << std::strerror(errno) << "\n";
            EndWorkers(workers, true);
            return false;
        }
        for (size_t p = 0; p < polls.size(); ++p) {
            if (polls[p].revents == 0) {
                continue;
            }
            const int32_t job = owners[p];
            Worker& w = workers[job];
            const ssize_t n = read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n > 0) {
                w.pending.insert(w.pending.end(), buffer, buffer + n);
                size_t used = 0;
                bool sound = true;
                while (w.pending.size() - used >= sizeof(WireDraw)) {
                    WireDraw d;
                    std::memcpy(&d, w.pending.data() + used, sizeof d);
                    used += sizeof d;
                    if (d.index != w.expected || d.index >= o.draws || d.count > o.balls) {
                        sound = false;
                        break;
                    }
                    DrawOutcome outcome;
                    outcome.complete = d.complete != 0;
                    outcome.steps = d.steps;
                    outcome.slots.assign(d.slots, d.slots + std::min<int>(d.count, kMaxBalls));
                    played.Store(o, d.index, outcome);
                    w.expected += o.jobs;
                    ++w.received;
                    ++done;
                }
                w.pending.erase(w.pending.begin(), w.pending.begin() + static_cast<long>(used));
                if (!sound) {
                    err << "quintarra-sim: worker " << job + 1 << " of " << o.jobs
                        << " sent a draw out of order\n";
                    EndWorkers(workers, true);
                    return false;
                }
                progress.Update(done);
                continue;
            }
            // End of the worker's output, or a broken pipe: it must have sent every draw it owes
            // and ended well.
            close(w.fd);
            w.fd = -1;
            --open;
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.pid = -1;
            const int64_t owed = o.draws > job ? (o.draws - job + o.jobs - 1) / o.jobs : 0;
            const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!ended || w.received != owed || !w.pending.empty()) {
                err << "quintarra-sim: worker " << job + 1 << " of " << o.jobs << " failed ("
                    << (ended ? std::string("it ended early") : Describe(status)) << ") after "
                    << w.received << " of its " << owed << " draws\n";
                EndWorkers(workers, true);
                return false;
            }
        }
    }
    EndWorkers(workers, false);
    return true;
}

}  // namespace

FairnessTable Tabulate(int32_t balls, int32_t toCatch,
                       const std::vector<std::vector<int32_t>>& drawnNumbers) {
    TableBuilder builder(balls, toCatch);
    for (const auto& draw : drawnNumbers) {
        builder.Add(draw.data(), draw.size());
    }
    return builder.Finish();
}

DrawOutcome PlayStudyDraw(const StudyOptions& o, int64_t index) {
    const uint64_t key = (static_cast<uint64_t>(o.seed) << 32) | static_cast<uint32_t>(index);
    return PlayDraw(o.balls, o.toCatch, Mix(key), Mix(~key));
}

int RunStudy(const StudyOptions& o, std::ostream& out, std::ostream& err, const DrawPlayer& play) {
    Progress progress(o, err);
    Played played(o);
    if (o.jobs <= 1) {
        for (int64_t d = 0; d < o.draws; ++d) {
            played.Store(o, d, play(o, d));
            progress.Update(d + 1);
        }
    } else if (!PlayInWorkers(o, play, played, progress, err)) {
        progress.Finish();
        return 1;
    }
    progress.Finish();

    // The physics of a draw does not depend on its deal, so each draw is played once and read
    // with both deals: the machine as first built (slot k bears k + 1) and as built now. The
    // deals come from one generator, in the draws' order, whoever played them.
    std::mt19937 dealGen(o.seed);
    std::vector<int32_t> deal(o.balls);
    TableBuilder inOrder(o.balls, o.toCatch);
    TableBuilder dealt(o.balls, o.toCatch);
    int64_t unfinished = 0;
    std::vector<int32_t> plain;
    std::vector<int32_t> random;
    for (int64_t d = 0; d < o.draws; ++d) {
        DealNumbers(deal.data(), o.balls, dealGen);
        if (!played.complete[d]) {
            ++unfinished;
            continue;
        }
        plain.clear();
        random.clear();
        const size_t count = played.count[d];
        for (size_t k = 0; k < count && k < static_cast<size_t>(o.toCatch); ++k) {
            const int32_t slot = played.slots[d * o.toCatch + static_cast<int64_t>(k)];
            plain.push_back(slot + 1);
            random.push_back(deal[slot]);
        }
        // A draw that caught another number of balls than asked is left out of the tables.
        inOrder.Add(plain.data(), count);
        dealt.Add(random.data(), count);
    }
    const double seconds = progress.Seconds();

    out << "draws " << o.draws << " of " << o.toCatch << " from " << o.balls << ", seed " << o.seed
        << ": " << o.draws - unfinished << " complete, " << unfinished << " unfinished\n";
    out << "time " << Number(seconds, "%.2f") << " s, "
        << Number(seconds > 0 ? o.draws / seconds : 0.0, "%.0f") << " draws per second, "
        << Number(o.draws > 0 ? static_cast<double>(played.steps) / o.draws : 0.0, "%.0f")
        << " steps per draw\n";
    out << "deal in slot order (slot k bears number k + 1):\n";
    PrintTable(inOrder.Finish(), out);
    out << "random deal (a uniform permutation per run):\n";
    PrintTable(dealt.Finish(), out);
    return 0;
}
