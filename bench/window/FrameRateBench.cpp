// Frames per second of a whole 25-ball machine run at 1920 x 1080, against a loop that only
// clears and presents on the same window with the same device, in the same run.
// Needs a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_window_fps [SECONDS]
// (Mesa's software renderer under Xvfb).
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "platform/MessageBox.h"
#include "platform/Random.h"
#include "platform/gfx/Gfx.h"
#include "render/MachineResources.h"
#include "tools/make-pictures/Pictures.h"

namespace {

using WallClock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A clock that runs 7 ms per reading, so the drum fills within a few hundred frames; what a
// frame costs does not depend on the time it shows. The reading is also where the run is
// steered: the window is made 1920 x 1080, the run's frames are counted once all balls are
// in, then the baseline loop runs between two frames and Esc ends the run.
class BenchServices : public MachineServices {
public:
    explicit BenchServices(double seconds) : seconds_(seconds) {}

    uint32_t Now() override {
        now_ += 7;
        Steer();
        return now_;
    }
    void SeedRandom(uint32_t seed) override { random_.Seed(seed); }
    int32_t Random() override { return random_.Next(); }
    void RequestClose() override {}
    void EndLoop() override {}

    double runFps = 0;
    double baselineFps = 0;
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    std::string renderer;

private:
    enum Phase { kSizing, kFilling, kWarming, kTiming, kBaseline, kEnding };

    void Steer() {
        CLotteryMachine* machine = theMachine;
        if (!machine || !machine->hWnd) {
            return;
        }
        // Step sets lastStepTime from a fresh reading: a change marks a new frame.
        const bool newFrame = lastStepTime != lastSeenStep_;
        lastSeenStep_ = lastStepTime;
        switch (phase_) {
            case kSizing:
                if (machine->state != MS_START) {
                    machine->hWnd->setGeometry(0, 0, kWidth, kHeight);
                    phase_ = kFilling;
                }
                break;
            case kFilling:
                if (machine->state == MS_MIXING) {
                    phase_ = kWarming;
                    frames_ = 0;
                }
                break;
            case kWarming:
                if (newFrame && ++frames_ == 20) {
                    phase_ = kTiming;
                    frames_ = 0;
                    start_ = WallClock::now();
                }
                break;
            case kTiming:
                if (newFrame) {
                    ++frames_;
                    const double elapsed = Seconds(start_);
                    if (elapsed >= seconds_) {
                        runFps = frames_ / elapsed;
                        phase_ = kBaseline;
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(), [this] { Baseline(); },
                            Qt::QueuedConnection);
                    }
                }
                break;
            case kBaseline:
            case kEnding:
                break;
        }
    }

    // Between two frames of the run: the same device and window, only clear and present.
    void Baseline() {
        gfx::Device* device = theResources.device.get();
        QWindow* window = theMachine->hWnd;
        const qreal ratio = window->devicePixelRatio();
        backBufferWidth = qRound(window->width() * ratio);
        backBufferHeight = qRound(window->height() * ratio);
        for (int i = 0; i < 20; ++i) {
            device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004Bu, 1.0f, 0);
            device->Present();
        }
        if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
            const auto* name = context->functions()->glGetString(GL_RENDERER);
            renderer = name ? reinterpret_cast<const char*>(name) : "";
        }
        int frames = 0;
        const auto start = WallClock::now();
        double elapsed = 0;
        do {
            device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004Bu, 1.0f, 0);
            device->Present();
            ++frames;
            elapsed = Seconds(start);
        } while (elapsed < seconds_);
        baselineFps = frames / elapsed;
        phase_ = kEnding;
        QCoreApplication::postEvent(
            window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
    }

    static double Seconds(WallClock::time_point since) {
        return std::chrono::duration<double>(WallClock::now() - since).count();
    }

    double seconds_;
    uint32_t now_ = 1000;
    CRandom random_;
    Phase phase_ = kSizing;
    uint32_t lastSeenStep_ = 0;
    int frames_ = 0;
    WallClock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    QTemporaryDir folder;
    QString error;
    if (!folder.isValid() || !pictures::WriteAll(folder.path(), &error)) {
        std::fprintf(stderr, "bench_window_fps: cannot write the pictures: %s\n",
                     qPrintable(error));
        return 1;
    }
    QDir::setCurrent(folder.path());
    msg::ErrorStreamResponder responder;

    BenchServices services(seconds);
    SetServices(&services);
    CLotteryMachine machine;
    machine.Prepare(25, 5);
    machine.Run(true, QIcon());
    SetServices(nullptr);

    if (services.runFps <= 0 || services.baselineFps <= 0) {
        std::fprintf(stderr, "bench_window_fps: the run ended before it was timed\n");
        return 1;
    }
    std::printf("renderer            %s\n", services.renderer.c_str());
    std::printf("back buffer         %d x %d\n", services.backBufferWidth,
                services.backBufferHeight);
    std::printf("25-ball run         %8.1f frames/s\n", services.runFps);
    std::printf("clear and present   %8.1f frames/s\n", services.baselineFps);
    std::printf("ratio run/baseline  %8.3f\n", services.runFps / services.baselineFps);
    std::printf("graphics objects alive after the run: %d\n", gfx::LiveObjectCount());
    return 0;
}
