#pragma once
// The physics' random source.
#include <cstdint>

// The portable example generator of the C standard with 32-bit state: integers 0 to 32767,
// the same sequence for the same seed on every machine, so a draw can be replayed bit for bit.
class CRandom {
public:
    static constexpr int32_t kMax = 32767;

    explicit CRandom(uint32_t seed = 1) : next_(seed) {}
    void Seed(uint32_t seed) { next_ = seed; }
    int32_t Next() {
        next_ = next_ * 1103515245u + 12345u;
        return static_cast<int32_t>((next_ / 65536u) % 32768u);
    }

private:
    uint32_t next_;
};
