// Camera, projection, material, the moving lights and the ball's world matrix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>

#include "RecordingFixture.h"
#include "render/Scene.h"

namespace {

// Checks the scene calculations first as plain functions of their arguments, then as the calls and
// state they leave on a recording device. The table-driven cases compare results with numbers
// worked out by hand, while the DeviceStateTest cases run SetUpLighting or SetUpCamera and read
// the recorder. Those fixture tests depend on the device being set up and the log emptied
// beforehand, so that the log starts with the call under test. Matrices are compared exactly,
// element by element; directions and points get a tolerance because their expected values are
// rounded or computed separately.
void ExpectMatrixEq(const Matrix4& actual, const Matrix4& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << "row " << r << " column " << c;
        }
    }
}

// The tolerance applies to each component separately, not to the distance between the two points.
void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

TEST(SceneTest, ViewIsTheTranslationToTheEye) {
    const Matrix4 view = scene::ViewMatrix();
    // The x offset stays a float product, as an exact comparison could fail on a differently
    // rounded -7.8f. The translation sits in the fourth row, so points are row vectors multiplied
    // from the left.
    ExpectMatrixEq(view, MatrixTranslation(-(0.65f * 12.0f), -4.5f, 10.8f));
    EXPECT_NEAR(view.m[3][0], -7.8f, 1e-6f);
}

TEST(SceneTest, ProjectionFor1024By768) {
    const float aspect = scene::AspectRatio({0, 0, 1024, 768}, 0, 0);
    EXPECT_EQ(aspect, 1.3333334f);
    const Matrix4 p = scene::ProjectionMatrix(aspect);
    // 0.7853982 is a 45 degree vertical field of view: 1 / tan(22.5 degrees) = 2.41421, and
    // dividing by 1.33333 gives 1.81066 for x.
    const float yScale = 1.0f / std::tan(0.7853982f / 2.0f);
    // The third column maps depth 1 to 0 and depth 100 to 1 after the divide by w, which is the
    // view-space z: (100 * 100/99 - 100/99) / 100 = 1.
    const Matrix4 expected = {{{yScale / aspect, 0, 0, 0},
                               {0, yScale, 0, 0},
                               {0, 0, 100.0f / 99.0f, 1},
                               {0, 0, -100.0f / 99.0f, 0}}};
    ExpectMatrixEq(p, expected);
    EXPECT_NEAR(p.m[0][0], 1.81066f, 1e-5f);
    EXPECT_NEAR(p.m[1][1], 2.41421f, 1e-5f);
}

