// make-pictures FOLDER: writes the wallpaper and the 35 ball pictures a machine run loads.
#include <QGuiApplication>
#include <cstdio>

#include "tools/make-pictures/Pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-pictures FOLDER\n");
        return 2;
    }
    // Text needs a GUI application, but nothing is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QString error;
    if (!pictures::WriteAll(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "make-pictures: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
