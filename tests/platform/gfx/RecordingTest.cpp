// The recording device: the log, the failures it can be told to make, and the counts; the
// factory that chooses between systems.
#include "platform/gfx/Recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "platform/gfx/OpenGL.h"

namespace {

using gfx::recording::TheRecorder;
using ::testing::ElementsAre;

// Both references belong to the test that asked for them. It gives back the device first, then the
// system.
struct Made {
    gfx::System* system = nullptr;
    gfx::Device* device = nullptr;
};

Made MakeDevice() {
    Made m;
    m.system = gfx::CreateSystem();
    if (m.system) {
        // The result is dropped: after a failure the device is simply null, and a test that wants
        // the code calls CreateDevice itself.
        m.system->CreateDevice(nullptr, gfx::PresentParameters{}, &m.device);
    }
    return m;
}

TEST(Recording, LogsEveryCallWithItsArgumentsInOrder) {
    gfx::recording::ScopedRecordingSystem recording;
    // Live objects are compared with this starting count and not with 0, so the test does not
    // depend on what else is alive in the process.
    const int before = gfx::LiveObjectCount();
    Made m = MakeDevice();
    ASSERT_NE(m.device, nullptr);
    gfx::VertexBuffer* buffer = nullptr;
    gfx::Texture* texture = nullptr;
    gfx::Font* font = nullptr;
    EXPECT_EQ(m.device->CreateVertexBuffer(416, gfx::kFvfXyzNormalTex1, &buffer), gfx::kOk);
    EXPECT_EQ(m.device->CreateTextureFromFile("WallPaper.bmp", &texture), gfx::kOk);
    EXPECT_EQ(m.device->CreateFont(36, 700, "Arial", &font), gfx::kOk);
    // Five objects: system, device, vertex buffer, texture and font.
    EXPECT_EQ(gfx::LiveObjectCount(), before + 5);
    m.device->SetRenderState(gfx::RenderState::Lighting, 1);
    m.device->SetTexture(0, texture);
    m.device->SetTexture(0, nullptr);
    // The stride of 32 bytes is eight floats: position, normal and one pair of texture
    // coordinates. The 416 bytes of the buffer therefore hold 13 vertices.
    m.device->SetStreamSource(0, buffer, 0, 32);
    m.device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 8);
    m.device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004B, 1.0f, 0);
    // The return value is the height of the text, here the font's 36.
    EXPECT_EQ(font->DrawText("Press", 50, 40, 0xFFFFFFFF), 36);
    m.device->LightEnable(2, true);
    // The extra reference is taken and given back while the device lives on, so the first
    // "Release(device)" in the log destroys nothing; the second one does.
    m.device->AddRef();
    m.device->Release();
    // The objects go before the device that made them, and the device before the system. Another
    // order would change the log and could raise devicesDestroyedEarly.
    gfx::ReleaseRef(texture);
    gfx::ReleaseRef(buffer);
    gfx::ReleaseRef(font);
    gfx::ReleaseRef(m.device);
    gfx::ReleaseRef(m.system);
    EXPECT_EQ(gfx::LiveObjectCount(), before);
    // ElementsAre wants exactly these entries in this order, so an additional logged call fails
    // the test too. Enumerations and flags appear as numbers: the triangle strip as 5, the two
    // clear flags together as 3. The log is read after the releases, so its texts must not depend
    // on the objects still being alive.
    EXPECT_THAT(
        TheRecorder().log,
        ElementsAre("CreateSystem()", "CreateDevice(null, 0, 0, windowed 1, depth 1, 16)",
                    "CreateVertexBuffer(416, 274)", "CreateTextureFromFile('WallPaper.bmp')",
                    "CreateFont(36, 700, 'Arial')", "SetRenderState(137, 1)",
                    "SetTexture(0, texture 'WallPaper.bmp')", "SetTexture(0, null)",
                    "SetStreamSource(0, vertex buffer 416, 0, 32)", "DrawPrimitive(5, 0, 8)",
                    "Clear(3, 0xFF00004B, 1, 0)", "DrawText(font 36, 'Press', 50, 40, 0xFFFFFFFF)",
                    "LightEnable(2, 1)", "AddRef(device)", "Release(device)",
                    "Release(texture 'WallPaper.bmp')", "Release(vertex buffer 416)",
                    "Release(font 36)", "Release(device)", "Release(system)"));
    EXPECT_EQ(TheRecorder().devicesDestroyedEarly, 0);
}

