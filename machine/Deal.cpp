// The deal of numbers to the release slots.
#include "machine/Deal.h"

#include <array>
#include <utility>

std::mt19937& DealGenerator() {
    static std::mt19937 gen = [] {
        std::random_device device;
        std::array<uint32_t, 8> words;
        for (uint32_t& w : words) {
            w = device();
        }
        std::seed_seq seq(words.begin(), words.end());
        return std::mt19937(seq);
    }();
    return gen;
}

uint32_t UniformBelow(std::mt19937& gen, uint32_t bound) {
    // Accept only draws below the largest multiple of bound, so every residue is equally likely.
    const uint64_t range = uint64_t{1} << 32;
    const uint64_t limit = range - range % bound;
    for (;;) {
        const uint64_t r = gen();
        if (r < limit) {
            return static_cast<uint32_t>(r % bound);
        }
    }
}

void DealNumbers(int32_t* slots, int32_t count, std::mt19937& gen) {
    for (int32_t k = 0; k < count; ++k) {
        slots[k] = k + 1;
    }
    for (int32_t k = count - 1; k > 0; --k) {
        const auto j = static_cast<int32_t>(UniformBelow(gen, static_cast<uint32_t>(k) + 1));
        std::swap(slots[k], slots[j]);
    }
}
