// One frame on the recording device: the order of its calls, its captions and its failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "RecordingFixture.h"
#include "render/Scene.h"

using gfx::recording::CallNames;
using gfx::recording::CallsInOrder;
using gfx::recording::CallTimes;
using gfx::recording::MatrixText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each test starts from a machine that is fully set up on the recording device, with an empty log,
// so what the log holds afterwards comes from the test's own calls.
class FrameTest : public RecordingRun {
protected:
    void SetUp() override {
        RecordingRun::SetUp();
        machine.Prepare(16, 3);
        // The height of 700 fixes figures expected below: the projection's aspect of 1024 / 700
        // and the Esc caption's y of 700 - 150 = 550.
        machine.clientRect = {0, 0, 1024, 700};
        ASSERT_EQ(SetUpAll(), gfx::kOk);
        // Creating the resources is logged too; without this the exact lists below would not begin
        // with the frame's first call.
        log().clear();
    }

    // Calls selects log entries by how they begin, so this gives each caption with its font, text,
    // place and colour, in drawing order.
    std::vector<std::string> Texts() const { return recorder().Calls("DrawText"); }
};

// The frame is checked twice: first the names of all its calls, where one call too many or too few
// fails, then the arguments of the calls that matter, where others may stand between.
TEST_F(FrameTest, DrawsInItsFifteenSteps) {
    // The numbers differ from the slots on purpose: slot 0 holds ball 7 and slot 1 ball 3, so a
    // picture chosen by slot would show up as a wrong texture name.
    Release(2, {7, 3});
    // Only the second ball spins. The first is expected with a plain translation to its place, the
    // second with the full matrix from BallWorldMatrix.
    machine.balls[1]->spinAxis = {0, 0.5f, 0};
    machine.balls[1]->spinAngle = 0.25f;
    machine.state = MS_MIXING;
    services.now = 1000;
    machine.DrawFrame();

    EXPECT_THAT(
        CallNames(log()),
        ElementsAreArray(std::vector<std::string>{
            "TestCooperativeLevel", "Clear", "BeginScene",
            // lighting
            "SetMaterial", "SetLight", "LightEnable", "SetRenderState", "SetLight", "LightEnable",
            "SetLight", "LightEnable", "SetRenderState", "SetRenderState", "SetRenderState",
            // wrapping, texture coordinates, vertex format
            "SetRenderState", "SetTextureStageState", "SetFVF",
            // camera
            "SetTransform", "SetTransform", "SetTransform",
            // walls
            "SetTexture", "SetStreamSource", "DrawPrimitive",
            // two balls
            "SetTexture", "SetTransform", "SetStreamSource", "DrawPrimitive", "SetTexture",
            "SetTransform", "SetStreamSource", "DrawPrimitive",
            // captions
            "DrawText", "DrawText", "EndScene", "Present"}));

    // The sizes fit together: position, normal and one texture coordinate pair take 12 + 12 + 8 =
    // 32 bytes, the stride. A strip of 1858 triangles uses 1860 vertices, and 1860 * 32 = 59520,
    // the figure in the ball buffer's name.
    EXPECT_THAT(log(), CallsInOrder({
                           "Clear(Target|ZBuffer, 0xFF00004B, 1, 0)",
                           "BeginScene()",
                           "SetRenderState(Wrap0, U|V)",
                           "SetTextureStageState(0, TexCoordIndex, 0)",
                           "SetFVF(Xyz|Normal|Tex1)",
                           "SetTransform(World, " + MatrixText(MatrixIdentity()) + ")",
                           "SetTransform(View, " + MatrixText(scene::ViewMatrix()) + ")",
                           "SetTransform(Projection, " +
                               MatrixText(scene::ProjectionMatrix(1024.0f / 700.0f)) + ")",
                           "SetTexture(0, texture 'WallPaper.bmp')",
                           "SetStreamSource(0, vertex buffer 416, 0, 32)",
                           "DrawPrimitive(TriangleStrip, 0, 8)",
                           // Ball number 7 with entry 6 of the pictures, in slot order.
                           "SetTexture(0, texture '7.bmp')",
                           "SetTransform(World, " + MatrixText(MatrixTranslation(1, 2, 3)) + ")",
                           "SetStreamSource(0, vertex buffer 59520, 0, 32)",
                           "DrawPrimitive(TriangleStrip, 0, 1858)",
                           "SetTexture(0, texture '3.bmp')",
                           "SetTransform(World, " +
                               MatrixText(scene::BallWorldMatrix(*machine.balls[1])) + ")",
                           "SetStreamSource(0, vertex buffer 59520, 0, 32)",
                           "DrawPrimitive(TriangleStrip, 0, 1858)",
                           "DrawText(font 36, 'Press ENTER to catch a ball', 50, 40, 0xFFFFFFFF)",
                           "DrawText(font 24, 'www.quintarra.example', 20, 10, 0xFF66FF66)",
                           "EndScene()",
                           "Present()",
                       }));
    // The recorder holds the last matrix set for each transform, here the second ball's with x at
    // 2. It stays set after the frame, which is why a frame puts World back to the identity before
    // it draws the walls.
    EXPECT_EQ(recorder().transforms[gfx::TransformType::World].m[3][0], 2.0f);
}

