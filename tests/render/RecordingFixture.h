#pragma once
// A machine run on the recording device: scripted clock, scripted message boxes, and a
// release at the end so that every test leaves the resource table empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/MessageBox.h"
#include "platform/gfx/Recording.h"
#include "render/MachineResources.h"

class RecordingRun : public ::testing::Test {
protected:
    RecordingRun() : scopedServices_(services) {}

    void SetUp() override { liveBefore_ = gfx::LiveObjectCount(); }

    void TearDown() override {
        machine.ReleaseResources();
        EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_) << "graphics objects left alive";
        EXPECT_EQ(recorder().devicesDestroyedEarly, 0);
    }

    static gfx::recording::Recorder& recorder() { return gfx::recording::TheRecorder(); }
    static std::vector<std::string>& log() { return recorder().log; }

    // The whole set-up chain as the run calls it; the result of the first step that fails.
    int32_t SetUpAll() {
        int32_t r = machine.SetUpDevice(nullptr);
        if (r < 0) {
            return r;
        }
        r = machine.BuildGeometry();
        if (r < 0) {
            return r;
        }
        return machine.LoadTextures();
    }

    // Puts `count` balls into the drum, slot k bearing number numbers[k] (or k + 1).
    void Release(int count, const std::vector<int>& numbers = {}) {
        for (int k = 0; k < count; ++k) {
            auto ball = std::make_unique<CBall>();
            ball->number = numbers.empty() ? k + 1 : numbers[k];
            ball->position = {1.0f + k, 2.0f, 3.0f};
            machine.balls[k] = std::move(ball);
        }
        machine.ballsReleased = count;
    }

    ScriptedServices services;
    msg::ScriptedResponder responder;
    gfx::recording::ScopedRecordingSystem recording;
    CLotteryMachine machine;

private:
    ScopedServices scopedServices_;
    int liveBefore_ = 0;
};
