#pragma once
// The OpenGL backend's programs: building them from their sources, and their uniforms' locations,
// looked up once when a program is made.
#include <QOpenGLFunctions_3_3_Core>
#include <cstdint>
#include <string>

#include "base/Outcome.h"
#include "gfx/Gfx.h"
#include "gfx/GlShaders.h"

namespace gfx::opengl {

using GL = QOpenGLFunctions_3_3_Core;

// Links *program from the two sources on the current context. A failure, with the driver's log
// on one line, when a stage does not compile or the two do not link; *program is then 0.
Outcome BuildProgram(GL* gl, const ShaderSources& sources, GLuint* program);

// A program drawing the scene's vertices and its uniforms' locations (-1 for one the program
// does not use: setting it does nothing).
struct SceneProgram {
    GLuint name = 0;
    GLint world = -1, view = -1, projection = -1, normalMatrix = -1, eye = -1;
    GLint lighting = -1, specularOn = -1;
    GLint lightCount = -1, lightTo = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1;
    GLint materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1,
          power = -1, ambient = -1;
    GLint hasTexture = -1, texture = -1;
};
// BuildProgram's outcome; *out has the program and its locations, or is left empty.
Outcome MakeSceneProgram(GL* gl, const ShaderSources& sources, SceneProgram* out);
// The scene program made for one lighting state (see SceneVertexShaderFor); the uniforms that
// state fixes have no location.
Outcome MakeSceneProgramFor(GL* gl, const SceneLighting& lighting, SceneProgram* out);

struct TextProgram {
    GLuint name = 0;
    GLint targetSize = -1, colour = -1, glyphs = -1;
};
Outcome MakeTextProgram(GL* gl, TextProgram* out);

// A colour packed as 0xAARRGGBB, as the shaders take it.
inline Color Unpack(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f,
            static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
}

}  // namespace gfx::opengl
