#pragma once
// The GLSL sources of the OpenGL backend's programs.

namespace gfx::opengl {

struct ShaderSources {
    const char* vertex;
    const char* fragment;
};

// The scene: lit, textured triangles. Its uniforms are listed in SceneProgram.
extern const ShaderSources kSceneShaders;
// The floor of a frame's cost, for measuring: the scene's vertices and depth test, and each
// pixel only takes its texel. A subset of the scene's uniforms.
extern const ShaderSources kTexelOnlyShaders;
// Captions: a glyph image in one colour over what is drawn, placed in the target's pixels.
extern const ShaderSources kTextShaders;

}  // namespace gfx::opengl
