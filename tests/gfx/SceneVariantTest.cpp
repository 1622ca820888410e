// The scene programs made for one lighting state against the general program, on a real
// context: the vertex stage's outputs bit for bit, and the device's frames byte for byte.
#include <gtest/gtest.h>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/GlDevice.h"
#include "gfx/GlProgram.h"
#include "gfx/OpenGL.h"
#include "gfx/Ref.h"
#include "gfx/Strip.h"

namespace {

using gfx::StripVertex;
using gfx::opengl::GL;
using gfx::opengl::SceneLighting;

// The states the machine and the tests draw with: lighting off, no lights, one, three (the
// machine's) and the most, each with specular on and off.
struct Case {
    SceneLighting lighting;
    // Given to SCOPED_TRACE, so that a failure inside the loops names the state it happened in.
    const char* what;
};
// The first entry keeps specular on and three lights although lighting is off: both must then have
// no effect, which the tests check by expecting one flat colour and no highlights. Eight is also
// the number of lights whose values SetUniforms and the frame lambda fill in.
const Case kCases[] = {
    {{false, true, 3}, "lighting off"},
    {{true, true, 0}, "no lights, specular on"},
    {{true, false, 0}, "no lights, specular off"},
    {{true, false, 1}, "one light, specular off"},
    {{true, true, 1}, "one light, specular on"},
    {{true, false, 3}, "three lights, specular off"},
    {{true, true, 3}, "three lights, specular on"},
    {{true, true, 8}, "eight lights, specular on"},
};

// A fixed sequence in [lo, hi), the same on every machine.
class Numbers {
public:
    // The multiplication wraps modulo 2^64 by design. The shift by 40 keeps the top 24 bits, a
    // whole number from 0 to 16777215 that a float holds exactly, and dividing by 2^24 scales it
    // below 1. A middle value of 8388608 with lo = -1 and hi = 1 gives 0.
    float Next(float lo, float hi) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24);
    }

private:
    // Each new object starts from this same state, so two objects asked for the same ranges in the
    // same order give the same values.
    uint64_t state_ = 20261219;
};

class SceneVariant : public ::testing::Test {
protected:
    // A failed ASSERT here makes the test framework skip the test body, so the tests may use
    // device_ and gl_ without checking them. The cast to the concrete device is needed because the
    // tests reach into its context.
    void SetUp() override {
        system_ = gfx::Ref<gfx::System>(gfx::CreateOpenGLSystem());
        ASSERT_NE(system_, nullptr);
        gfx::PresentParameters params;
        params.backBufferWidth = kSide;
        params.backBufferHeight = kSide;
        ASSERT_EQ(system_->CreateDevice(nullptr, params, device_.put()), gfx::kOk);
        gl_ = dynamic_cast<gfx::opengl::GlDevice*>(device_.get());
        ASSERT_NE(gl_, nullptr);
    }
    // Released in the reverse order of creation: the buffer while its device is still held, then
    // the device, then the system. It also runs after a failed SetUp, when some references are
    // empty and reset does nothing.
    void TearDown() override {
        buffer_.reset();
        device_.reset();
        system_.reset();
    }
    gfx::opengl::DeviceContext& Context() { return gl_->context(); }

    // Side of the back buffer and of the capture targets alike. The vertex test draws 64 x 64 =
    // 4096 points, one for each pixel.
    static constexpr int kSide = 64;
    gfx::Ref<gfx::System> system_;
    gfx::Ref<gfx::Device> device_;
    gfx::Ref<gfx::VertexBuffer> buffer_;
    // Borrowed from device_, which holds the count; not to be used once device_ has been reset.
    gfx::opengl::GlDevice* gl_ = nullptr;
};

// Writes what the vertex stage gives each point, unrounded.
constexpr const char* kCaptureFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec3 vSpecular;
layout(location = 0) out vec4 diffuse;
layout(location = 1) out vec4 specular;
void main() {
    diffuse = vDiffuse;
    specular = vec4(vSpecular, 1.0);
})";