TEST_F(FrameTest, WithoutBallsShowsWallsAndCaptionsOnly) {
    machine.state = MS_FILLING;
    machine.DrawFrame();
    EXPECT_THAT(recorder().Calls("DrawPrimitive"),
                ElementsAre("DrawPrimitive(TriangleStrip, 0, 8)"));
    // The web address needs neither balls nor a particular state, while this state has no ENTER
    // caption.
    EXPECT_THAT(Texts(), ElementsAre("DrawText(font 24, 'www.quintarra.example', 20, 10, "
                                     "0xFF66FF66)"));
}

TEST_F(FrameTest, DrawsEveryReleasedBallCaughtOrNot) {
    Release(25);
    // Being caught is only a flag here; the ball keeps its slot and has to be drawn with the other
    // 24.
    machine.balls[4]->caught = true;
    machine.DrawFrame();
    EXPECT_THAT(log(), CallTimes("DrawPrimitive(TriangleStrip, 0, 1858)", 25));
    // Slot 4 holds ball number 5 when no numbers are given, so this entry belongs to the caught
    // ball.
    EXPECT_THAT(log(), CallTimes("SetTexture(0, texture '5.bmp')", 1));
}

namespace {

// The texts are whole log entries in the order they are drawn.
struct CaptionCase {
    const char* name;
    MachineState state;
    bool escAllowed;
    std::vector<std::string> texts;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// CaptionCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class CaptionTest : public FrameTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, ShowsTheCaptionsOfItsState) {
    const CaptionCase& c = GetParam();
    machine.state = c.state;
    machine.escAllowed = c.escAllowed;
    machine.DrawFrame();
    // The whole list is compared, so a caption that does not belong to the state fails the test
    // just as a missing one does.
    EXPECT_THAT(Texts(), ElementsAreArray(c.texts));
}

const std::string kWeb = "DrawText(font 24, 'www.quintarra.example', 20, 10, 0xFF66FF66)";
const std::string kEsc = "DrawText(font 24, 'Press Esc to exit', 20, 550, 0xFFFFFFFF)";
const std::string kCatch = "DrawText(font 36, 'Press ENTER to catch a ball', 50, 40, 0xFFFFFFFF)";
const std::string kPrizes =
    "DrawText(font 36, 'Press ENTER to calculate prizes', 50, 40, 0xFFFFFFFF)";

// Six states are each tried with and without Esc allowed. The ENTER caption follows the state
// alone, and the Esc caption follows the flag alone. The order is ENTER, Esc, web address. The
// empty first argument leaves the test names without a prefix.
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
    // The top is not zero, so height and bottom differ: 1110 - 30 = 1080, and 1080 - 150 = 930.
    // Counting from the bottom edge itself would give 960.
    machine.clientRect = {0, 30, 1920, 1110};  // client height 1080
    machine.DrawFrame();
    EXPECT_THAT(recorder().Calls("DrawText(font 24, 'Press Esc..."),
                ElementsAre("DrawText(font 24, 'Press Esc to exit', 20, 930, 0xFFFFFFFF)"));
}

