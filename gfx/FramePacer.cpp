// The pacing of presented frames to the display's refresh ticks.
#include "gfx/FramePacer.h"

#include <time.h>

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
        waitedInARow_ = 0;
    }
    const int64_t now = now_();
    // A swap the driver paces waits out most of a period and leaves presents a period apart.
    // Copying a frame to a busy display can take as long, but then presents come faster than
    // the refresh as soon as they are not held back here.
    const bool waitedForDisplay =
        swapNs >= period_ / 2 && lastPresent_ != 0 && (now - lastPresent_) * 10 >= period_ * 9;
    lastPresent_ = now;
    waitedInARow_ = waitedForDisplay ? waitedInARow_ + 1 : 0;
    driverPaces_ = waitedInARow_ >= kSwapsToTrust;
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
