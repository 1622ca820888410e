#include <QApplication>

#include "app/PlayFolder.h"
#include "app/QuintarraApp.h"

// Constructed before main, like the game record.
CQuintarraApp theApp;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    if (!SetUpPlayFolder()) {
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Quintarra"));
    theApp.InitInstance(DefaultMachineRunner());
    return 0;
}
