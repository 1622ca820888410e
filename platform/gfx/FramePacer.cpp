// The pacing of presented frames to the display's refresh ticks.
#include "platform/gfx/FramePacer.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace gfx {

FramePacer::FramePacer(Clock now, SleepUntil sleepUntil)
    : now_(std::move(now)), sleepUntil_(std::move(sleepUntil)) {}

void FramePacer::AfterPresent(double refreshHz, int64_t swapNs) {
    const auto period = static_cast<int64_t>(std::llround(1e9 / RefreshOrDefault(refreshHz)));
    if (period != period_) {
        period_ = period;
        next_ = 0;
    }
    swaps_[swapsSeen_++ % swaps_.size()] = swapNs;
    // Copying a frame to the display takes a few milliseconds; a swap that waits for the
    // display's refresh takes what is left of the period.
    const size_t counted = std::min(swapsSeen_, swaps_.size());
    const auto waited = std::count_if(swaps_.begin(), swaps_.begin() + counted,
                                      [&](int64_t ns) { return ns >= period_ / 4; });
    driverPaces_ = counted == swaps_.size() && 2 * static_cast<size_t>(waited) > counted;
    const int64_t now = now_();
    if (driverPaces_) {
        next_ = 0;
        return;
    }
    if (next_ == 0) {
        next_ = now + period_;
    } else if (now >= next_) {
        next_ += ((now - next_) / period_ + 1) * period_;
        return;
    }
    sleepUntil_(next_);
    next_ += period_;
}

int64_t MonotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntilNanoseconds(int64_t deadline) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadline / 1000000000);
    t.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace gfx
