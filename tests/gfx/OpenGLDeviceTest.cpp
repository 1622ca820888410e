// The OpenGL backend on a real context: frames read back pixel by pixel.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "gfx/Ref.h"
#include "gfx/Strip.h"

namespace {

using gfx::StripVertex;

// Alpha, red, green, blue from the top byte down. The low byte 0x4B is 75, which is why kCleared
// below is (0, 0, 75); the two have to change together, since the tests tell undrawn pixels by
// comparing with kCleared.
constexpr uint32_t kClearColour = 0xFF00004B;
const QRgb kCleared = qRgb(0, 0, 75);

// Asks the callback for the colour of each texel, x to the right and y down from the top left
// corner, and saves the result where the picture loader can read it. It returns a value, so a
// failed save is recorded with EXPECT, as ASSERT needs a void function, and the path is returned
// all the same.
std::string WritePicture(const QTemporaryDir& dir, const QString& name, int w, int h,
                         const std::function<QRgb(int, int)>& pixel) {
    // RGB32 carries no alpha, so the callback's alpha byte is ignored: a callback returning plain
    // 0 gives black, not a transparent texel.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, pixel(x, y));
        }
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
}

// A 5-6-5 channel as the texture unit hands it out in 8 bits.
int Expand(int value, int steps) {
    // The steps argument is the channel's largest value, 31 or 63, so that full intensity comes
    // out as 255. Red 2 of 31 is 16.45 and gives 16; green 13 of 63 is 52.6 and gives 53.
    return static_cast<int>(std::lround(value * 255.0 / steps));
}

// Compares channel by channel, with the tolerance itself still accepted: at tolerance 1, 82
// matches 83 but not 84. Alpha is not looked at.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Formats a colour for failure messages, since a bare QRgb would print as one large integer.
std::string Show(QRgb c) {
    return "(" + std::to_string(qRed(c)) + ", " + std::to_string(qGreen(c)) + ", " +
           std::to_string(qBlue(c)) + ")";
}

// Gives each test a fresh system, a device made on demand and a list of objects to release. SetUp
// and TearDown bracket the test with the library's count of live objects, so a reference leaked
// anywhere in between fails that test. A test that makes a device itself puts it in device_ or
// releases it before returning.
class OpenGLDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the system is made, so that the system is part of what TearDown expects
        // to be gone.
        liveBefore_ = gfx::LiveObjectCount();
        system_ = gfx::Ref<gfx::System>(gfx::CreateOpenGLSystem());
        ASSERT_NE(system_, nullptr);
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        // Resources go first, then the device, then the system that made it. Everything is reset
        // by hand because the members' destructors run after TearDown, too late for the count
        // below. CountsReferencesAndSurvivesTheDeviceGoingFirst covers the opposite order.
        for (gfx::Ref<gfx::Unknown>& object : owned_) {
            object.reset();
        }
        device_.reset();
        system_.reset();
        // Compared with the count from SetUp rather than with zero, so objects that were alive
        // before this test do not matter.
        EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_);
    }

    // Makes a device without a window. Both sides must then be given, since there is no window to
    // take a size from; the other parameters keep their defaults, which include a depth buffer.
    void MakeDevice(uint32_t w, uint32_t h) {
        gfx::PresentParameters params;
        params.backBufferWidth = w;
        params.backBufferHeight = h;
        ASSERT_EQ(system_->CreateDevice(nullptr, params, device_.put()), gfx::kOk);
        ASSERT_NE(device_, nullptr);
    }

    // Takes over the reference that a Create call handed out, without adding one, and returns the
    // same pointer for use until TearDown. An object passed here must not also be released by the
    // test.
    template <class T>
    T* Own(T* object) {
        owned_.emplace_back(object);
        return object;
    }

    // Makes a buffer exactly as long as the vertices given and fills it through Lock. A vertex is
    // 32 bytes, so a quad of four takes 128; the draw range checks depend on this exact length.
    gfx::VertexBuffer* Buffer(const std::vector<StripVertex>& vertices) {
        gfx::VertexBuffer* buffer = nullptr;
        EXPECT_EQ(device_->CreateVertexBuffer(
                      static_cast<uint32_t>(vertices.size() * sizeof(StripVertex)),
                      gfx::kFvfXyzNormalTex1, &buffer),
                  gfx::kOk);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(&data), gfx::kOk);
        // The pointer is for writing between Lock and Unlock, and the buffer has to be unlocked
        // before it is drawn: a draw from a locked one is refused.
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(StripVertex));
        EXPECT_EQ(buffer->Unlock(), gfx::kOk);
        return Own(buffer);
    }

    // Goes through a real file, so the loader is part of what is tested. The number of owned
    // objects names the file, and as a loaded texture joins that list, the next picture gets
    // another name. On failure the expectation is recorded and null returned, which Draw would
    // take as no texture.
    gfx::Texture* Picture(int w, int h, const std::function<QRgb(int, int)>& pixel) {
        gfx::Texture* texture = nullptr;
        const std::string file =
            WritePicture(dir_, QString("p%1.bmp").arg(owned_.size()), w, h, pixel);
        EXPECT_EQ(device_->CreateTextureFromFile(file, &texture), gfx::kOk);
        return texture ? Own(texture) : nullptr;
    }

    // Identity transforms, no lighting, no culling: vertices land where their x, y say.
    void PlainState() {
        // The transforms are not set here, so the tests using this rely on a new device starting
        // with identity matrices. With lighting off a pixel shows the texture's colour, or white
        // where no texture is bound.
        device_->SetRenderState(gfx::RenderState::Lighting, 0);
        device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
        device_->SetFVF(gfx::kFvfXyzNormalTex1);
    }

    // Draws a strip from the given first vertex. The count is in triangles, not vertices: n
    // triangles read n + 2 vertices, so a quad of four is drawn with a count of 2. It has to be
    // called inside a scene.
    void Draw(gfx::VertexBuffer* buffer, gfx::Texture* texture, uint32_t start, uint32_t count) {
        device_->SetTexture(0, texture);
        // 32 is the size of a StripVertex in bytes: three floats of position, three of normal and
        // two of texture coordinates.
        device_->SetStreamSource(0, buffer, 0, 32);
        EXPECT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, start, count),
                  gfx::kOk);
    }

    // Reads what the device has rendered, not what a window shows, so it works without a window
    // and also after Present.
    QImage Frame() {
        QImage image;
        EXPECT_TRUE(gfx::ReadBackBuffer(device_.get(), &image));
        return image;
    }

    // Runs one whole frame around the callback and returns its pixels. Only the colour and depth
    // buffers are reset; render states, lights, materials and bindings stay from the frame before.
    // Callers that loop over cases therefore set the states they vary inside the callback.
    QImage ClearDrawRead(const std::function<void()>& draw) {
        // Depth 1.0 is the far plane, so with the less-or-equal test the first surface drawn at
        // any pixel passes.
        device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColour, 1.0f, 0);
        EXPECT_EQ(device_->BeginScene(), gfx::kOk);
        draw();
        EXPECT_EQ(device_->EndScene(), gfx::kOk);
        EXPECT_EQ(device_->Present(), gfx::kOk);
        return Frame();
    }

    // A quad over x0..x1, y0..y1 (clip space) at depth z, as a strip of four.
    static std::vector<StripVertex> Quad(float x0, float y0, float x1, float y1, float z,
                                         float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        // Top left, top right, bottom left, bottom right, which makes the first triangle clockwise
        // on screen. Clip space y points up while picture rows run down, so v0 goes with y1;
        // swapping them would turn pictures upside down. The normal points to the viewer, as z
        // grows with distance.
        return {{x0, y1, z, 0, 0, -1, u0, v0},
                {x1, y1, z, 0, 0, -1, u1, v0},
                {x0, y0, z, 0, 0, -1, u0, v1},
                {x1, y0, z, 0, 0, -1, u1, v1}};
    }

    // The number of live objects when the test began, which TearDown compares with.
    int liveBefore_ = 0;
    gfx::Ref<gfx::System> system_;
    gfx::Ref<gfx::Device> device_;
    // Held through the common base class so that buffers, textures and fonts fit in one list. Its
    // length also names the files that Picture writes.
    std::vector<gfx::Ref<gfx::Unknown>> owned_;
    // Holds the pictures the tests write and is deleted with its contents when the fixture is
    // destroyed.
    QTemporaryDir dir_;
};

