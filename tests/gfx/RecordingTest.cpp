// The recording device: the log, the failures it can be told to make, and the counts; the
// factory that chooses between systems.
#include "gfx/Recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/OpenGL.h"
#include "gfx/Ref.h"
#include "tests/gfx/CallMatchers.h"

namespace {

using gfx::recording::CallsInOrder;
using gfx::recording::CallTimes;
using gfx::recording::IsCall;
using gfx::recording::TheRecorder;
using ::testing::ElementsAre;
using ::testing::Not;

// Members are destroyed in reverse order, so the device is released before the system that created
// it, even when a test leaves both to go out of scope.
struct Made {
    gfx::Ref<gfx::System> system;
    gfx::Ref<gfx::Device> device;
};

// Leaves both members null when there is no system. A failed CreateDevice is dropped here and
// leaves only the device null, so callers check m.device, or m.system, before using it.
Made MakeDevice() {
    Made m;
    m.system = gfx::Ref<gfx::System>(gfx::CreateSystem());
    // CreateDevice is a member call, so it must not be reached through a null system.
    if (m.system) {
        (void)m.system->CreateDevice(nullptr, gfx::PresentParameters{}, m.device.put());
    }
    return m;
}

// Runs one of each kind of object through creation, use and release, then compares the whole log.
// A call that is added, dropped or moved in the body has to be matched in the expected list.
TEST(Recording, LogsEveryCallWithItsArgumentsInOrder) {
    gfx::recording::ScopedRecordingSystem recording;
    // Taken before anything is created, so the later checks compare differences and don't depend
    // on objects that already existed.
    const int before = gfx::LiveObjectCount();
    Made m = MakeDevice();
    ASSERT_NE(m.device, nullptr);
    gfx::Ref<gfx::VertexBuffer> buffer;
    gfx::Ref<gfx::Texture> texture;
    gfx::Ref<gfx::Font> font;
    EXPECT_EQ(m.device->CreateVertexBuffer(416, gfx::kFvfXyzNormalTex1, buffer.put()), gfx::kOk);
    EXPECT_EQ(m.device->CreateTextureFromFile("WallPaper.bmp", texture.put()), gfx::kOk);
    EXPECT_EQ(m.device->CreateFont(36, 700, "Arial", font.put()), gfx::kOk);
    // Five more than before: the system, the device, the vertex buffer, the texture and the font.
    EXPECT_EQ(gfx::LiveObjectCount(), before + 5);
    m.device->SetRenderState(gfx::RenderState::Lighting, 1);
    m.device->SetTexture(0, texture.get());
    m.device->SetTexture(0, nullptr);
    m.device->SetStreamSource(0, buffer.get(), 0, 32);
    m.device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 8);
    m.device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004B, 1.0f, 0);
    // The returned height is the 36 the font was created with, and the log entry names the font by
    // that same number.
    EXPECT_EQ(font->DrawText("Press", 50, 40, 0xFFFFFFFF), 36);
    m.device->LightEnable(2, true);
    // This pair changes nothing in the end, but both calls are logged, which is why the expected
    // list has "Release(device)" twice: once here and once for the reset below.
    m.device->AddRef();
    m.device->Release();
    // The order of the resets is part of the test. Each one logs its Release, and the device goes
    // after the objects made from it, which keeps devicesDestroyedEarly at 0.
    texture.reset();
    buffer.reset();
    font.reset();
    m.device.reset();
    m.system.reset();
    EXPECT_EQ(gfx::LiveObjectCount(), before);
    // ElementsAre wants exactly these entries and no others. SetTexture and SetStreamSource
    // therefore log a single entry each, with no AddRef or Release of the object they are given.
    EXPECT_THAT(
        TheRecorder().log,
        ElementsAre("CreateSystem()", "CreateDevice(null, 0, 0, windowed 1, depth 1, 16)",
                    "CreateVertexBuffer(416, Xyz|Normal|Tex1)",
                    "CreateTextureFromFile('WallPaper.bmp')", "CreateFont(36, 700, 'Arial')",
                    "SetRenderState(Lighting, true)", "SetTexture(0, texture 'WallPaper.bmp')",
                    "SetTexture(0, null)", "SetStreamSource(0, vertex buffer 416, 0, 32)",
                    "DrawPrimitive(TriangleStrip, 0, 8)", "Clear(Target|ZBuffer, 0xFF00004B, 1, 0)",
                    "DrawText(font 36, 'Press', 50, 40, 0xFFFFFFFF)", "LightEnable(2, true)",
                    "AddRef(device)", "Release(device)", "Release(texture 'WallPaper.bmp')",
                    "Release(vertex buffer 416)", "Release(font 36)", "Release(device)",
                    "Release(system)"));
    EXPECT_EQ(TheRecorder().devicesDestroyedEarly, 0);
}

