#pragma once
// The machine's load while a benchmark runs, printed beside its figures.
#include <cstdio>

struct LoadAverage {
    double one = 0, five = 0, fifteen = 0;
};

// Zeros where /proc/loadavg cannot be read.
inline LoadAverage ReadLoadAverage() {
    LoadAverage load;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load.one, &load.five, &load.fifteen) != 3) {
            load = {};
        }
        std::fclose(f);
    }
    return load;
}
