#include <QApplication>

#include "app/DisplayLoss.h"
#include "app/Fonts.h"
#include "app/PlayFolder.h"
#include "app/QuintarraApp.h"
#include "app/StartUp.h"

// Constructed before main, like the game record.
CQuintarraApp theApp;

int main(int argc, char** argv) {
    PrepareProcess();
    if (const int status = HandleCommandLine(argc, argv); status >= 0) {
        return status;
    }
    if (!HaveDesktopSession()) {
        return 1;
    }
    const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    ReportMissingFonts();
    EndOnDisplayLoss();
    if (!SetUpPlayFolder()) {
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Quintarra"));
    theApp.InitInstance(DefaultMachineRunner());
    return 0;
}
