// make-icons [--name NAME] FOLDER SIZE...: writes the application icon into a hicolor-style
// tree: FOLDER/<size>x<size>/apps/NAME.png for each size and FOLDER/scalable/apps/NAME.svg.
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "app/AppIcon.h"
#include "res/Product.h"

namespace {

// The SVG's own grid: large enough that the drawing's pen widths and text sizes round well.
constexpr int kSvgGrid = 256;

// mkpath also makes missing parent folders and succeeds when the folder is already there, so the
// tool can be run again over an existing tree.
bool MakeFolder(const QString& path) {
    if (QDir().mkpath(path)) {
        return true;
    }
    std::fprintf(stderr, "make-icons: cannot make the folder %s\n", qPrintable(path));
    return false;
}

bool WriteSvg(const QString& file) {
    QSvgGenerator svg;
    svg.setFileName(file);
    // Size and view box are both 256, so one painter unit is one SVG unit and PaintAppIcon can
    // draw at its given size without scaling.
    svg.setSize(QSize(kSvgGrid, kSvgGrid));
    svg.setViewBox(QRect(0, 0, kSvgGrid, kSvgGrid));
    svg.setTitle(QStringLiteral("Quintarra"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(file));
        return false;
    }
    PaintAppIcon(painter, kSvgGrid);
    // Ending the painter explicitly finishes the drawing here and makes the outcome the function's
    // result.
    return painter.end();
}

}  // namespace

// Returns 0 on success, 1 when a folder or file cannot be written and 2 for wrong arguments. Sizes
// are checked as their turn comes: for "out 16 abc" the 16 pixel icon is written before abc is
// refused, and the SVG is not reached.
int main(int argc, char** argv) {
    // Text needs a GUI application, but nothing is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // This has to precede the application object, which chooses its platform plugin while it
        // is constructed. A platform already set in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("make-icons"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(product::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the application icon files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption nameOption(QStringLiteral("name"),
                                        QStringLiteral("The icon's file name, without suffix."),
                                        QStringLiteral("NAME"), QStringLiteral("quintarra"));
    parser.addOption(nameOption);
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder to fill."));
    parser.addPositionalArgument(QStringLiteral("sizes"), QStringLiteral("Sizes in pixels."),
                                 QStringLiteral("SIZE..."));
    // parse() only reports, whereas process() would print errors and exit by itself; that keeps
    // exit status 2 for bad arguments, but help and version must then be handled by hand.
    if (!parser.parse(QGuiApplication::arguments())) {
        std::fprintf(stderr, "make-icons: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // showHelp ends the process, so no return is needed.
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s\n", product::VersionLine("make-icons").c_str());
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "make-icons: a folder and at least one size are needed\n");
        return 2;
    }
    const QString folder = args[0];
    const QString name = parser.value(nameOption);
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        // toInt clears ok for text such as "48px"; 0 and 1025 are numbers but fall outside the
        // accepted 1 to 1024.
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "make-icons: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        // Both %2 places take the size, so folder "out" and size 48 give out/48x48/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!MakeFolder(dir)) {
            return 1;
        }
        if (!DrawAppIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString scalable = folder + QStringLiteral("/scalable/apps");
    // The folder must exist before the SVG file is opened; the || skips WriteSvg when making it
    // failed.
    if (!MakeFolder(scalable) ||
        !WriteSvg(scalable + QLatin1Char('/') + name + QStringLiteral(".svg"))) {
        return 1;
    }
    return 0;
}