// Fixes the text form of arguments, which other tests compare against. The same number is written
// differently depending on the state it belongs to: 0 is "0" for Wrap0 but "false" for Lighting.
TEST(Recording, WritesCodesByNameAndUnknownCodesAsNumbers) {
    using gfx::RenderState;
    // Pairs one device call with the single log entry it must produce.
    struct Case {
        std::function<void(gfx::Device&)> call;
        const char* entry;
    };
    // Flags are written as known names first, then any leftover bits as eight hex digits: kWrapU |
    // 4 gives "U|0x00000004". An unknown vertex format is written as one number instead, as with
    // 0x102. A switch turns into true or false only for 1 and 0, so SpecularEnable with 2 stays
    // "2". Unknown states and primitive types appear as plain decimal numbers.
    const Case cases[] = {
        {[](gfx::Device& d) { d.SetRenderState(RenderState::CullMode, gfx::kCullNone); },
         "SetRenderState(CullMode, None)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::CullMode, 3); },
         "SetRenderState(CullMode, CCW)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Wrap0, gfx::kWrapU | gfx::kWrapV); },
         "SetRenderState(Wrap0, U|V)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Wrap0, gfx::kWrapV); },
         "SetRenderState(Wrap0, V)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Wrap0, 0); },
         "SetRenderState(Wrap0, 0)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Wrap0, gfx::kWrapU | 4); },
         "SetRenderState(Wrap0, U|0x00000004)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Lighting, 0); },
         "SetRenderState(Lighting, false)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::SpecularEnable, 1); },
         "SetRenderState(SpecularEnable, true)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::SpecularEnable, 2); },
         "SetRenderState(SpecularEnable, 2)"},
        {[](gfx::Device& d) { d.SetRenderState(RenderState::Ambient, 0x00E8E8E8); },
         "SetRenderState(Ambient, 0x00E8E8E8)"},
        {[](gfx::Device& d) {
             d.SetRenderState(RenderState::SpecularMaterialSource,
                              gfx::kMaterialColorSourceMaterial);
         },
         "SetRenderState(SpecularMaterialSource, Material)"},
        {[](gfx::Device& d) { d.SetRenderState(static_cast<RenderState>(7), 1); },
         "SetRenderState(7, 1)"},
        {[](gfx::Device& d) {
             d.SetTextureStageState(0, gfx::TextureStageState::TexCoordIndex, 0);
         },
         "SetTextureStageState(0, TexCoordIndex, 0)"},
        {[](gfx::Device& d) { d.SetFVF(gfx::kFvfXyzNormalTex1); }, "SetFVF(Xyz|Normal|Tex1)"},
        {[](gfx::Device& d) { d.SetFVF(0x102); }, "SetFVF(0x00000102)"},
        {[](gfx::Device& d) { d.DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 2, 9); },
         "DrawPrimitive(TriangleStrip, 2, 9)"},
        {[](gfx::Device& d) { d.DrawPrimitive(static_cast<gfx::PrimitiveType>(4), 0, 1); },
         "DrawPrimitive(4, 0, 1)"},
        {[](gfx::Device& d) { d.Clear(gfx::kClearTarget, 0xFF000000, 0.5f, 0); },
         "Clear(Target, 0xFF000000, 0.5, 0)"},
        {[](gfx::Device& d) { d.Clear(gfx::kClearZBuffer | 4, 0, 1.0f, 0); },
         "Clear(ZBuffer|0x00000004, 0x00000000, 1, 0)"},
        {[](gfx::Device& d) { d.SetTransform(gfx::TransformType::Projection, MatrixIdentity()); },
         "SetTransform(Projection, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])"},
        {[](gfx::Device& d) { d.SetTransform(gfx::TransformType::World, MatrixIdentity()); },
         "SetTransform(World, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])"},
        {[](gfx::Device& d) { d.LightEnable(1, false); }, "LightEnable(1, false)"},
    };
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    ASSERT_NE(m.device, nullptr);
    // All cases share one device. Clearing the log first removes the creation entries and those of
    // the previous case, so ElementsAre can demand exactly one entry.
    for (const Case& c : cases) {
        TheRecorder().log.clear();
        c.call(*m.device);
        EXPECT_THAT(TheRecorder().log, ElementsAre(c.entry));
    }
    // The entry for a light is long, so only its beginning is checked; the trailing "..." in the
    // pattern accepts whatever follows.
    gfx::Light light{};
    light.type = gfx::LightType::Point;
    TheRecorder().log.clear();
    m.device->SetLight(3, light);
    EXPECT_THAT(TheRecorder().log, ElementsAre(IsCall("SetLight(3, Point, diffuse ...")));
}

