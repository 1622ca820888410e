// Fifty machine runs in a row in one process: each a test run of 25 balls on screen that
// fills the drum, catches a ball and ends on Esc. Prints the graphics objects left alive after
// each run (there must be none) and the process's resident memory after the first run (the
// baseline) and after the last, with the growth per run.
// Needs a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_window_runs [RUNS]
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "platform/MessageBox.h"
#include "platform/Random.h"
#include "platform/gfx/Gfx.h"
#include "tools/make-pictures/Pictures.h"

namespace {

class ErrorStreamResponder : public msg::Responder {
public:
    void Tell(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool Ask(const std::string& text) override {
        Tell(text);
        return false;
    }
    void Beep() override {}
};

// A fast virtual clock; presses Enter once all balls are in and Esc once that ball is parked.
class RunServices : public MachineServices {
public:
    uint32_t Now() override {
        now_ += 7;
        Steer();
        return now_;
    }
    void SeedRandom(uint32_t seed) override { random_.Seed(seed); }
    int32_t Random() override { return random_.Next(); }
    void RequestClose() override {}
    void EndLoop() override {}

    void Reset() { pressedEnter_ = pressedEsc_ = false; }

private:
    void Steer() {
        CLotteryMachine* machine = theMachine;
        if (!machine || !machine->hWnd) {
            return;
        }
        if (!pressedEnter_ && machine->state == MS_MIXING && machine->caughtCount == 0) {
            pressedEnter_ = true;
            Press(machine->hWnd, Qt::Key_Return, "\r");
        } else if (!pressedEsc_ && machine->caughtCount == 1) {
            pressedEsc_ = true;
            Press(machine->hWnd, Qt::Key_Escape, "\x1b");
        }
    }
    static void Press(QWindow* window, int key, const char* text) {
        QCoreApplication::postEvent(window,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    }

    uint32_t now_ = 1000;
    CRandom random_;
    bool pressedEnter_ = false;
    bool pressedEsc_ = false;
};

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
    QTemporaryDir folder;
    QString error;
    if (!folder.isValid() || !pictures::WriteAll(folder.path(), &error)) {
        std::fprintf(stderr, "bench_window_runs: cannot write the pictures: %s\n",
                     qPrintable(error));
        return 1;
    }
    QDir::setCurrent(folder.path());
    ErrorStreamResponder responder;
    msg::SetResponder(&responder);
    RunServices services;
    SetServices(&services);

    long baseline = 0;
    int leftAlive = 0;
    int incomplete = 0;
    for (int run = 1; run <= runs; ++run) {
        services.Reset();
        CLotteryMachine machine;
        machine.Prepare(25, 5);
        machine.Run(true, QIcon());
        if (machine.ballsReleased != 25 || machine.caughtCount != 1) {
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
    msg::SetResponder(nullptr);

    std::printf("runs                         %d (%d not as scripted)\n", runs, incomplete);
    std::printf("graphics objects left alive  %d over all runs\n", leftAlive);
    std::printf("resident after run 1         %ld KiB (baseline)\n", baseline);
    std::printf("resident after run %-3d       %ld KiB\n", runs, last);
    std::printf("growth                       %+ld KiB, %+.1f KiB per run, ratio %.4f\n",
                last - baseline, static_cast<double>(last - baseline) / (runs - 1),
                static_cast<double>(last) / baseline);
    return leftAlive == 0 && incomplete == 0 ? 0 : 1;
}
