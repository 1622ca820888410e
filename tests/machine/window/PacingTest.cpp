// A run on screen with its presents paced: no more frames reach the display than its refresh
// ticks, on the software renderer, whose swap never waits by itself.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>

#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

class PacedPresents {
public:
    PacedPresents() : was_(gfx::SetPacedPresents(true)) {}
    ~PacedPresents() { gfx::SetPacedPresents(was_); }
    PacedPresents(const PacedPresents&) = delete;
    PacedPresents& operator=(const PacedPresents&) = delete;

private:
    bool was_;
};

TEST(PacedRun, ShowsNoMoreFramesThanTheScreenRefreshes) {
    PacedPresents paced;
    RunHarness harness;
    harness.UseSmallWindow();
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    constexpr int kFrames = 45;
    QElapsedTimer timer;
    uint64_t firstShown = 0;
    uint64_t shown = 0;
    qint64 elapsedNs = 0;
    double refreshHz = 0;
    harness.driver.onTick = [&] {
        QWindow* window = machine.hWnd;
        gfx::Device* device = theResources.device.get();
        if (!window || !device || !window->isExposed() || harness.KeyPending()) {
            return;
        }
        const uint64_t now = gfx::ShownFrameCount(device);
        if (now == 0) {
            return;
        }
        if (firstShown == 0) {
            firstShown = now;
            refreshHz = gfx::PresentRefreshRate(window->screen());
            timer.start();
        } else if (now - firstShown >= kFrames && shown == 0) {
            shown = now - firstShown;
            elapsedNs = timer.nsecsElapsed();
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);
    ASSERT_GT(shown, 0u);
    // The frames shown after the first lie one a tick at most: a slow machine shows fewer.
    const double ticks = static_cast<double>(elapsedNs) * 1e-9 * refreshHz;
    EXPECT_LE(static_cast<double>(shown), 1.1 * ticks + 1)
        << shown << " frames in " << elapsedNs / 1000000 << " ms at " << refreshHz << " Hz";
    ExpectCleanEnd(machine);
}

}  // namespace
