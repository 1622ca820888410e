// The game's start-up: process settings, command line, desktop session and application object.
#include "app/StartUp.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Cli.h"
#include "platform/Heap.h"
#include "platform/Msg.h"
#include "platform/PassOnMessage.h"
#include "res/Product.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Where the windows are to be shown: the command line's choice before the environment's, as
// Qt takes them.
struct Session {
    std::string platform;
    std::string display;
    std::string wayland;
    std::string platformPluginPath;
    std::string runtimeFolder;
    std::string sessionType;
};

Session SessionOf(int argc, char** argv) {
    Session session;
    session.platform = cli::ToolkitValue(argc, argv, "platform");
    if (session.platform.empty()) {
        session.platform = Environment("QT_QPA_PLATFORM");
    }
    session.display = cli::ToolkitValue(argc, argv, "display");
    if (session.display.empty()) {
        session.display = Environment("DISPLAY");
    }
    session.wayland = Environment("WAYLAND_DISPLAY");
    session.platformPluginPath = cli::ToolkitValue(argc, argv, "platformpluginpath");
    if (session.platformPluginPath.empty()) {
        session.platformPluginPath = Environment("QT_QPA_PLATFORM_PLUGIN_PATH");
    }
    session.runtimeFolder = Environment("XDG_RUNTIME_DIR");
    session.sessionType = Environment("XDG_SESSION_TYPE");
    return session;
}

void ExplainNoSession(const std::string& reason) {
    msg::Explain("needs a desktop session to show its windows (" + reason +
                 "); without one, start it on a virtual display: xvfb-run -a " +
                 program_invocation_short_name);
}

