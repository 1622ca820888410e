// The presentation on the real OpenGL backend: frames read back pixel by pixel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "GlFixture.h"
#include "gfx/OpenGL.h"
#include "render/Scene.h"
#include "tools/make-pictures/Pictures.h"

using ::testing::ElementsAre;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr QRgb kClear = 0xFF00004B;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kMagenta = 0xFFFF00FF;
// A clock reading at which no light reaches the side of a ball that faces the camera, so
// that side shows its picture under the ambient light alone.
constexpr uint32_t kAmbientOnlyTime = 8500;
// The ambient term: material 0.4 of the global 232 / 255.
constexpr double kAmbient = 0.4 * 232.0 / 255.0;

// The pixel of the back buffer on which a scene point lands.
QPoint Project(const Vector3& p, int width, int height) {
    const Matrix4 viewProjection = MatrixMultiply(
        scene::ViewMatrix(),
        scene::ProjectionMatrix(static_cast<float>(width) / static_cast<float>(height)));
    float w = 0;
    const Vector3 clip = TransformPoint(p, viewProjection, &w);
    const double x = (clip.x / w + 1.0) * 0.5 * width;
    const double y = (1.0 - clip.y / w) * 0.5 * height;
    return {static_cast<int>(x), static_cast<int>(y)};
}

// Pixels in `box` for which `match` holds, and the smallest rectangle around them.
template <class Match>
int CountPixels(const QImage& image, const QRect& box, Match match, QRect* bounds = nullptr) {
    int count = 0;
    QRect found;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (match(image.pixel(x, y))) {
                ++count;
                found = found.united(QRect(x, y, 1, 1));
            }
        }
    }
    if (bounds) {
        *bounds = found;
    }
    return count;
}

bool IsWhite(QRgb c) {
    return qRed(c) >= 250 && qGreen(c) >= 250 && qBlue(c) >= 250;
}
bool IsLightGreen(QRgb c) {
    return c == 0xFF66FF66;
}

}  // namespace

class GlRenderTest : public GlRun {
protected:
    void SetUp() override {
        GlRun::SetUp();
        WritePicture("WallPaper.bmp", qRgb(128, 128, 128));
        WritePicture("1.bmp", kGreen);
        WritePicture("2.bmp", kMagenta);
        WritePicture("3.bmp", qRgb(255, 255, 0), 100, 50);  // sides not powers of two
        machine.Prepare(3, 3);
        MakeWindow(kWidth, kHeight);
        services.now = kAmbientOnlyTime;
        ASSERT_EQ(SetUpAll(), gfx::kOk);
        ASSERT_THAT(responder.log, ::testing::IsEmpty());
    }
};

