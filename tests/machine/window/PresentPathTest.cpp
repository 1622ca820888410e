// How a frame reaches the window: drawn straight into it at its size, or, on a software renderer
// past its pixel budget, drawn smaller and stretched, with the captions at the window's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>

#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/window/MachineWindow.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

struct PathCase {
    const char* name;
    uint64_t budget;  // 0: none
    bool stretched;
};

class PresentPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PresentPath, ShowsTheWholePictureAtTheWindowsSize) {
    const PathCase c = GetParam();
    const uint64_t budget = gfx::SetSoftwarePixelBudget(c.budget);
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    ASSERT_TRUE(machine.Prepare(4, 1));
    QSize window;
    QSize picture;
    QSize scene;
    bool software = false;
    QImage drawn;
    QImage onDisplay;
    uint64_t shownAt = 0;
    harness.driver.onTick = [&] {
        auto* w = static_cast<MachineWindow*>(machine.hWnd);
        gfx::Device* device = theResources.device.get();
        if (!w || !device || harness.KeyPending() || machine.state != MS_MIXING ||
            !w->isExposed() || !drawn.isNull()) {
            return;
        }
        const qreal ratio = w->devicePixelRatio();
        const QSize pixels(qRound(w->width() * ratio), qRound(w->height() * ratio));
        if (gfx::BackBufferSize(device) != pixels) {
            return;
        }
        // Two frames at this size, so that the display has caught up.
        if (shownAt == 0) {
            shownAt = gfx::ShownFrameCount(device) + 2;
            return;
        }
        if (gfx::ShownFrameCount(device) < shownAt) {
            return;
        }
        window = pixels;
        picture = gfx::BackBufferSize(device);
        scene = gfx::SceneBufferSize(device);
        software = gfx::DrawsInSoftware(device);
        // Between two frames the last one is on the display as drawn.
        RunHarness::Queue([&] {
            gfx::ReadBackBuffer(theResources.device.get(), &drawn);
            onDisplay = WindowContentFromOutside(theMachine->hWnd);
        });
        harness.Click(Qt::Key_Escape);
    };
    harness.RunFromEventLoop(machine, true);
    gfx::SetSoftwarePixelBudget(budget);

    // The suite runs on Mesa's software renderer.
    EXPECT_TRUE(software);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(picture, window);
    if (c.stretched) {
        EXPECT_LT(uint64_t(scene.width()) * scene.height(),
                  uint64_t(window.width()) * window.height());
        EXPECT_LE(uint64_t(scene.width()) * scene.height(), c.budget);
        // The same shape, within a pixel's rounding.
        EXPECT_NEAR(double(scene.width()) / scene.height(),
                    double(window.width()) / window.height(), 0.05);
    } else {
        EXPECT_EQ(scene, window);
    }
    ASSERT_FALSE(drawn.isNull());
    ASSERT_FALSE(onDisplay.isNull());
    EXPECT_EQ(drawn.size(), window);
    EXPECT_EQ(onDisplay.size(), window);
    EXPECT_TRUE(onDisplay == drawn) << "the display does not show the last frame drawn";
    ExpectCleanEnd(machine);
}

INSTANTIATE_TEST_SUITE_P(Paths, PresentPath,
                         ::testing::Values(PathCase{"Direct", 0, false},
                                           PathCase{"WithinTheBudget", 1u << 20, false},
                                           PathCase{"Stretched", 100 * 75, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
