// A fairness study in one process against the same study in worker processes, timed in the
// same run: the ratio of wall times and whether the printed results are the same.
//   bench_sim_jobs [DRAWS [JOBS [BALLS]]]   (default 100000 draws, every processor, 16 balls)
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Fairness.h"
#include "bench/common/LoadAverage.h"

namespace {

struct Timed {
    double seconds;
    double cpuSeconds;  // of this process and its workers
    std::string results;
};

double CpuSeconds() {
    double total = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    }
    return total;
}

Timed Study(StudyOptions o, int32_t jobs) {
    o.jobs = jobs;
    o.progressAfter = 1e30;
    std::ostringstream out, err;
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (RunStudy(o, out, err) != 0) {
        std::fprintf(stderr, "%s", err.str().c_str());
        std::exit(1);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Everything printed but the line of timing.
    std::istringstream lines(out.str());
    std::string line, results;
    while (std::getline(lines, line)) {
        if (line.rfind("time ", 0) != 0) {
            results += line + "\n";
        }
    }
    return {seconds, CpuSeconds() - cpu, results};
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    StudyOptions o;
    o.draws = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int32_t jobs = argc > 2 ? std::atoi(argv[2]) : processors;
    o.balls = argc > 3 ? std::atoi(argv[3]) : 16;
    o.toCatch = o.balls == 16 ? 3 : 4;
    o.seed = 1;
    if (o.draws <= 0 || jobs <= 0 || (o.balls != 16 && o.balls != 25)) {
        std::fprintf(stderr, "usage: bench_sim_jobs [DRAWS [JOBS [16|25]]]\n");
        return 2;
    }
    const LoadAverage load = ReadLoadAverage();
    const Timed one = Study(o, 1);
    const Timed many = Study(o, jobs);
    std::printf("%lld draws of %d from %d, %d processors, load average %.2f %.2f %.2f\n",
                static_cast<long long>(o.draws), o.toCatch, o.balls, processors, load.one,
                load.five, load.fifteen);
    std::printf("1 job:   %.2f s (cpu %.2f s)\n", one.seconds, one.cpuSeconds);
    std::printf("%d jobs: %.2f s (cpu %.2f s)\n", jobs, many.seconds, many.cpuSeconds);
    std::printf("ratio 1 job / %d jobs: %.2f; results %s\n", jobs, one.seconds / many.seconds,
                one.results == many.results ? "identical" : "DIFFER");
    return one.results == many.results ? 0 : 1;
}
