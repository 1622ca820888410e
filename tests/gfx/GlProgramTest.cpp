// The OpenGL backend's programs built on a real context: the game's own, their uniforms, and
// what is reported when a stage does not compile or the stages do not link.
#include <gtest/gtest.h>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>
#include <string>
#include <vector>

#include "gfx/GlProgram.h"
#include "gfx/OpenGL.h"
#include "gfx/Surface.h"

namespace {

using gfx::opengl::GL;
using gfx::opengl::ShaderSources;

// Qt takes a plain function as its message handler, with no pointer for state, so what it records
// has to live at namespace scope. Tests share it, and SetUp empties it for each one.
std::vector<std::string> warnings;

void Capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Messages of other severities are dropped while this handler is installed: neither recorded
    // nor printed.
    if (type == QtWarningMsg) {
        warnings.push_back(message.toStdString());
    }
}

// Gives each test its own current OpenGL context on an offscreen surface, the function table gl_,
// and a handler that records Qt's warnings. A failed ASSERT in SetUp skips the test body but still
// runs TearDown, which therefore has to cope with members that were never set.
class GlProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Surface and context ask for the same format, because makeCurrent needs the two to be
        // compatible.
        surface_.setFormat(gfx::DeviceSurfaceFormat());
        surface_.create();
        context_.setFormat(gfx::DeviceSurfaceFormat());
        ASSERT_TRUE(context_.create());
        gfx::KeepGlDriverLoaded();
        ASSERT_TRUE(context_.makeCurrent(&surface_));
        // The factory returns null when the context cannot supply the version and profile that GL
        // stands for, so the pointer is checked before its first use.
        gl_ = QOpenGLVersionFunctionsFactory::get<GL>(&context_);
        ASSERT_NE(gl_, nullptr);
        ASSERT_TRUE(gl_->initializeOpenGLFunctions());
        warnings.clear();
        // Installed last, so that warnings raised while the context is set up do not count against
        // the programs under test.
        previous_ = qInstallMessageHandler(&Capture);
    }
    void TearDown() override {
        // If SetUp stopped early, previous_ is still null, and passing null puts Qt's default
        // handler back.
        qInstallMessageHandler(previous_);
        if (gl_) {
            // Deleting programs needs the context current, so this comes before doneCurrent.
            // OpenGL ignores the name 0, which a failed build leaves in the list.
            for (const GLuint program : programs_) {
                gl_->glDeleteProgram(program);
            }
        }
        context_.doneCurrent();
    }
    // Notes a program for deletion in TearDown and hands it back. Call it before any ASSERT on the
    // build, since a failing ASSERT leaves the test at once.
    GLuint Keep(GLuint program) {
        programs_.push_back(program);
        return program;
    }

    // Declared before the context, so it is destroyed after it: members go in reverse order.
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    GL* gl_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<GLuint> programs_;
};

// The vec2 vUv written here must match the fragment stage's input in name and type; the case that
// does not link declares it as a vec3.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
out vec2 vUv;
void main() {
    gl_Position = vec4(aPosition, 1.0);
    vUv = aPosition.xy;
})";

constexpr const char* kFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColour;
void main() {
    fragColour = vec4(vUv, 0.0, 1.0);
})";

