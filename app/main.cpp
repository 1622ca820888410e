// The game's entry: the start-up in its order, then the bets dialog.
#include <QApplication>

#include "app/DisplayLoss.h"
#include "app/Fonts.h"
#include "app/PlayFolder.h"
#include "app/QuintarraApp.h"
#include "app/StartUp.h"
#include "platform/Heap.h"
#include "platform/room/AddressSpace.h"

// Constructed before main, like the game record.
CQuintarraApp theApp;

int main(int argc, char** argv) {
    PrepareProcess();
    ShareOneHeapUnderLimit();
    if (const int status = HandleCommandLine(argc, argv); status >= 0) {
        return status;
    }
    if (!HaveDesktopSession(argc, argv)) {
        return 1;
    }
    // Qt takes its own options out of argc/argv here; what it leaves must be ours.
    const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
    if (const int status = RefuseOptionsNotTaken("quintarra", argc, argv); status >= 0) {
        return status;
    }
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    ReportMissingFonts();
    EndOnDisplayLoss();
    if (!room::HaveRoomOrSay(room::DialogNeed())) {
        return 1;
    }
    if (!SetUpPlayFolder()) {
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Quintarra"));
    theApp.InitInstance(DefaultMachineRunner());
    return 0;
}
