// quintarra-frame --dump FILE --time T --size WxH [--esc] --pictures DIR --out FILE.png
// Draws the machine as the last record of a quintarra-sim dump shows it: one frame through the
// OpenGL backend into a W x H back buffer, with the lights as they stand at clock time T.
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

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/MessageBox.h"
#include "platform/gfx/OpenGL.h"
#include "render/MachineResources.h"
#include "tools/quintarra-frame/FrameDump.h"

namespace {

constexpr const char* kUsage =
    "usage: quintarra-frame --dump FILE --time T --size WxH [--esc] --pictures DIR --out "
    "FILE.png\n";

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

bool ParseUnsigned(const char* text, unsigned long max, unsigned long* out) {
    if (!text || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value > max) {
        return false;
    }
    *out = value;
    return true;
}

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
std::string ParseOptions(int argc, char** argv, Options* o) {
    bool haveTime = false, haveSize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--esc") {
            o->esc = true;
            continue;
        }
        if (!value) {
            return "missing value after " + arg;
        }
        ++i;
        if (arg == "--dump") {
            o->dump = value;
        } else if (arg == "--pictures") {
            o->pictures = value;
        } else if (arg == "--out") {
            o->out = value;
        } else if (arg == "--time") {
            unsigned long t = 0;
            if (!ParseUnsigned(value, 0xFFFFFFFFul, &t)) {
                return std::string("--time takes an unsigned 32-bit count of milliseconds, not ") +
                       value;
            }
            o->time = static_cast<uint32_t>(t);
            haveTime = true;
        } else if (arg == "--size") {
            if (!ParseSize(value, &o->width, &o->height)) {
                return std::string("--size takes WxH, each 1 to 8192, not ") + value;
            }
            haveSize = true;
        } else {
            return "unknown option " + arg;
        }
    }
    if (o->dump.empty() || !haveTime || !haveSize || o->pictures.empty() || o->out.empty()) {
        return "--dump, --time, --size, --pictures and --out are all needed";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::string problem = ParseOptions(argc, argv, &options); !problem.empty()) {
        std::fprintf(stderr, "quintarra-frame: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }

    std::ifstream dumpFile(options.dump);
    if (!dumpFile) {
        std::fprintf(stderr, "quintarra-frame: cannot read %s\n", options.dump.c_str());
        return 1;
    }
    frame::DumpRecord record;
    std::string error;
    if (!frame::ReadLastRecord(dumpFile, &record, &error)) {
        std::fprintf(stderr, "quintarra-frame: %s: %s\n", options.dump.c_str(), error.c_str());
        return 2;
    }

    // The output is named relative to where the tool was started; the pictures are read from
    // the current folder, as a run reads them.
    const QString outPath = QFileInfo(QString::fromStdString(options.out)).absoluteFilePath();
    if (!QDir::setCurrent(QString::fromStdString(options.pictures))) {
        std::fprintf(stderr, "quintarra-frame: no folder %s\n", options.pictures.c_str());
        return 1;
    }

    QGuiApplication app(argc, argv);
    msg::ErrorStreamResponder responder("quintarra-frame: ");
    ScriptedServices services;
    services.now = options.time;
    ScopedServices scopedServices(services);

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(options.width, options.height);
    window.create();

    CLotteryMachine machine;
    frame::Apply(record, &machine);
    machine.clientRect = {0, 0, options.width, options.height};
    machine.escAllowed = options.esc;
    machine.hWnd = &window;

    int status = 0;
    if (gfx::Failed(machine.SetUpDevice(&window)) || gfx::Failed(machine.BuildGeometry()) ||
        gfx::Failed(machine.LoadTextures())) {
        std::fprintf(stderr, "quintarra-frame: the presentation could not be set up\n");
        status = 1;
    } else {
        machine.DrawFrame();
        QImage picture;
        if (services.closeRequests > 0 ||
            !gfx::ReadBackBuffer(theResources.device.get(), &picture)) {
            std::fprintf(stderr, "quintarra-frame: the frame could not be read back\n");
            status = 1;
        } else if (picture.width() != options.width || picture.height() != options.height) {
            std::fprintf(stderr, "quintarra-frame: the back buffer is %dx%d, not %dx%d\n",
                         picture.width(), picture.height(), options.width, options.height);
            status = 1;
        } else if (!picture.save(outPath, "PNG")) {
            std::fprintf(stderr, "quintarra-frame: cannot write %s\n", qPrintable(outPath));
            status = 1;
        }
    }
    machine.ReleaseResources();
    return status;
}