TEST_F(GlRenderTest, ClearColourShowsWhereNothingIsDrawn) {
    machine.state = MS_FILLING;
    machine.DrawFrame();
    const QImage frame = Frame();
    ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
    // The size kept for the camera's fallback is the back buffer's.
    EXPECT_EQ(theResources.backBufferWidth, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(theResources.backBufferHeight, static_cast<uint32_t>(kHeight));
    // Through the drum's open back, and beside the drum's right wall.
    EXPECT_EQ(frame.pixel(kWidth / 2, kHeight / 2), kClear);
    EXPECT_EQ(frame.pixel(kWidth - 4, kHeight / 2), kClear);
    // The walls are drawn: the left of the picture is not the clear colour.
    EXPECT_NE(frame.pixel(4, kHeight / 2), kClear);
}

TEST_F(GlRenderTest, BallShowsItsPictureAtItsProjectedCentre) {
    const Vector3 green = {5.5f, 4.5f, 4.5f};
    const Vector3 magenta = {9.5f, 3.0f, 6.0f};
    AddBall(1, green);
    AddBall(2, magenta);
    machine.state = MS_MIXING;
    machine.DrawFrame();
    const QImage frame = Frame();

    const int lit = static_cast<int>(255 * kAmbient + 0.5);
    const QRgb g = frame.pixel(Project(green, kWidth, kHeight));
    EXPECT_NEAR(qGreen(g), lit, 3);
    EXPECT_LE(qRed(g), 2);
    EXPECT_LE(qBlue(g), 2);
    const QRgb m = frame.pixel(Project(magenta, kWidth, kHeight));
    EXPECT_NEAR(qRed(m), lit, 3);
    EXPECT_NEAR(qBlue(m), lit, 3);
    EXPECT_LE(qGreen(m), 2);
    // The ball hides what lies behind it: the drum's back opening shows the clear colour
    // beside it.
    EXPECT_EQ(frame.pixel(Project({5.5f, 4.5f + 1.5f, 4.5f}, kWidth, kHeight)), kClear);
}

TEST_F(GlRenderTest, InstructionCaptionIsWhiteAtItsPlace) {
    const QRect box(50, 40, 420, 40);
    machine.state = MS_MIXING;
    machine.DrawFrame();
    QRect bounds;
    EXPECT_GT(CountPixels(Frame(), box.adjusted(-50, -40, 0, 0), IsWhite, &bounds), 100);
    // The text starts at (50, 40): nothing white left of or above it.
    EXPECT_GE(bounds.left(), 50);
    EXPECT_LE(bounds.left(), 56);
    EXPECT_GE(bounds.top(), 40);
    EXPECT_LE(bounds.top(), 52);

    machine.state = MS_FILLING;
    machine.DrawFrame();
    EXPECT_EQ(CountPixels(Frame(), box, IsWhite), 0);
}

TEST_F(GlRenderTest, WebAddressIsLightGreenAtItsPlace) {
    machine.state = MS_FILLING;
    machine.DrawFrame();
    QRect bounds;
    EXPECT_GT(CountPixels(Frame(), QRect(0, 0, 320, 40), IsLightGreen, &bounds), 50);
    EXPECT_GE(bounds.left(), 20);
    EXPECT_LE(bounds.left(), 24);
    EXPECT_GE(bounds.top(), 10);
    EXPECT_LE(bounds.top(), 20);
}

TEST_F(GlRenderTest, EscCaptionStandsAboveTheBottom) {
    machine.escAllowed = true;
    machine.state = MS_FILLING;
    machine.DrawFrame();
    QRect bounds;
    EXPECT_GT(CountPixels(Frame(), QRect(0, 200, 400, 280), IsWhite, &bounds), 50);
    EXPECT_GE(bounds.top(), kHeight - 150);
    EXPECT_LE(bounds.top(), kHeight - 150 + 10);
    EXPECT_GE(bounds.left(), 20);
}

// The captions look the same size at every scale: their places and heights are the window's
// pixels, the back buffer has the device's. This runs at the scale of its environment: 1 as
// registered with the others, 1.5 and 2 as registered again with QT_SCALE_FACTOR.
class GlCaptionScaleTest : public GlRun {
protected:
    void SetUp() override {
        GlRun::SetUp();
        WritePicture("WallPaper.bmp", qRgb(128, 128, 128));
        machine.Prepare(1, 1);
        WritePicture("1.bmp", kGreen);
        MakeWindow(kWidth, kHeight);
        ratio = window->devicePixelRatio();
        machine.clientRect = {0, 0, Px(kWidth), Px(kHeight)};
        services.now = kAmbientOnlyTime;  // no highlight on the walls to take for text
        ASSERT_EQ(SetUpAll(), gfx::kOk);
    }
    int Px(double windowPixels) const {
        return static_cast<int>(std::lround(windowPixels * ratio));
    }
    double ratio = 1.0;
};

TEST_F(GlCaptionScaleTest, CaptionsKeepTheirSizeInWindowPixels) {
    machine.escAllowed = true;
    machine.state = MS_MIXING;
    machine.DrawFrame();
    const QImage frame = Frame();
    ASSERT_EQ(frame.width(), Px(kWidth));
    ASSERT_EQ(frame.height(), Px(kHeight));
    struct Caption {
        const char* name;
        QRect box;  // where to look, in window pixels
        bool (*match)(QRgb);
        int left, top, minHeight;  // window pixels
    };
    for (const Caption& c : {
             Caption{"instruction", QRect(0, 30, 480, 60), IsWhite, 50, 40, 20},
             Caption{"web address", QRect(0, 0, 320, 30), IsLightGreen, 20, 10, 12},
             Caption{"Esc", QRect(0, kHeight - 160, 320, 60), IsWhite, 20, kHeight - 150, 12},
         }) {
        SCOPED_TRACE(c.name);
        QRect bounds;
        const QRect box(Px(c.box.x()), Px(c.box.y()), Px(c.box.width()), Px(c.box.height()));
        EXPECT_GT(CountPixels(frame, box, c.match, &bounds), 50);
        EXPECT_GE(bounds.left(), Px(c.left));
        EXPECT_LE(bounds.left(), Px(c.left + 6));
        EXPECT_GE(bounds.top(), Px(c.top));
        EXPECT_LE(bounds.top(), Px(c.top + 12));
        EXPECT_GE(bounds.height(), Px(c.minHeight)) << "the text is drawn too small";
        EXPECT_LE(bounds.height(), Px(40));
    }
}

TEST_F(GlRenderTest, PicturesBecomePowerOfTwoTexturesWithFullMipChains) {
    gfx::Texture* odd = theResources.ballTextures[2].get();
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Width(), 128u);
    EXPECT_EQ(odd->Height(), 64u);
    EXPECT_EQ(odd->LevelCount(), 8u);  // 128 x 64 down to 1 x 1
    EXPECT_EQ(odd->Format(), gfx::TextureFormat::R5G6B5);
    gfx::Texture* even = theResources.ballTextures[0].get();
    EXPECT_EQ(even->Width(), 64u);
    EXPECT_EQ(even->Height(), 32u);
    EXPECT_EQ(even->LevelCount(), 7u);
}

