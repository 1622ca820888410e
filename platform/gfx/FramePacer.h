#pragma once
// Paces presented frames like the display: one a refresh, where the driver's swap does not.
#include <array>
#include <cstdint>
#include <functional>

namespace gfx {

// The refresh ticks lie on one grid, a period apart from the first present, so waits never add
// up to drift; a frame that misses ticks is shown at once and the next one aims at the first
// tick after it, so a long frame is never followed by a burst. A swap the driver paces takes a
// good part of a period by itself: while most recent swaps do, nothing is waited for.
class FramePacer {
public:
    // A monotonic clock in nanoseconds, and a sleep until a reading of it.
    using Clock = std::function<int64_t()>;
    using SleepUntil = std::function<void(int64_t)>;
    FramePacer(Clock now, SleepUntil sleepUntil);

    // After each present: the refresh rate of the window's screen (60 Hz when it reports none)
    // and how long the swap itself took. Waits until the next tick unless the driver paces.
    void AfterPresent(double refreshHz, int64_t swapNs);

    bool DriverPaces() const { return driverPaces_; }
    int64_t NextTick() const { return next_; }

    static constexpr double kDefaultRefreshHz = 60.0;
    static double RefreshOrDefault(double hz) { return hz > 0 ? hz : kDefaultRefreshHz; }

private:
    Clock now_;
    SleepUntil sleepUntil_;
    int64_t period_ = 0;
    int64_t next_ = 0;  // 0: no grid yet
    std::array<int64_t, 8> swaps_{};
    size_t swapsSeen_ = 0;
    bool driverPaces_ = false;
};

// The real monotonic clock and sleep.
int64_t MonotonicNanoseconds();
void SleepUntilNanoseconds(int64_t deadline);

}  // namespace gfx