// The scene's uniforms by name, the same for whichever program takes them.
void SetUniforms(GL* gl, GLuint program, const SceneLighting& lighting) {
    // Started afresh on each call, so the general and the specialised program get identical
    // values. The calls to Next must not come to depend on the program or the lighting, or the
    // later values would shift.
    Numbers n;
    // A name the program lacks, or does not use, gives location -1, and OpenGL silently ignores
    // uniform calls on -1. That lets one list of calls serve both programs, although the
    // specialised one has no uLightCount.
    const auto at = [&](const char* name) { return gl->glGetUniformLocation(program, name); };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gl->glUniformMatrix4fv(at("uWorld"), 1, GL_FALSE, identity);
    gl->glUniformMatrix4fv(at("uView"), 1, GL_FALSE, identity);
    gl->glUniformMatrix4fv(at("uProjection"), 1, GL_FALSE, identity);
    // Arbitrary entries rather than a rotation, so the matrix also changes the length of the
    // normals it is applied to.
    float normal[9];
    for (float& v : normal) {
        v = n.Next(-1.2f, 1.2f);
    }
    gl->glUniformMatrix3fv(at("uNormalMatrix"), 1, GL_FALSE, normal);
    gl->glUniform3f(at("uEye"), 0.3f, -0.2f, -3.0f);
    gl->glUniform1i(at("uLighting"), lighting.lighting);
    gl->glUniform1i(at("uSpecularOn"), lighting.specular);
    gl->glUniform1i(at("uLightCount"), lighting.lightCount);
    float to[24], diffuse[24], specular[24], ambient[24];
    for (int i = 0; i < 8; ++i) {
        const float x = n.Next(-1, 1), y = n.Next(-1, 1), z = n.Next(-1, 1);
        const float length = std::sqrt(x * x + y * y + z * z);
        // The direction is scaled to unit length. All eight lights are filled whatever lightCount
        // says, so the material values drawn afterwards are the same for every state.
        to[3 * i] = x / length;
        to[3 * i + 1] = y / length;
        to[3 * i + 2] = z / length;
        for (int c = 0; c < 3; ++c) {
            // Dim enough that eight lights seldom reach white.
            diffuse[3 * i + c] = n.Next(0, 0.25f);
            specular[3 * i + c] = n.Next(0, 0.5f);
            ambient[3 * i + c] = n.Next(0, 0.03f);
        }
    }
    gl->glUniform3fv(at("uLightTo"), 8, to);
    gl->glUniform3fv(at("uLightDiffuse"), 8, diffuse);
    gl->glUniform3fv(at("uLightSpecular"), 8, specular);
    gl->glUniform3fv(at("uLightAmbient"), 8, ambient);
    gl->glUniform4f(at("uMaterialDiffuse"), n.Next(0, 1), n.Next(0, 1), n.Next(0, 1), 0.8f);
    gl->glUniform3f(at("uMaterialAmbient"), n.Next(0, 1), n.Next(0, 1), n.Next(0, 1));
    gl->glUniform3f(at("uMaterialSpecular"), n.Next(0, 1), n.Next(0, 1), n.Next(0, 1));
    gl->glUniform3f(at("uMaterialEmissive"), n.Next(0, 0.2f), n.Next(0, 0.2f), n.Next(0, 0.2f));
    gl->glUniform1f(at("uPower"), 9.7f);
    gl->glUniform3f(at("uAmbient"), 0.25f, 0.19f, 0.13f);
}

