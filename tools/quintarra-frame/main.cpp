// quintarra-frame --dump FILE --time T --size WxH [--esc] --pictures DIR --out FILE.png
// Draws the machine as the last record of a quintarra-sim dump shows it: one frame through the
// OpenGL backend into a W x H back buffer, with the lights as they stand at clock time T.
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/StartUp.h"
#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Cli.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"
#include "res/Product.h"
#include "tools/quintarra-frame/FrameDump.h"

namespace {

// The set-up's messages go to standard error: nobody is there to press OK.
struct Options {
    std::string dump;
    uint32_t time = 0;
    int width = 0;
    int height = 0;
    bool esc = false;
    std::string pictures;
    std::string out;
};

// Takes plain decimal digits up to max. On failure *out keeps its old value, so callers must test
// the result.
bool ParseUnsigned(const char* text, unsigned long max, unsigned long* out) {
    // strtoul would skip leading spaces and accept a sign, turning "-1" into a huge value. Asking
    // for a digit first rules that out, and an empty string as well.
    if (!text || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Where unsigned long has 64 bits, 4294967296 parses without ERANGE and is caught by max;
    // where it has 32 bits, ERANGE catches it. The test of *end refuses trailing characters, as in
    // "12ms".
    if (*end != '\0' || errno == ERANGE || value > max) {
        return false;
    }
    *out = value;
    return true;
}

// Splits at the first x: "800x600" gives 800 and 600. In "800x600x2" the second part is "600x2",
// which ParseUnsigned refuses for its trailing characters, and "x600" fails on its empty first
// part. Width and height are written once both sides have passed.
bool ParseSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    // Large enough for any screen, small enough that a back buffer can always be made.
    constexpr unsigned long kMaxSide = 8192;
    unsigned long w = 0, h = 0;
    if (!ParseUnsigned(text.substr(0, x).c_str(), kMaxSide, &w) ||
        !ParseUnsigned(text.substr(x + 1).c_str(), kMaxSide, &h) || w == 0 || h == 0) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// Returns an empty string when the options are complete and sound, else the reason.
std::string ReadOptions(const QCommandLineParser& parser, Options* o) {
    o->esc = parser.isSet(QStringLiteral("esc"));
    o->dump = parser.value(QStringLiteral("dump")).toStdString();
    o->pictures = parser.value(QStringLiteral("pictures")).toStdString();
    o->out = parser.value(QStringLiteral("out")).toStdString();
    // Whether --time and --size were given is kept apart from their values, since 0 is a valid
    // time and could not mark a missing option.
    const bool haveTime = parser.isSet(QStringLiteral("time"));
    const bool haveSize = parser.isSet(QStringLiteral("size"));
    if (haveTime) {
        const std::string value = parser.value(QStringLiteral("time")).toStdString();
        unsigned long t = 0;
        if (!ParseUnsigned(value.c_str(), 0xFFFFFFFFul, &t)) {
            return "--time takes an unsigned 32-bit count of milliseconds, not " + value;
        }
        o->time = static_cast<uint32_t>(t);
    }
    if (haveSize) {
        const std::string value = parser.value(QStringLiteral("size")).toStdString();
        if (!ParseSize(value, &o->width, &o->height)) {
            return "--size takes WxH, each 1 to 8192, not " + value;
        }
    }
    // This test comes after the value checks, so a malformed --time or --size is reported ahead of
    // an option left out.
    if (o->dump.empty() || !haveTime || !haveSize || o->pictures.empty() || o->out.empty()) {
        return "--dump, --time, --size, --pictures and --out are all needed";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Program program{
        "quintarra-frame",
        product::VersionLine("quintarra-frame"),
        QStringLiteral("Draws the machine as the last record of a quintarra-sim dump shows it: one "
                       "frame through the\nOpenGL backend into a W x H back buffer, with the "
                       "lights as they stand at clock time T,\nwritten as a PNG picture. Needs a "
                       "display (or QT_QPA_PLATFORM=offscreen with OpenGL)."),
        QStringLiteral("Exit status: 0 when the picture was written, 1 without a desktop session "
                       "or when the frame\ncould not be drawn or written, 2 for a wrong argument "
                       "or a bad dump.\n"),
        0,
        true};
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("dump"), QStringLiteral("The dump whose last record is drawn."),
         QStringLiteral("FILE")},
        {QStringLiteral("time"),
         QStringLiteral("The clock time in milliseconds (0 to 4294967295)."), QStringLiteral("T")},
        {QStringLiteral("size"), QStringLiteral("The back buffer's size, each side 1 to 8192."),
         QStringLiteral("WxH")},
        {QStringLiteral("esc"), QStringLiteral("Draw the frame of a test run (the Esc caption).")},
        {QStringLiteral("pictures"),
         QStringLiteral("The folder holding WallPaper.bmp and the ball pictures."),
         QStringLiteral("DIR")},
        {QStringLiteral("out"), QStringLiteral("The PNG file written."),
         QStringLiteral("FILE.png")},
    });
    // A status of 0 or more means the run ends here with that exit code; a negative one means
    // carry on. RefuseOptionsNotTaken below follows the same rule.
    if (const int status = cli::Parse(parser, program, argc, argv); status >= 0) {
        return status;
    }
    Options options;
    if (const std::string problem = ReadOptions(parser, &options); !problem.empty()) {
        return cli::Refuse(program, problem);
    }
    if (!HaveDesktopSession(argc, argv)) {
        return 1;
    }
    const auto app = StartApplication<QGuiApplication>(argc, argv);
    if (const int status = RefuseOptionsNotTaken(program.name, argc, argv); status >= 0) {
        return status;
    }

