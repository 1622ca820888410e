#include <QApplication>

#include "app/QuintarraApp.h"

// Constructed before main, like the game record.
CQuintarraApp theApp;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quintarra"));
    theApp.InitInstance(DefaultMachineRunner());
    return 0;
}
