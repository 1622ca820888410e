// GoogleTest with a QGuiApplication, which contexts and windows need. Listing the tests (done at
// build time, where there may be no display) needs none.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    }
    std::unique_ptr<QGuiApplication> app;
    if (!listing) {
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
