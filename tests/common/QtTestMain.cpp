// GoogleTest under a Qt application: windows, OpenGL contexts, fonts and pictures need one, and
// widget tests a QApplication. Listing the tests (done at build time, where there may be no
// display) needs none.
#include <gtest/gtest.h>

#include <memory>

#include "gfx/OpenGL.h"

#ifdef QUINTARRA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<TestApplication> application;
    if (!::testing::GTEST_FLAG(list_tests)) {
        application = std::make_unique<TestApplication>(argc, argv);
    }
    // Frames come as fast as the renderer allows; pacing is tested where a test asks for it.
    gfx::SetPacedPresents(false);
    const int result = RUN_ALL_TESTS();
    application.reset();
    return result;
}