TEST_F(GlProgramTest, ReportsEachWayAProgramFailsToBuild) {
    struct Case {
        const char* what;
        ShaderSources sources;
        const char* reported;  // the start of the reason; nullptr for none
    };
    // The first case is the control: both shared stages build together, so a failure further down
    // comes from the one stage that case replaces.
    const Case cases[] = {
        {"stages that fit", {kVertex, kFragment}, nullptr},
        {"a vertex stage that does not compile",
         {"#version 330 core\nvoid main() { gl_Position = undeclared; }", kFragment},
         "a shader did not compile: "},
        {"a fragment stage that does not compile",
         {kVertex, "#version 330 core\nout vec4 c;\nvoid main() { c = vec3(1.0); }"},
         "a shader did not compile: "},
        // Each stage compiles alone; the two disagree on what passes between them.
        {"stages that do not link",
         {kVertex,
          "#version 330 core\nin vec3 vUv;\nout vec4 c;\nvoid main() { c = vec4(vUv, 1.0); }"},
         "a program did not link: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        GLuint program = 0;
        const Outcome built = gfx::opengl::BuildProgram(gl_, c.sources, &program);
        // Kept on success and failure alike, as the name may be 0.
        Keep(program);
        const std::string& why = built.Why();
        // The reason goes to the caller, which shows it; nothing is warned on the side.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        if (c.reported == nullptr) {
            EXPECT_TRUE(built) << built;
            EXPECT_NE(program, 0u);
            EXPECT_TRUE(why.empty()) << why;
            continue;
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(program, 0u);
        const std::string prefix = c.reported;
        // Only the beginning is compared exactly, because the text after it is the driver's and
        // differs between drivers. That text must still be present and fit on one line.
        EXPECT_EQ(why.substr(0, prefix.size()), prefix) << why;
        EXPECT_GT(why.size(), prefix.size()) << "the driver's log is left out";
        EXPECT_EQ(why.find('\n'), std::string::npos) << "the reason is shown on one line";
    }
}

TEST_F(GlProgramTest, FindsEveryUniformTheGamesProgramsUse) {
    using gfx::opengl::SceneProgram;
    SceneProgram scene;
    const Outcome sceneMade =
        gfx::opengl::MakeSceneProgram(gl_, gfx::opengl::kSceneShaders, &scene);
    // Registered ahead of the assertions, so the program is freed even when one of them ends the
    // test.
    Keep(scene.name);
    ASSERT_TRUE(sceneMade) << sceneMade;
    ASSERT_NE(scene.name, 0u);
    const GLint sceneLocations[] = {scene.world,
                                    scene.view,
                                    scene.projection,
                                    scene.normalMatrix,
                                    scene.eye,
                                    scene.lighting,
                                    scene.specularOn,
                                    scene.lightCount,
                                    scene.lightTo,
                                    scene.lightDiffuse,
                                    scene.lightSpecular,
                                    scene.lightAmbient,
                                    scene.materialDiffuse,
                                    scene.materialAmbient,
                                    scene.materialSpecular,
                                    scene.materialEmissive,
                                    scene.power,
                                    scene.ambient,
                                    scene.hasTexture,
                                    scene.texture};
    for (const GLint location : sceneLocations) {
        // OpenGL gives -1 for a name that is not an active uniform. That covers a misspelt name as
        // well as a uniform the linker removed because no stage uses it.
        EXPECT_NE(location, -1);
    }

    // The texel-only program has the scene's transforms and texture, and nothing to shade.
    SceneProgram texel;
    const Outcome texelMade =
        gfx::opengl::MakeSceneProgram(gl_, gfx::opengl::kTexelOnlyShaders, &texel);
    Keep(texel.name);
    ASSERT_TRUE(texelMade) << texelMade;
    ASSERT_NE(texel.name, 0u);
    for (const GLint location :
         {texel.world, texel.view, texel.projection, texel.hasTexture, texel.texture}) {
        EXPECT_NE(location, -1);
    }
    // Here -1 is the wanted answer. Setting a uniform at location -1 does nothing and raises no
    // error.
    for (const GLint location : {texel.normalMatrix, texel.lighting, texel.lightTo,
                                 texel.materialDiffuse, texel.power, texel.ambient}) {
        EXPECT_EQ(location, -1);
    }

    gfx::opengl::TextProgram text;
    const Outcome textMade = gfx::opengl::MakeTextProgram(gl_, &text);
    Keep(text.name);
    ASSERT_TRUE(textMade) << textMade;
    ASSERT_NE(text.name, 0u);
    for (const GLint location : {text.targetSize, text.colour, text.glyphs}) {
        EXPECT_NE(location, -1);
    }
    // Covers all three builds above, since nothing has emptied the list since SetUp.
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
