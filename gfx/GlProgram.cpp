// Building the OpenGL backend's programs and finding their uniforms.
#include "gfx/GlProgram.h"

namespace gfx::opengl {

namespace {

// The driver's log, on the one line a reason is shown on.
std::string OneLine(std::string log) {
    // For an empty or all-blank log the search returns npos, and npos + 1 wraps to 0, so
    // everything is erased. Trimming first keeps a final newline from leaving a stray "; " behind.
    log.erase(log.find_last_not_of(" \t\r\n") + 1);
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at)) {
        log.replace(at, 1, "; ");
    }
    return log;
}

}  // namespace

// Compiles both stages, links them and stores the program's name in built, or 0 on failure, when
// the Outcome carries the reason. The caller owns the program.
Outcome BuildProgram(GL* gl, const ShaderSources& sources, GLuint* built) {
    // When both stages fail, the fragment stage's log is the one given.
    std::string why;
    auto stage = [&](GLenum type, const char* source) {
        const GLuint shader = gl->glCreateShader(type);
        gl->glShaderSource(shader, 1, &source, nullptr);
        gl->glCompileShader(shader);
        GLint ok = 0;
        gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // A longer log is cut to 1023 characters and its terminating null.
            char log[1024] = {};
            gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            why = "a shader did not compile: " + OneLine(log);
            gl->glDeleteShader(shader);
            return 0u;
        }
        return shader;
    };
    const GLuint vs = stage(GL_VERTEX_SHADER, sources.vertex);
    const GLuint fs = stage(GL_FRAGMENT_SHADER, sources.fragment);
    GLuint program = 0;
    if (vs && fs) {
        program = gl->glCreateProgram();
        gl->glAttachShader(program, vs);
        gl->glAttachShader(program, fs);
        gl->glLinkProgram(program);
        GLint ok = 0;
        gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl->glGetProgramInfoLog(program, sizeof log, nullptr, log);
            why = "a program did not link: " + OneLine(log);
            gl->glDeleteProgram(program);
            program = 0;
        }
    }
    // A linked program keeps its attached shaders until it is deleted itself, so they are only
    // marked here. A stage that failed is 0, which OpenGL ignores.
    gl->glDeleteShader(vs);
    gl->glDeleteShader(fs);
    *built = program;
    return program ? Outcome() : Outcome::Failure(std::move(why));
}

Outcome MakeSceneProgram(GL* gl, const ShaderSources& sources, SceneProgram* out) {
    SceneProgram p;
    // On failure the name is 0 and is still copied out, so out never keeps an earlier program's
    // name.
    if (Outcome built = BuildProgram(gl, sources, &p.name); !built) {
        *out = p;
        return built;
    }
    // The names must match the shaders' spelling. One that is not active in the linked program
    // gives -1, and OpenGL silently ignores setting a uniform there.
    const auto at = [&](const char* name) { return gl->glGetUniformLocation(p.name, name); };
    p.world = at("uWorld");
    p.view = at("uView");
    p.projection = at("uProjection");
    p.normalMatrix = at("uNormalMatrix");
    p.eye = at("uEye");
    p.lighting = at("uLighting");
    p.specularOn = at("uSpecularOn");
    p.lightCount = at("uLightCount");
    p.lightTo = at("uLightTo");
    p.lightDiffuse = at("uLightDiffuse");
    p.lightSpecular = at("uLightSpecular");
    p.lightAmbient = at("uLightAmbient");
    p.materialDiffuse = at("uMaterialDiffuse");
    p.materialAmbient = at("uMaterialAmbient");
    p.materialSpecular = at("uMaterialSpecular");
    p.materialEmissive = at("uMaterialEmissive");
    p.power = at("uPower");
    p.ambient = at("uAmbient");
    p.hasTexture = at("uHasTexture");
    p.texture = at("uTexture");
    *out = p;
    return {};
}

Outcome MakeSceneProgramFor(GL* gl, const SceneLighting& lighting, SceneProgram* out) {
    // The string has to outlive the build, since ShaderSources is handed only its character
    // pointer. Just the vertex stage depends on the lighting; the fragment stage is the one in
    // kSceneShaders.
    const std::string vertex = SceneVertexShaderFor(lighting);
    return MakeSceneProgram(gl, {vertex.c_str(), kSceneShaders.fragment}, out);
}

// Like MakeSceneProgram, a failure leaves name 0 in out, which GlFont::DrawText checks before it
// draws.
Outcome MakeTextProgram(GL* gl, TextProgram* out) {
    TextProgram p;
    if (Outcome built = BuildProgram(gl, kTextShaders, &p.name); !built) {
        *out = p;
        return built;
    }
    p.targetSize = gl->glGetUniformLocation(p.name, "uTargetSize");
    p.colour = gl->glGetUniformLocation(p.name, "uColour");
    p.glyphs = gl->glGetUniformLocation(p.name, "uGlyphs");
    *out = p;
    return {};
}

}  // namespace gfx::opengl