TEST_F(OpenGLDevice, ClearsTheWholeBackBufferToTheColourAsked) {
    MakeDevice(64, 48);
    // The last colour has an alpha of zero and must still fill the buffer with solid white: a
    // clear writes its colour and does not blend it. No scene is open, so Clear has to work
    // outside one.
    for (const uint32_t argb : {kClearColour, 0xFF336699u, 0x00FFFFFFu}) {
        ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, argb, 1.0f, 0), gfx::kOk);
        const QImage frame = Frame();
        ASSERT_EQ(frame.size(), QSize(64, 48));
        // Takes the colour apart by bytes: 0xFF336699 gives (0x33, 0x66, 0x99), that is (51, 102,
        // 153). The alpha byte is dropped, as qRgb yields an opaque colour.
        const QRgb want = qRgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(frame.pixel(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST_F(OpenGLDevice, RefusesParametersItCannotServe) {
    struct Case {
        const char* what;
        uint32_t w, h;
        bool windowed, depth;
        uint32_t bits;
    };
    // Each case breaks one rule and is otherwise acceptable, so a refusal can be put down to that
    // rule. A width without a height is refused when there is no window to supply the missing
    // side.
    const Case cases[] = {{"no window and no size", 0, 0, true, true, 16},
                          {"only a width", 64, 0, true, true, 16},
                          {"full screen", 64, 64, false, true, 16},
                          {"an odd depth size", 64, 64, true, true, 8}};
    for (const Case& c : cases) {
        gfx::PresentParameters params;
        params.backBufferWidth = c.w;
        params.backBufferHeight = c.h;
        params.windowed = c.windowed;
        params.enableAutoDepthStencil = c.depth;
        params.autoDepthStencilBits = c.bits;
        // A deliberately non-null value that is never dereferenced. It lets the test see that a
        // refused call writes null to the caller's pointer; starting from null would prove
        // nothing.
        gfx::Device* device = reinterpret_cast<gfx::Device*>(this);
        EXPECT_EQ(system_->CreateDevice(nullptr, params, &device), gfx::kInvalidCall) << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    // With nowhere to put the device, the call has to be refused instead of writing through the
    // null pointer.
    EXPECT_EQ(system_->CreateDevice(nullptr, gfx::PresentParameters{}, nullptr), gfx::kInvalidCall);
}

TEST_F(OpenGLDevice, DrawsATexturedStripWithItsPictureUprightWhereItsCornersProject) {
    MakeDevice(64, 64);
    // Four different corners make a flip in either direction, or a swap of x and y, show up as a
    // wrong colour. The table is indexed by row first, so red and green are the top row.
    gfx::Texture* picture = Picture(2, 2, [](int x, int y) {
        const QRgb corners[2][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)},
                                    {qRgb(0, 0, 255), qRgb(255, 255, 255)}};
        return corners[y][x];
    });
    // Clip -0.5 to 0.5 on 64 pixels is (-0.5 + 1) / 2 * 64 = 16 up to (0.5 + 1) / 2 * 64 = 48, the
    // end not included. The two texel columns meet at pixel 32.
    gfx::VertexBuffer* quad = Buffer(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    const QImage frame = ClearDrawRead([&] {
        PlainState();
        Draw(quad, picture, 0, 2);
    });
    // The quad covers pixels 16 to 47; (0, 0) of the picture is its top left corner.
    EXPECT_EQ(frame.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(43, 20), qRgb(0, 255, 0));
    EXPECT_EQ(frame.pixel(20, 43), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(43, 43), qRgb(255, 255, 255));
    // The outermost covered pixel. Together with the checks at 15 and 48 it pins the edges
    // exactly, so a shift by one pixel would fail.
    EXPECT_EQ(frame.pixel(16, 16), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(15, 30), kCleared);
    EXPECT_EQ(frame.pixel(48, 30), kCleared);
    EXPECT_EQ(frame.pixel(30, 15), kCleared);
    EXPECT_EQ(frame.pixel(30, 48), kCleared);
    EXPECT_EQ(frame.pixel(2, 2), kCleared);
}

TEST_F(OpenGLDevice, TexturesHoldPowerOfTwoSidesIn565WithEveryMipLevel) {
    MakeDevice(16, 16);
    struct Case {
        int w, h;
        uint32_t pw, ph, levels;
    };
    // Sides are rounded up to powers of two one by one, and the longer one sets the number of
    // levels. For 200 by 100 that is 256 by 128, and 256 is 2 to the 8th, so 9 levels down to 1 by
    // 1; 100 by 3 becomes 128 by 4 with 8 levels.
    for (const Case& c : {Case{200, 100, 256, 128, 9}, Case{16, 16, 16, 16, 5}, Case{1, 1, 1, 1, 1},
                          Case{100, 3, 128, 4, 8}}) {
        gfx::Texture* t = Picture(c.w, c.h, [](int, int) { return qRgb(9, 9, 9); });
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Format(), gfx::TextureFormat::R5G6B5);
        EXPECT_EQ(t->LevelCount(), c.levels);
        for (uint32_t level = 0; level < c.levels; ++level) {
            // A side that has reached 1 stays there while the other goes on halving: level 3 of
            // 128 by 4 is 16 by 1, where the plain shift would give a height of 0.
            EXPECT_EQ(t->Width(level), std::max(1u, c.pw >> level));
            EXPECT_EQ(t->Height(level), std::max(1u, c.ph >> level));
        }
        // Asking one level past the last gives 0 instead of another 1, so callers can tell that
        // the level does not exist.
        EXPECT_EQ(t->Width(c.levels), 0u);
    }
}

TEST_F(OpenGLDevice, TexelsAreSampledAsTheir565Values) {
    MakeDevice(16, 16);
    // Chosen so that the low bits matter: 0x12 is 18, and 18 >> 3 is 2; 0x34 is 52, and 52 >> 2 is
    // 13; 0x56 is 86, and 86 >> 3 is 10.
    gfx::Texture* t = Picture(4, 4, [](int, int) { return qRgb(0x12, 0x34, 0x56); });
    gfx::VertexBuffer* quad = Buffer(Quad(-1, -1, 1, 1, 0.5f));
    const QImage frame = ClearDrawRead([&] {
        PlainState();
        Draw(quad, t, 0, 2);
    });
    // 5-6-5 keeps red 2 of 31, green 13 of 63 and blue 10 of 31.
    const QRgb want = qRgb(Expand(2, 31), Expand(13, 63), Expand(10, 31));
    // The expected colour is (16, 53, 82). A texture kept at 8 bits per channel would show (18,
    // 52, 86), whose red and blue are outside the tolerance of 1, so the test does tell the two
    // apart.
    EXPECT_TRUE(Near(frame.pixel(8, 8), want, 1)) << Show(frame.pixel(8, 8)) << Show(want);
}

TEST_F(OpenGLDevice, SamplesTheNearestTexelOfTheTopLevelWithRepeat) {
    MakeDevice(64, 16);
    // Four columns: red, green, blue, white; drawn over u from 0 to 2 (repeated twice).
    const QRgb columns[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 255)};
    gfx::Texture* t = Picture(4, 4, [&](int x, int) { return columns[x]; });
    // With u going up to 2, the right half needs the coordinate to repeat; clamping would leave it
    // white from pixel 32 on.
    gfx::VertexBuffer* quad = Buffer(Quad(-1, -1, 1, 1, 0.5f, 0, 0, 2, 1));
    const QImage frame = ClearDrawRead([&] {
        PlainState();
        Draw(quad, t, 0, 2);
    });
    // 64 pixels over 8 texel columns: each 8 pixels wide, no blending between them, and no
    // smaller mip level chosen although the picture is shrunk.
    for (int x = 0; x < 64; ++x) {
        // Pixel 35, for example, is in texel column 35 / 8 = 4, which repeats as column 0 and is
        // red. The comparison is exact, so blending at a column's edge would fail.
        EXPECT_EQ(frame.pixel(x, 8), columns[(x / 8) % 4]) << x;
    }
}

