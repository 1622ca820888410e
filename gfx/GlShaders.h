#pragma once
// The GLSL sources of the OpenGL backend's programs.
#include <string>

namespace gfx::opengl {

struct ShaderSources {
    const char* vertex;
    const char* fragment;
};

// The scene: lit, textured triangles. Its uniforms are listed in SceneProgram.
extern const ShaderSources kSceneShaders;

// The most lights the scene's programs shine.
constexpr int kSceneLights = 8;

// The lighting state a scene program can be made for: what the general program reads from
// uniforms when it draws.
struct SceneLighting {
    bool lighting = true;
    bool specular = false;
    int lightCount = 0;  // 0 to kSceneLights
};
// A slot for each state that shades differently: lighting off is one, whatever the lights.
constexpr int kSceneVariants = 1 + 2 * (kSceneLights + 1);
int SceneVariantIndex(const SceneLighting& lighting);
// The scene's vertex stage made for one lighting state, to link with kSceneShaders' fragment
// stage: the general program's operations on that state, in the same order, so that it draws
// the same pixels, with the state's loop and branches decided when compiled.
std::string SceneVertexShaderFor(const SceneLighting& lighting);

// The floor of a frame's cost, for measuring: the scene's vertices and depth test, and each
// pixel only takes its texel. A subset of the scene's uniforms.
extern const ShaderSources kTexelOnlyShaders;
// Captions: a glyph image in one colour over what is drawn, placed in the target's pixels.
extern const ShaderSources kTextShaders;

}  // namespace gfx::opengl