// A call can be described in three ways: by its bare name, by the whole entry, or by a beginning
// that ends in "...". Anything else, such as a cut-off entry without the dots, must not match.
TEST(RecordingLog, DescribesCallsByNameWholeEntryOrBeginning) {
    struct Case {
        const char* entry;
        const char* call;
        bool matches;
    };
    // A bare name has to reach up to the opening parenthesis, so "SetTexture" matches
    // "SetTexture(0, null)" but not "SetTextureStageState(...)". The pattern "..." alone is an
    // empty beginning and matches any entry.
    const Case cases[] = {
        {"SetLight(0, Directional, diffuse (1, 0, 0, 0))", "SetLight", true},
        {"SetLight(0, Directional, diffuse (1, 0, 0, 0))", "SetLight(0, Directional, ...", true},
        {"SetLight(1, Directional, diffuse (1, 0, 0, 0))", "SetLight(0, ...", false},
        {"LightEnable(0, true)", "LightEnable(0, true)", true},
        {"LightEnable(0, true)", "LightEnable(0, tru", false},  // not a whole entry
        {"LightEnable(0, true)", "Light", false},               // a name is whole too
        {"SetTextureStageState(0, TexCoordIndex, 0)", "SetTexture", false},
        {"SetTexture(0, null)", "SetTexture", true},
        {"Present()", "Present()", true},
        {"Present()", "Present", true},
        {"Present()", "...", true},
    };
    for (const Case& c : cases) {
        // The entry and pattern are added to the message because a failure inside the loop would
        // otherwise not show which row it came from.
        EXPECT_EQ(gfx::recording::CallMatches(c.entry, c.call), c.matches)
            << c.entry << " against " << c.call;
    }
}

TEST(RecordingLog, MatchersTellOrderAndCount) {
    // A handwritten log, so the matchers are tested without a device. It has two SetTexture
    // entries that differ and two DrawPrimitive entries that are identical.
    const std::vector<std::string> log = {"BeginScene()",
                                          "SetTexture(0, texture '1.bmp')",
                                          "DrawPrimitive(TriangleStrip, 0, 8)",
                                          "SetTexture(0, texture '2.bmp')",
                                          "DrawPrimitive(TriangleStrip, 0, 8)",
                                          "Present()"};
    // Other entries may lie between the expected ones: this skips the first texture and both
    // draws.
    EXPECT_THAT(log, CallsInOrder({"BeginScene()", "SetTexture(0, texture '2.bmp')", "Present"}));
    // Each expected call uses up an entry and the search goes on after it, so two "DrawPrimitive"
    // need two draws. A third one, tried below, finds none left.
    EXPECT_THAT(log, CallsInOrder({"DrawPrimitive", "DrawPrimitive", "Present()"}));
    // An empty list asks for nothing, so it matches.
    EXPECT_THAT(log, CallsInOrder({}));
    EXPECT_THAT(
        log,
        Not(CallsInOrder({"SetTexture(0, texture '2.bmp')", "SetTexture(0, texture '1.bmp')"})));
    EXPECT_THAT(log, Not(CallsInOrder({"DrawPrimitive", "DrawPrimitive", "DrawPrimitive"})));
    EXPECT_THAT(log, Not(CallsInOrder({"Present()", "BeginScene()"})));
    EXPECT_THAT(log, Not(CallsInOrder({"EndScene()"})));
    EXPECT_THAT(log, CallTimes("DrawPrimitive(TriangleStrip, 0, 8)", 2));
    EXPECT_THAT(log, CallTimes("SetTexture(0, texture '1.bmp')", 1));
    EXPECT_THAT(log, CallTimes("EndScene", 0));
    // The count is exact, not a minimum or maximum: the log has two SetTexture entries, so both 1
    // and 3 are wrong.
    EXPECT_THAT(log, Not(CallTimes("SetTexture", 1)));
    EXPECT_THAT(log, Not(CallTimes("SetTexture", 3)));

    // A failure names the first call it could not find in its place.
    const ::testing::Matcher<const std::vector<std::string>&> inOrder =
        CallsInOrder({"BeginScene()", "Present()", "DrawPrimitive"});
    ::testing::StringMatchResultListener why;
    // "Present()" matches the last entry, so nothing is left in which to find "DrawPrimitive",
    // although the log has two earlier ones. The message therefore names both the missing call and
    // the one before it.
    EXPECT_FALSE(inOrder.MatchAndExplain(log, &why));
    EXPECT_EQ(why.str(), "no entry matches \"DrawPrimitive\" after one that matches \"Present()\"");
}

