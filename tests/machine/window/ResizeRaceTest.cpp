// Another X client resizing the machine window as fast as it can while frames are presented: no
// size it gives, at any moment between the game's own look at the window and its present, may
// reach the graphics driver.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QSize>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/window/MachineWindow.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

// Sizes no device can show, and one it can, given one after another without pause by a client
// of its own, until told to stop.
class Resizer {
public:
    explicit Resizer(QWindow* window) : id_(static_cast<xcb_window_t>(window->winId())) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~Resizer() { Stop(); }
    Resizer(const Resizer&) = delete;
    Resizer& operator=(const Resizer&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    long Sent() const { return sent_; }
    bool Failed() const { return failed_; }

private:
    void Loop() {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            failed_ = true;
            xcb_disconnect(connection);
            return;
        }
        constexpr uint32_t kSizes[][2] = {{32767, 32767}, {20000, 1}, {1, 20000}, {240, 180}};
        while (!stop_) {
            for (const auto& size : kSizes) {
                const uint32_t values[] = {size[0], size[1]};
                xcb_configure_window(connection, id_,
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
                // Each size lands on its own, while the game is anywhere in its frame.
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection),
                                                    nullptr));
                ++sent_;
            }
            if (xcb_connection_has_error(connection)) {
                failed_ = true;
                break;
            }
        }
        xcb_disconnect(connection);
    }

    const xcb_window_t id_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// Rounds of several seconds of resizing, each ended with the window at a normal size, where the
// run must show its frames again; the run then ends as any run does.
TEST(MachineRun, SurvivesAnotherClientResizingAsFastAsItCanWhileFramesArePresented) {
    constexpr int kRounds = 3;
    constexpr qint64 kRoundMs = 3000;
    // At least this many frames drawn under the resizing in each round, however slow they are.
    constexpr int kFramesPerRound = 4;
    const QSize normal(240, 180);

    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    MachineWindow* window = nullptr;
    std::unique_ptr<Resizer> resizer;
    QElapsedTimer round;
    int rounds = 0;
    int frames = 0;
    uint64_t shownAtNormal = 0;
    QSize askedBack;
    std::vector<long> sent;
    uint32_t seenStep = 0;
    bool newFrame = false;
    const auto each = [&] {
        window = static_cast<MachineWindow*>(machine.hWnd);
        newFrame = lastStepTime != seenStep;
        seenStep = lastStepTime;
        return window && theResources.device && !harness.KeyPending();
    };
    const auto devicePixels = [&] {
        const qreal ratio = window->devicePixelRatio();
        return QSize(qRound(normal.width() * ratio), qRound(normal.height() * ratio));
    };
    RunStep resize = [&] {
        if (machine.state == MS_START || !window->isExposed()) {
            return false;
        }
        resizer = std::make_unique<Resizer>(window);
        round.start();
        frames = 0;
        return true;
    };
    RunStep stop = [&] {
        frames += newFrame ? 1 : 0;
        if (round.elapsed() < kRoundMs || frames < kFramesPerRound) {
            return false;
        }
        resizer->Stop();
        EXPECT_FALSE(resizer->Failed());
        sent.push_back(resizer->Sent());
        resizer.reset();
        shownAtNormal = 0;
        askedBack = {};
        return true;
    };
    RunStep drawnAgain = [&] {
        // The window bringing itself back to its largest size may come after the last resize:
        // then it is asked again.
        if (window->size() != normal) {
            if (window->size() != askedBack) {
                askedBack = window->size();
                RunHarness::Queue([] { ResizeFromOutside(theMachine->hWnd, 240, 180); });
            }
            shownAtNormal = 0;
            return false;
        }
        if (gfx::BackBufferSize(theResources.device.get()) != devicePixels()) {
            return false;
        }
        if (shownAtNormal == 0) {
            shownAtNormal = gfx::ShownFrameCount(theResources.device.get()) + 2;
            return false;
        }
        if (gfx::ShownFrameCount(theResources.device.get()) < shownAtNormal) {
            return false;
        }
        askedBack = {};
        return true;
    };
    std::vector<RunStep> steps;
    for (int i = 0; i < kRounds; ++i) {
        steps.push_back(resize);
        steps.push_back(stop);
        steps.push_back(drawnAgain);
    }
    steps.push_back([&] {
        harness.Click(Qt::Key_Escape);
        return true;
    });
    rounds = static_cast<int>(harness.RunInSteps(machine, true, each, steps) / 3);
    EXPECT_EQ(rounds, kRounds);
    ASSERT_EQ(sent.size(), static_cast<size_t>(kRounds));
    for (const long count : sent) {
        EXPECT_GT(count, 100) << "the other client hardly resized the window";
    }
    ExpectCleanEnd(machine);
}

}  // namespace