// The log holds numbers as short text, which can hide small differences. The recorder therefore
// also keeps the values themselves, by transform type, light index and render state, and these are
// what is compared exactly.
TEST(Recording, KeepsTheValuesGivenForExactChecks) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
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
    // Compares the bytes, so even a difference in the last bit of a float is found.
    EXPECT_EQ(std::memcmp(&rec.transforms.at(gfx::TransformType::View), &view, sizeof view), 0);
    EXPECT_TRUE(rec.materialSet);
    EXPECT_EQ(rec.material.power, 200.0f);
    EXPECT_EQ(rec.lights.at(0).direction.y, -0.03997f);
    EXPECT_EQ(rec.renderStates.at(gfx::RenderState::Ambient), 0x00E8E8E8u);
    // The matrix is logged row by row, with the translation in the last row.
    EXPECT_THAT(rec.EntriesStartingWith("SetTransform"),
                ElementsAre("SetTransform(2, [1 0 0 0; 0 1 0 0; 0 0 1 0; -7.8 -4.5 10.8 1])"));
    // rfind with position 0 can only match at the start, so this checks the entry's beginning and
    // leaves the rest of the light open.
    EXPECT_EQ(rec.EntriesStartingWith("SetLight")[0].rfind("SetLight(0, type 3, ", 0), 0u);
    gfx::ReleaseRef(m.device);
    gfx::ReleaseRef(m.system);
}

TEST(Recording, KeepsWhatWasWrittenIntoBuffers) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    gfx::VertexBuffer* buffer = nullptr;
    // 64 bytes are two vertices of 32 bytes, or the 16 floats written below.
    m.device->CreateVertexBuffer(64, gfx::kFvfXyzNormalTex1, &buffer);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(&data), gfx::kOk);
    const float values[16] = {0, 0.9f, 0, 0, 0.9f, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(data, values, sizeof values);
    buffer->Unlock();
    // The contents come back as a vector of their own, read while the buffer is still alive.
    const std::vector<uint8_t> bytes = gfx::recording::BufferContents(buffer);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof values), 0);
    gfx::ReleaseRef(buffer);
    gfx::ReleaseRef(m.device);
    gfx::ReleaseRef(m.system);
}