TEST_F(SceneVariant, VertexStageGivesTheGeneralProgramsBits) {
    gfx::opengl::DeviceContext& context = Context();
    // The raw OpenGL calls below act on whichever context is current, so this has to come first.
    ASSERT_TRUE(context.MakeCurrent());
    GL* gl = context.gl;
    // One point on each pixel's centre, with normals every way and of every length, so that
    // every branch of the lighting is taken somewhere.
    std::vector<StripVertex> points;
    Numbers n;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Column 0 lands at (0.5 / 64) * 2 - 1 = -0.984375 and column 63 at 0.984375, the
            // centres of the outermost pixels. Rows are pushed from the bottom up, the order in
            // which glReadPixels returns them, so point n is read back as pixel n.
            points.push_back({(x + 0.5f) / kSide * 2 - 1, (y + 0.5f) / kSide * 2 - 1, n.Next(0, 1),
                              n.Next(-1.5f, 1.5f), n.Next(-1.5f, 1.5f), n.Next(-1.5f, 1.5f), 0, 0});
        }
    }
    GLuint vao = 0, vbo = 0, framebuffer = 0, targets[2] = {};
    gl->glGenVertexArrays(1, &vao);
    gl->glBindVertexArray(vao);
    gl->glGenBuffers(1, &vbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(StripVertex)),
                     points.data(), GL_STATIC_DRAW);
    // Each call records the buffer bound to GL_ARRAY_BUFFER at that moment, so vbo must be bound
    // already. A vertex is eight floats: position at byte 0, normal at 12 after three floats,
    // texture coordinates at 24 after six.
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(StripVertex), nullptr);
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(StripVertex),
                              reinterpret_cast<void*>(12));
    gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(StripVertex),
                              reinterpret_cast<void*>(24));
    for (GLuint a = 0; a < 3; ++a) {
        gl->glEnableVertexAttribArray(a);
    }
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glGenRenderbuffers(2, targets);
    for (int t = 0; t < 2; ++t) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, targets[t]);
        // Float targets store the outputs without clamping or rounding to 8 bits, which a
        // comparison by bits depends on; they can also hold the negative clear value.
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, kSide, kSide);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + t, GL_RENDERBUFFER,
                                      targets[t]);
    }
    const GLenum drawBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer writes to its first attachment only. This list sends output location 0 to
    // the diffuse target and location 1 to the specular one.
    gl->glDrawBuffers(2, drawBuffers);
    ASSERT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl->glViewport(0, 0, kSide, kSide);
    gl->glDisable(GL_DEPTH_TEST);
    // Blending would mix the shader's outputs with the cleared values.
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_CULL_FACE);

    // Each output channel of every point, as the program wrote it.
    const auto capture = [&](const char* vertex, const SceneLighting& lighting) {
        GLuint program = 0;
        const Outcome built = gfx::opengl::BuildProgram(gl, {vertex, kCaptureFragment}, &program);
        EXPECT_TRUE(built) << built;
        // Holds 2 * 4 * 64 * 64 = 32768 floats: the first 16384 are the diffuse target, the rest
        // the specular one. If the build fails, the array goes back filled with -1, so both
        // captures still have the same size.
        std::vector<float> out(2 * 4 * kSide * kSide, -1.0f);
        if (!program) {
            return out;
        }
        gl->glUseProgram(program);
        SetUniforms(gl, program, lighting);
        const float clear[4] = {-1, -1, -1, -1};
        // The material's alpha is 0.8, so a diffuse alpha that is still negative after the draw
        // marks a pixel no point reached.
        gl->glClearBufferfv(GL_COLOR, 0, clear);
        gl->glClearBufferfv(GL_COLOR, 1, clear);
        gl->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
        for (int t = 0; t < 2; ++t) {
            gl->glReadBuffer(GL_COLOR_ATTACHMENT0 + t);
            gl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_FLOAT, &out[t * 4 * kSide * kSide]);
        }
        // OpenGL puts off deleting a program that is in use, so it is released from use before
        // glDeleteProgram.
        gl->glUseProgram(0);
        if (lighting.lighting) {
            // The count is compiled in: the specialised stage does not read it.
            const bool general = vertex == gfx::opengl::kSceneShaders.vertex;
            // The general source is recognised by its pointer, not its text, so callers must pass
            // kSceneShaders.vertex itself. The check is made for lit states only.
            EXPECT_EQ(gl->glGetUniformLocation(program, "uLightCount") != -1, general);
        }
        gl->glDeleteProgram(program);
        return out;
    };

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> general = capture(gfx::opengl::kSceneShaders.vertex, c.lighting);
        const std::string source = gfx::opengl::SceneVertexShaderFor(c.lighting);
        const std::vector<float> specialised = capture(source.c_str(), c.lighting);
        ASSERT_EQ(general.size(), specialised.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < general.size(); ++i) {
            // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, neither of which
            // == would do. The increment sits in the condition so that first is set at the first
            // difference only.
            if (std::memcmp(&general[i], &specialised[i], sizeof(float)) != 0 && differing++ == 0) {
                first = i;
            }
        }
        char shown[160] = {};
        // %a prints the exact value in hexadecimal, so a difference in the last bit is visible.
        // The channel number locates it: 16390 is 6 into the specular half, which is point 1,
        // blue.
        std::snprintf(shown, sizeof shown, "first at channel %zu: %a against %a", first,
                      general[first], specialised[first]);
        EXPECT_EQ(differing, 0u) << shown;

        // Every point was drawn, and the lighting is no constant: the comparison shows
        // something.
        size_t undrawn = 0, litSpecular = 0, darkSpecular = 0;
        const size_t half = general.size() / 2;
        for (size_t i = 0; i < half; i += 4) {
            // Steps of four visit one pixel at a time; i + 3 is its alpha.
            undrawn += general[i + 3] < 0 ? 1 : 0;
            // Sums red, green and blue of the same point in the specular half. Its alpha is left
            // out because the capture shader writes a constant 1 there.
            const float s = general[half + i] + general[half + i + 1] + general[half + i + 2];
            (s > 0 ? litSpecular : darkSpecular) += 1;
        }
        EXPECT_EQ(undrawn, 0u);
        std::vector<float> reds;
        for (size_t i = 0; i < half; i += 4) {
            reds.push_back(general[i]);
        }
        std::sort(reds.begin(), reds.end());
        // std::unique drops only neighbouring duplicates, so the sort above is needed for this to
        // count the distinct reds.
        const auto kinds = std::unique(reds.begin(), reds.end()) - reds.begin();
        if (c.lighting.lighting) {
            // With lights, more than 500 of the 4096 points must differ in red. With lighting on
            // but no lights, the bound of 0 asks only that there be some value.
            EXPECT_GT(kinds, c.lighting.lightCount > 0 ? 500 : 0);
        } else {
            EXPECT_EQ(kinds, 1);
        }
        const bool highlights =
            c.lighting.lighting && c.lighting.specular && c.lighting.lightCount > 0;
        EXPECT_EQ(litSpecular > 0, highlights);
        if (highlights) {
            // Highlights everywhere would leave the branch without specular untried, so some
            // points must have none.
            EXPECT_GT(darkSpecular, 0u) << "no point faces away from every light";
        }
    }

    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteRenderbuffers(2, targets);
    gl->glBindVertexArray(0);
    gl->glDeleteBuffers(1, &vbo);
    gl->glDeleteVertexArrays(1, &vao);
}

