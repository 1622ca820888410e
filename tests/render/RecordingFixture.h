#pragma once
// A machine run on the recording device, which must see no device destroyed before the
// objects it made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunFixture.h"
#include "gfx/Recording.h"
#include "tests/gfx/CallMatchers.h"

class RecordingRun : public MachineRun {
protected:
    void TearDown() override {
        MachineRun::TearDown();
        EXPECT_EQ(recorder().devicesDestroyedEarly, 0);
    }

    static gfx::recording::Recorder& recorder() { return gfx::recording::TheRecorder(); }
    static std::vector<std::string>& log() { return recorder().log; }

    gfx::recording::ScopedRecordingSystem recording;
};