namespace {

// The rectangle is left, top, right, bottom, so {10, 20, 1930, 1100} is 1920 by 1080. The back
// buffer size counts only when the rectangle has no positive width or height.
struct Aspect {
    const char* name;
    MachineRect rect;
    uint32_t backWidth, backHeight;
    float expected;
};
// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const Aspect& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class AspectTest : public ::testing::TestWithParam<Aspect> {};

TEST_P(AspectTest, ComesFromTheClientRectangleOrTheBackBuffer) {
    const Aspect& a = GetParam();
    EXPECT_EQ(scene::AspectRatio(a.rect, a.backWidth, a.backHeight), a.expected);
}

// The cases walk down the fallbacks: a usable rectangle wins even when a back buffer size is
// given, an empty or inverted one yields to the back buffer, and with neither known the answer is
// 4:3. The extreme rectangle is 4294967295 wide, which does not fit in int32_t, so the subtraction
// has to be done in a wider type.
INSTANTIATE_TEST_SUITE_P(
    , AspectTest,
    ::testing::Values(Aspect{"Client", {0, 0, 1024, 768}, 784, 561, 1024.0f / 768.0f},
                      Aspect{"ClientWithOffset", {10, 20, 1930, 1100}, 0, 0, 1920.0f / 1080.0f},
                      Aspect{"ZeroWidth", {0, 0, 0, 768}, 784, 561, 784.0f / 561.0f},
                      Aspect{"ZeroHeight", {5, 5, 1024, 5}, 784, 561, 784.0f / 561.0f},
                      Aspect{"Inverted", {100, 0, 0, 700}, 1280, 720, 1280.0f / 720.0f},
                      Aspect{"NothingKnown", {0, 0, 0, 0}, 0, 0, 4.0f / 3.0f},
                      Aspect{
                          "ExtremeRectangle", {INT32_MIN, 0, INT32_MAX, 1}, 0, 0, 4294967295.0f}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// One clock value serves for both readings of a light, and the three directions are in light
// order: red, green, blue.
struct LightCase {
    const char* name;
    uint32_t t;
    Vector3 directions[3];
};
void PrintTo(const LightCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class LightDirectionTest : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightDirectionTest, IsTheTabulatedUnitVector) {
    const LightCase& c = GetParam();
    for (int light = 0; light < 3; ++light) {
        SCOPED_TRACE(light);
        ExpectVectorNear(scene::LightDirection(light, c.t, c.t), c.directions[light], 1e-5f);
    }
}

// At zero the red light's raw vector is (5, -0.2, 0); its length is 5.0040, giving (0.99920,
// -0.03997, 0). At 550 its angle is 550 / 350 = 1.5714, just past a quarter turn, hence the
// slightly negative x.
INSTANTIATE_TEST_SUITE_P(
    , LightDirectionTest,
    ::testing::Values(
        LightCase{"AtZero",
                  0,
                  {{0.99920f, -0.03997f, 0}, {-0.98058f, 0.19612f, 0}, {0, 0.12403f, -0.99228f}}},
        // A quarter turn of the red light; the others at their own rates.
        LightCase{"At550",
                  550,
                  {{-0.00063f, -0.03997f, 0.99920f},
                   {-0.95133f, 0.25610f, 0.17142f},
                   {0.04025f, 0.13021f, -0.99067f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Red circles at radius 5, so its height never changes. Green and blue run along ellipses around y
// = 1, and normalising makes y swing: green from 1 / sqrt(26) = 0.196 to 1 / sqrt(2) = 0.7071,
// blue from 1 / sqrt(65) = 0.124 to the same top. The loop covers more than three turns of blue,
// the slowest at 2 pi * 1750, about 10996.
TEST(SceneTest, LightsStayInTheirBands) {
    for (uint32_t t = 0; t < 40000; t += 7) {
        const Vector3 red = scene::LightDirection(0, t, t);
        const Vector3 green = scene::LightDirection(1, t, t);
        const Vector3 blue = scene::LightDirection(2, t, t);
        ASSERT_NEAR(Length(red), 1.0f, 1e-5f);
        ASSERT_NEAR(Length(green), 1.0f, 1e-5f);
        ASSERT_NEAR(Length(blue), 1.0f, 1e-5f);
        ASSERT_NEAR(red.y, -0.03997f, 1e-5f) << t;
        ASSERT_GE(green.y, 0.196f) << t;
        ASSERT_LE(green.y, 0.7072f) << t;
        ASSERT_GE(blue.y, 0.124f) << t;
        ASSERT_LE(blue.y, 0.7072f) << t;
    }
    // Same clock, same light.
    const Vector3 a = scene::LightDirection(1, 123456, 123456);
    const Vector3 b = scene::LightDirection(1, 123456, 123456);
    // Comparing bytes demands the identical result, down to the sign of a zero.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(SceneTest, BallWorldMatrixTurnsThenMoves) {
    CBall ball;
    ball.position = {3.5f, 1.25f, 6.0f};
    ball.spinAxis = {0.2f, -0.3f, 0.4f};
    ball.spinAngle = 0.0f;
    // No spin: the plain translation.
    ExpectMatrixEq(scene::BallWorldMatrix(ball), MatrixTranslation(3.5f, 1.25f, 6.0f));

    ball.spinAngle = 1.1f;
    // With row vectors the left factor acts first. In the opposite order the rotation would swing
    // the ball's centre around the world origin instead of turning the ball in place.
    ExpectMatrixEq(scene::BallWorldMatrix(ball),
                   MatrixMultiply(MatrixRotationAxis(ball.spinAxis, 1.1f),
                                  MatrixTranslation(3.5f, 1.25f, 6.0f)));

    // A quarter turn about z, then moved: the ball's +x point ends up above its centre.
    ball.spinAxis = {0, 0, 0.5f};
    ball.spinAngle = 1.5707964f;
    const Vector3 p = TransformPoint({0.9f, 0, 0}, scene::BallWorldMatrix(ball));
    // The quarter turn carries (0.9, 0, 0) to (0, 0.9, 0), and the move then gives y = 1.25 + 0.9
    // = 2.15.
    ExpectVectorNear(p, {3.5f, 2.15f, 6.0f}, 1e-6f);

    // Axes of different lengths along one line turn the ball alike.
    ball.spinAxis = {0, 2, 0};
    // The quarter-turn angle is still set here; with a zero angle both matrices would be plain
    // translations and the comparison would show nothing.
    const Matrix4 longAxis = scene::BallWorldMatrix(ball);
    ball.spinAxis = {0, 1, 0};
    ExpectMatrixEq(scene::BallWorldMatrix(ball), longAxis);
}

// A null result stands for no caption, so code that draws the caption has to test for it.
TEST(SceneTest, CaptionsByState) {
    EXPECT_EQ(scene::InstructionCaption(MS_START), nullptr);
    EXPECT_EQ(scene::InstructionCaption(MS_FILLING), nullptr);
    EXPECT_STREQ(scene::InstructionCaption(MS_MIXING), "Press ENTER to catch a ball");
    EXPECT_EQ(scene::InstructionCaption(MS_CATCHING), nullptr);
    EXPECT_EQ(scene::InstructionCaption(MS_DROPPING), nullptr);
    EXPECT_STREQ(scene::InstructionCaption(MS_DONE), "Press ENTER to calculate prizes");
}

class DeviceStateTest : public RecordingRun {
protected:
    // The base set-up runs first, then the device is made without a window. Clearing the log drops
    // the calls made by SetUpDevice, which would otherwise precede the expected sequences.
    void SetUp() override {
        RecordingRun::SetUp();
        ASSERT_EQ(machine.SetUpDevice(nullptr), gfx::kOk);
        log().clear();
    }
};

// A clock that counts the readings and answers from a list.
class ReadingsClock : public ScriptedServices {
public:
    std::vector<uint32_t> readings;
    size_t taken = 0;
    // Hands out the readings in call order; once the list is used up the answer is 0 and the count
    // stays where it is.
    uint32_t Now() override { return taken < readings.size() ? readings[taken++] : 0; }
};

TEST_F(DeviceStateTest, LightingSetsMaterialLightsAndStatesInOrder) {
    services.now = 0;
    SetUpLighting();
    // Matching the bare names pins the number of calls as well as their order: specular is
    // switched on between the first light and the second, and lighting itself only after all three
    // lights are set.
    EXPECT_THAT(gfx::recording::CallNames(log()),
                ::testing::ElementsAre("SetMaterial", "SetLight", "LightEnable", "SetRenderState",
                                       "SetLight", "LightEnable", "SetLight", "LightEnable",
                                       "SetRenderState", "SetRenderState", "SetRenderState"));
    EXPECT_THAT(log(), gfx::recording::CallsInOrder(
                           {"SetMaterial(diffuse (1, 1, 1, 1), ...", "SetLight(0, Directional, ...",
                            "LightEnable(0, true)", "SetRenderState(SpecularEnable, true)",
                            "SetLight(1, Directional, ...", "LightEnable(1, true)",
                            "SetLight(2, Directional, ...", "LightEnable(2, true)",
                            "SetRenderState(Lighting, true)", "SetRenderState(Ambient, 0x00E8E8E8)",
                            "SetRenderState(SpecularMaterialSource, Material)"}));
    EXPECT_EQ(recorder().renderStates[gfx::RenderState::SpecularEnable], 1u);
    EXPECT_EQ(recorder().renderStates[gfx::RenderState::Lighting], 1u);
    EXPECT_EQ(recorder().renderStates[gfx::RenderState::Ambient], 0x00E8E8E8u);
    EXPECT_EQ(recorder().renderStates[gfx::RenderState::SpecularMaterialSource], 0u);
    for (uint32_t light = 0; light < 3; ++light) {
        EXPECT_TRUE(recorder().lightEnabled[light]);
    }

    const gfx::Material& m = recorder().material;
    // Rows are diffuse, ambient, specular and emissive, each as r, g, b, a; the pointers below
    // must keep that order.
    const float material[4][4] = {
        {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 0.2f}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    const gfx::Color* colours[4] = {&m.diffuse, &m.ambient, &m.specular, &m.emissive};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(colours[k]->r, material[k][0]);
        EXPECT_EQ(colours[k]->g, material[k][1]);
        EXPECT_EQ(colours[k]->b, material[k][2]);
        EXPECT_EQ(colours[k]->a, material[k][3]);
    }
    EXPECT_EQ(m.power, 200.0f);
}

TEST_F(DeviceStateTest, LightsShareOneRecordAndDifferInColourAndDirection) {
    // With the clock held still, both readings of each light are 550, so the stored direction can
    // be compared byte for byte with LightDirection(k, 550, 550).
    services.now = 550;
    SetUpLighting();
    const float diffuse[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const gfx::Light& l = recorder().lights[k];
        EXPECT_EQ(l.type, gfx::LightType::Directional);
        EXPECT_EQ(l.diffuse.r, diffuse[k][0]);
        EXPECT_EQ(l.diffuse.g, diffuse[k][1]);
        EXPECT_EQ(l.diffuse.b, diffuse[k][2]);
        EXPECT_EQ(l.diffuse.a, diffuse[k][3]);
        EXPECT_EQ(l.specular.r, 1.0f);
        EXPECT_EQ(l.specular.a, 1.0f);
        EXPECT_EQ(l.ambient.r, 0.0f);
        EXPECT_EQ(l.ambient.a, 0.0f);
        EXPECT_EQ(l.position.x, -5.0f);
        EXPECT_EQ(l.position.y, -5.0f);
        EXPECT_EQ(l.position.z, 5.0f);
        EXPECT_EQ(l.range, 111.0f);
        EXPECT_EQ(l.falloff, 0.9f);
        EXPECT_EQ(l.attenuation0, 0.0f);
        EXPECT_EQ(l.attenuation1, 0.0f);
        EXPECT_EQ(l.attenuation2, 0.0f);
        EXPECT_EQ(l.theta, 0.2f);
        EXPECT_EQ(l.phi, 2.5f);
        const Vector3 d = scene::LightDirection(static_cast<int>(k), 550, 550);
        EXPECT_EQ(std::memcmp(&l.direction, &d, sizeof d), 0);
    }
    // The loop compares the direction with the function that produces it; this checks it against
    // fixed numbers too.
    ExpectVectorNear(recorder().lights[0].direction, {-0.00063f, -0.03997f, 0.99920f}, 1e-5f);
}

TEST_F(DeviceStateTest, EachLightReadsTheClockTwiceInItsOrder) {
    // Different values within each pair of readings reveal which one feeds the sine and which the
    // cosine; a steady clock would hide a swap.
    ReadingsClock clock;
    // Light 0 takes its sine from the first reading: a quarter turn there, none in the cosine.
    clock.readings = {550, 0, 1178, 0, 0, 898};
    ScopedServices scoped(clock);
    SetUpLighting();
    EXPECT_EQ(clock.taken, 6u);
    // Takes the vector before normalising, so the expectations can be written as the plain sine
    // and cosine terms.
    const auto expect = [&](uint32_t light, Vector3 raw) {
        const float length = Length(raw);
        ExpectVectorNear(recorder().lights[light].direction,
                         {raw.x / length, raw.y / length, raw.z / length}, 1e-5f);
    };
    // The second reading, 0, gives a cosine of 1 and so x = 5, while 550 / 350 puts z at almost 5.
    // With the readings swapped, x would be about 0 and z exactly 0.
    expect(0, {5.0f, -0.2f, 5.0f * std::sin(550.0f / 350.0f)});
    expect(1, {-5.0f, 1.0f, std::sin(1178.0f / 750.0f)});
    // Light 2 takes its cosine first.
    expect(2, {std::sin(898.0f / 1750.0f), 1.0f, -8.0f});
}

TEST_F(DeviceStateTest, CameraSetsWorldViewAndProjection) {
    machine.clientRect = {0, 0, 1024, 768};
    machine.SetUpCamera();
    using gfx::recording::IsCall;
    EXPECT_THAT(log(), ::testing::ElementsAre(IsCall("SetTransform(World, ..."),
                                              IsCall("SetTransform(View, ..."),
                                              IsCall("SetTransform(Projection, ...")));
    ExpectMatrixEq(recorder().transforms[gfx::TransformType::World], MatrixIdentity());
    ExpectMatrixEq(recorder().transforms[gfx::TransformType::View], scene::ViewMatrix());
    ExpectMatrixEq(recorder().transforms[gfx::TransformType::Projection],
                   scene::ProjectionMatrix(1.3333334f));
}

// A 0 by 0 client area would give 0 / 0 as the aspect ratio and spoil the projection, so 800 / 500
// = 1.6 has to be used instead.
TEST_F(DeviceStateTest, EmptyClientRectangleFallsBackToTheBackBuffer) {
    theResources.backBufferWidth = 800;
    theResources.backBufferHeight = 500;
    machine.clientRect = {0, 0, 0, 0};
    machine.SetUpCamera();
    const Matrix4& p = recorder().transforms[gfx::TransformType::Projection];
    EXPECT_TRUE(std::isfinite(p.m[0][0]));
    ExpectMatrixEq(p, scene::ProjectionMatrix(1.6f));
}
