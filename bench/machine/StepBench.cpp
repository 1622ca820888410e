// Times the physics step with 16, 25 and 35 balls tumbling in the drum, per step and per pair
// test, against a baseline measured in the same run: a loop that only does the same number of
// bare distance tests (|d| < 1.8 with a square root) over the same positions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRounds = 10;

struct Snapshot {
    float x[kMaxBalls];
    float y[kMaxBalls];
    float z[kMaxBalls];
};

// Steps a prepared machine until all balls are in and have mixed for a while.
void Fill(CLotteryMachine& m, ScriptedServices& s) {
    for (int k = 0; k < 20000 && m.state != MS_MIXING; ++k) {
        s.now += 16;
        m.Step();
    }
    for (int k = 0; k < 2000; ++k) {
        s.now += 16;
        m.Step();
    }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int BareDistanceTests(const Snapshot& p, int32_t n) {
    int hits = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            const float dx = p.x[i] - p.x[j];
            const float dy = p.y[i] - p.y[j];
            const float dz = p.z[i] - p.z[j];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1.8f) {
                ++hits;
            }
        }
    }
    return hits;
}

void Measure(int32_t balls, int32_t steps, bool report = true) {
    ScriptedServices services;
    ScopedServices installed(services);
    services.SeedRandom(20240601u);
    CLotteryMachine machine;
    theMachine = &machine;
    machine.Prepare(balls, 3);
    Fill(machine, services);

    // Positions the step itself sees, recorded from the same run for the baseline.
    std::vector<Snapshot> snapshots(1024);
    for (Snapshot& p : snapshots) {
        for (int32_t k = 0; k < balls; ++k) {
            p.x[k] = machine.balls[k]->position.x;
            p.y[k] = machine.balls[k]->position.y;
            p.z[k] = machine.balls[k]->position.z;
        }
        services.now += 16;
        machine.Step();
    }

    // Interleaved rounds, best of each: the cores are shared, and the fastest round is the
    // one least disturbed.
    double stepSeconds = 1e30;
    double baseSeconds = 1e30;
    long hits = 0;
    const int32_t perRound = steps / kRounds;
    for (int32_t round = 0; round < kRounds; ++round) {
        const auto s0 = Clock::now();
        for (int32_t k = 0; k < perRound; ++k) {
            services.now += 16;
            machine.Step();
        }
        const auto s1 = Clock::now();
        hits = 0;
        for (int32_t k = 0; k < perRound; ++k) {
            hits += BareDistanceTests(snapshots[k % snapshots.size()], balls);
        }
        const auto s2 = Clock::now();
        stepSeconds = std::min(stepSeconds, Seconds(s0, s1));
        baseSeconds = std::min(baseSeconds, Seconds(s1, s2));
    }

    const double pairs = balls * (balls - 1) / 2.0;
    const double stepNs = stepSeconds * 1e9 / perRound;
    const double baseNs = baseSeconds * 1e9 / perRound;
    if (!report) {
        theMachine = nullptr;
        return;
    }
    std::printf(
        "%2d balls: Step %8.1f ns (%5.2f ns per pair test, %3.0f pairs); baseline %7.1f ns "
        "(%5.2f ns per test, %.2f overlaps per step); ratio Step/baseline %.2f\n",
        balls, stepNs, stepNs / pairs, pairs, baseNs, baseNs / pairs,
        static_cast<double>(hits) / perRound, stepNs / baseNs);
    theMachine = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t steps = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int32_t lanes = StepLaneCount();
    std::printf("pair tests: %d lanes%s\n", static_cast<int>(lanes),
                lanes == 8 ? " (AVX2 build)" : "");
    Measure(16, steps, false);  // warm the core up; not reported
    for (int32_t balls : {16, 25, 35}) {
        Measure(balls, steps);
    }
    return 0;
}
