// Fifty machine runs in a row in one process: each a test run of 25 balls on screen that
// sets up, draws 30 frames while the drum fills and ends on Esc. Prints the graphics objects left
// alive after each run (there must be none) and the process's resident memory after the first run
// (the baseline) and after the last, with the growth per run. Needs a display: xvfb-run -a -s
// "-screen 0 1920x1080x24" bench_window_runs [RUNS]
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/common/PictureFolder.h"
#include "gfx/Gfx.h"
#include "gfx/Ref.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Msg.h"

namespace {

// A fast virtual clock; presses Esc once the run has drawn its frames.
class RunServices : public ScriptedServices {
public:
    static constexpr int kFrames = 30;

    uint32_t Now() override {
        now += 7;
        Steer();
        return now;
    }

    void Reset() {
        frames_ = 0;
        pressed_ = false;
    }

private:
    void Steer() {
        CLotteryMachine* machine = theMachine;
        if (!machine || !machine->hWnd || pressed_) {
            return;
        }
        // Step sets lastStepTime from a fresh reading: a change marks a new frame.
        if (lastStepTime != lastSeenStep_) {
            lastSeenStep_ = lastStepTime;
            if (++frames_ >= kFrames) {
                pressed_ = true;
                QCoreApplication::postEvent(
                    machine->hWnd,
                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
            }
        }
    }

    uint32_t lastSeenStep_ = 0;
    int frames_ = 0;
    bool pressed_ = false;
};

// The baseline for the growth: the same number of bare cycles of what a run holds from the
// platform (a window made for OpenGL, a graphics system and device, 30 cleared and presented
// frames), without the machine.
void BareCycle() {
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(800, 600);
    window.show();
    gfx::Ref<gfx::System> system(gfx::CreateSystem());
    gfx::Ref<gfx::Device> device;
    if (system &&
        !gfx::Failed(system->CreateDevice(&window, gfx::PresentParameters{}, device.put()))) {
        for (int frame = 0; frame < RunServices::kFrames; ++frame) {
            QCoreApplication::processEvents();
            device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004Bu, 1.0f, 0);
            device->Present();
        }
    }
    device.reset();
    system.reset();
    window.destroy();
    QCoreApplication::processEvents();
}

// Resident set size in KiB, after handing freed heap back to the system so that what is left
// is what is held.
long ResidentKiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    const auto folder = bench::EnterPictureFolder("bench_window_runs");
    if (!folder) {
        return 1;
    }
    msg::ErrorStreamResponder responder;
    RunServices services;
    services.now = 1000;
    SetServices(&services);

    long baseline = 0;
    int leftAlive = 0;
    int incomplete = 0;
    for (int run = 1; run <= runs; ++run) {
        services.Reset();
        CLotteryMachine machine;
        machine.Prepare(25, 5);
        machine.Run(true, QIcon());
        if (machine.ballsReleased < 1 || machine.state != MS_FILLING) {
            ++incomplete;
        }
        leftAlive += gfx::LiveObjectCount();
        if (run == 1) {
            baseline = ResidentKiB();
        }
        if (run % 10 == 0) {
            std::printf("after run %3d: resident %8ld KiB, graphics objects alive %d\n", run,
                        ResidentKiB(), gfx::LiveObjectCount());
        }
    }
    const long last = ResidentKiB();
    SetServices(nullptr);

    BareCycle();
    const long bareBaseline = ResidentKiB();
    for (int cycle = 2; cycle <= runs; ++cycle) {
        BareCycle();
    }
    const long bareLast = ResidentKiB();

    std::printf("runs                         %d (%d not as scripted)\n", runs, incomplete);
    std::printf("graphics objects left alive  %d over all runs\n", leftAlive);
    std::printf("resident after run 1         %ld KiB (baseline)\n", baseline);
    std::printf("resident after run %-3d       %ld KiB\n", runs, last);
    std::printf("growth                       %+ld KiB, %+.1f KiB per run, ratio %.4f\n",
                last - baseline, static_cast<double>(last - baseline) / (runs - 1),
                static_cast<double>(last) / baseline);
    std::printf("bare window and device cycles, the same number: %+ld KiB, %+.1f KiB per cycle\n",
                bareLast - bareBaseline, static_cast<double>(bareLast - bareBaseline) / (runs - 1));
    std::printf("graphics objects alive at the end  %d\n", gfx::LiveObjectCount());
    return leftAlive == 0 && incomplete == 0 ? 0 : 1;
}
