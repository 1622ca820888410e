#pragma once
// A machine run's presentation under test, whatever the graphics system: scripted clock and
// message boxes, the run's set-up chain, balls put into the drum by hand, and a release at the
// end that must leave no graphics object alive. RecordingFixture.h and GlFixture.h choose the
// system.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Gfx.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"

class MachineRun : public ::testing::Test {
protected:
    MachineRun() : scopedServices_(services) {}

    void SetUp() override { liveBefore_ = gfx::LiveObjectCount(); }

    void TearDown() override {
        machine.ReleaseResources();
        EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_) << "graphics objects left alive";
    }

    // The set-up chain as the run calls it, on the machine's window (none unless a test gives
    // it one); the result of the first step that fails.
    int32_t SetUpAll() {
        int32_t r = machine.SetUpDevice(machine.hWnd);
        if (r < 0) {
            return r;
        }
        r = machine.BuildGeometry();
        if (r < 0) {
            return r;
        }
        return machine.LoadTextures();
    }

    // Puts one more ball into the drum, in the next release slot.
    void AddBall(int number, Vector3 position) {
        auto ball = std::make_unique<CBall>();
        ball->number = number;
        ball->position = position;
        machine.balls[machine.ballsReleased++] = std::move(ball);
    }

    // Fills the drum with `count` balls, slot k bearing number numbers[k] (or k + 1) at
    // (1 + k, 2, 3).
    void Release(int count, const std::vector<int>& numbers = {}) {
        machine.ballsReleased = 0;
        for (int k = 0; k < count; ++k) {
            AddBall(numbers.empty() ? k + 1 : numbers[k], {1.0f + k, 2.0f, 3.0f});
        }
    }

    int liveBefore_ = 0;
    ScriptedServices services;
    msg::ScriptedResponder responder;
    CLotteryMachine machine;

private:
    ScopedServices scopedServices_;
};