TEST_F(FrameTest, LostDeviceClosesOnceAndDrawsNothing) {
    Release(3);
    machine.state = MS_MIXING;
    // A lost device ends the frame at its first call, before anything is cleared or presented. The
    // frame asks for a close, not for the end of the run.
    recorder().cooperativeLevel = gfx::kDeviceLost;
    machine.DrawFrame();
    EXPECT_THAT(log(), ElementsAre("TestCooperativeLevel()"));
    EXPECT_EQ(services.closeRequests, 1);
    EXPECT_EQ(services.endRequests, 0);
}

TEST_F(FrameTest, DeviceThatCouldBeResetIsDrawnAsUsual) {
    // Only kDeviceLost stops a frame; this other result of the same call must not lead to a close
    // request.
    recorder().cooperativeLevel = gfx::kDeviceNotReset;
    machine.DrawFrame();
    EXPECT_EQ(services.closeRequests, 0);
    EXPECT_THAT(log(), CallTimes("EndScene()", 1));
    EXPECT_THAT(log(), CallTimes("Present()", 1));
}

TEST_F(FrameTest, FailedBeginScenePresentsTheClearedBufferOnly) {
    Release(3);
    machine.state = MS_MIXING;
    // EndScene is absent from the expected calls because no scene was begun, yet Present still
    // runs. The balls and the mixing state are there so that skipped drawing would be noticed.
    recorder().beginSceneResult = gfx::kFail;
    machine.DrawFrame();
    EXPECT_THAT(log(),
                ElementsAre("TestCooperativeLevel()", "Clear(Target|ZBuffer, 0xFF00004B, 1, 0)",
                            "BeginScene()", "Present()"));
    EXPECT_EQ(services.closeRequests, 0);
}

TEST_F(FrameTest, FailuresOfOtherCallsAreIgnored) {
    Release(1);
    machine.state = MS_DONE;
    // The keys are complete log entries, so they have to match the text the recorder writes,
    // arguments included. A failing call is still logged.
    recorder().failEntries["DrawPrimitive(TriangleStrip, 0, 8)"] = gfx::kFail;
    recorder().failEntries["EndScene()"] = gfx::kFail;
    recorder().failEntries["Clear(Target|ZBuffer, 0xFF00004B, 1, 0)"] = gfx::kFail;
    machine.DrawFrame();
    // Each failure was met, and the frame went on past it.
    EXPECT_THAT(log(), CallsInOrder({"Clear(Target|ZBuffer, 0xFF00004B, 1, 0)", "BeginScene()",
                                     "DrawPrimitive(TriangleStrip, 0, 8)",
                                     "DrawPrimitive(TriangleStrip, 0, 1858)", "DrawText",
                                     "DrawText", "EndScene()", "Present()"}));
    EXPECT_EQ(Texts().size(), 2u);
    EXPECT_EQ(log().back(), "Present()");
}

TEST_F(FrameTest, MissingFontLeavesOutItsCaptionsOnly) {
    // SetUp has already made both fonts, so the resources are released and built again with the 24
    // font failing. That failure does not fail the set-up, and the frame loses the Esc and web
    // captions, both drawn in that font.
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
    // A value other than zero, so that a frame that reset or advanced the spin would be caught.
    machine.balls[0]->spinAngle = 0.5f;
    const CBall before = *machine.balls[0];
    machine.DrawFrame();
    EXPECT_EQ(machine.state, MS_CATCHING);
    EXPECT_EQ(machine.ballsReleased, 2);
    // The bytes are compared, so even a rounding change in the position counts.
    EXPECT_EQ(std::memcmp(&machine.balls[0]->position, &before.position, sizeof(Vector3)), 0);
    EXPECT_EQ(machine.balls[0]->spinAngle, 0.5f);
    EXPECT_THAT(responder.log, IsEmpty());
}