TEST_F(GlRenderTest, FontsAreBoldArialOrItsStandIn) {
    for (auto [font, height] : {std::pair{theResources.largeFont.get(), 36},
                                std::pair{theResources.smallFont.get(), 24}}) {
        ASSERT_NE(font, nullptr);
        EXPECT_THAT(gfx::FontFamily(font), ::testing::AnyOf("Arial", "Liberation Sans"));
        EXPECT_EQ(gfx::FontCellHeight(font), height);
    }
}

TEST_F(GlRenderTest, LostDeviceClosesTheWindowAndLeavesTheBufferAlone) {
    machine.state = MS_MIXING;
    machine.DrawFrame();
    const QImage before = Frame();
    gfx::SimulateDeviceLost(theResources.device.get());
    machine.state = MS_FILLING;  // would draw a different picture
    machine.DrawFrame();
    EXPECT_EQ(services.closeRequests, 1);
    QImage after;
    if (gfx::ReadBackBuffer(theResources.device.get(), &after)) {
        EXPECT_EQ(after, before);
    }
}

TEST_F(GlRenderTest, ReleaseLeavesNoGraphicsObjectAlive) {
    machine.DrawFrame();
    EXPECT_GT(gfx::LiveObjectCount(), liveBefore_);
    machine.ReleaseResources();
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_);
    machine.ReleaseResources();
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_);
}

class GlPicturesOnDiskTest : public GlRun {};

TEST_F(GlPicturesOnDiskTest, MissingSeventhPictureStopsTheLoadAndReleasesEverything) {
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove("7.bmp"));
    machine.Prepare(16, 3);
    MakeWindow(320, 240);
    EXPECT_EQ(SetUpAll(), gfx::kFail);
    EXPECT_THAT(responder.log, ElementsAre("tell: Texture loading failed."));
    for (int n = 1; n <= kMaxBalls; ++n) {
        EXPECT_EQ(theResources.ballTextures[n - 1] != nullptr, n < 7) << n;
    }
    EXPECT_NE(theResources.wallpaperTexture, nullptr);
    machine.ReleaseResources();
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_);
}

TEST_F(GlPicturesOnDiskTest, OnlyTheGamesPicturesAreLoaded) {
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    machine.Prepare(16, 3);
    MakeWindow(320, 240);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    EXPECT_NE(theResources.ballTextures[15], nullptr);
    EXPECT_EQ(theResources.ballTextures[16], nullptr);  // 17.bmp lies there, unused
    EXPECT_EQ(theResources.wallpaperTexture->Width(), 512u);
    EXPECT_EQ(theResources.ballTextures[0]->Width(), 256u);
    EXPECT_EQ(theResources.ballTextures[0]->Height(), 128u);
}

