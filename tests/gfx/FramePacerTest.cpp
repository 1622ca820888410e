// The pacing of presents to refresh ticks, on a scripted clock: where each frame is presented
// and what each wait aims at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/FramePacer.h"

namespace {

constexpr int64_t kMs = 1000000;

// A frame loop on a scripted clock: each frame works, swaps, and calls the pacer; a sleep lands
// a little late, as a real one does.
struct Loop {
    double refreshHz = 60;
    std::function<int64_t(int)> workNs = [](int) { return 4 * kMs; };
    // How long the swap of a frame takes when it begins at a time.
    std::function<int64_t(int, int64_t)> swapNs = [](int, int64_t) { return 1 * kMs; };
    int64_t oversleepNs = kMs / 5;

    int64_t now = 1000 * kMs;
    std::vector<int64_t> presents;   // when each swap returned
    std::vector<int64_t> deadlines;  // what each wait aimed at
    std::vector<int> sleptAfter;     // the frame after whose present each wait came

    void Run(int frames) {
        int frame = 0;
        gfx::FramePacer pacer([this] { return now; },
                              [this, &frame](int64_t deadline) {
                                  deadlines.push_back(deadline);
                                  sleptAfter.push_back(frame);
                                  now = std::max(now, deadline + oversleepNs);
                              });
        for (frame = 0; frame < frames; ++frame) {
            now += workNs(frame);
            const int64_t swap = swapNs(frame, now);
            now += swap;
            presents.push_back(now);
            pacer.AfterPresent(refreshHz, swap);
        }
    }
};

int64_t Period(double hz) {
    return static_cast<int64_t>(std::llround(1e9 / hz));
}

// The screen's rate, or 60 Hz where it reports none: every wait aims at a tick of one grid
// that starts at the first present, however late each sleep ends.
TEST(FramePacer, WaitsForTicksOfOneGridWithoutDrift) {
    for (const double hz : {60.0, 0.0, 144.0, 50.0}) {
        SCOPED_TRACE("screen reports " + std::to_string(hz) + " Hz");
        Loop loop;
        loop.refreshHz = hz;
        loop.Run(600);
        const int64_t period = Period(hz > 0 ? hz : 60.0);
        ASSERT_EQ(loop.deadlines.size(), 600u);
        for (size_t k = 0; k < loop.deadlines.size(); ++k) {
            ASSERT_EQ(loop.deadlines[k], loop.presents[0] + static_cast<int64_t>(k + 1) * period)
                << "wait " << k;
        }
        // One present a period, to the nanosecond.
        EXPECT_EQ(loop.presents.back() - loop.presents[1], 598 * period);
    }
}

// A frame that takes 3.5 periods is presented at once; the frames after it are not hurried to
// make up the ticks it missed, but aim at the grid's next tick and keep one a period.
TEST(FramePacer, CatchesUpAfterALongFrameWithoutABurst) {
    Loop loop;
    const int64_t period = Period(60);
    constexpr int kLong = 100;
    loop.workNs = [&](int frame) { return frame == kLong ? 7 * period / 2 : 4 * kMs; };
    loop.Run(200);
    // No wait after the long frame itself; a wait after every other frame.
    EXPECT_EQ(loop.deadlines.size(), 199u);
    for (size_t k = 0; k < loop.sleptAfter.size(); ++k) {
        ASSERT_NE(loop.sleptAfter[k], kLong);
    }
    for (const int64_t deadline : loop.deadlines) {
        ASSERT_EQ((deadline - loop.presents[0]) % period, 0) << "a wait off the grid";
    }
    // Between two presents after the long frame, never less than a period less the jitter of
    // one frame's work: no two frames in one tick.
    for (size_t i = kLong + 3; i < loop.presents.size(); ++i) {
        ASSERT_GE(loop.presents[i] - loop.presents[i - 1], period - loop.oversleepNs) << i;
    }
    // The ticks the long frame missed are not made up for: the 98 presents after the first
    // one behind it take 97.5 periods, not the 95.5 of three frames in a hurry.
    const int64_t afterLong = loop.presents.back() - loop.presents[kLong + 1];
    EXPECT_GE(afterLong, 97 * period);
}

// A swap that waits for the display's refresh by itself, on a display a little faster than its
// screen reports (60 Hz against 59.94): once the swaps show it, the pacer waits no more, where
// waiting for ticks of its own, later each time, would make frames miss the display's refresh.
// When swaps return at once again, the pacer waits again.
TEST(FramePacer, LeavesASwapTheDriverPacesAlone) {
    Loop loop;
    loop.refreshHz = 59.94;
    const int64_t period = Period(60);
    const int64_t displayTick = loop.now + 3 * period / 8;
    constexpr int kDriverPaced = 2000;
    loop.swapNs = [&](int frame, int64_t now) {
        if (frame >= kDriverPaced) {
            return 1 * kMs;
        }
        const int64_t copied = now + 1 * kMs;
        return displayTick + ((copied - displayTick) / period + 1) * period - now;
    };
    loop.Run(kDriverPaced + 100);
    int waitsWhileDriverPaced = 0;
    int waitsAfter = 0;
    for (const int frame : loop.sleptAfter) {
        waitsWhileDriverPaced += frame >= 10 && frame < kDriverPaced;
        waitsAfter += frame >= kDriverPaced + 10;
    }
    EXPECT_EQ(waitsWhileDriverPaced, 0);
    EXPECT_EQ(waitsAfter, 90);
    // Every refresh of the display shows a frame.
    for (int i = 11; i < kDriverPaced; ++i) {
        ASSERT_EQ(loop.presents[i] - loop.presents[i - 1], period) << i;
    }
}

// Copying frames to a busy display, the swap alone can take more than half a period; the
// frames still come no faster than the refresh, plus a tenth.
TEST(FramePacer, KeepsPacingWhereCopiesToTheDisplayAreSlow) {
    for (const int64_t swap : {9 * kMs, 12 * kMs}) {
        SCOPED_TRACE("swaps of " + std::to_string(swap / kMs) + " ms");
        Loop loop;
        loop.workNs = [](int) { return 3 * kMs; };
        loop.swapNs = [&](int, int64_t) { return swap; };
        loop.Run(600);
        const double seconds = static_cast<double>(loop.presents.back() - loop.presents[0]) * 1e-9;
        EXPECT_LE(599.0 / seconds, 66.0);
    }
}

}  // namespace
