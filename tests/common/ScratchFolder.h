#pragma once
// The test kit's scratch folder: a fresh folder of the test's own, current while the test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// Each test runs in a new folder under the temporary folder, named after `prefix`; afterwards
// the former current folder is restored and the scratch folder removed with whatever the test
// left in it, even when the test took away its owner's permissions.
class ScratchFolderTest : public ::testing::Test {
protected:
    explicit ScratchFolderTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path previous_;  // current before the test
    std::filesystem::path dir_;       // the scratch folder

private:
    std::string prefix_;
};
