// GoogleTest under a Qt application: windows, OpenGL contexts, fonts and pictures need one, and
// widget tests a QApplication. Listing the tests (done at build time, where there may be no
// display) needs none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#ifdef QUINTARRA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

namespace {

// Whether a thread of this process other than the main one belongs to the GL driver rather than
// to Qt or GLib, whose threads live on until the static objects go.
bool DriverThreadsLeft() {
    std::error_code error;
    const std::string self = std::to_string(getpid());
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename() == self) {
            continue;
        }
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (!std::getline(comm, name)) {
            continue;  // gone meanwhile
        }
        const bool qtOrGlib = name.rfind('Q', 0) == 0 || name == "Thread (pooled)" ||
                              name == "gmain" || name == "gdbus" || name.rfind("pool-", 0) == 0;
        if (!qtOrGlib) {
            return true;
        }
    }
    return false;
}

// The GL driver lets its threads end on their own when the display closes. A leak check at
// exit that stops the process while one of them is half gone crashes in its tracer, after every
// test has passed; so the process ends once they are gone (or after a while).
void WaitForDriverThreadsToEnd() {
    for (int waited = 0; waited < 5000 && DriverThreadsLeft(); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<TestApplication> application;
    if (!::testing::GTEST_FLAG(list_tests)) {
        application = std::make_unique<TestApplication>(argc, argv);
    }
    const int result = RUN_ALL_TESTS();
    application.reset();
    WaitForDriverThreadsToEnd();
    return result;
}
