#pragma once
// The machine's services: clock, random source, close and end requests.
#include <cstdint>

// What the machine logic needs from its surroundings: a wrapping millisecond clock, the
// random source (integers 0 to 32767), a close request for the window and the end of the
// frame loop. The window fills it with the real ones; tests and the harness with scripted ones.
class MachineServices {
public:
    virtual ~MachineServices() = default;
    virtual uint32_t Now() = 0;
    virtual void SeedRandom(uint32_t seed) = 0;
    virtual int32_t Random() = 0;
    virtual void RequestClose() = 0;
    virtual void EndLoop() = 0;
};

// The services in use. Never null.
MachineServices& Services();

// Installs s and returns the previous services (null if the default was in use). Passing
// nullptr restores the default: the monotonic clock, the C standard's generator, and close and
// end requests that do nothing. The caller keeps ownership of s.
MachineServices* SetServices(MachineServices* s);
