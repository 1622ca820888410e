// Frames per second of a whole 25-ball machine run (the drum filled at the window's first size,
// then timed at 1920 x 1080, at the size asked for, or as a window manager maximised it), its
// presents unpaced, against a loop that only clears and presents on the same window with the same
// device, in the same run; the CPU milliseconds each presented frame takes (cores x seconds /
// frames), which unlike frames per second hardly depends on the machine's load; the simulated
// milliseconds per real millisecond the frame rate gives (a step covers at most 50 ms, so below 20
// frames per second the balls move in slow motion); the same run with its presents paced like the
// display, as the game runs; minor page faults per frame and CPU for both; and the CPU time the run
// takes while its window is hidden, as a window manager hides a minimised one; and the depth buffer
// the driver gave the window, which decides whether frames can be drawn straight into it. The heap
// is set up as the game sets it up. Needs a display:
// xvfb-run -a -s "-screen 0 1920x1080x24" bench_window_fps [SECONDS [WxH|maximised [PIXEL-BUDGET]]]
// (Mesa's software renderer under Xvfb); bench/window/maximised-fps runs it under a real window
// manager.
#include <sys/resource.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/LoadAverage.h"
#include "bench/common/PictureFolder.h"
#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Heap.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"

namespace {

using WallClock = std::chrono::steady_clock;

// The longest time one step covers, as the physics has it.
constexpr double kLongestStepMs = 50.0;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Minor page faults so far: of the calling thread (the frame loop's), or of the whole process.
long MinorFaults(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// What one timed stretch of frames cost.
struct Stretch {
    double fps = 0;
    double mainFaultsPerFrame = 0;
    double faultsPerFrame = 0;
    double cores = 0;  // CPU time over wall time

    double CpuMsPerFrame() const { return fps > 0 ? 1000.0 * cores / fps : 0; }
    void Print(const char* name) const {
        std::printf(
            "%-19s %8.1f frames/s, %6.1f CPU-ms/frame, %.2f cores, %.1f main-thread "
            "faults/frame (%.1f all)\n",
            name, fps, CpuMsPerFrame(), cores, mainFaultsPerFrame, faultsPerFrame);
    }
};

// Counts frames over wall time, with the faults and CPU time they take.
class StretchTimer {
public:
    void Start() {
        frames_ = 0;
        start_ = WallClock::now();
        cpu_ = CpuSeconds();
        mainFaults_ = MinorFaults(RUSAGE_THREAD);
        faults_ = MinorFaults(RUSAGE_SELF);
    }
    void Frame() { ++frames_; }
    double Elapsed() const {
        return std::chrono::duration<double>(WallClock::now() - start_).count();
    }
    Stretch Stop() const {
        const double elapsed = Elapsed();
        const double frames = std::max(1, frames_);
        return {frames_ / elapsed, (MinorFaults(RUSAGE_THREAD) - mainFaults_) / frames,
                (MinorFaults(RUSAGE_SELF) - faults_) / frames, (CpuSeconds() - cpu_) / elapsed};
    }

private:
    int frames_ = 0;
    WallClock::time_point start_;
    double cpu_ = 0;
    long mainFaults_ = 0;
    long faults_ = 0;
};

// The window unmapped by another X client, as a window manager hides a minimised window.
void UnmapFromOutside(QWindow* window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        std::free(xcb_request_check(
            connection,
            xcb_unmap_window_checked(connection, static_cast<xcb_window_t>(window->winId()))));
    }
    xcb_disconnect(connection);
}

// A clock that runs 7 ms per reading, so the drum fills within a few hundred frames; what a
// frame costs does not depend on the time it shows. The reading is also where the run is
// steered: the window is given its size, the run's frames are counted once all balls are in,
// the baseline loop runs between two frames, the window is hidden and its CPU time taken, and
// Esc ends the run.
class BenchServices : public ScriptedServices {
public:
    // A size of 0 x 0 leaves the window as the window manager maximised it.
    BenchServices(double seconds, int width, int height)
        : seconds_(seconds), width_(width), height_(height) {}

    uint32_t Now() override {
        now += 7;
        Steer();
        return now;
    }

    double runFps = 0;
    Stretch filling;
    Stretch unpaced;
    Stretch paced;
    double baselineFps = 0;
    Stretch baseline;
    Stretch cheapestBaseline;  // the same with every frame at the window's full size, unstretched
    int sceneWidth = 0;
    int sceneHeight = 0;
    double simulatedPerReal = 0;
    double hiddenCpuShare = -1;
    double hiddenStepsPerSecond = 0;
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    std::string renderer;
    int windowDepthBits = -1;  // of the context's windows, as the driver chose it

private:
    enum Phase {
        kSizing,
        kFilling,
        kWarming,
        kTiming,
        kBaseline,
        kPacedWarming,
        kPaced,
        kHiding,
        kHidden,
        kEnding
    };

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
                    phase_ = kFilling;
                    stretch_.Start();
                }
                break;
            case kFilling:
                // The drum fills at the window's first size; then the window is made larger, as
                // an operator makes it (without a window manager it is not maximised). What the
                // heap keeps for a frame depends on the frames before it: sized before the first
                // frame, the heap would hide how the game's frames fare after a resize.
                if (newFrame) {
                    stretch_.Frame();
                }
                if (machine->state == MS_MIXING) {
                    filling = stretch_.Stop();
                    if (width_ > 0 && height_ > 0) {
                        machine->hWnd->setGeometry(0, 0, width_, height_);
                    }
                    phase_ = kWarming;
                    frames_ = 0;
                }
                break;
            case kWarming:
                if (newFrame && ++frames_ == 20) {
                    phase_ = kTiming;
                    frames_ = 0;
                    start_ = lastFrame_ = WallClock::now();
                    stretch_.Start();
                }
                break;
            case kTiming:
                if (newFrame) {
                    ++frames_;
                    stretch_.Frame();
                    // With the real clock each frame's step would cover the real time since
                    // the last one, up to the longest step.
                    const auto at = WallClock::now();
                    const double realMs =
                        std::chrono::duration<double, std::milli>(at - lastFrame_).count();
                    lastFrame_ = at;
                    simulatedMs_ += std::min(realMs, kLongestStepMs);
                    const double elapsed = Seconds(start_);
                    if (elapsed >= seconds_) {
                        unpaced = stretch_.Stop();
                        runFps = frames_ / elapsed;
                        simulatedPerReal = simulatedMs_ / (elapsed * 1000.0);
                        phase_ = kBaseline;
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(), [this] { Baseline(); },
                            Qt::QueuedConnection);
                    }
                }
                break;
            case kPacedWarming:
                if (newFrame && ++frames_ == 20) {
                    phase_ = kPaced;
                    stretch_.Start();
                }
                break;
            case kPaced:
                if (newFrame) {
                    stretch_.Frame();
                    if (stretch_.Elapsed() >= seconds_) {
                        paced = stretch_.Stop();
                        gfx::SetPacedPresents(false);
                        phase_ = kHiding;
                        UnmapFromOutside(machine->hWnd);
                    }
                }
                break;
            case kHiding:
                if (!machine->hWnd->isExposed()) {
                    phase_ = kHidden;
                    frames_ = 0;
                    start_ = WallClock::now();
                    cpuStart_ = CpuSeconds();
                }
                break;
            case kHidden:
                if (newFrame) {
                    ++frames_;
                    const double elapsed = Seconds(start_);
                    if (elapsed >= seconds_) {
                        hiddenCpuShare = (CpuSeconds() - cpuStart_) / elapsed;
                        hiddenStepsPerSecond = frames_ / elapsed;
                        phase_ = kEnding;
                        QCoreApplication::postEvent(machine->hWnd,
                                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                                                  Qt::NoModifier, "\x1b"));
                    }
                }
                break;
            case kBaseline:
            case kEnding:
                break;
        }
    }

    // Between two frames of the run: the same device and window, only clear and present; then
    // the same again with no software pixel budget, the cheapest such frame of this window.
    void Baseline() {
        gfx::Device* device = theResources.device.get();
        const QSize picture = gfx::BackBufferSize(device);
        backBufferWidth = picture.width();
        backBufferHeight = picture.height();
        const QSize scene = gfx::SceneBufferSize(device);
        sceneWidth = scene.width();
        sceneHeight = scene.height();
        if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
            const auto* name = context->functions()->glGetString(GL_RENDERER);
            renderer = name ? reinterpret_cast<const char*>(name) : "";
            windowDepthBits = context->format().depthBufferSize();
        }
        baseline = ClearAndPresent(device);
        baselineFps = baseline.fps;
        const uint64_t budget = gfx::SetSoftwarePixelBudget(0);
        cheapestBaseline = ClearAndPresent(device);
        gfx::SetSoftwarePixelBudget(budget);
        if (baseline.CpuMsPerFrame() < cheapestBaseline.CpuMsPerFrame()) {
            cheapestBaseline = baseline;
        }
        // The run again as the game runs it: presents paced like the display.
        gfx::SetPacedPresents(true);
        phase_ = kPacedWarming;
        frames_ = 0;
    }

    Stretch ClearAndPresent(gfx::Device* device) {
        for (int i = 0; i < 20; ++i) {
            device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004Bu, 1.0f, 0);
            device->Present();
        }
        StretchTimer timer;
        timer.Start();
        do {
            device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004Bu, 1.0f, 0);
            device->Present();
            timer.Frame();
        } while (timer.Elapsed() < seconds_);
        return timer.Stop();
    }

    static double Seconds(WallClock::time_point since) {
        return std::chrono::duration<double>(WallClock::now() - since).count();
    }

    double seconds_;
    int width_;
    int height_;
    Phase phase_ = kSizing;
    uint32_t lastSeenStep_ = 0;
    int frames_ = 0;
    WallClock::time_point start_;
    WallClock::time_point lastFrame_;
    double simulatedMs_ = 0;
    double cpuStart_ = 0;
    StretchTimer stretch_;
};

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryInHeap();  // as the game does
    // Capacity is measured unpaced; the paced stretch turns pacing on for itself.
    gfx::SetPacedPresents(false);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int width = 1920, height = 1080;
    if (argc > 2 && std::string(argv[2]) == "maximised") {
        width = height = 0;
    } else if (argc > 2 &&
               (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 64 || height < 48)) {
        std::fprintf(stderr,
                     "bench_window_fps: the size is WIDTHxHEIGHT, e.g. 1024x768, or maximised\n");
        return 2;
    }
    // A third argument sets the software renderer's pixel budget (0: none), to weigh it alone.
    if (argc > 3) {
        gfx::SetSoftwarePixelBudget(std::strtoull(argv[3], nullptr, 10));
    }
    const auto folder = bench::EnterPictureFolder("bench_window_fps");
    if (!folder) {
        return 1;
    }
    msg::ErrorStreamResponder responder;

    BenchServices services(seconds, width, height);
    services.now = 1000;
    {
        ScopedServices scope(services);
        CLotteryMachine machine;
        machine.Prepare(25, 5);
        machine.Run(true, QIcon());
    }

    if (services.runFps <= 0 || services.baselineFps <= 0) {
        std::fprintf(stderr, "bench_window_fps: the run ended before it was timed\n");
        return 1;
    }
    const LoadAverage load = ReadLoadAverage();
    std::printf("renderer            %s\n", services.renderer.c_str());
    std::printf("load average        %.1f %.1f %.1f\n", load.one, load.five, load.fifteen);
    // The device draws straight into the window only where the window's depth buffer is as deep
    // as its own back buffer's (16 bits); else every frame is drawn aside and copied in.
    std::printf("window depth buffer %d bits\n", services.windowDepthBits);
    std::printf("picture             %d x %d, scene drawn at %d x %d\n", services.backBufferWidth,
                services.backBufferHeight, services.sceneWidth, services.sceneHeight);
    std::printf("25-ball run         %8.1f frames/s\n", services.runFps);
    std::printf("clear and present   %8.1f frames/s\n", services.baselineFps);
    std::printf("ratio run/baseline  %8.3f\n", services.runFps / services.baselineFps);
    services.filling.Print("filling at first");
    services.unpaced.Print("unpaced run");
    services.baseline.Print("clear and present");
    services.cheapestBaseline.Print("cheapest clear+pres");
    services.paced.Print("paced run");
    std::printf("CPU per frame run/clear-and-present %.2f, run/cheapest %.2f\n",
                services.unpaced.CpuMsPerFrame() / services.baseline.CpuMsPerFrame(),
                services.unpaced.CpuMsPerFrame() / services.cheapestBaseline.CpuMsPerFrame());
    std::printf("simulated ms per real ms at this frame rate  %.2f\n", services.simulatedPerReal);
    if (services.hiddenCpuShare >= 0) {
        std::printf("hidden window: %.1f %% of one core over %.0f s, %.0f steps/s\n",
                    100.0 * services.hiddenCpuShare, seconds, services.hiddenStepsPerSecond);
    } else {
        std::printf("hidden window: not measured (the window was never hidden)\n");
    }
    std::printf("graphics objects alive after the run: %d\n", gfx::LiveObjectCount());
    return 0;
}