// The lighting model the shaders follow, computed on the CPU in double precision.
struct CpuLight {
    double to[3];  // unit vector towards the light
    // Colours as factors from 0 to 1, in the order red, green, blue, like the other three-element
    // colour arrays here.
    double diffuse[3];
    double specular[3];
};

// The two parts are kept apart because they are clamped separately at the vertex, interpolated
// separately and added only at the pixel. Adding them at the vertex would give other colours
// wherever the sum exceeds 1.
struct CpuColours {
    double diffuse[3];
    double specular[3];
};

// Computes one vertex's colours from its world position, its normal and directional lights; md,
// ma, ms and me are the material's diffuse, ambient, specular and emissive factors. The normal is
// used at the length it has, not scaled to 1. The position must differ from the eye, as the vector
// between them is divided by its length.
CpuColours Light(const double p[3], const double n[3], const double eye[3],
                 const std::vector<CpuLight>& lights, const double md[3], const double ma[3],
                 const double ms[3], const double me[3], double power, const double ambient[3],
                 bool specularOn) {
    double toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    const double len = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
    for (double& c : toEye) {
        c /= len;
    }
    double diffuse[3] = {0, 0, 0};
    double specular[3] = {0, 0, 0};
    for (const CpuLight& l : lights) {
        const double nl = n[0] * l.to[0] + n[1] * l.to[1] + n[2] * l.to[2];
        for (int c = 0; c < 3; ++c) {
            // The clamp at 0 drops lights behind the surface, the one at 1 matters for long
            // normals. The second normal below, (0.5, 0.3, -1.2), against the first light gives
            // about 1.04, which counts as 1.
            diffuse[c] += std::clamp(nl, 0.0, 1.0) * l.diffuse[c];
        }
        // The half vector lies between the direction to the eye and the direction to the light. It
        // is divided by its own length below, but the normal is not, so nh may exceed 1; the
        // highlight is held to 1 only at the end.
        double h[3] = {toEye[0] + l.to[0], toEye[1] + l.to[1], toEye[2] + l.to[2]};
        const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        const double nh = (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hl;
        // A light behind the surface adds no highlight even if the half vector faces the normal.
        // Testing nh as well keeps pow away from a negative base.
        if (specularOn && nl > 0 && nh > 0) {
            for (int c = 0; c < 3; ++c) {
                specular[c] += l.specular[c] * std::pow(nh, power);
            }
        }
    }
    CpuColours out;
    for (int c = 0; c < 3; ++c) {
        // The sum is clamped here, at the vertex, before anything is interpolated. Ambient and
        // emissive light are added once, outside the loop over the lights.
        out.diffuse[c] = std::clamp(ma[c] * ambient[c] + md[c] * diffuse[c] + me[c], 0.0, 1.0);
        out.specular[c] = std::clamp(ms[c] * specular[c], 0.0, 1.0);
    }
    return out;
}

TEST_F(OpenGLDevice, LightsEachVertexAsTheFixedFunctionPipelineDid) {
    const int size = 64;
    MakeDevice(size, size);
    // World positions; the view moves the eye at (0.3, -0.2, -3) to the origin and the
    // projection is the identity, so the picture is an orthographic one and colours
    // interpolate linearly across the screen.
    const double eye[3] = {0.3, -0.2, -3.0};
    // After the view translation the corners are (-0.8, -0.7, 0.5), (0.8, -0.7, 0.5) and (0, 0.8,
    // 0.6), all inside the clip volume, so no edge is cut off and the corner colours can be
    // interpolated over the whole triangle.
    const double pos[3][3] = {{-0.5, -0.9, -2.5}, {1.1, -0.9, -2.5}, {0.3, 0.6, -2.4}};
    // Normals of length 0.9, 1.35 and 0.94: used as they are.
    const double nrm[3][3] = {{0, 0, -0.9}, {0.5, 0.3, -1.2}, {-0.4, 0.8, -0.3}};
    struct Scene {
        bool lighting, specular;
    };
    // These numbers, the power and the ambient colour appear again as floats and as 0x00806040
    // where the device is set up. Both copies have to agree, or the CPU result describes another
    // scene.
    const double md[3] = {0.9, 0.8, 0.7}, ma[3] = {0.4, 0.4, 0.4}, ms[3] = {1.0, 0.9, 0.8},
                 me[3] = {0.05, 0.0, 0.1};
    const double power = 6.0;
    const double ambient[3] = {0x80 / 255.0, 0x60 / 255.0, 0x40 / 255.0};
    const float directions[3][3] = {{0.3f, -0.2f, 1.0f}, {-1.0f, 0.4f, 0.5f}, {0.2f, -1.0f, 0.6f}};
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float speculars[3][3] = {{1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.6f}};
    std::vector<CpuLight> cpuLights;
    for (int i = 0; i < 3; ++i) {
        CpuLight l{};
        const double len =
            std::sqrt(directions[i][0] * directions[i][0] + directions[i][1] * directions[i][1] +
                      directions[i][2] * directions[i][2]);
        for (int c = 0; c < 3; ++c) {
            // A light's direction says which way it shines, so the vector towards it is the
            // negative. The first, (0.3, -0.2, 1), has length 1.063 and gives about (-0.28, 0.19,
            // -0.94). The device gets the directions unscaled, so the match also requires it to
            // normalise them.
            l.to[c] = -directions[i][c] / len;
            l.diffuse[c] = colours[i][c];
            l.specular[c] = speculars[i][c];
        }
        cpuLights.push_back(l);
    }
    std::vector<StripVertex> triangle;
    for (int i = 0; i < 3; ++i) {
        triangle.push_back({static_cast<float>(pos[i][0]), static_cast<float>(pos[i][1]),
                            static_cast<float>(pos[i][2]), static_cast<float>(nrm[i][0]),
                            static_cast<float>(nrm[i][1]), static_cast<float>(nrm[i][2]), 0.5f,
                            0.5f});
    }
    gfx::VertexBuffer* buffer = Buffer(triangle);
    // A single white texel leaves the lit colour unchanged, which is why the vertices can share
    // one texture coordinate.
    gfx::Texture* white = Picture(1, 1, [](int, int) { return qRgb(255, 255, 255); });

    // Full lighting, lighting without highlights, and no lighting with highlights still enabled.
    // The last must come out plain white: the specular state has no effect once lighting is off.
    for (const Scene scene : {Scene{true, true}, Scene{true, false}, Scene{false, true}}) {
        const QImage frame = ClearDrawRead([&] {
            // The corners run left, right, top, which is counter-clockwise on screen, so the
            // triangle would vanish if culling stayed at its default.
            device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
            device_->SetRenderState(gfx::RenderState::Lighting, scene.lighting);
            device_->SetRenderState(gfx::RenderState::SpecularEnable, scene.specular);
            device_->SetRenderState(gfx::RenderState::Ambient, 0x00806040);
            // The vertex format has no colour in it, so the specular factor has to be taken from
            // the material.
            device_->SetRenderState(gfx::RenderState::SpecularMaterialSource,
                                    gfx::kMaterialColorSourceMaterial);
            gfx::Material m{};
            m.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
            m.ambient = {0.4f, 0.4f, 0.4f, 1.0f};
            m.specular = {1.0f, 0.9f, 0.8f, 1.0f};
            m.emissive = {0.05f, 0.0f, 0.1f, 0.0f};
            m.power = static_cast<float>(power);
            device_->SetMaterial(m);
            for (uint32_t i = 0; i < 3; ++i) {
                gfx::Light l{};
                l.type = gfx::LightType::Directional;
                l.diffuse = {colours[i][0], colours[i][1], colours[i][2], 0};
                l.specular = {speculars[i][0], speculars[i][1], speculars[i][2], 1};
                l.direction = {directions[i][0], directions[i][1], directions[i][2]};
                l.position = {-5, -5, 5};  // no effect on a directional light
                device_->SetLight(i, l);
                device_->LightEnable(i, true);
            }
            device_->SetTransform(gfx::TransformType::World, MatrixIdentity());
            // The negated eye position. The highlights depend on the eye, so this has to match the
            // eye array used by the CPU model.
            device_->SetTransform(gfx::TransformType::View, MatrixTranslation(-0.3f, 0.2f, 3.0f));
            device_->SetTransform(gfx::TransformType::Projection, MatrixIdentity());
            device_->SetFVF(gfx::kFvfXyzNormalTex1);
            Draw(buffer, white, 0, 1);
        });

        CpuColours at[3];
        for (int i = 0; i < 3; ++i) {
            at[i] = scene.lighting ? Light(pos[i], nrm[i], eye, cpuLights, md, ma, ms, me, power,
                                           ambient, scene.specular)
                                   : CpuColours{{1, 1, 1}, {0, 0, 0}};
        }
        // Screen positions of the corners (the view only translates).
        double sx[3], sy[3];
        for (int i = 0; i < 3; ++i) {
            // Maps clip space to pixels, with y turned over because rows count downwards. The
            // first corner, at -0.8, -0.7 after the view, lands at 0.2 / 2 * 64 = 6.4 across and
            // 1.7 / 2 * 64 = 54.4 down.
            sx[i] = (pos[i][0] - eye[0] + 1.0) / 2.0 * size;
            sy[i] = (1.0 - (pos[i][1] - eye[1])) / 2.0 * size;
        }
        // Twice the triangle's signed area, here about -2458. The sign does not matter, as the
        // numerators below carry the same one and it cancels in the division.
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        int checked = 0;
        for (int y = 0; y < size; y += 3) {
            for (int x = 0; x < size; x += 3) {
                // Colours are evaluated at pixel centres, hence the half. The weights b0, b1 and
                // b2 say how much each corner contributes and sum to 1.
                const double px = x + 0.5, py = y + 0.5;
                const double b1 =
                    ((px - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (py - sy[0])) / area;
                const double b2 =
                    ((sx[1] - sx[0]) * (py - sy[0]) - (px - sx[0]) * (sy[1] - sy[0])) / area;
                const double b0 = 1.0 - b1 - b2;
                // Skips pixels outside the triangle, where a weight is negative, and a thin band
                // inside its edges, where rounding may decide whether the pixel is covered at all.
                if (b0 < 0.03 || b1 < 0.03 || b2 < 0.03) {
                    continue;
                }
                int want[3];
                for (int c = 0; c < 3; ++c) {
                    const double d =
                        b0 * at[0].diffuse[c] + b1 * at[1].diffuse[c] + b2 * at[2].diffuse[c];
                    const double s =
                        b0 * at[0].specular[c] + b1 * at[1].specular[c] + b2 * at[2].specular[c];
                    // The interpolated parts are added at the pixel and clamped a second time, as
                    // two values within 0 to 1 can still sum to more than 1.
                    want[c] = static_cast<int>(std::lround(std::clamp(d + s, 0.0, 1.0) * 255.0));
                }
                const QRgb got = frame.pixel(x, y);
                EXPECT_TRUE(Near(got, qRgb(want[0], want[1], want[2]), 2))
                    << "lighting " << scene.lighting << " specular " << scene.specular << " at "
                    << x << "," << y << ": " << Show(got) << " want "
                    << Show(qRgb(want[0], want[1], want[2]));
                ++checked;
            }
        }
        // Guards against a loop that skips everything and so passes. The triangle covers about
        // 1229 pixels; one in nine is sampled, some 136 before the edge band is taken off.
        EXPECT_GT(checked, 50);
    }
}

TEST_F(OpenGLDevice, NormalsTurnWithTheWorldTransform) {
    MakeDevice(16, 16);
    // Normals along +x; the light shines down, so it comes from +y. A quarter turn about the
    // view axis keeps the square where it is and turns the normals up into the light.
    const std::vector<StripVertex> quad = {{-1, 1, 0.5f, 1, 0, 0, 0, 0},
                                           {1, 1, 0.5f, 1, 0, 0, 0, 0},
                                           {-1, -1, 0.5f, 1, 0, 0, 0, 0},
                                           {1, -1, 0.5f, 1, 0, 0, 0, 0}};
    gfx::VertexBuffer* buffer = Buffer(quad);
    // Unturned, the normal is at right angles to the light and the dot product is 0, so the square
    // is black. Turned, the normal points at the light, the product is 1 and it is white.
    for (const bool turned : {false, true}) {
        const QImage frame = ClearDrawRead([&] {
            // Lighting is not switched on here, so the test relies on a new device having it
            // enabled, and on its ambient light adding nothing, or the unturned square would not
            // be black.
            device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
            gfx::Material m{};
            m.diffuse = {1, 1, 1, 1};
            device_->SetMaterial(m);
            gfx::Light l{};
            l.type = gfx::LightType::Directional;
            l.diffuse = {1, 1, 1, 0};
            l.direction = {0, -1, 0};
            device_->SetLight(0, l);
            device_->LightEnable(0, true);
            device_->SetTransform(
                gfx::TransformType::World,
                turned ? MatrixRotationAxis({0, 0, 1}, 1.5707964f) : MatrixIdentity());
            device_->SetFVF(gfx::kFvfXyzNormalTex1);
            Draw(buffer, nullptr, 0, 2);
        });
        // A tolerance of 1 allows for the angle being a rounded quarter turn, which leaves the dot
        // product a trace off 1.
        EXPECT_TRUE(Near(frame.pixel(8, 8), turned ? qRgb(255, 255, 255) : qRgb(0, 0, 0), 1))
            << "turned " << turned << ": " << Show(frame.pixel(8, 8));
    }
}

TEST_F(OpenGLDevice, KeepsTheNearerSurfaceAndPassesEqualDepths) {
    MakeDevice(16, 16);
    // Draws a full-screen square in a flat colour. All other material factors are zero, so the
    // emissive part alone makes the colour, whatever the lights do; this needs lighting left at
    // its default, on.
    auto colourQuad = [&](float z, float r, float g, float b) {
        gfx::Material m{};
        m.emissive = {r, g, b, 0};
        device_->SetMaterial(m);
        Draw(Buffer(Quad(-1, -1, 1, 1, z)), nullptr, 0, 2);
    };
    // Renders one frame and returns its middle pixel. ClearDrawRead resets the depth buffer, so
    // the cases do not affect each other.
    auto centre = [&](const std::function<void()>& draw) {
        return ClearDrawRead([&] {
                   device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
                   device_->SetFVF(gfx::kFvfXyzNormalTex1);
                   draw();
               })
            .pixel(8, 8);
    };
    // Nearer first, then farther: the nearer stays.
    EXPECT_EQ(centre([&] {
                  colourQuad(0.3f, 1, 0, 0);
                  colourQuad(0.7f, 0, 1, 0);
              }),
              qRgb(255, 0, 0));
    // Farther first, then nearer: the nearer covers it.
    EXPECT_EQ(centre([&] {
                  colourQuad(0.7f, 0, 1, 0);
                  colourQuad(0.3f, 1, 0, 0);
              }),
              qRgb(255, 0, 0));
    // The same depth again passes (less or equal).
    EXPECT_EQ(centre([&] {
                  colourQuad(0.3f, 1, 0, 0);
                  colourQuad(0.3f, 0, 0, 1);
              }),
              qRgb(0, 0, 255));
    // Beyond the far plane nothing is drawn.
    EXPECT_EQ(centre([&] { colourQuad(1.5f, 1, 0, 0); }), kCleared);
    // Depths 0.500009 and 0.500013 fall into one step of a 16-bit depth buffer (1/65535), so
    // the second, though farther, passes; a deeper buffer would keep the first.
    EXPECT_EQ(centre([&] {
                  // Times 65535 the two depths are 32768.09 and 32768.35, and both are stored as
                  // 32768. Equal depths pass, so the green square drawn second wins.
                  colourQuad(0.500009f, 1, 0, 0);
                  colourQuad(0.500013f, 0, 1, 0);
              }),
              qRgb(0, 255, 0));
}

TEST_F(OpenGLDevice, CullsCounterClockwiseTrianglesUntilCullingIsSwitchedOff) {
    MakeDevice(16, 16);
    // On screen: left bottom, top, right bottom runs clockwise; the other way round does not.
    const std::vector<StripVertex> clockwise = {
        {-1, -1, 0.5f, 0, 0, 0, 0, 0}, {0, 1, 0.5f, 0, 0, 0, 0, 0}, {1, -1, 0.5f, 0, 0, 0, 0, 0}};
    // The same corners in reverse order, so the two buffers cover the same pixels and differ in
    // winding alone.
    const std::vector<StripVertex> counter = {clockwise[2], clockwise[1], clockwise[0]};
    gfx::VertexBuffer* cw = Buffer(clockwise);
    gfx::VertexBuffer* ccw = Buffer(counter);
    struct Case {
        bool setCull;
        uint32_t cull;
        bool cwShown, ccwShown;
    };
    // The first case leaves the state untouched and so checks the default, which matches 3:
    // counter-clockwise triangles are dropped. It has to stay first, because the device is shared
    // by the cases and keeps whatever mode was set last. Mode 2 drops the clockwise ones.
    const Case cases[] = {{false, 0, true, false},
                          {true, gfx::kCullNone, true, true},
                          {true, 2, false, true},
                          {true, 3, true, false}};
    for (const Case& c : cases) {
        for (gfx::VertexBuffer* buffer : {cw, ccw}) {
            const QImage frame = ClearDrawRead([&] {
                device_->SetRenderState(gfx::RenderState::Lighting, 0);
                if (c.setCull) {
                    device_->SetRenderState(gfx::RenderState::CullMode, c.cull);
                }
                device_->SetFVF(gfx::kFvfXyzNormalTex1);
                Draw(buffer, nullptr, 0, 1);
            });
            // Unlit and without a texture a triangle is white, and the middle pixel is inside it.
            // When it is culled, the clear colour remains.
            const bool shown = frame.pixel(8, 8) == qRgb(255, 255, 255);
            EXPECT_EQ(shown, buffer == cw ? c.cwShown : c.ccwShown)
                << "cull " << c.cull << (buffer == cw ? " clockwise" : " counter-clockwise");
        }
    }
}

TEST_F(OpenGLDevice, WrappedCoordinatesTakeTheShorterWayRound) {
    MakeDevice(64, 16);
    const QRgb columns[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 255)};
    gfx::Texture* t = Picture(4, 4, [&](int x, int) { return columns[x]; });
    // u runs from 0.8 on the left to 0.2 on the right: straight through 0.5, or wrapped the
    // shorter way through 1 (= 0).
    gfx::VertexBuffer* quad = Buffer(Quad(-1, -1, 1, 1, 0.5f, 0.8f, 0.5f, 0.2f, 0.5f));
    // Wrapping v alone must look like no wrapping, which shows that the two flags are told apart.
    for (const uint32_t wrap : {0u, gfx::kWrapU | gfx::kWrapV, gfx::kWrapV, gfx::kWrapU}) {
        const QImage frame = ClearDrawRead([&] {
            PlainState();
            device_->SetRenderState(gfx::RenderState::Wrap0, wrap);
            Draw(quad, t, 0, 2);
        });
        const bool wrapped = wrap & gfx::kWrapU;
        // At 40 % of the width u is 0.56 straight or 0.96 wrapped; at 60 % 0.44 or 1.04.
        EXPECT_EQ(frame.pixel(25, 8), wrapped ? columns[3] : columns[2]) << wrap;
        EXPECT_EQ(frame.pixel(38, 8), wrapped ? columns[0] : columns[1]) << wrap;
        // Near the two edges both ways give the same column, so these checks hold for all four
        // flag values and confirm that the ends are untouched.
        EXPECT_EQ(frame.pixel(1, 8), columns[3]) << wrap;
        EXPECT_EQ(frame.pixel(62, 8), columns[0]) << wrap;
    }
}

TEST_F(OpenGLDevice, DrawsOnlyTheTrianglesAskedWithOrWithoutWrapping) {
    MakeDevice(60, 12);
    // Three quads side by side in one strip of eight vertices.
    std::vector<StripVertex> strip;
    for (int i = 0; i < 4; ++i) {
        // The columns of vertices are at -1, -1/3, 1/3 and 1, which on 60 pixels are the positions
        // 0, 20, 40 and 60. Each has its top vertex first.
        const float x = -1.0f + 2.0f * i / 3.0f;
        strip.push_back({x, 1, 0.5f, 0, 0, -1, 0, 0});
        strip.push_back({x, -1, 0.5f, 0, 0, -1, 0, 1});
    }
    gfx::VertexBuffer* buffer = Buffer(strip);
    struct Case {
        uint32_t start, count;
        bool culled;
    };
    // Start and count in triangles, with odd starts on purpose. From an even vertex the first
    // triangle runs top left, bottom left, top right, which is counter-clockwise; from an odd one
    // it is clockwise. Turning a strip into a list has to keep this alternation, or culling would
    // drop the wrong triangles.
    const Case cases[] = {{2, 2, false}, {0, 6, false}, {1, 3, false}, {2, 2, true},
                          {1, 3, true},  {3, 1, true},  {1, 1, true}};
    for (const Case& c : cases) {
        QImage frames[2];
        // The first frame is drawn without wrapping and the second with it. Both states are set in
        // each pass, since the device would otherwise keep the previous value.
        for (int w = 0; w < 2; ++w) {
            frames[w] = ClearDrawRead([&] {
                device_->SetRenderState(gfx::RenderState::Lighting, 0);
                device_->SetRenderState(gfx::RenderState::CullMode, c.culled ? 3 : gfx::kCullNone);
                device_->SetRenderState(gfx::RenderState::Wrap0, w ? 3 : 0);
                device_->SetFVF(gfx::kFvfXyzNormalTex1);
                Draw(buffer, nullptr, c.start, c.count);
            });
        }
        // The list drawn for wrapping shows exactly what the strip shows, culling included.
        EXPECT_EQ(frames[0], frames[1]) << c.start << " " << c.count << " culled " << c.culled;
        // Two triangles from vertex 2 use vertices 2 to 5, the middle quad, which covers pixels 20
        // to 39. The samples at 5 and 55 show that its neighbours were not drawn.
        if (c.start == 2 && c.count == 2 && !c.culled) {
            EXPECT_EQ(frames[0].pixel(5, 6), kCleared);
            EXPECT_EQ(frames[0].pixel(30, 6), qRgb(255, 255, 255));
            EXPECT_EQ(frames[0].pixel(55, 6), kCleared);
        }
        // All six triangles cover the full width, so a gap at a shared edge would leave a pixel in
        // the clear colour.
        if (c.start == 0 && c.count == 6 && !c.culled) {
            for (int x = 0; x < 60; ++x) {
                EXPECT_EQ(frames[0].pixel(x, 6), qRgb(255, 255, 255)) << x;
            }
        }
    }
}

TEST_F(OpenGLDevice, RefusesDrawsItCannotMake) {
    MakeDevice(16, 16);
    // Four vertices allow at most two triangles from vertex 0 and one from vertex 1; the range
    // checks below are built on that.
    gfx::VertexBuffer* buffer = Buffer(Quad(-1, -1, 1, 1, 0.5f));
    device_->SetFVF(gfx::kFvfXyzNormalTex1);
    device_->SetStreamSource(0, buffer, 0, 32);
    // Returns the result instead of expecting success as Draw does, because refusals are what this
    // test looks at.
    auto draw = [&](uint32_t start, uint32_t count) {
        return device_->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, start, count);
    };
    EXPECT_EQ(draw(0, 2), gfx::kInvalidCall);  // outside a scene
    ASSERT_EQ(device_->BeginScene(), gfx::kOk);
    // Scenes do not nest. The refused call must leave the first scene open, as the draw that
    // follows succeeds.
    EXPECT_EQ(device_->BeginScene(), gfx::kInvalidCall);
    EXPECT_EQ(draw(0, 2), gfx::kOk);
    EXPECT_EQ(draw(0, 3), gfx::kInvalidCall);  // past the last vertex
    // Two triangles from vertex 1 need vertices 1 to 4, and the last one is 3. A check of the
    // count alone would let this through.
    EXPECT_EQ(draw(1, 2), gfx::kInvalidCall);
    EXPECT_EQ(draw(0, 0), gfx::kInvalidCall);
    EXPECT_EQ(device_->SetStreamSource(0, buffer, 0, 24), gfx::kInvalidCall);
    EXPECT_EQ(device_->SetFVF(0x2), gfx::kInvalidCall);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(&data), gfx::kOk);
    // The second Lock fails without adding a lock, so a single Unlock is enough afterwards and the
    // next one is refused.
    EXPECT_EQ(buffer->Lock(&data), gfx::kInvalidCall);
    EXPECT_EQ(draw(0, 2), gfx::kInvalidCall);  // while locked
    EXPECT_EQ(buffer->Unlock(), gfx::kOk);
    EXPECT_EQ(buffer->Unlock(), gfx::kInvalidCall);
    EXPECT_EQ(device_->EndScene(), gfx::kOk);
    EXPECT_EQ(device_->EndScene(), gfx::kInvalidCall);
    gfx::VertexBuffer* none = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(64, 0x2, &none), gfx::kInvalidCall);
    EXPECT_EQ(none, nullptr);
}

