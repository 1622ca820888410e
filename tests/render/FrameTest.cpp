// One frame on the recording device: the order of its calls, its captions and its failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "RecordingFixture.h"
#include "render/Scene.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The entry's call name, without its arguments.
std::string Call(const std::string& entry) {
    return entry.substr(0, entry.find('('));
}

std::string MatrixEntry(uint32_t type, const Matrix4& m) {
    // Written the way the recorder writes a transform, so whole entries can be compared.
    std::string text = "SetTransform(" + std::to_string(type) + ", [";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", static_cast<double>(m.m[r][c]));
            text += number;
            text += c < 3 ? " " : (r < 3 ? "; " : "]");
        }
    }
    return text + ")";
}

}  // namespace

class FrameTest : public RecordingRun {
protected:
    void SetUp() override {
        RecordingRun::SetUp();
        machine.Prepare(16, 3);
        machine.clientRect = {0, 0, 1024, 700};
        ASSERT_EQ(SetUpAll(), gfx::kOk);
        log().clear();
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const std::string& entry : recorder().EntriesStartingWith("DrawText(")) {
            texts.push_back(entry);
        }
        return texts;
    }
};

TEST_F(FrameTest, DrawsInItsFifteenSteps) {
    Release(2, {7, 3});
    machine.balls[1]->spinAxis = {0, 0.5f, 0};
    machine.balls[1]->spinAngle = 0.25f;
    machine.state = MS_MIXING;
    services.now = 1000;
    machine.DrawFrame();

    std::vector<std::string> calls;
    for (const std::string& entry : log()) {
        calls.push_back(Call(entry));
    }
    EXPECT_THAT(calls, ElementsAreArray(std::vector<std::string>{
                           "TestCooperativeLevel", "Clear", "BeginScene",
                           // lighting
                           "SetMaterial", "SetLight", "LightEnable", "SetRenderState", "SetLight",
                           "LightEnable", "SetLight", "LightEnable", "SetRenderState",
                           "SetRenderState", "SetRenderState",
                           // wrapping, texture coordinates, vertex format
                           "SetRenderState", "SetTextureStageState", "SetFVF",
                           // camera
                           "SetTransform", "SetTransform", "SetTransform",
                           // walls
                           "SetTexture", "SetStreamSource", "DrawPrimitive",
                           // two balls
                           "SetTexture", "SetTransform", "SetStreamSource", "DrawPrimitive",
                           "SetTexture", "SetTransform", "SetStreamSource", "DrawPrimitive",
                           // captions
                           "DrawText", "DrawText", "EndScene", "Present"}));

    const std::vector<std::string>& l = log();
    EXPECT_EQ(l[1], "Clear(3, 0xFF00004B, 1, 0)");
    EXPECT_EQ(l[14], "SetRenderState(128, 3)");
    EXPECT_EQ(l[15], "SetTextureStageState(0, 11, 0)");
    EXPECT_EQ(l[16], "SetFVF(274)");
    EXPECT_EQ(l[17], MatrixEntry(256, MatrixIdentity()));
    EXPECT_EQ(l[18], MatrixEntry(2, scene::ViewMatrix()));
    EXPECT_EQ(l[19], MatrixEntry(3, scene::ProjectionMatrix(1024.0f / 700.0f)));
    EXPECT_EQ(l[20], "SetTexture(0, texture 'WallPaper.bmp')");
    EXPECT_EQ(l[21], "SetStreamSource(0, vertex buffer 416, 0, 32)");
    EXPECT_EQ(l[22], "DrawPrimitive(5, 0, 8)");
    // Ball number 7 with entry 6 of the pictures, in slot order.
    EXPECT_EQ(l[23], "SetTexture(0, texture '7.bmp')");
    EXPECT_EQ(l[24], MatrixEntry(256, MatrixTranslation(1, 2, 3)));
    EXPECT_EQ(l[25], "SetStreamSource(0, vertex buffer 59520, 0, 32)");
    EXPECT_EQ(l[26], "DrawPrimitive(5, 0, 1858)");
    EXPECT_EQ(l[27], "SetTexture(0, texture '3.bmp')");
    EXPECT_EQ(l[28], MatrixEntry(256, scene::BallWorldMatrix(*machine.balls[1])));
    EXPECT_EQ(l[29], "SetStreamSource(0, vertex buffer 59520, 0, 32)");
    EXPECT_EQ(l[30], "DrawPrimitive(5, 0, 1858)");
    EXPECT_EQ(l[31], "DrawText(font 36, 'Press ENTER to catch a ball', 50, 40, 0xFFFFFFFF)");
    EXPECT_EQ(l[32], "DrawText(font 24, 'www.quintarra.example', 20, 10, 0xFF66FF66)");
    EXPECT_EQ(recorder().transforms[gfx::TransformType::World].m[3][0], 2.0f);
}

