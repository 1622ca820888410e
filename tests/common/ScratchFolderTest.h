#pragma once
// The test kit's fixture for tests that work in a scratch folder of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/ScratchFolder.h"

// Each test runs in a ScratchFolder named after `prefix`, made in SetUp and removed in TearDown.
class ScratchFolderTest : public ::testing::Test {
protected:
    explicit ScratchFolderTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        folder_.emplace(prefix_);
        ASSERT_TRUE(folder_->Made());
        dir_ = folder_->Path();
    }
    void TearDown() override { folder_.reset(); }

    std::filesystem::path dir_;  // the scratch folder

private:
    std::string prefix_;
    std::optional<ScratchFolder> folder_;
};