TEST_F(OpenGLDevice, WithoutADepthBufferLaterDrawsCoverEarlierOnes) {
    gfx::PresentParameters params;
    params.backBufferWidth = 16;
    params.backBufferHeight = 16;
    // Set up by hand, since MakeDevice leaves the depth buffer enabled.
    params.enableAutoDepthStencil = false;
    ASSERT_EQ(system_->CreateDevice(nullptr, params, device_.put()), gfx::kOk);
    // Clearing a depth buffer that does not exist is an error and not a silent no-op. For this
    // reason ClearDrawRead, which clears both buffers, cannot be used in this test.
    EXPECT_EQ(device_->Clear(gfx::kClearZBuffer, 0, 1.0f, 0), gfx::kInvalidCall);
    EXPECT_EQ(device_->Clear(gfx::kClearTarget | 4u, 0, 1.0f, 0), gfx::kInvalidCall);
    gfx::VertexBuffer* near = Buffer(Quad(-1, -1, 1, 1, 0.2f));
    gfx::VertexBuffer* far = Buffer(Quad(-1, -1, 1, 1, 0.8f));
    ASSERT_EQ(device_->Clear(gfx::kClearTarget, kClearColour, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device_->BeginScene(), gfx::kOk);
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device_->SetFVF(gfx::kFvfXyzNormalTex1);
    gfx::Material m{};
    m.emissive = {1, 0, 0, 0};
    device_->SetMaterial(m);
    Draw(near, nullptr, 0, 2);
    m.emissive = {0, 1, 0, 0};
    device_->SetMaterial(m);
    Draw(far, nullptr, 0, 2);
    device_->EndScene();
    // The green square is farther away, at 0.8 against 0.2, yet it shows: without depth the order
    // of drawing decides. With a depth buffer the red one would have stayed.
    EXPECT_EQ(Frame().pixel(8, 8), qRgb(0, 255, 0));
}

// The rectangle holding every pixel that differs from the clear colour.
QRect Ink(const QImage& frame) {
    // Starts as a null rectangle, which the first union replaces with that pixel. If nothing was
    // drawn it stays null, and the caller can test it with isEmpty.
    QRect ink;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (frame.pixel(x, y) != kCleared) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

TEST_F(OpenGLDevice, FontsHaveTheCellHeightAsked) {
    MakeDevice(16, 16);
    // Even and odd, small and large heights, asked for exactly: a font size rounded to the nearest
    // match would miss at least the tighter ones.
    for (const int height : {36, 24, 13, 50}) {
        gfx::Font* font = nullptr;
        ASSERT_EQ(device_->CreateFont(height, 700, "Arial", &font), gfx::kOk);
        Own(font);
        EXPECT_EQ(gfx::FontCellHeight(font), height);
        // Arial itself, or the face made to its measures that the set-up installs.
        const std::string family = gfx::FontFamily(font);
        EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family;
    }
    gfx::Font* font = nullptr;
    // A height of zero is refused, and the pointer must not be given a half-made font.
    EXPECT_EQ(device_->CreateFont(0, 700, "Arial", &font), gfx::kInvalidCall);
    EXPECT_EQ(font, nullptr);
}

TEST_F(OpenGLDevice, DrawsTextAtItsPositionInItsColourOverTheScene) {
    MakeDevice(400, 120);
    gfx::Font* large = nullptr;
    gfx::Font* small = nullptr;
    ASSERT_EQ(device_->CreateFont(36, 700, "Arial", &large), gfx::kOk);
    Own(large);
    ASSERT_EQ(device_->CreateFont(24, 700, "Arial", &small), gfx::kOk);
    Own(small);
    struct Case {
        gfx::Font* font;
        int height;
        uint32_t argb;
    };
    for (const Case& c : {Case{large, 36, 0xFFFFFFFF}, Case{small, 24, 0xFF66FF66}}) {
        int returned = 0;
        const QImage frame = ClearDrawRead([&] {
            // A quad drawn first: text goes over it, depth or not.
            PlainState();
            // Clip -1 to -0.5 on 400 pixels covers columns 0 to 99. At depth 0 the quad is as near
            // as a surface can be.
            Draw(Buffer(Quad(-1, -1, -0.5f, 1, 0.0f)), nullptr, 0, 2);
            returned = c.font->DrawText("Hg Press ENTER", 150, 40, c.argb);
        });
        // DrawText reports the height of the line in pixels, the cell height the font was created
        // with.
        EXPECT_EQ(returned, c.height);
        // The text in its colour: within the cell rows from the top given, starting at the
        // left given; its dark outline at most 2 pixels further out.
        QImage textOnly = frame.copy(100, 0, 300, 120);
        // The search looks at columns from 100 on, which keeps the white quad out of it; the shift
        // by 100 turns the result back into coordinates of the whole frame.
        const QRect ink = Ink(textOnly).translated(100, 0);
        ASSERT_FALSE(ink.isEmpty());
        const QRgb solid = qRgb((c.argb >> 16) & 0xFF, (c.argb >> 8) & 0xFF, c.argb & 0xFF);
        int solidPixels = 0;
        QRect fill;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            for (int x = ink.left(); x <= ink.right(); ++x) {
                // An exact match counts fully covered glyph pixels and leaves out softened edges
                // and the outline. The fill rectangle therefore measures the letters, while ink
                // measures letters and outline together.
                if (frame.pixel(x, y) == solid) {
                    ++solidPixels;
                    fill |= QRect(x, y, 1, 1);
                }
            }
        }
        EXPECT_GT(solidPixels, 100);
        EXPECT_GE(fill.left(), 149);
        EXPECT_LE(fill.left(), 156);
        EXPECT_GE(fill.top(), 40);
        // For the 36 pixel font at y 40 the cell is rows 40 to 75, and the outline may reach row
        // 77. The small slack on the left allows for the space a glyph keeps beside it.
        EXPECT_LE(fill.bottom(), 40 + c.height - 1);
        EXPECT_GE(fill.height(), c.height * 3 / 4);  // from the top of H to the foot of g
        EXPECT_GE(ink.left(), 147);
        EXPECT_GE(ink.top(), 38);
        EXPECT_LE(ink.bottom(), 40 + c.height + 1);
        // The quad under the text's left stays as drawn.
        EXPECT_EQ(frame.pixel(20, 60), qRgb(255, 255, 255));
    }
}

TEST_F(OpenGLDevice, TextDrawnTwiceLooksTheSameWherePlaced) {
    MakeDevice(300, 100);
    gfx::Font* font = nullptr;
    ASSERT_EQ(device_->CreateFont(24, 700, "Arial", &font), gfx::kOk);
    Own(font);
    const QImage frame = ClearDrawRead([&] {
        font->DrawText("www", 10, 10, 0xFFFFFFFF);
        font->DrawText("www", 110, 50, 0xFFFFFFFF);
    });
    // The second text is 100 to the right and 40 down, and so is the second rectangle. Equality to
    // the last pixel means that the position does not influence how the glyphs are rendered.
    EXPECT_EQ(frame.copy(5, 5, 90, 35), frame.copy(105, 45, 90, 35));
    // The third rectangle holds no text. Without this check two empty areas would satisfy the
    // comparison above.
    EXPECT_NE(frame.copy(5, 5, 90, 35), QImage(frame.copy(200, 5, 90, 35)));
}

TEST_F(OpenGLDevice, BrokenPictureFilesFailToLoad) {
    MakeDevice(16, 16);
    const std::string good = WritePicture(dir_, "good.bmp", 16, 8, [](int, int) { return 0; });
    QFile file(QString::fromStdString(good));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A picture cut off before the end of its pixels, a file without any content, and one that is
    // not a picture: failures at different points of loading, all expected to end in the same
    // result.
    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated.bmp", bytes.left(bytes.size() - 40)},
        {"empty.bmp", QByteArray()},
        {"text.bmp", QByteArray("hello")},
    };
    // Taken after the device is made, so that the check at the end shows that failed loads leave
    // no object behind.
    const int before = gfx::LiveObjectCount();
    for (const auto& [name, content] : cases) {
        QFile out(dir_.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        // Closed before loading, so that the content is on disk when the loader opens the file.
        out.close();
        // Non-null on purpose and never dereferenced: a failed load must overwrite it with null.
        gfx::Texture* t = reinterpret_cast<gfx::Texture*>(this);
        EXPECT_EQ(device_->CreateTextureFromFile(dir_.filePath(name).toStdString(), &t), gfx::kFail)
            << name;
        EXPECT_EQ(t, nullptr);
    }
    gfx::Texture* t = nullptr;
    EXPECT_EQ(device_->CreateTextureFromFile(dir_.filePath("absent.bmp").toStdString(), &t),
              gfx::kFail);
    EXPECT_EQ(gfx::LiveObjectCount(), before);
}

TEST_F(OpenGLDevice, AFailedPictureLeavesItsNameAndTheLoadersReason) {
    MakeDevice(16, 16);
    // A folder with a picture's name exists but cannot be read as a file, and it must be told
    // apart from a missing one.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
    QFile text(dir_.filePath("text.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    const std::pair<const char*, const char*> cases[] = {
        {"absent.bmp", "the file is missing"},
        {"text.bmp", "not a picture"},
        {"folder.bmp", "folder"},
    };
    // The outcomes are kept and their texts read only after all the failures have happened. A
    // single last-error text shared by the calls would be overwritten by then.
    std::vector<Outcome> failures;
    for (const auto& [name, reason] : cases) {
        const std::string file = dir_.filePath(name).toStdString();
        gfx::Texture* t = nullptr;
        failures.push_back(device_->CreateTextureFromFile(file, &t));
        EXPECT_EQ(failures.back(), gfx::kFail) << name;
    }
    // Each reason stays with its own failure: neither a later failure nor a device made in
    // between (which succeeds, with nothing to say) takes it away.
    gfx::Ref<gfx::Device> other;
    gfx::PresentParameters params;
    params.backBufferWidth = 8;
    params.backBufferHeight = 8;
    // A successful call has an empty reason, so the text of an earlier failure must not leak into
    // it.
    const Outcome made = system_->CreateDevice(nullptr, params, other.put());
    ASSERT_EQ(made, gfx::kOk);
    EXPECT_EQ(made.Why(), "");
    for (size_t i = 0; i < failures.size(); ++i) {
        const auto& [name, reason] = cases[i];
        const std::string file = dir_.filePath(name).toStdString();
        const std::string& why = failures[i].Why();
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the file's path and a colon.
        EXPECT_EQ(why.rfind(file + ": ", 0), 0u) << why;
        EXPECT_NE(why.find(reason), std::string::npos) << why;
    }
}

TEST_F(OpenGLDevice, APictureWiderThanTheLargestTextureIsMadeNarrower) {
    MakeDevice(64, 16);
    // 9000 texels across round up to 16384, over the 8192 a texture may have: halved once.
    gfx::Texture* t =
        Picture(9000, 4, [](int x, int) { return x < 4500 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 8192u);
    EXPECT_EQ(t->Height(), 4u);
    // 8192 is 2 to the 13th, so there are 14 levels and level 13 is the last, 1 texel wide. The
    // height of 4 is within the limit and is not halved along with the width.
    EXPECT_EQ(t->LevelCount(), 14u);
    EXPECT_EQ(t->Width(13), 1u);
    gfx::VertexBuffer* quad = Buffer(Quad(-1, -1, 1, 1, 0.5f));
    const QImage frame = ClearDrawRead([&] {
        PlainState();
        Draw(quad, t, 0, 2);
    });
    // The colours meet in the middle of the picture, far from both samples. Seeing both shows that
    // the picture was scaled to fit, not cut off at 8192.
    EXPECT_EQ(frame.pixel(2, 8), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(61, 8), qRgb(0, 0, 255));
}

TEST_F(OpenGLDevice, CountsReferencesAndSurvivesTheDeviceGoingFirst) {
    MakeDevice(32, 32);
    // Plain pointers instead of Own, because the test releases these objects itself and checks the
    // counts returned; TearDown would release them a second time.
    gfx::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(128, gfx::kFvfXyzNormalTex1, &buffer), gfx::kOk);
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(
        device_->CreateTextureFromFile(
            WritePicture(dir_, "t.bmp", 4, 4, [](int, int) { return qRgb(1, 2, 3); }), &texture),
        gfx::kOk);
    gfx::Font* font = nullptr;
    ASSERT_EQ(device_->CreateFont(24, 700, "Arial", &font), gfx::kOk);
    // The system, the device, the buffer, the texture and the font.
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_ + 5);
    // An object is handed out with a count of 1, so AddRef returns 2 and Release goes back to 1.
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    // Bound objects are used by the device but not counted by it.
    device_->SetTexture(0, texture);
    device_->SetStreamSource(0, buffer, 0, 32);
    device_->Clear(gfx::kClearTarget, kClearColour, 1.0f, 0);
    font->DrawText("cached", 0, 0, 0xFFFFFFFF);
    // Released in the wrong order: the device first.
    EXPECT_EQ(device_->AddRef(), 2u);
    EXPECT_EQ(device_->Release(), 1u);
    device_.reset();
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_ + 4);
    // With its device gone the font has nothing to draw on; the call must simply return. The
    // buffer, too, can still be locked and unlocked below.
    font->DrawText("after the device", 0, 0, 0xFFFFFFFF);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(&data), gfx::kOk);
    EXPECT_EQ(buffer->Unlock(), gfx::kOk);
    // Reaching 0 here shows that binding the texture to the device earlier left no extra reference
    // on it.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(font->Release(), 0u);
    EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_ + 1);  // the system
}