    // The dump is opened before the current folder changes below, so a relative --dump path counts
    // from where the tool was started.
    std::ifstream dumpFile(options.dump);
    if (!dumpFile) {
        std::fprintf(stderr, "quintarra-frame: cannot read %s\n", options.dump.c_str());
        return 1;
    }
    DumpRecord record;
    if (const Outcome read = ReadLastDumpRecord(dumpFile, &record); !read) {
        std::fprintf(stderr, "quintarra-frame: %s: %s\n", options.dump.c_str(), read.Why().c_str());
        return 2;
    }

    // The output is named relative to where the tool was started; the pictures are read from
    // the current folder, as a run reads them.
    const QString outPath = QFileInfo(QString::fromStdString(options.out)).absoluteFilePath();
    if (!QDir::setCurrent(QString::fromStdString(options.pictures))) {
        std::fprintf(stderr, "quintarra-frame: no folder %s\n", options.pictures.c_str());
        return 1;
    }

    msg::ErrorStreamResponder responder("quintarra-frame: ");
    ScriptedServices services;
    // The clock is set to T once and main does not move it again, so set-up and drawing are given
    // the same time.
    services.now = options.time;
    ScopedServices scopedServices(services);

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(options.width, options.height);
    // create() makes the native window without showing it, which gives the device a surface to be
    // set up on.
    window.create();

    CLotteryMachine machine;
    // The record goes in before the set-up calls because ballsInGame, which Apply works out, tells
    // how many ball pictures the machine has.
    frame::Apply(record, &machine);
    machine.clientRect = {0, 0, options.width, options.height};
    machine.escAllowed = options.esc;
    machine.hWnd = &window;

    int status = 0;
    // The three steps run in this order and the first failure skips the rest. ReleaseResources at
    // the end runs either way, so a set-up that stopped halfway is released too.
    if (gfx::Failed(machine.SetUpDevice(&window)) || gfx::Failed(machine.BuildGeometry()) ||
        gfx::Failed(machine.LoadTextures())) {
        std::fprintf(stderr, "quintarra-frame: the presentation could not be set up\n");
        status = 1;
    } else {
        machine.DrawFrame();
        QImage picture;
        // A close request counted by the scripted services during set-up or drawing is treated as
        // a failed frame, and then the back buffer is not read at all.
        if (services.closeRequests > 0 ||
            !gfx::ReadBackBuffer(theResources.device.get(), &picture)) {
            std::fprintf(stderr, "quintarra-frame: the frame could not be read back\n");
            // The window was sized in Qt's device-independent units, so on a scaled display the
            // buffer may have other dimensions. Such a picture is refused rather than written at
            // the wrong size.
            status = 1;
        } else if (picture.width() != options.width || picture.height() != options.height) {
            std::fprintf(stderr, "quintarra-frame: the back buffer is %dx%d, not %dx%d\n",
                         picture.width(), picture.height(), options.width, options.height);
            // The format is named in the save call below, so the file is a PNG whatever ending
            // --out has.
            status = 1;
        } else if (!picture.save(outPath, "PNG")) {
            std::fprintf(stderr, "quintarra-frame: cannot write %s\n", qPrintable(outPath));
            status = 1;
        }
    }
    // Resources are released by hand while the window, the services and the application still
    // exist; all of these are destroyed only as main returns.
    machine.ReleaseResources();
    return status;
}