TEST(Recording, FailsTheCallsItIsToldTo) {
    QTemporaryDir dir;
    const std::string present = dir.filePath("1.bmp").toStdString();
    // A real file is needed, as the recorder tells missing files from present ones and takes the
    // texture's size from the picture.
    QImage(2, 2, QImage::Format_RGB32).save(QString::fromStdString(present));
    const std::string absent = dir.filePath("7.bmp").toStdString();

    gfx::recording::ScopedRecordingSystem recording;
    auto& rec = TheRecorder();
    // Failures are chosen by a property of the call: buffers by length, textures by file name,
    // fonts by height. Other calls of the same kind still succeed, as the buffer of 59520 bytes
    // does.
    rec.failCreateVertexBufferLengths = {416};
    // This length fails only when locked. Creating the buffer still works, so the two failures can
    // be tested apart.
    rec.failLockLengths = {59520};
    rec.failTextureFiles = {"WallPaper.bmp"};
    rec.failMissingTextureFiles = true;
    rec.failFontHeights = {24};
    rec.beginSceneResult = gfx::kFail;
    rec.cooperativeLevel = gfx::kDeviceLost;
    // The key is the call's text exactly as it would appear in the log.
    rec.failEntries["EndScene()"] = gfx::kInvalidCall;
    Made m = MakeDevice();
    gfx::VertexBuffer* ball = nullptr;
    gfx::VertexBuffer* wall = reinterpret_cast<gfx::VertexBuffer*>(&rec);  // must be emptied
    EXPECT_EQ(m.device->CreateVertexBuffer(59520, 274, &ball), gfx::kOk);
    EXPECT_EQ(m.device->CreateVertexBuffer(416, 274, &wall), gfx::kFail);
    EXPECT_EQ(wall, nullptr);
    // Starts as a non-null pointer, so that the null afterwards shows the failed Lock emptied it.
    void* data = &rec;
    EXPECT_EQ(ball->Lock(&data), gfx::kFail);
    EXPECT_EQ(data, nullptr);
    gfx::Texture* t = nullptr;
    EXPECT_EQ(m.device->CreateTextureFromFile("WallPaper.bmp", &t), gfx::kFail);
    EXPECT_EQ(m.device->CreateTextureFromFile(absent, &t), gfx::kFail);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(m.device->CreateTextureFromFile(present, &t), gfx::kOk);
    EXPECT_EQ(t->Width(), 2u);  // the real picture's size
    // A picture of 2 by 2 has two levels, 2x2 and 1x1.
    EXPECT_EQ(t->LevelCount(), 2u);
    gfx::Font* f = nullptr;
    EXPECT_EQ(m.device->CreateFont(24, 700, "Arial", &f), gfx::kFail);
    EXPECT_EQ(m.device->BeginScene(), gfx::kFail);
    EXPECT_EQ(m.device->EndScene(), gfx::kInvalidCall);
    EXPECT_EQ(m.device->TestCooperativeLevel(), gfx::kDeviceLost);
    // A lost cooperative level does not make Present fail by itself; each result is set
    // separately.
    EXPECT_EQ(m.device->Present(), gfx::kOk);
    // Only what was really created is released: `wall` and `f` came from failed calls and own
    // nothing.
    gfx::ReleaseRef(t);
    gfx::ReleaseRef(ball);
    gfx::ReleaseRef(m.device);
    gfx::ReleaseRef(m.system);
    // Failed calls are logged like the others.
    EXPECT_EQ(rec.EntriesStartingWith("CreateTextureFromFile").size(), 3u);
    EXPECT_EQ(rec.EntriesStartingWith("CreateFont").size(), 1u);
}

TEST(Recording, AFailedTextureLeavesItsNameAndWhyAndAPipeIsNeverOpened) {
    QTemporaryDir dir;
    const std::string pipe = dir.filePath("7.bmp").toStdString();
    // Opening a pipe for reading normally blocks until a writer comes, and none ever does here. A
    // loader that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string absent = dir.filePath("8.bmp").toStdString();
    gfx::recording::ScopedRecordingSystem recording;
    auto& rec = TheRecorder();
    rec.failTextureFiles = {"WallPaper.bmp"};
    // Only a file that does not exist counts as missing. The pipe exists, so its texture is still
    // created.
    rec.failMissingTextureFiles = true;
    Made m = MakeDevice();
    gfx::Texture* t = nullptr;
    EXPECT_EQ(m.device->CreateTextureFromFile("WallPaper.bmp", &t), gfx::kFail);
    // LastFailure holds the latest reason, so it is read right after each failing call.
    EXPECT_EQ(gfx::LastFailure(), "WallPaper.bmp: the recording device refused it");
    EXPECT_EQ(m.device->CreateTextureFromFile(absent, &t), gfx::kFail);
    EXPECT_EQ(gfx::LastFailure(), absent + ": the file is missing");
    // Nothing is read from a pipe: it has no header, so the texture has the default size.
    EXPECT_EQ(m.device->CreateTextureFromFile(pipe, &t), gfx::kOk);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 256u);
    gfx::ReleaseRef(t);
    gfx::ReleaseRef(m.device);
    gfx::ReleaseRef(m.system);
}