// Besides the text log, the recorder keeps the values themselves, so tests can compare numbers
// without going through their printed form.
TEST(Recording, KeepsTheValuesGivenForExactChecks) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    // The offsets end up in the last row of the matrix, as the logged text further down shows.
    Matrix4 view = MatrixTranslation(-7.8f, -4.5f, 10.8f);
    m.device->SetTransform(gfx::TransformType::View, view);
    gfx::Material material{};
    material.power = 200.0f;
    m.device->SetMaterial(material);
    gfx::Light light{};
    light.type = gfx::LightType::Directional;
    light.direction = {0.9992f, -0.03997f, 0.0f};
    m.device->SetLight(0, light);
    m.device->SetRenderState(gfx::RenderState::Ambient, 0x00E8E8E8);
    const auto& rec = TheRecorder();
    // Compares the bytes, so the matrix must be stored without any change. The at() lookups here
    // throw if nothing was recorded under the key, which fails the test instead of comparing a
    // default value.
    EXPECT_EQ(std::memcmp(&rec.transforms.at(gfx::TransformType::View), &view, sizeof view), 0);
    EXPECT_TRUE(rec.materialSet);
    EXPECT_EQ(rec.material.power, 200.0f);
    EXPECT_EQ(rec.lights.at(0).direction.y, -0.03997f);
    EXPECT_EQ(rec.renderStates.at(gfx::RenderState::Ambient), 0x00E8E8E8u);
    // Calls() returns only the entries for the named call, so the creation entries and the other
    // setters don't get in the way of ElementsAre.
    EXPECT_THAT(rec.Calls("SetTransform"),
                ElementsAre("SetTransform(View, [1 0 0 0; 0 1 0 0; 0 0 1 0; -7.8 -4.5 10.8 1])"));
    EXPECT_THAT(rec.log, CallTimes("SetLight(0, Directional, diffuse (0, 0, 0, 0), ...", 1));
}

TEST(Recording, KeepsWhatWasWrittenIntoBuffers) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    gfx::Ref<gfx::VertexBuffer> buffer;
    // 64 bytes hold exactly the 16 floats written below, at 4 bytes each.
    m.device->CreateVertexBuffer(64, gfx::kFvfXyzNormalTex1, buffer.put());
    void* data = nullptr;
    // Stops the test on failure, because the memcpy below would otherwise write through a null
    // pointer.
    ASSERT_EQ(buffer->Lock(&data), gfx::kOk);
    const float values[16] = {0, 0.9f, 0, 0, 0.9f, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(data, values, sizeof values);
    buffer->Unlock();
    const std::vector<uint8_t> bytes = gfx::recording::BufferContents(buffer.get());
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof values), 0);
}

