#pragma once
// Paces presented frames like the display: one a refresh, where the driver's swap does not.
#include <cstdint>
#include <functional>

namespace gfx {

// The refresh ticks lie on one grid, a period apart from the first present, so waits never add
// up to drift; a frame that misses ticks is shown at once and the next one aims at the first
// tick after it, so a long frame is never followed by a burst. A swap the driver paces waits
// out most of a period by itself: while the recent swaps all do, nothing is waited for here.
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
    static constexpr int kSwapsToTrust = 8;
    int64_t period_ = 0;
    int64_t next_ = 0;  // 0: no grid yet
    int64_t lastPresent_ = 0;
    int waitedInARow_ = 0;
    bool driverPaces_ = false;
};

// The real monotonic clock and sleep.
int64_t MonotonicNanoseconds();
void SleepUntilNanoseconds(int64_t deadline);

}  // namespace gfx