// A dome of strips, its normals of uneven length, turned and moved away from the eye.
std::vector<StripVertex> Dome(int rows, int columns) {
    std::vector<StripVertex> vertices;
    // In x and y the product with 1.9f comes first, which makes the division a float one; c /
    // columns alone would drop the fraction.
    const auto vertex = [&](int r, int c) {
        const float x = -0.95f + 1.9f * c / columns;
        const float y = -0.95f + 1.9f * r / rows;
        // The floor of 0.05 keeps the square root real near the corners: at x = y = 0.95 the sum
        // is 1.4 - 1.805 = -0.405.
        const float z = std::sqrt(std::max(0.05f, 1.4f - x * x - y * y));
        // The factor runs from 0.8 to 1.2 across the dome, so the normals are not unit vectors and
        // any normalising in the programs has work to do.
        const float length = 0.8f + 0.4f * std::fabs(std::sin(7.0f * x + 3.0f * y));
        vertices.push_back({x, y, 0.5f - 0.3f * z, length * x, length * y, -length * z,
                            static_cast<float>(c) / columns, static_cast<float>(r) / rows});
    };
    // Each row is a strip of its own with 2 * (columns + 1) vertices, 26 for 12 columns. Nothing
    // joins one row to the next, so rows must be drawn by separate calls.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            vertex(r + 1, c);
            vertex(r, c);
        }
    }
    return vertices;
}

