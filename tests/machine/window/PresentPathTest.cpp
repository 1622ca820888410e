// How a frame reaches the window: drawn straight into it at its size, or, on a software renderer
// past its pixel budget, drawn smaller and stretched, with the captions at the window's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <string>

#include "gfx/GlDeviceContext.h"
#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/window/MachineWindow.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

struct BudgetCase {
    uint32_t w, h;
    uint64_t budget;
    uint32_t wantW, wantH, wantFactor;
};

class PixelBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(PixelBudget, DividesByTheSmallestWholeFactorThatFits) {
    const BudgetCase c = GetParam();
    uint32_t w = c.w;
    uint32_t h = c.h;
    uint32_t factor = 0;
    gfx::opengl::FitPixelBudget(c.budget, &w, &h, &factor);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
    EXPECT_EQ(factor, c.wantFactor);
    // The squares cover the picture, and no smaller factor would have fitted.
    EXPECT_GE(uint64_t{w} * factor, c.w);
    EXPECT_GE(uint64_t{h} * factor, c.h);
    if (factor > 1) {
        EXPECT_LE(uint64_t{w} * h, c.budget);
        const uint32_t less = factor - 1;
        EXPECT_GT(uint64_t{(c.w + less - 1) / less} * ((c.h + less - 1) / less), c.budget);
    }
}

constexpr uint64_t k720p = 1280 * 720;

INSTANTIATE_TEST_SUITE_P(
    Sizes, PixelBudget,
    ::testing::Values(BudgetCase{1920, 1080, k720p, 960, 540, 2},   // maximised, scale 1 or 2
                      BudgetCase{1920, 1043, k720p, 960, 522, 2},   // under a title bar
                      BudgetCase{2560, 1440, k720p, 1280, 720, 2},  // exactly the budget
                      BudgetCase{2561, 1440, k720p, 854, 480, 3},   // one column past it
                      BudgetCase{3840, 2160, k720p, 1280, 720, 3},  //
                      BudgetCase{1280, 720, k720p, 1280, 720, 1},   // within it
                      BudgetCase{800, 600, 0, 800, 600, 1},         // no budget
                      BudgetCase{800, 600, 100 * 75, 100, 75, 8},   //
                      BudgetCase{8192, 1, 1000, 911, 1, 9},         // a sliver
                      BudgetCase{8192, 8192, 1, 1, 1, 8192}),
    [](const auto& info) {
        const BudgetCase& c = info.param;
        return std::to_string(c.w) + "x" + std::to_string(c.h) + "Within" +
               std::to_string(c.budget);
    });  // one pixel

struct PathCase {
    const char* name;
    uint64_t budget;  // 0: none
    uint32_t factor;  // 1: not stretched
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
    QImage drawnScene;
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
            gfx::ReadSceneBuffer(theResources.device.get(), &drawnScene);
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
    if (c.factor > 1) {
        EXPECT_EQ(uint32_t(scene.width()), (uint32_t(window.width()) + c.factor - 1) / c.factor);
        EXPECT_EQ(uint32_t(scene.height()), (uint32_t(window.height()) + c.factor - 1) / c.factor);
        EXPECT_LE(uint64_t(scene.width()) * scene.height(), c.budget);
    } else {
        EXPECT_EQ(scene, window);
    }
    ASSERT_FALSE(drawn.isNull());
    ASSERT_FALSE(onDisplay.isNull());
    EXPECT_EQ(drawn.size(), window);
    EXPECT_EQ(onDisplay.size(), window);
    EXPECT_TRUE(onDisplay == drawn) << "the display does not show the last frame drawn";
    // Each pixel of the scene is a square of the window's, top left corners together (in the
    // rows below the captions, down to the last).
    ASSERT_EQ(drawnScene.size(), scene);
    const int k = int(c.factor);
    int differing = 0;
    for (int y = window.height() * 2 / 3; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            differing += drawn.pixel(x, y) != drawnScene.pixel(x / k, y / k);
        }
    }
    EXPECT_EQ(differing, 0);
    ExpectCleanEnd(machine);
}

INSTANTIATE_TEST_SUITE_P(Paths, PresentPath,
                         ::testing::Values(PathCase{"Direct", 0, 1},
                                           PathCase{"WithinTheBudget", 1u << 20, 1},
                                           PathCase{"Stretched", 100 * 75, 2},
                                           PathCase{"StretchedPastTheEdges", 29 * 22, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