TEST_F(FrameTest, WithoutBallsShowsWallsAndCaptionsOnly) {
    machine.state = MS_FILLING;
    machine.DrawFrame();
    EXPECT_THAT(recorder().EntriesStartingWith("DrawPrimitive"),
                ElementsAre("DrawPrimitive(5, 0, 8)"));
    EXPECT_THAT(Texts(), ElementsAre("DrawText(font 24, 'www.quintarra.example', 20, 10, "
                                     "0xFF66FF66)"));
}

TEST_F(FrameTest, DrawsEveryReleasedBallCaughtOrNot) {
    Release(25);
    machine.balls[4]->caught = true;
    machine.DrawFrame();
    const auto draws = recorder().EntriesStartingWith("DrawPrimitive(5, 0, 1858)");
    EXPECT_EQ(draws.size(), 25u);
    EXPECT_EQ(recorder().EntriesStartingWith("SetTexture(0, texture '5.bmp')").size(), 1u);
}

struct CaptionCase {
    const char* name;
    MachineState state;
    bool escAllowed;
    std::vector<std::string> texts;
};
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptionTest : public FrameTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, ShowsTheCaptionsOfItsState) {
    const CaptionCase& c = GetParam();
    machine.state = c.state;
    machine.escAllowed = c.escAllowed;
    machine.DrawFrame();
    EXPECT_THAT(Texts(), ElementsAreArray(c.texts));
}

const std::string kWeb = "DrawText(font 24, 'www.quintarra.example', 20, 10, 0xFF66FF66)";
const std::string kEsc = "DrawText(font 24, 'Press Esc to exit', 20, 550, 0xFFFFFFFF)";
const std::string kCatch = "DrawText(font 36, 'Press ENTER to catch a ball', 50, 40, 0xFFFFFFFF)";
const std::string kPrizes =
    "DrawText(font 36, 'Press ENTER to calculate prizes', 50, 40, 0xFFFFFFFF)";