TEST_F(SceneVariant, DeviceDrawsTheSamePixelsWithEitherProgram) {
    const int rows = 12, columns = 12;
    const std::vector<StripVertex> dome = Dome(rows, columns);
    const uint32_t bytes = static_cast<uint32_t>(dome.size() * sizeof(StripVertex));
    // The format has to match StripVertex field for field: position, normal, one pair of texture
    // coordinates.
    ASSERT_EQ(device_->CreateVertexBuffer(bytes, gfx::kFvfXyzNormalTex1, buffer_.put()), gfx::kOk);
    void* data = nullptr;
    // A fatal check, because the copy below writes through data, which is null until the lock
    // succeeds.
    ASSERT_EQ(buffer_->Lock(&data), gfx::kOk);
    std::memcpy(data, dome.data(), bytes);
    ASSERT_EQ(buffer_->Unlock(), gfx::kOk);

    const float directions[8][3] = {{0.3f, -0.2f, 1.0f}, {-1.0f, 0.4f, 0.5f},  {0.2f, -1.0f, 0.6f},
                                    {0.7f, 0.7f, 0.2f},  {-0.3f, -0.6f, 0.7f}, {0.9f, -0.1f, 0.3f},
                                    {-0.5f, 0.9f, 0.4f}, {0.1f, 0.2f, 1.0f}};
    // Draws a whole frame and reads it back. It sets all the state it relies on each time, since
    // one device serves every case and keeps what earlier frames left.
    const auto frame = [&](const SceneLighting& lighting) {
        device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004B, 1.0f, 0);
        EXPECT_EQ(device_->BeginScene(), gfx::kOk);
        device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
        device_->SetRenderState(gfx::RenderState::Lighting, lighting.lighting);
        device_->SetRenderState(gfx::RenderState::SpecularEnable, lighting.specular);
        device_->SetRenderState(gfx::RenderState::Ambient, 0x00302418);
        gfx::Material m{};
        m.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
        m.ambient = {0.6f, 0.5f, 0.4f, 1.0f};
        m.specular = {1.0f, 0.9f, 0.8f, 1.0f};
        m.emissive = {0.05f, 0.0f, 0.1f, 0.0f};
        m.power = 11.0f;
        device_->SetMaterial(m);
        for (uint32_t i = 0; i < 8; ++i) {
            gfx::Light l{};
            l.type = gfx::LightType::Directional;
            // Colours vary with the index, so dropping a light or mixing two up changes the
            // picture.
            l.diffuse = {0.1f + 0.03f * i, 0.4f - 0.04f * i, 0.2f, 0};
            l.specular = {0.3f, 0.2f, 0.1f + 0.03f * i, 1};
            l.ambient = {0.02f * i, 0.03f, 0.01f, 0};
            l.direction = {directions[i][0], directions[i][1], directions[i][2]};
            device_->SetLight(i, l);
            // Lights past the count are switched off explicitly. The first case turns on lights 0
            // to 2, and the next one, with no lights, needs them off again.
            device_->LightEnable(i, static_cast<int>(i) < lighting.lightCount);
        }
        device_->SetTransform(gfx::TransformType::World, MatrixRotationAxis({0.2f, 1, 0}, 0.4f));
        device_->SetTransform(gfx::TransformType::View, MatrixTranslation(0.05f, -0.03f, 0.2f));
        device_->SetTransform(gfx::TransformType::Projection, MatrixIdentity());
        device_->SetFVF(gfx::kFvfXyzNormalTex1);
        device_->SetTexture(0, nullptr);
        device_->SetStreamSource(0, buffer_.get(), 0, sizeof(StripVertex));
        for (int r = 0; r < rows; ++r) {
            // A strip of 26 vertices makes 24 triangles. Row r starts at vertex 26 * r, so the
            // last row uses 286 to 311, the end of the 312 in the buffer.
            EXPECT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleStrip,
                                             static_cast<uint32_t>(r * 2 * (columns + 1)),
                                             static_cast<uint32_t>(2 * columns)),
                      gfx::kOk);
        }
        EXPECT_EQ(device_->EndScene(), gfx::kOk);
        EXPECT_EQ(device_->Present(), gfx::kOk);
        QImage image;
        EXPECT_TRUE(gfx::ReadBackBuffer(device_.get(), &image));
        return image;
    };

    gfx::opengl::DeviceContext& context = Context();
    QImage previous;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const size_t k = static_cast<size_t>(gfx::opengl::SceneVariantIndex(c.lighting));
        context.specialisedScene = false;
        const QImage general = frame(c.lighting);
        // Holds only while no earlier frame has tried entry k. The general frame must therefore
        // come before the specialised one, and each case needs an index of its own.
        EXPECT_FALSE(context.sceneVariantTried[k]) << "the general program was not forced";
        context.specialisedScene = true;
        const QImage specialised = frame(c.lighting);
        // A program's name is never 0 in OpenGL. Without this check, a failed build that fell back
        // to the general program would compare it with itself and pass.
        EXPECT_NE(context.sceneVariants[k].name, 0u) << "no program was made for the state";
        ASSERT_EQ(general.size(), specialised.size());
        ASSERT_EQ(general.format(), specialised.format());
        int differing = 0;
        for (int y = 0; y < general.height(); ++y) {
            // Four bytes a pixel, without any padding at the end of a scan line. What is counted
            // is rows that differ, not pixels.
            const size_t row = static_cast<size_t>(general.width()) * 4;
            differing +=
                std::memcmp(general.constScanLine(y), specialised.constScanLine(y), row) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "rows differ";
        // Shaded with the lights where there are any, flat where there are none.
        std::vector<QRgb> colours;
        for (int y = 0; y < general.height(); ++y) {
            for (int x = 0; x < general.width(); ++x) {
                colours.push_back(general.pixel(x, y));
            }
        }
        std::sort(colours.begin(), colours.end());
        const auto kinds = std::unique(colours.begin(), colours.end()) - colours.begin();
        const bool shaded = c.lighting.lighting && c.lighting.lightCount > 0;
        if (shaded) {
            EXPECT_GT(kinds, 100);
            // Specular and more lights show.
            EXPECT_NE(general, previous);
        } else {
            // Also shows that the dome was drawn and left some background uncovered; either one
            // alone would give a single colour.
            EXPECT_EQ(kinds, 2) << "the clear colour and one more";
        }
        previous = general;
    }
}

}  // namespace