TEST_F(OpenGLDevice, ReportsItselfLostWhenToldTo) {
    MakeDevice(16, 16);
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::kOk);
    EXPECT_EQ(device_->Present(), gfx::kOk);
    // Loss is triggered by a call, as a test cannot bring it about on a real context. The checks
    // before it show that the device was working until then.
    gfx::SimulateDeviceLost(device_.get());
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::kDeviceLost);
    EXPECT_EQ(device_->Present(), gfx::kDeviceLost);
}

// Runs the event loop until the condition holds or five seconds have passed. Exposure and resizing
// reach a window as events, so simply sleeping would not make them happen. The condition is asked
// once more at the end, so one met in the last round still counts.
bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

TEST_F(OpenGLDevice, FollowsItsWindowsSizeAndPresentsIntoIt) {
    // On the heap so that the test can destroy the window while the device is still alive.
    auto window = std::make_unique<QWindow>();
    window->resize(160, 120);
    // Default parameters give no size, which makes the back buffer take the window's.
    ASSERT_EQ(system_->CreateDevice(window.get(), gfx::PresentParameters{}, device_.put()),
              gfx::kOk);
    EXPECT_EQ(window->surfaceType(), QSurface::OpenGLSurface);
    const qreal ratio = window->devicePixelRatio();
    // Window sizes are in logical units and back buffers in device pixels; at a ratio of 1.5 a
    // width of 160 becomes 240.
    auto pixels = [&](int side) { return static_cast<int>(std::lround(side * ratio)); };
    device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColour, 1.0f, 0);
    EXPECT_EQ(Frame().size(), QSize(pixels(160), pixels(120)));
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->isExposed(); }));
    EXPECT_EQ(device_->Present(), gfx::kOk);
    window->resize(240, 150);
    ASSERT_TRUE(WaitFor([&] { return window->width() == 240 && window->height() == 150; }));
    ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF112233, 1.0f, 0),
              gfx::kOk);
    const QImage frame = Frame();
    EXPECT_EQ(frame.size(), QSize(pixels(240), pixels(150)));
    // The corner farthest from the origin is checked, because it would stay unpainted if the
    // buffer grew while the area drawn to kept its old size.
    EXPECT_EQ(frame.pixel(frame.width() - 1, frame.height() - 1), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(device_->Present(), gfx::kOk);
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::kOk);
    // The window going away loses the device; releasing it afterwards is safe.
    window.reset();
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::kDeviceLost);
    EXPECT_EQ(device_->Present(), gfx::kDeviceLost);
}

