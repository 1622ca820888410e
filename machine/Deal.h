#pragma once
// The deal of numbers to the release slots.
#include <cstdint>
#include <random>

// The deal of numbers to release slots, kept apart from the physics' random source so that
// the physics of a run is the same whatever numbers its balls bear.

// The process's deal generator, seeded once from std::random_device.
std::mt19937& DealGenerator();

// A uniformly random integer 0 to bound - 1 (bound >= 1), unbiased by rejection.
uint32_t UniformBelow(std::mt19937& gen, uint32_t bound);

// Fills slots[0..count-1] with a uniformly random permutation of 1 to count (Fisher-Yates).
void DealNumbers(int32_t* slots, int32_t count, std::mt19937& gen);
