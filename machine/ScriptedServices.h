#pragma once
// Scripted machine services for runs without a window.
#include <cstdint>

#include "machine/MachineServices.h"
#include "platform/Random.h"

// Services for a run without a window: the clock reads what the driver sets, the random
// source is the real generator, and close and end requests are counted.
class ScriptedServices : public MachineServices {
public:
    uint32_t now = 0;
    int32_t closeRequests = 0;
    int32_t endRequests = 0;
    CRandom random;

    uint32_t Now() override { return now; }
    void SeedRandom(uint32_t seed) override { random.Seed(seed); }
    int32_t Random() override { return random.Next(); }
    void RequestClose() override { ++closeRequests; }
    void EndLoop() override { ++endRequests; }
};

// Installs services for one scope and puts the previous ones back.
class ScopedServices {
public:
    explicit ScopedServices(MachineServices& s) : previous_(SetServices(&s)) {}
    ~ScopedServices() { SetServices(previous_); }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    MachineServices* previous_;
};
