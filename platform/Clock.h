#pragma once
// The monotonic millisecond clock.
#include <cstdint>

// A monotonic millisecond clock as an unsigned 32-bit count: it wraps after about 49.7 days,
// and callers take differences modulo 2^32.
uint32_t MonotonicMilliseconds();