// Past the largest back buffer on either side, the last size is kept and stretched; up to it,
// the window's size is followed. Sizes asked for explicitly are held to the largest too.
TEST_F(OpenGLDevice, HoldsTheBackBufferToTheLargestSize) {
    constexpr int kLargest = static_cast<int>(gfx::kMaxBackBufferSide);
    QWindow window;
    window.resize(160, 120);
    ASSERT_EQ(system_->CreateDevice(&window, gfx::PresentParameters{}, device_.put()), gfx::kOk);
    const qreal ratio = window.devicePixelRatio();
    // With another ratio, a window one unit over the limit would not be one pixel over it, and the
    // expected sizes would not apply.
    ASSERT_EQ(ratio, 1.0) << "the sizes below are in device pixels";
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isExposed(); }));
    struct Case {
        int width, height;
        QSize backBuffer;
    };
    // The order matters: an oversized window keeps the size made before it, so an expected value
    // can come from the previous row. The last row shows that following the window resumes once it
    // fits again.
    const Case cases[] = {
        {kLargest + 1, 16, QSize(160, 120)},      // too wide: the last size stays
        {kLargest, 16, QSize(kLargest, 16)},      // the largest is made
        {24, kLargest + 1, QSize(kLargest, 16)},  // too high: the last size stays
        {32767, 32767, QSize(kLargest, 16)},     {200, 100, QSize(200, 100)},
    };
    for (const Case& c : cases) {
        window.resize(c.width, c.height);
        ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(c.width, c.height); }))
            << c.width << " x " << c.height;
        // The resized back buffer is checked right after this first call on the device since the
        // window changed.
        ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF112233, 1.0f, 0),
                  gfx::kOk);
        EXPECT_EQ(gfx::BackBufferSize(device_.get()), c.backBuffer) << c.width << " x " << c.height;
        EXPECT_EQ(device_->Present(), gfx::kOk) << c.width << " x " << c.height;
    }
    EXPECT_EQ(Frame().size(), QSize(200, 100));
    // Lets go of the window's device, which also leaves device_ empty for the second one.
    device_.reset();

    gfx::PresentParameters params;
    params.backBufferWidth = kLargest + 100;
    params.backBufferHeight = 8;
    ASSERT_EQ(system_->CreateDevice(nullptr, params, device_.put()), gfx::kOk);
    // An explicit side over the limit is cut down to it instead of being refused, and the other
    // side is left as asked.
    EXPECT_EQ(gfx::BackBufferSize(device_.get()), QSize(kLargest, 8));
}

