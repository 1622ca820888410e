// Drops the keypad keys that Qt gives out when the screen reader's answer came too late.
#include "platform/ScreenReaderKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QString>

#include "platform/PassOnMessage.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// True from Qt's warning until every key it gives out with it has been delivered.
bool unanswered = false;

// Posted at low priority with the warning: delivered after the keys Qt posts right after it.
class AnsweredEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    AnsweredEvent() : QEvent(Kind()) {}
};

class KeyGuard : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == AnsweredEvent::Kind()) {
            unanswered = false;
            return true;
        }
        return QObject::event(event);
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        const auto type = event->type();
        if (unanswered && (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            !event->spontaneous() &&
            (static_cast<QKeyEvent*>(event)->modifiers() & Qt::KeypadModifier)) {
            return true;
        }
        return QObject::eventFilter(target, event);
    }
};

KeyGuard* guard = nullptr;

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && guard &&
        message.startsWith(QLatin1String("QSpiApplication::keyEventError"))) {
        unanswered = true;
        QCoreApplication::postEvent(guard, new AnsweredEvent, Qt::LowEventPriority);
    }
    PassOnMessage(previousHandler, type, context, message);
}

}  // namespace

void GuardScreenReaderKeys() {
    QCoreApplication* app = QCoreApplication::instance();
    if (guard || !app) {
        return;
    }
    guard = new KeyGuard;
    guard->setParent(app);
    QObject::connect(guard, &QObject::destroyed, [] { guard = nullptr; });
    app->installEventFilter(guard);
    static const bool watching = [] {
        previousHandler = qInstallMessageHandler(WatchMessages);
        return true;
    }();
    (void)watching;
}