INSTANTIATE_TEST_SUITE_P(
    , CaptionTest,
    ::testing::Values(CaptionCase{"Start", MS_START, false, {kWeb}},
                      CaptionCase{"Filling", MS_FILLING, false, {kWeb}},
                      CaptionCase{"Mixing", MS_MIXING, false, {kCatch, kWeb}},
                      CaptionCase{"Catching", MS_CATCHING, false, {kWeb}},
                      CaptionCase{"Dropping", MS_DROPPING, false, {kWeb}},
                      CaptionCase{"Done", MS_DONE, false, {kPrizes, kWeb}},
                      CaptionCase{"TestRunStart", MS_START, true, {kEsc, kWeb}},
                      CaptionCase{"TestRunFilling", MS_FILLING, true, {kEsc, kWeb}},
                      CaptionCase{"TestRunMixing", MS_MIXING, true, {kCatch, kEsc, kWeb}},
                      CaptionCase{"TestRunCatching", MS_CATCHING, true, {kEsc, kWeb}},
                      CaptionCase{"TestRunDropping", MS_DROPPING, true, {kEsc, kWeb}},
                      CaptionCase{"TestRunDone", MS_DONE, true, {kPrizes, kEsc, kWeb}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, EscCaptionStandsAboveTheClientBottom) {
    machine.escAllowed = true;
    machine.clientRect = {0, 30, 1920, 1110};  // client height 1080
    machine.DrawFrame();
    EXPECT_THAT(recorder().EntriesStartingWith("DrawText(font 24, 'Press Esc"),
                ElementsAre("DrawText(font 24, 'Press Esc to exit', 20, 930, 0xFFFFFFFF)"));
}

TEST_F(FrameTest, LostDeviceClosesOnceAndDrawsNothing) {
    Release(3);
    machine.state = MS_MIXING;
    recorder().cooperativeLevel = gfx::kDeviceLost;
    machine.DrawFrame();
    EXPECT_THAT(log(), ElementsAre("TestCooperativeLevel()"));
    EXPECT_EQ(services.closeRequests, 1);
    EXPECT_EQ(services.endRequests, 0);
}

TEST_F(FrameTest, DeviceThatCouldBeResetIsDrawnAsUsual) {
    recorder().cooperativeLevel = gfx::kDeviceNotReset;
    machine.DrawFrame();
    EXPECT_EQ(services.closeRequests, 0);
    EXPECT_EQ(recorder().EntriesStartingWith("Present()").size(), 1u);
    EXPECT_EQ(recorder().EntriesStartingWith("EndScene()").size(), 1u);
}

TEST_F(FrameTest, FailedBeginScenePresentsTheClearedBufferOnly) {
    Release(3);
    machine.state = MS_MIXING;
    recorder().beginSceneResult = gfx::kFail;
    machine.DrawFrame();
    EXPECT_THAT(log(), ElementsAre("TestCooperativeLevel()", "Clear(3, 0xFF00004B, 1, 0)",
                                   "BeginScene()", "Present()"));
    EXPECT_EQ(services.closeRequests, 0);
}

TEST_F(FrameTest, FailuresOfOtherCallsAreIgnored) {
    Release(1);
    machine.state = MS_DONE;
    recorder().failEntries["DrawPrimitive(5, 0, 8)"] = gfx::kFail;
    recorder().failEntries["EndScene()"] = gfx::kFail;
    recorder().failEntries["Clear(3, 0xFF00004B, 1, 0)"] = gfx::kFail;
    machine.DrawFrame();
    EXPECT_EQ(recorder().EntriesStartingWith("DrawPrimitive(5, 0, 1858)").size(), 1u);
    EXPECT_EQ(Texts().size(), 2u);
    EXPECT_EQ(log().back(), "Present()");
}

TEST_F(FrameTest, MissingFontLeavesOutItsCaptionsOnly) {
    machine.ReleaseResources();
    recorder().failFontHeights = {24};
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    log().clear();
    machine.state = MS_MIXING;
    machine.escAllowed = true;
    machine.DrawFrame();
    EXPECT_THAT(Texts(), ElementsAre(kCatch));
    EXPECT_EQ(log().back(), "Present()");
}

TEST_F(FrameTest, ChangesNothingInTheMachine) {
    Release(2);
    machine.state = MS_CATCHING;
    machine.balls[0]->spinAngle = 0.5f;
    const CBall before = *machine.balls[0];
    machine.DrawFrame();
    EXPECT_EQ(machine.state, MS_CATCHING);
    EXPECT_EQ(machine.ballsReleased, 2);
    EXPECT_EQ(std::memcmp(&machine.balls[0]->position, &before.position, sizeof(Vector3)), 0);
    EXPECT_EQ(machine.balls[0]->spinAngle, 0.5f);
    EXPECT_THAT(responder.log, IsEmpty());
}