TEST(Recording, DeviceCreationFailsWithTheResultAsked) {
    for (const gfx::Result result : {gfx::kInvalidCall, gfx::kFail}) {
        gfx::recording::ScopedRecordingSystem recording;
        // Set before MakeDevice, so both attempts fail: the one inside it, whose result is
        // dropped, and the direct one below, whose result is checked.
        TheRecorder().createDeviceResult = result;
        const int before = gfx::LiveObjectCount();
        Made m = MakeDevice();
        ASSERT_NE(m.system, nullptr);
        gfx::Device* device = nullptr;
        EXPECT_EQ(m.system->CreateDevice(nullptr, gfx::PresentParameters{}, &device), result);
        EXPECT_EQ(device, nullptr);
        gfx::ReleaseRef(m.system);
        // A failed creation leaves no half-made device in the count; only the system had to be
        // released.
        EXPECT_EQ(gfx::LiveObjectCount(), before);
    }
}

TEST(Recording, NoSystemAtAll) {
    {
        // Here the factory itself returns nothing, whereas in the second block the recording
        // factory stays in place and is told to refuse.
        gfx::recording::ScopedRecordingSystem recording(&gfx::recording::MakeNoSystem);
        EXPECT_EQ(gfx::CreateSystem(), nullptr);
    }
    {
        gfx::recording::ScopedRecordingSystem recording;
        TheRecorder().noSystem = true;
        EXPECT_EQ(gfx::CreateSystem(), nullptr);
        // The refused call is logged as well. It is the sole entry, so a new scope starts with an
        // empty log.
        EXPECT_THAT(TheRecorder().log, ElementsAre("CreateSystem()"));
    }
}

TEST(Recording, NoticesADeviceReleasedBeforeItsObjects) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    gfx::Font* font = nullptr;
    m.device->CreateFont(36, 700, "Arial", &font);
    // Released on purpose while the font is alive, which is what devicesDestroyedEarly counts.
    gfx::ReleaseRef(m.device);
    EXPECT_EQ(TheRecorder().devicesDestroyedEarly, 1);
    EXPECT_EQ(font->DrawText("late", 0, 0, 0xFFFFFFFF), 36);  // still usable, no crash
    gfx::ReleaseRef(font);
    gfx::ReleaseRef(m.system);
}

TEST(Recording, ReleaseCountsDownAndEmptiesTheReference) {
    gfx::recording::ScopedRecordingSystem recording;
    Made m = MakeDevice();
    // A new device has one reference, so AddRef returns 2 and Release then returns 1, the count
    // that remains.
    EXPECT_EQ(m.device->AddRef(), 2u);
    EXPECT_EQ(m.device->Release(), 1u);
    gfx::ReleaseRef(m.device);
    EXPECT_EQ(m.device, nullptr);
    gfx::ReleaseRef(m.device);  // an empty reference is left alone
    // Two entries, from the direct Release and the first ReleaseRef. The ReleaseRef on the empty
    // reference adds none.
    EXPECT_EQ(TheRecorder().EntriesStartingWith("Release(device)").size(), 2u);
    gfx::ReleaseRef(m.system);
}

// Never called in these tests; only its address matters, as a factory that can be told from the
// real one.
gfx::System* OtherFactory() {
    return nullptr;
}

TEST(SystemFactory, InstallsAndRestores) {
    // SetSystemFactory returns the factory it replaces. This first call also shows that earlier
    // tests in the same process put the real one back.
    const gfx::SystemFactory real = gfx::SetSystemFactory(&OtherFactory);
    EXPECT_EQ(real, &gfx::CreateOpenGLSystem);
    // Null stands for the default: the next call reports the OpenGL factory as the one installed,
    // not null.
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &OtherFactory);
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &gfx::CreateOpenGLSystem);
    {
        gfx::recording::ScopedRecordingSystem recording;
        gfx::System* system = gfx::CreateSystem();
        EXPECT_NE(system, nullptr);
        gfx::ReleaseRef(system);
    }
    // Checks that the end of the scope put back the factory that was there before it.
    EXPECT_EQ(gfx::SetSystemFactory(nullptr), &gfx::CreateOpenGLSystem);
}

TEST(SystemFactory, TheRealSystemNeedsAGuiApplication) {
    // This program has none, so the real system is refused, not crashed into.
    EXPECT_EQ(gfx::CreateSystem(), nullptr);
}

}  // namespace
