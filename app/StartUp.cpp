// The game's start-up: process settings, command line, desktop session and application object.
#include "app/StartUp.h"

#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Heap.h"
#include "platform/MessageBox.h"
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
std::vector<QString> heldMessages;
Session startingSession;
std::mutex heldMutex;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!makingApplication) {
        if (previousHandler) {
            previousHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n",
                         qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        }
        return;
    }
    if (type == QtFatalMsg) {
        ExplainFailedStart(startingSession);
        _exit(1);
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    heldMessages.push_back(qFormatLogMessage(type, context, message));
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

ApplicationStart::~ApplicationStart() {
    qInstallMessageHandler(previousHandler);
    makingApplication = false;
    std::vector<QString> held;
    {
        const std::lock_guard<std::mutex> lock(heldMutex);
        held.swap(heldMessages);
    }
    for (const QString& message : held) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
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
