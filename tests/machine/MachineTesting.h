#pragma once
// The machine tests' fixture: a prepared record and scripted services.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"

// Scripted services that also count the draws taken.
class TestServices : public ScriptedServices {
public:
    int64_t draws = 0;
    int32_t Random() override {
        ++draws;
        return ScriptedServices::Random();
    }
};

// A run driven through the services with a scripted clock and the real random source.
class MachineTest : public testing::Test {
protected:
    TestServices services;
    ScopedServices installed{services};
    CLotteryMachine m;

    MachineTest() { theMachine = &m; }
    ~MachineTest() override { theMachine = nullptr; }

    void StepAt(uint32_t t) {
        services.now = t;
        m.Step();
    }

    KeyOutcome KeyAt(MachineKey key, uint32_t t) {
        services.now = t;
        return m.KeyDown(key);
    }

    // A record in MS_MIXING holding hand-placed balls, its time base at t0, so that a step at
    // t0 has dt 0 and one at t0 + 16 has dt 16.
    void Mixing(int32_t ballsInGame, int32_t ballsToCatch, uint32_t t0) {
        ASSERT_TRUE(m.Prepare(ballsInGame, ballsToCatch));
        m.state = MS_MIXING;
        lastStepTime = t0;
    }

    CBall& Place(Vector3 position, Vector3 velocity) {
        auto ball = std::make_unique<CBall>();
        ball->number = m.dealtNumbers[m.ballsReleased];
        ball->position = position;
        ball->velocity = velocity;
        CBall& placed = *ball;
        m.balls[m.ballsReleased++] = std::move(ball);
        return placed;
    }

    // Steps every 16 ms from t until the state is reached; returns the clock of that step.
    uint32_t StepUntil(MachineState state, uint32_t t, int32_t maxSteps = 1000000) {
        for (int32_t k = 0; k < maxSteps && m.state != state; ++k) {
            t += 16;
            StepAt(t);
        }
        EXPECT_EQ(m.state, state);
        return t;
    }
};

inline uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

inline bool SameBits(const Vector3& a, const Vector3& b) {
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

inline bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The scaled draw as the machine forms it.
inline float Scaled(int32_t r) {
    return static_cast<float>(r) * (1.0f / 32767.0f) - 0.5f;
}