// Each setting picks its calls by a different key: buffers and locks by length, textures by file
// name or by absence, fonts by height, and failEntries by the text of the log entry. Calls that
// match no setting still succeed, as Present() does.
TEST(Recording, FailsTheCallsItIsToldTo) {
    QTemporaryDir dir;
    const std::string present = dir.filePath("1.bmp").toStdString();
    // A 2 by 2 picture, so its size can't be mistaken for the default width of 256 that a texture
    // gets when no header is read.
    QImage(2, 2, QImage::Format_RGB32).save(QString::fromStdString(present));
    const std::string absent = dir.filePath("7.bmp").toStdString();

    gfx::recording::ScopedRecordingSystem recording;
    auto& rec = TheRecorder();
    rec.failCreateVertexBufferLengths = {416};
    // Only locking fails for this length. Creating the 59520-byte buffer below still succeeds,
    // which gives the test something to lock.
    rec.failLockLengths = {59520};
    rec.failTextureFiles = {"WallPaper.bmp"};
    rec.failMissingTextureFiles = true;
    rec.failFontHeights = {24};
    rec.beginSceneResult = gfx::kFail;
    rec.cooperativeLevel = gfx::kDeviceLost;
    rec.failEntries["EndScene()"] = gfx::kInvalidCall;
    Made m = MakeDevice();
    gfx::Ref<gfx::VertexBuffer> ball;
    // Starts as a non-null address so that the null check proves the failed call wrote to it. It
    // is a plain pointer because a Ref would treat the address as a buffer it owns.
    gfx::VertexBuffer* wall = reinterpret_cast<gfx::VertexBuffer*>(&rec);  // must be emptied
    EXPECT_EQ(m.device->CreateVertexBuffer(59520, 274, ball.put()), gfx::kOk);
    EXPECT_EQ(m.device->CreateVertexBuffer(416, 274, &wall), gfx::kFail);
    EXPECT_EQ(wall, nullptr);
    void* data = &rec;
    EXPECT_EQ(ball->Lock(&data), gfx::kFail);
    EXPECT_EQ(data, nullptr);
    gfx::Ref<gfx::Texture> t;
    EXPECT_EQ(m.device->CreateTextureFromFile("WallPaper.bmp", t.put()), gfx::kFail);
    // Fails for a different reason than the line above: this name is not on the refused list, but
    // no such file exists in the temporary directory.
    EXPECT_EQ(m.device->CreateTextureFromFile(absent, t.put()), gfx::kFail);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(m.device->CreateTextureFromFile(present, t.put()), gfx::kOk);
    EXPECT_EQ(t->Width(), 2u);  // the real picture's size
    // Two levels for a 2 by 2 picture: 2 by 2, then 1 by 1.
    EXPECT_EQ(t->LevelCount(), 2u);
    gfx::Ref<gfx::Font> f;
    EXPECT_EQ(m.device->CreateFont(24, 700, "Arial", f.put()), gfx::kFail);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(m.device->BeginScene(), gfx::kFail);
    EXPECT_EQ(m.device->EndScene(), gfx::kInvalidCall);
    EXPECT_EQ(m.device->TestCooperativeLevel(), gfx::kDeviceLost);
    EXPECT_EQ(m.device->Present(), gfx::kOk);
    // Failed calls are logged like the others.
    EXPECT_THAT(rec.log, CallTimes("CreateTextureFromFile", 3));
    // The one CreateFont call failed and still counts, so a test can check that a call was
    // attempted even when it was told to fail.
    EXPECT_THAT(rec.log, CallTimes("CreateFont", 1));
}

TEST(Recording, AFailedTextureLeavesItsNameAndWhyAndAPipeIsNeverOpened) {
    QTemporaryDir dir;
    const std::string pipe = dir.filePath("7.bmp").toStdString();
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does so here, so a device that tried to read the file would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string absent = dir.filePath("8.bmp").toStdString();
    gfx::recording::ScopedRecordingSystem recording;
    auto& rec = TheRecorder();
    rec.failTextureFiles = {"WallPaper.bmp"};
    rec.failMissingTextureFiles = true;
    Made m = MakeDevice();
    gfx::Ref<gfx::Texture> t;
    // An Outcome compares equal to a plain result code and also carries a text, which starts with
    // the file name exactly as it was passed in.
    const Outcome refused = m.device->CreateTextureFromFile("WallPaper.bmp", t.put());
    const Outcome missing = m.device->CreateTextureFromFile(absent, t.put());
    EXPECT_EQ(refused, gfx::kFail);
    EXPECT_EQ(refused.Why(), "WallPaper.bmp: the recording device refused it");
    EXPECT_EQ(missing, gfx::kFail);
    EXPECT_EQ(missing.Why(), absent + ": the file is missing");
    // Nothing is read from a pipe: it has no header, so the texture has the default size.
    EXPECT_EQ(m.device->CreateTextureFromFile(pipe, t.put()), gfx::kOk);
    // Width() is called through t next, so a null texture has to end the test here. Creation
    // succeeds even with failMissingTextureFiles set, since the pipe does exist.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Width(), 256u);
}