TEST_F(OpenGLDevice, KeepsAnExplicitBackBufferSizeWithAWindow) {
    QWindow window;
    window.resize(100, 80);
    gfx::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 32;
    ASSERT_EQ(system_->CreateDevice(&window, params, device_.put()), gfx::kOk);
    device_->Clear(gfx::kClearTarget, kClearColour, 1.0f, 0);
    // The window is 100 by 80, so this shows that the explicit size takes precedence over it.
    EXPECT_EQ(Frame().size(), QSize(64, 32));
    // Released here because the window is a local variable and would otherwise be destroyed before
    // TearDown releases the device.
    device_.reset();
}

TEST_F(OpenGLDevice, TakesWindowsAsTheirOwnersPreparedThem) {
    struct Case {
        const char* what;
        bool create, opengl, show;
        gfx::Result result;
    };
    // The refusal depends on a window being both made for raster drawing and already shown;
    // hidden, the same kind of window is still accepted.
    const Case cases[] = {
        {"not yet created", false, false, false, gfx::kOk},
        {"created for OpenGL with a depth buffer of its own", true, true, false, gfx::kOk},
        {"created for raster drawing, hidden", true, false, false, gfx::kOk},
        {"created for raster drawing and shown", true, false, true, gfx::kInvalidCall},
    };
    for (const Case& c : cases) {
        QWindow window;
        window.resize(48, 32);
        if (c.create) {
            window.setSurfaceType(c.opengl ? QSurface::OpenGLSurface : QSurface::RasterSurface);
            QSurfaceFormat format;
            format.setDepthBufferSize(24);
            window.setFormat(format);
            // Creates the platform window now, with the surface type and format just set, as an
            // owner would who prepared it before handing it over.
            window.create();
        }
        if (c.show) {
            window.show();
            WaitFor([&] { return window.isExposed(); });
        }
        gfx::Device* device = nullptr;
        EXPECT_EQ(system_->CreateDevice(&window, gfx::PresentParameters{}, &device), c.result)
            << c.what;
        // Null in the refused case. Otherwise a clear and a read show that the device really draws
        // on the window it was given.
        if (device) {
            EXPECT_EQ(device->Clear(gfx::kClearTarget, 0xFF102030, 1.0f, 0), gfx::kOk) << c.what;
            QImage frame;
            ASSERT_TRUE(gfx::ReadBackBuffer(device, &frame)) << c.what;
            EXPECT_EQ(frame.pixel(0, 0), qRgb(0x10, 0x20, 0x30)) << c.what;
            // Released within the loop, while this round's window still exists.
            device->Release();
        }
    }
}

TEST_F(OpenGLDevice, TwoDevicesDrawIndependently) {
    MakeDevice(8, 8);
    gfx::Device* other = nullptr;
    gfx::PresentParameters params;
    params.backBufferWidth = 8;
    params.backBufferHeight = 8;
    ASSERT_EQ(system_->CreateDevice(nullptr, params, &other), gfx::kOk);
    // Both devices are cleared before either is read. If they shared a buffer, or a call went to
    // whichever context was current, the second clear would replace the blue of the first.
    device_->Clear(gfx::kClearTarget, 0xFF0000FF, 1.0f, 0);
    other->Clear(gfx::kClearTarget, 0xFFFF0000, 1.0f, 0);
    QImage a, b;
    ASSERT_TRUE(gfx::ReadBackBuffer(device_.get(), &a));
    ASSERT_TRUE(gfx::ReadBackBuffer(other, &b));
    EXPECT_EQ(a.pixel(4, 4), qRgb(0, 0, 255));
    EXPECT_EQ(b.pixel(4, 4), qRgb(255, 0, 0));
    // Held by a plain pointer, so it is released by hand before TearDown counts the live objects.
    other->Release();
}

}  // namespace
