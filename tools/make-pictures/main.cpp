// make-pictures FOLDER: writes the wallpaper and the 35 ball pictures a machine run loads.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "platform/Cli.h"
#include "res/Product.h"
#include "tools/make-pictures/Pictures.h"

// Reads the command line, then has pictures::WriteAll draw and save everything into the first
// folder named. Arguments are settled before the QGuiApplication exists, so a run that ends there
// starts no GUI platform.
int main(int argc, char** argv) {
    const cli::Program program{
        "make-pictures", product::VersionLine("make-pictures"),
        QStringLiteral("Writes the wallpaper WallPaper.bmp and the ball pictures 1.bmp to 35.bmp "
                       "that the machine shows\ninto FOLDER, which is made when it is missing."),
        QStringLiteral("Exit status: 0 when every picture was written, 1 when one could not be, "
                       "2 for a wrong argument.\n"),
        1};
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("The folder the pictures are written into."));
    // A status of 0 or more ends the run with that exit code; a negative one means carry on.
    if (const int status = cli::Parse(parser, program, argc, argv); status >= 0) {
        return status;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.isEmpty()) {
        return cli::Refuse(program, "missing FOLDER");
    }
    // Text needs a GUI application, but nothing is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Must exist before WriteAll, which draws the balls' numbers with a QFont, and after the
    // platform has been chosen above.
    QGuiApplication app(argc, argv);
    QString error;
    if (!pictures::WriteAll(folders[0], &error)) {
        std::fprintf(stderr, "make-pictures: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
