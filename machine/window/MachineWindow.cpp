// The machine window and MachineWndProc: keys, closes and the run's end.
#include "machine/window/MachineWindow.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <algorithm>

#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"

namespace {

MachineKey KeyOf(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:  // the keypad's Enter is the same key to the operator
            return MK_ENTER;
        case Qt::Key_Escape:
            return MK_ESCAPE;
        default:
            return MK_OTHER;
    }
}

}  // namespace

MachineWindow::MachineWindow() {
    InstallMachineAccessible();
    // The graphics device draws into this window through an OpenGL context.
    setSurfaceType(QSurface::OpenGLSurface);
    setMaximumSize(LargestSize());
}

QSize MachineWindow::LargestSize() const {
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio());
    const int side = static_cast<int>(gfx::kMaxBackBufferSide / ratio);
    return {side, side};
}

void MachineWindow::FollowRun(const CLotteryMachine& machine) {
    SendMachineChanges(this, notice_, announcer_.Follow(machine));
}

QAccessibleInterface* MachineWindow::accessibleRoot() const {
    return QAccessible::queryAccessibleInterface(const_cast<MachineWindow*>(this));
}

bool MachineWindow::event(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The largest size is only a hint to the window manager; a window made larger all the
        // same (by another client, or with no window manager) is brought back to it.
        const QSize largest = LargestSize();
        const QSize asked = static_cast<QResizeEvent*>(event)->size();
        if (asked.width() > largest.width() || asked.height() > largest.height()) {
            QMetaObject::invokeMethod(
                this, [this, largest] { resize(size().boundedTo(largest)); }, Qt::QueuedConnection);
        }
    }
    return MachineWndProc(this, event);
}

namespace {

// The end request of a run: queue a close request for the window, release the presentation
// resources, end the frame loop, in this order.
void RequestRunEnd() {
    Services().RequestClose();
    if (theMachine) {
        theMachine->ReleaseResources();
    }
    Services().EndLoop();
}

}  // namespace

bool MachineWndProc(MachineWindow* hWnd, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // With Alt held a key is the system's (menus, Alt+F4), never the machine's.
            if (!theMachine || (key->modifiers() & Qt::AltModifier)) {
                break;
            }
            const KeyOutcome outcome = theMachine->KeyDown(KeyOf(*key));
            if (outcome.action == KA_END_RUN) {
                RequestRunEnd();
            }
            if (outcome.handled) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::PlatformSurface:
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                // The window is being destroyed while its surface still exists, so the device
                // can give back what it holds on it. After an end request nothing is left.
                if (theMachine) {
                    theMachine->ReleaseResources();
                }
                Services().EndLoop();
                // Qt's own handling lets go of a context still current on the surface.
                hWnd->DefaultHandling(event);
                return true;
            }
            break;
        default:
            break;
    }
    return hWnd->DefaultHandling(event);
}
