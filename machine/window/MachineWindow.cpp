#include "machine/window/MachineWindow.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <algorithm>

#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "platform/gfx/OpenGL.h"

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

// What assistive technology hears of the machine window: what it is and the keys it takes.
class MachineWindowAccessible : public QAccessibleObject {
public:
    explicit MachineWindowAccessible(QWindow* window) : QAccessibleObject(window) {}
    QWindow* window() const override { return static_cast<QWindow*>(object()); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(QGuiApplication::instance());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = window()->isActive();
        s.focused = s.active;
        s.invisible = !window()->isVisible();
        return s;
    }
    QRect rect() const override { return window()->frameGeometry(); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return QStringLiteral("Lottery machine");
            case QAccessible::Description:
                return QStringLiteral(
                    "Enter catches the next ball; when all are caught, Enter ends the draw. "
                    "Esc ends a test run.");
            default:
                return {};
        }
    }
};

QAccessibleInterface* MachineWindowAccessibleFactory(const QString& className, QObject* object) {
    auto* window = dynamic_cast<MachineWindow*>(object);
    if (window && className == QLatin1String("QWindow")) {
        return new MachineWindowAccessible(window);
    }
    return nullptr;
}

}  // namespace

MachineWindow::MachineWindow() {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&MachineWindowAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    // The graphics device draws into this window through an OpenGL context.
    setSurfaceType(QSurface::OpenGLSurface);
    setMaximumSize(LargestSize());
}

QSize MachineWindow::LargestSize() const {
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio());
    const int side = static_cast<int>(gfx::kMaxBackBufferSide / ratio);
    return {side, side};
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

void RequestRunEnd() {
    Services().RequestClose();
    if (theMachine) {
        theMachine->ReleaseResources();
    }
    Services().EndLoop();
}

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