TEST_F(GlPicturesOnDiskTest, ScreenshotOfTwentyFiveBalls) {
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(machine.Prepare(25, 4));
    MakeWindow(1024, 768);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    // The real physics, stepped by a virtual clock until every ball is in and has tumbled.
    services.SeedRandom(20261218);
    services.now = 100000;
    int mixingSteps = 0;
    for (int step = 0; step < 20000 && mixingSteps < 300; ++step) {
        services.now += 16;
        machine.Step();
        mixingSteps += machine.state == MS_MIXING ? 1 : 0;
    }
    ASSERT_EQ(machine.state, MS_MIXING);
    ASSERT_EQ(machine.ballsReleased, 25);
    machine.DrawFrame();
    const QImage frame = Frame();
    const QString dir = QStringLiteral(QUINTARRA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(frame.save(dir + "/machine-25-balls.png", "PNG"));
    EXPECT_GT(CountPixels(frame, QRect(0, 0, 600, 90), IsWhite), 100);
}

// Leaving out the balls' hidden faces changes no pixel: mixing frames at several sizes, drawn
// with the faces left out and with every face drawn, are the same to the bit.
TEST_F(GlPicturesOnDiskTest, HiddenFacesLeftOutChangeNoPixel) {
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(machine.Prepare(25, 4));
    MakeWindow(1024, 768);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    gfx::Device* device = theResources.device.get();
    services.SeedRandom(77);
    services.now = 100000;
    for (int step = 0; step < 20000 && machine.state != MS_MIXING; ++step) {
        services.now += 16;
        machine.Step();
    }
    ASSERT_EQ(machine.ballsReleased, 25);
    const QSize sizes[] = {{1024, 768}, {320, 240}, {1920, 1080}};
    int frames = 0;
    for (int moment = 0; moment < 6; ++moment) {
        for (int step = 0; step < 37; ++step) {
            services.now += 16;
            machine.Step();
        }
        const QSize size = sizes[moment % 3];
        window->resize(size);
        machine.clientRect = {0, 0, size.width(), size.height()};
        const uint64_t skippedBefore = gfx::SkippedHiddenFaces(device);
        ASSERT_TRUE(gfx::SkipHiddenFaces(device, true));
        machine.DrawFrame();
        const QImage skipping = Frame();
        EXPECT_GT(gfx::SkippedHiddenFaces(device), skippedBefore + 25 * 500);
        ASSERT_TRUE(gfx::SkipHiddenFaces(device, false));
        const uint64_t skippedWhileOn = gfx::SkippedHiddenFaces(device);
        machine.DrawFrame();
        const QImage everything = Frame();
        EXPECT_EQ(gfx::SkippedHiddenFaces(device), skippedWhileOn);
        ASSERT_FALSE(skipping.isNull());
        ASSERT_EQ(skipping.size(), everything.size());
        int differing = 0;
        for (int y = 0; y < skipping.height(); ++y) {
            differing += std::memcmp(skipping.constScanLine(y), everything.constScanLine(y),
                                     static_cast<size_t>(skipping.bytesPerLine())) != 0;
        }
        EXPECT_EQ(differing, 0) << "rows differ at moment " << moment << ", " << skipping.width()
                                << "x" << skipping.height();
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    ASSERT_TRUE(gfx::SkipHiddenFaces(device, true));
    EXPECT_FALSE(gfx::SkipHiddenFaces(nullptr, true));
}

// Faces are left out only where the near side is drawn with them: not when the draw is part of
// the ball, nor when faces are culled by their winding.
TEST_F(GlPicturesOnDiskTest, HiddenFacesStayWhereTheirNearSideMayBeMissing) {
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(machine.Prepare(25, 4));
    MakeWindow(320, 240);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    gfx::Device* device = theResources.device.get();
    services.now = 100000;
    for (int step = 0; step < 200; ++step) {
        services.now += 16;
        machine.Step();
    }
    ASSERT_GT(machine.ballsReleased, 0);
    machine.DrawFrame();
    const uint64_t skipped = gfx::SkippedHiddenFaces(device);
    ASSERT_GT(skipped, 0u);

    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    device->SetStreamSource(0, theResources.ballVertexBuffer.get(), 0, 32);
    EXPECT_EQ(device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 1000), gfx::kOk);
    EXPECT_EQ(device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 2, 1856), gfx::kOk);
    device->SetRenderState(gfx::RenderState::CullMode, 3);  // counter-clockwise
    EXPECT_EQ(device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 1858), gfx::kOk);
    device->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    EXPECT_EQ(device->EndScene(), gfx::kOk);
    EXPECT_EQ(gfx::SkippedHiddenFaces(device), skipped);

    machine.DrawFrame();
    EXPECT_GT(gfx::SkippedHiddenFaces(device), skipped);
}