// Whether any platform plugin Qt can find is one for Wayland (a package of its own, not
// always installed beside Qt). Asked only once the application object is being made, so the
// plugin folders are those Qt itself searched.
bool HaveWaylandSupport(const Session& session) {
    QStringList folders;
    if (!session.platformPluginPath.empty()) {
        folders << QString::fromStdString(session.platformPluginPath);
    }
    for (const QString& path : QCoreApplication::libraryPaths()) {
        folders << path + QStringLiteral("/platforms");
    }
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            const QJsonArray keys = QPluginLoader(file.absoluteFilePath())
                                        .metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const auto& key : keys) {
                if (key.toString().startsWith(QStringLiteral("wayland"), Qt::CaseInsensitive)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The platforms Qt tries, in order: the list given ("wayland;xcb"), or on a desktop that says
// it is a Wayland session, Wayland before the default.
std::vector<std::string> PlatformsTried(const Session& session) {
    std::vector<std::string> platforms;
    std::string list = session.platform;
    if (list.empty() && session.sessionType == "wayland") {
        list = "wayland";
    }
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        platforms.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return platforms;
}

bool IsWayland(const std::string& platform) {
    return platform.rfind("wayland", 0) == 0;
}

// Why the Wayland display's socket cannot be reached, naming it as the client library finds
// it: WAYLAND_DISPLAY (by default wayland-0) in XDG_RUNTIME_DIR, or as given when absolute.
// Empty when a compositor answers there.
std::string UnreachableWaylandSocket(const Session& session) {
    const std::string name = session.wayland.empty() ? "wayland-0" : session.wayland;
    if (name[0] != '/' && session.runtimeFolder.empty()) {
        return "its socket " + name + " is looked for in XDG_RUNTIME_DIR, which is not set";
    }
    const std::string path = name[0] == '/' ? name : session.runtimeFolder + "/" + name;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return "its socket " + path + " has too long a name";
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "";
    }
    const bool reached =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(fd);
    if (reached) {
        return "";
    }
    return "its socket " + path + " cannot be reached: " + std::strerror(error);
}

// "the Wayland display NAME", or the platform when no display is named.
std::string WaylandDisplayName(const Session& session, const std::string& platform) {
    return session.wayland.empty() ? "the platform " + platform
                                   : "the Wayland display " + session.wayland;
}

// The one line when no platform could be started.
void ExplainFailedStart(const Session& session) {
    const bool waylandAskedFor = session.platform.rfind("wayland", 0) == 0;
    if ((waylandAskedFor ||
         (session.platform.empty() && session.display.empty() && !session.wayland.empty())) &&
        !HaveWaylandSupport(session)) {
        const std::string where = session.wayland.empty()
                                      ? "the platform " + session.platform
                                      : "the Wayland display " + session.wayland;
        msg::Explain(where +
                     " needs Qt's Wayland support, which is not installed: install the package "
                     "qt6-wayland");
        return;
    }
    const std::vector<std::string> tried = PlatformsTried(session);
    if (!session.platform.empty() && !tried.empty() &&
        std::all_of(tried.begin(), tried.end(), IsWayland)) {
        const std::string socket = UnreachableWaylandSocket(session);
        if (!socket.empty()) {
            msg::Explain(WaylandDisplayName(session, session.platform) + " cannot be opened: " +
                         socket + " (start the game inside that Wayland session)");
            return;
        }
    }
    if (!session.platform.empty()) {
        ExplainNoSession("the platform " + session.platform + " cannot be started");
    } else if (!session.display.empty()) {
        ExplainNoSession("the display " + session.display + " cannot be opened");
    } else if (!session.wayland.empty()) {
        ExplainNoSession("the Wayland display " + session.wayland + " cannot be opened");
    } else {
        ExplainNoSession("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
}

// While the application object is made: its messages are held back, and a fatal one (no
// platform plugin could start) ends the program with the one line.
std::atomic<bool> makingApplication = false;
QtMessageHandler previousHandler = nullptr;
struct HeldMessage {
    QString category;
    QString text;
};
std::vector<HeldMessage> heldMessages;
Session startingSession;
std::mutex heldMutex;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!makingApplication) {
        PassOnMessage(previousHandler, type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        ExplainFailedStart(startingSession);
        _exit(1);
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    heldMessages.push_back({QString::fromLatin1(context.category ? context.category : ""),
                            qFormatLogMessage(type, context, message)});
}

cli::Program GameProgram() {
    return {"quintarra",
            product::VersionLine("quintarra"),
            QStringLiteral(
                "A lottery game: take bets on 3 numbers from 16 or 4 from 25, draw them with "
                "the lottery machine\nand pay the prizes. The bets are kept in the bet "
                "file Quintarra.dat in the folder the game\nplays in."),
            QStringLiteral("Needs a desktop session; without one, start it on a virtual display:\n"
                           "  xvfb-run -a quintarra\n"
                           "Exit status: 0 when the game is closed, 1 without a desktop session, "
                           "2 for a wrong argument.\n"),
            0,
            true};
}

}  // namespace

void PrepareProcess() {
    KeepFreedMemoryInHeap();
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int HandleCommandLine(int argc, char** argv) {
    QCommandLineParser parser;
    return cli::Parse(parser, GameProgram(), argc, argv);
}

bool HaveDesktopSession(int argc, char** argv) {
    // Another platform asked for by name (offscreen, vnc, ...) needs no display; if it cannot
    // start either, the application's start says so.
    const Session session = SessionOf(argc, argv);
    if (!session.platform.empty() || !session.display.empty() || !session.wayland.empty()) {
        return true;
    }
    ExplainNoSession("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
}

ApplicationStart::ApplicationStart(int argc, char** argv) {
    startingSession = SessionOf(argc, argv);
    heldMessages.clear();
    makingApplication = true;
    previousHandler = qInstallMessageHandler(HoldMessage);
}

namespace {

// When Wayland was tried first and the windows went to another platform (X, through XWayland
// in a Wayland session): the one line saying why and where they went, in place of the
// toolkit's lines about the plugin it could not find or load. Empty otherwise.
std::string FallbackFromWayland(const Session& session) {
    const std::vector<std::string> tried = PlatformsTried(session);
    if (tried.empty() || !IsWayland(tried.front()) || !QGuiApplication::instance() ||
        IsWayland(QGuiApplication::platformName().toStdString())) {
        return "";
    }
    const std::string where = WaylandDisplayName(session, tried.front());
    std::string why;
    if (!HaveWaylandSupport(session)) {
        why = where +
              " needs Qt's Wayland support, which is not installed (install the package "
              "qt6-wayland)";
    } else {
        const std::string socket = UnreachableWaylandSocket(session);
        why = where + " cannot be opened" + (socket.empty() ? "" : ": " + socket);
    }
    const std::string platform = QGuiApplication::platformName().toStdString();
    const std::string display =
        platform == "xcb" ? "the X display " + session.display : "the platform " + platform;
    return why + "; the windows are shown on " + display + " instead";
}

// The toolkit's own lines about a Wayland platform that did not start.
bool AboutFailedWayland(const HeldMessage& message) {
    return message.category == QLatin1String("qt.qpa.plugin") ||
           message.text.startsWith(QLatin1String("Failed to create wl_display"));
}

}  // namespace

ApplicationStart::~ApplicationStart() {
    qInstallMessageHandler(previousHandler);
    makingApplication = false;
    std::vector<HeldMessage> held;
    {
        const std::lock_guard<std::mutex> lock(heldMutex);
        held.swap(heldMessages);
    }
    const std::string fallback = FallbackFromWayland(startingSession);
    for (const HeldMessage& message : held) {
        if (fallback.empty() || !AboutFailedWayland(message)) {
            std::fprintf(stderr, "%s\n", message.text.toLocal8Bit().constData());
        }
    }
    if (!fallback.empty()) {
        msg::Explain(fallback);
    }
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
    auto application = StartApplication<QApplication>(argc, argv);
    KeepNumbersPlain();
    return application;
}

int RefuseOptionsNotTaken(const char* program, int argc, char** argv) {
    const cli::Program named{program, {}, {}, {}};
    return cli::RefuseToolkitLeftovers(named, argc, argv,
                                       QGuiApplication::platformName().toStdString());
}

void KeepNumbersPlain() {
    std::setlocale(LC_NUMERIC, "C");
}
