// The machine run on screen: the window, the set-up chain, the frame loop and the teardown.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <memory>

#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "gfx/Surface.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "machine/window/MachineWindow.h"
#include "platform/Msg.h"
#include "platform/room/AddressSpace.h"

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// How long showing may take before the client rectangle is read regardless: a window manager
// maximises the window before it is first exposed.
constexpr int kShowTimeoutMs = 2000;
// The longest wait between two steps while the window is not exposed: well within the 50 ms a
// step may cover, so the run goes on as it would on screen.
constexpr int kHiddenWaitMs = 10;

bool runInProgress = false;

// The services of a run on screen. The clock and the random source are those of the services
// in use when the run began (the default ones, or a test's virtual clock); the close request and
// the end of the loop are always the window's own, and those services are told of them afterwards.
class WindowServices : public MachineServices {
public:
    explicit WindowServices(MachineServices& outer) : outer_(outer) {}

    uint32_t Now() override { return outer_.Now(); }
    void SeedRandom(uint32_t seed) override { outer_.SeedRandom(seed); }
    int32_t Random() override { return outer_.Random(); }

    // Qt's queued close: taken by the frame loop like any other event, before the next frame.
    void RequestClose() override {
        if (window_) {
            QMetaObject::invokeMethod(
                window_, [w = window_] { w->close(); }, Qt::QueuedConnection);
        }
        outer_.RequestClose();
    }
    // Ends this run's loop only: the caller's event loop never sees it.
    void EndLoop() override {
        loopEnded_ = true;
        outer_.EndLoop();
    }

    void SetWindow(QWindow* window) { window_ = window; }
    bool LoopEnded() const { return loopEnded_; }

private:
    MachineServices& outer_;
    QPointer<QWindow> window_;
    bool loopEnded_ = false;
};

// Holds the one run of the process and the run's services for as long as Run lasts.
class RunScope {
public:
    explicit RunScope(WindowServices*& services) {
        runInProgress = true;
        // Built over the services in use: those installed, or the default ones.
        services_ = std::make_unique<WindowServices>(Services());
        outer_ = SetServices(services_.get());
        services = services_.get();
    }
    ~RunScope() {
        SetServices(outer_);
        runInProgress = false;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    MachineServices* outer_ = nullptr;
    std::unique_ptr<WindowServices> services_;
};

// The machine window, made but not shown; null when it or its surface cannot be made.
std::unique_ptr<MachineWindow> CreateMachineWindow(const QIcon& icon) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    auto window = std::make_unique<MachineWindow>();
    window->setFormat(gfx::DeviceSurfaceFormat());
    window->setTitle(QStringLiteral("Quintarra"));
    window->setIcon(icon);
    window->setFlags(Qt::Window);
    window->setFramePosition(QPoint(0, 0));
    window->resize(kWindowWidth, kWindowHeight);
    // An ordinary top-level window, not modal: the dialog stays live while the machine runs.
    window->create();
    if (!window->handle()) {
        return nullptr;
    }
    // The window's OpenGL surface has loaded the GL driver, whatever device draws into it.
    gfx::KeepGlDriverLoaded();
    return window;
}

// Waits, taking events, until the shown window is first exposed (and so has its maximised
// size where a window manager maximises it), it is gone, or the time is up.
void WaitUntilShown(QWindow& window) {
    if (window.isExposed()) {
        return;
    }
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    class ExposeWatch : public QObject {
    public:
        explicit ExposeWatch(QEventLoop& loop) : loop_(loop) {}
        bool eventFilter(QObject* object, QEvent* event) override {
            const auto type = event->type();
            if (type == QEvent::Expose || type == QEvent::PlatformSurface) {
                QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
            }
            return QObject::eventFilter(object, event);
        }

    private:
        QEventLoop& loop_;
    } watch(loop);
    window.installEventFilter(&watch);
    timeout.start(kShowTimeoutMs);
    loop.exec();
    window.removeEventFilter(&watch);
}

// The client area in the device pixels the picture is drawn in.
MachineRect ClientRectOf(const QWindow& window) {
    const QSize pixels = gfx::DevicePixelSize(window);
    return {0, 0, pixels.width(), pixels.height()};
}

}  // namespace

bool MachineRunInProgress() {
    return runInProgress;
}

void CLotteryMachine::Run(bool escAllowedArg, const QIcon& icon) {
    escAllowed = escAllowedArg;
    // Claimed before theMachine is touched, so a run entered during another leaves that one
    // undisturbed.
    if (runInProgress) {
        msg::Tell("Can't register window class.");
        return;
    }
    WindowServices* services = nullptr;
    RunScope scope(services);
    theMachine = this;

    // Asked first: short of address space, the driver would crash or abort making the window's
    // context, and the game in memory would be lost.
    std::unique_ptr<MachineWindow> window =
        room::HaveRoomOrSay(room::MachineNeed()) ? CreateMachineWindow(icon) : nullptr;
    if (!window) {
        msg::Tell("Can't create window.");
        return;
    }
    hWnd = window.get();
    services->SetWindow(window.get());

    Services().SeedRandom(Services().Now());

    if (gfx::Failed(SetUpDevice(hWnd)) || gfx::Failed(BuildGeometry()) ||
        gfx::Failed(LoadTextures())) {
        // Destroyed unseen; its destruction gives back what was acquired and ends a loop that
        // never started.
        window->destroy();
        hWnd = nullptr;
        return;
    }

    // The window is made 800 x 600 before the device is set up and maximised only when shown;
    // without a window manager nothing maximises it, and at a large scale that size would reach
    // past the screen. It is kept within the screen's available area.
    if (const QScreen* screen = window->screen()) {
        window->resize(window->size().boundedTo(screen->availableGeometry().size()));
    }
    window->showMaximized();
    window->requestActivate();
    WaitUntilShown(*window);
    clientRect = ClientRectOf(*window);

    // Every queued event first, the dialog's too; a step and a frame only when none is left.
    // After the end request the loop takes what is queued (the close among it) and steps and
    // draws nothing more. While the window is not exposed (minimised, on another desktop) the
    // run goes on without frames: a step, then a wait for events of at most kHiddenWaitMs, so
    // that a hidden machine costs next to no CPU; an expose ends the wait and is drawn at once.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QTimer hiddenWake;
    hiddenWake.setSingleShot(true);
    hiddenWake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (services->LoopEnded() && !window->handle()) {
            break;
        }
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            continue;
        }
        if (services->LoopEnded()) {
            break;
        }
        Step();
        window->FollowRun(*this);
        if (window->isExposed()) {
            DrawFrame();
        } else if (!services->LoopEnded()) {
            hiddenWake.start(kHiddenWaitMs);
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }

    if (window->handle()) {
        window->destroy();
    }
    hWnd = nullptr;
}
