// The game's end when the connection to its X display is lost.
#include "app/DisplayLoss.h"

#include <QGuiApplication>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/Msg.h"
#include "platform/PassOnMessage.h"

// Last: its macros would spoil the toolkit's headers.
#include <X11/Xlib.h>

namespace {

std::string displayName;
std::atomic<bool> told = false;
QtMessageHandler previousHandler = nullptr;

void TellDisplayLost() {
    if (!told.exchange(true)) {
        msg::Explain("the connection to the display " + displayName + " was lost; the game ends");
    }
}

// Called by the X library, which ends the process if this returns. The bets are on disk
// already; the run's graphics objects are left to the process's end, since the context they
// belong to is gone.
int DisplayLost(Display*) {
    TellDisplayLost();
    std::fflush(nullptr);
    std::exit(1);
}

// The toolkit notices a broken connection itself too, says so in its own words and ends the
// process: the game's line stands in for its words.
void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) {
        TellDisplayLost();
        return;
    }
    PassOnMessage(previousHandler, type, context, message);
}

}  // namespace

void EndOnDisplayLoss() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) {
        return;
    }
    const char* name = DisplayString(x11->display());
    displayName = name ? name : "";
    XSetIOErrorHandler(DisplayLost);
    previousHandler = qInstallMessageHandler(WatchMessages);
}