TEST(Recording, DeviceCreationFailsWithTheResultAsked) {
    // Each round has its own recording scope and its own system, so the two results are tested
    // separately.
    for (const gfx::Result result : {gfx::kInvalidCall, gfx::kFail}) {
        gfx::recording::ScopedRecordingSystem recording;
        TheRecorder().createDeviceResult = result;
        const int before = gfx::LiveObjectCount();
        Made m = MakeDevice();
        ASSERT_NE(m.system, nullptr);
        gfx::Ref<gfx::Device> device;
        // MakeDevice drops the result of its own attempt, so the call is made again to see it. The
        // setting thus has to apply to more than one call.
        EXPECT_EQ(m.system->CreateDevice(nullptr, gfx::PresentParameters{}, device.put()), result);
        EXPECT_EQ(device, nullptr);
        m.system.reset();
        // With the system gone the count is back where it started, so neither failed attempt left
        // a counted device behind.
        EXPECT_EQ(gfx::LiveObjectCount(), before);
    }
}

// There are two ways to have no system. The first installs a factory that returns null; the second
// keeps the recording factory, which logs the call before returning null.
TEST(Recording, NoSystemAtAll) {
    {
        gfx::recording::ScopedRecordingSystem recording(&gfx::recording::MakeNoSystem);
        EXPECT_EQ(gfx::CreateSystem(), nullptr);
    }
    {
        gfx::recording::ScopedRecordingSystem recording;
        TheRecorder().noSystem = true;
        EXPECT_EQ(gfx::CreateSystem(), nullptr);
        EXPECT_THAT(TheRecorder().log, ElementsAre("CreateSystem()"));
    }
}

TEST(Recording, NoticesADeviceReleasedBeforeItsObjects) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    gfx::Ref<gfx::Font> font;
    m.device->CreateFont(36, 700, "Arial", font.put());
    // Releases the device while the font is still held, the reverse of the order used in the
    // logging test, so the recorder counts one early end.
    m.device.reset();
    EXPECT_EQ(TheRecorder().devicesDestroyedEarly, 1);
    EXPECT_EQ(font->DrawText("late", 0, 0, 0xFFFFFFFF), 36);  // still usable, no crash
}

TEST(Recording, CountsDownToTheObjectsEnd) {
    gfx::recording::ScopedRecordingSystem recording;
    const int before = gfx::LiveObjectCount();
    Made m = MakeDevice();
    // AddRef and Release return the new count: the device starts at 1, goes to 2, and comes back
    // to 1. It is still alive, so the system and the device both remain in the live count.
    EXPECT_EQ(m.device->AddRef(), 2u);
    EXPECT_EQ(m.device->Release(), 1u);
    EXPECT_EQ(gfx::LiveObjectCount(), before + 2);
    m.device.reset();
    EXPECT_EQ(gfx::LiveObjectCount(), before + 1);
    // One entry is from the explicit Release and one from the reset. Only the second ended the
    // object, so the log counts calls, not destroyed devices.
    EXPECT_THAT(TheRecorder().log, CallTimes("Release(device)", 2));
}

// Only its address matters: the test installs it and compares pointers, but never creates a system
// while it is installed.
gfx::System* OtherFactory() {
    return nullptr;
}

// SetSystemFactory returns the factory it replaces, so each call also checks what the one before
// it installed. Passing null puts the OpenGL factory back, as the third call shows.
TEST(SystemFactory, InstallsAndRestores) {
    const gfx::SystemFactory real = gfx::SetSystemFactory(&OtherFactory);
    EXPECT_EQ(real, &gfx::CreateOpenGLSystem);
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &OtherFactory);
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &gfx::CreateOpenGLSystem);
    {
        gfx::recording::ScopedRecordingSystem recording;
        gfx::Ref<gfx::System> system(gfx::CreateSystem());
        EXPECT_NE(system, nullptr);
    }
    // The scope above has ended, so the recording factory must be gone again. This call also
    // leaves the OpenGL factory installed for the next test.
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &gfx::CreateOpenGLSystem);
}

// Relies on the default factory being installed, so a test that changes the factory and doesn't
// restore it could alter what is checked here.
TEST(SystemFactory, TheRealSystemNeedsAGuiApplication) {
    // This program has none, so the real system is refused, not crashed into.
    EXPECT_EQ(gfx::CreateSystem(), nullptr);
}

}  // namespace