// A driver without OpenGL 3.3 core (Mesa told to offer 3.0 only, in a child process, since the
// driver reads that once per process): beside "CreateDevice() failed." one line on standard
// error names the version and renderer found and the version needed.
TEST(GlDeviceFailure, SaysWhichOpenGLWasFoundAndWhatIsNeeded) {
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    ASSERT_TRUE(context.create() && context.makeCurrent(&surface));
    gfx::KeepGlDriverLoaded();
    const QString renderer = QString::fromLatin1(
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MESA_GL_VERSION_OVERRIDE", "3.0");
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(work.path());
    tool.start(QStringLiteral(QUINTARRA_FRAME_TOOL),
               {"--dump", QStringLiteral(QUINTARRA_GOLDEN_DIR "/upright.dump"), "--time", "0",
                "--size", "64x48", "--pictures", work.path(), "--out", "frame.png"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    QStringList lines = QString::fromLocal8Bit(tool.readAllStandardError()).split('\n');
    lines.removeIf([](const QString& line) { return !line.startsWith("quintarra-frame: "); });
    const QString explanation = "quintarra-frame: the graphics driver offers OpenGL 3.0 ";
    const auto explained = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(explanation);
    });
    ASSERT_NE(explained, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(explained->contains(" on " + renderer + ", ")) << explained->toStdString();
    EXPECT_TRUE(explained->endsWith("but the game needs OpenGL 3.3 core profile"))
        << explained->toStdString();
    EXPECT_EQ(lines.count("quintarra-frame: CreateDevice() failed."), 1)
        << lines.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("frame.png")));
}

namespace {

// Runs quintarra-frame on a 64 x 48 frame in `work`, with `environment` added; the lines it
// writes on standard error.
QStringList FrameToolLines(const QTemporaryDir& work,
                           const std::vector<std::pair<QString, QString>>& environment) {
    QProcess tool;
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) {
        all.insert(name, value);
    }
    tool.setProcessEnvironment(all);
    tool.setWorkingDirectory(work.path());
    tool.start(QStringLiteral(QUINTARRA_FRAME_TOOL),
               {"--dump", QStringLiteral(QUINTARRA_GOLDEN_DIR "/upright.dump"), "--time", "0",
                "--size", "64x48", "--pictures", work.path(), "--out", "frame.png"});
    if (!tool.waitForFinished(60000)) {
        return {"the tool did not finish"};
    }
    return QString::fromLocal8Bit(tool.readAllStandardError()).split('\n');
}

}  // namespace

// The game's fragment shaders swapped, through the driver's shader replacement, for one that
// does not compile or one that compiles but does not link: either way the device is refused
// and one line beside "CreateDevice() failed." gives the driver's own reason, on one line.
TEST(GlDeviceFailure, AShaderThatFailsToCompileOrToLinkSaysWhy) {
    const struct Case {
        const char* what;
        const char* fragmentShader;
        const char* reason;
    } cases[] = {
        {"compile", "#version 330 core\nnot a shader\n", "a shader did not compile: "},
        {"link",
         "#version 330 core\nout vec4 colour;\nvec4 Elsewhere();\n"
         "void main() { colour = Elsewhere(); }\n",
         "a program did not link: "},
    };
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The driver names each shader it is given by a hash of its source; a first run shows them.
    ASSERT_TRUE(QDir(work.path()).mkpath("shown"));
    FrameToolLines(work, {{"MESA_SHADER_DUMP_PATH", work.filePath("shown")}});
    const QStringList fragmentShaders =
        QDir(work.filePath("shown")).entryList({"FS_*.glsl"}, QDir::Files);
    if (fragmentShaders.isEmpty()) {
        GTEST_SKIP() << "the driver does not show the shaders it is given";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString given = work.filePath(QString("given-") + c.what);
        ASSERT_TRUE(QDir().mkpath(given));
        for (const QString& name : fragmentShaders) {
            QFile replacement(given + "/" + name);
            ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
            replacement.write(c.fragmentShader);
        }
        const QStringList lines = FrameToolLines(work, {{"MESA_SHADER_READ_PATH", given}});
        const QString shown = lines.join('\n');
        const QString refused = " did not take the game's shaders: ";
        const auto explained = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith("quintarra-frame: OpenGL ") && line.contains(refused);
        });
        ASSERT_NE(explained, lines.end()) << shown.toStdString();
        const QString reason = explained->mid(explained->indexOf(refused) + refused.size());
        EXPECT_TRUE(reason.startsWith(c.reason)) << explained->toStdString();
        EXPECT_GT(reason.size(), static_cast<qsizetype>(std::strlen(c.reason) + 5))
            << explained->toStdString();
        // The driver's log stays on the line: the box's own line comes straight after it.
        ASSERT_NE(explained + 1, lines.end());
        EXPECT_EQ(explained[1], "quintarra-frame: CreateDevice() failed.") << shown.toStdString();
        EXPECT_EQ(lines.count("quintarra-frame: CreateDevice() failed."), 1) << shown.toStdString();
    }
}
