#include "app/StartUp.h"

#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>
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

void ExplainNoSession(const std::string& reason) {
    msg::Explain("needs a desktop session to show its windows (" + reason +
                 "); without one, start it on a virtual display: xvfb-run -a " +
                 program_invocation_short_name);
}

// While the application object is made: its messages are held back, and a fatal one (no
// platform plugin could start) ends the program with the one line.
std::atomic<bool> makingApplication = false;
QtMessageHandler previousHandler = nullptr;
std::vector<QString>* heldMessages = nullptr;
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
        const std::string platform = Environment("QT_QPA_PLATFORM");
        const std::string display = Environment("DISPLAY");
        const std::string wayland = Environment("WAYLAND_DISPLAY");
        std::string reason;
        if (!platform.empty()) {
            reason = "the platform " + platform + " cannot be started";
        } else if (!display.empty()) {
            reason = "the display " + display + " cannot be opened";
        } else {
            reason = "the Wayland display " + wayland + " cannot be opened";
        }
        ExplainNoSession(reason);
        _exit(1);
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    heldMessages->push_back(qFormatLogMessage(type, context, message));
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
    const cli::Program program{
        "quintarra", product::kVersionLine,
        QStringLiteral(
            "A lottery game: take bets on 3 numbers from 16 or 4 from 25, draw them with "
            "the lottery machine\nand pay the prizes. The bets are kept in the bet "
            "file Quintarra.dat in the folder the game\nplays in."),
        QStringLiteral("Needs a desktop session; without one, start it on a virtual display:\n"
                       "  xvfb-run -a quintarra\n"
                       "Exit status: 0 when the game is closed, 1 without a desktop session, 2 "
                       "for a wrong argument.\n")};
    QCommandLineParser parser;
    const int status = cli::Parse(parser, program, argc, argv);
    if (status >= 0) {
        return status;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return cli::Refuse(
            program, "unexpected argument " + parser.positionalArguments().first().toStdString());
    }
    return -1;
}

bool HaveDesktopSession() {
    // Another platform asked for by name (offscreen, vnc, ...) needs no display; if it cannot
    // start either, MakeApplication says so.
    if (!Environment("QT_QPA_PLATFORM").empty() || !Environment("DISPLAY").empty() ||
        !Environment("WAYLAND_DISPLAY").empty()) {
        return true;
    }
    ExplainNoSession("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
    std::vector<QString> held;
    heldMessages = &held;
    makingApplication = true;
    previousHandler = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    makingApplication = false;
    heldMessages = nullptr;
    for (const QString& message : held) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    KeepNumbersPlain();
    return application;
}

void KeepNumbersPlain() {
    std::setlocale(LC_NUMERIC, "C");
}
