// The GLSL sources of the OpenGL backend's programs. The scene's give the machine its look:
// per-vertex lighting from directional lights, the texture modulated by the lit colour,
// the specular highlight added after it.
#include "gfx/GlShaders.h"

#include <algorithm>

namespace gfx::opengl {
namespace {

// The scene's vertex stage is its first line, the lighting state's definitions, and the body,
// which is written in terms of them: the general program reads the state from uniforms, a
// specialised one has it as constants, so that the driver compiles no loop over the lights
// and no branch on the state.
const char* const kSceneVertexHead = "#version 330 core\n";
const char* const kGeneralLighting = R"(#define LIGHTING uLighting
#define SPECULAR_ON uSpecularOn
#define LIGHT_COUNT uLightCount
#define NO_LIGHT vec3(0.0)
)";
const char* const kSceneVertexInputs = R"(layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform vec3 uEye;
uniform bool uLighting;
uniform bool uSpecularOn;
uniform int uLightCount;
uniform vec3 uLightTo[8];
uniform vec3 uLightDiffuse[8];
uniform vec3 uLightSpecular[8];
uniform vec3 uLightAmbient[8];
uniform vec4 uMaterialDiffuse;
uniform vec3 uMaterialAmbient;
uniform vec3 uMaterialSpecular;
uniform vec3 uMaterialEmissive;
uniform float uPower;
uniform vec3 uAmbient;
out vec4 vDiffuse;
out vec3 vSpecular;
out vec2 vUv;
)";
// Where a vertex lands and what it reads, the same in every program of the scene.
const char* const kScenePlacement = R"(void main() {
    vec4 world = uWorld * vec4(aPosition, 1.0);
    vec4 clip = uProjection * (uView * world);
    // Depth comes as 0 to 1 over w; OpenGL clips -w to w.
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    vUv = aUv;
)";
const char* const kSceneVertexLighting = R"(    if (!LIGHTING) {
        vDiffuse = vec4(1.0);
        vSpecular = vec3(0.0);
        return;
    }
    // The normal as stored, turned with the world but never made unit length.
    vec3 n = uNormalMatrix * aNormal;
    vec3 toEye = normalize(uEye - world.xyz);
    vec3 diffuse = NO_LIGHT;
    vec3 ambient = NO_LIGHT;
    vec3 specular = NO_LIGHT;
    for (int i = 0; i < LIGHT_COUNT; ++i) {
        float nl = dot(n, uLightTo[i]);
        diffuse += clamp(nl, 0.0, 1.0) * uLightDiffuse[i];
        ambient += uLightAmbient[i];
        if (SPECULAR_ON && nl > 0.0) {
            float nh = dot(n, normalize(toEye + uLightTo[i]));
            if (nh > 0.0) {
                specular += uLightSpecular[i] * min(pow(nh, uPower), 1.0e30);
            }
        }
    }
    vec3 lit = uMaterialAmbient * (uAmbient + ambient) + uMaterialDiffuse.rgb * diffuse +
               uMaterialEmissive;
    vDiffuse = vec4(clamp(lit, 0.0, 1.0), clamp(uMaterialDiffuse.a, 0.0, 1.0));
    vSpecular = clamp(uMaterialSpecular * specular, 0.0, 1.0);
}
)";

const char* const kSceneFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec3 vSpecular;
in vec2 vUv;
uniform sampler2D uTexture;
uniform bool uHasTexture;
uniform bool uSpecularOn;
out vec4 fragColour;
void main() {
    vec4 texel = uHasTexture ? texture(uTexture, vUv) : vec4(1.0);
    vec3 colour = texel.rgb * vDiffuse.rgb;
    if (uSpecularOn) {
        colour += vSpecular;
    }
    fragColour = vec4(clamp(colour, 0.0, 1.0), texel.a * vDiffuse.a);
}
)";

// The floor of a frame's cost, for measuring: the same vertices land on the same pixels with
// the same depth test, and each pixel only takes its texel.
const char* const kTexelOnlyInputs = R"(layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUv;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProjection;
out vec2 vUv;
)";

const char* const kTexelOnlyFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
uniform bool uHasTexture;
out vec4 fragColour;
void main() {
    fragColour = uHasTexture ? texture(uTexture, vUv) : vec4(1.0);
}
)";

const char* const kTextVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPixel;
layout(location = 1) in vec2 aUv;
uniform vec2 uTargetSize;
out vec2 vUv;
void main() {
    gl_Position = vec4(aPixel.x / uTargetSize.x * 2.0 - 1.0, 1.0 - aPixel.y / uTargetSize.y * 2.0,
                       0.0, 1.0);
    vUv = aUv;
}
)";

const char* const kTextFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uGlyphs;
uniform vec4 uColour;
out vec4 fragColour;
void main() {
    fragColour = vec4(uColour.rgb, uColour.a * texture(uGlyphs, vUv).r);
}
)";

const std::string kSceneVertexBody =
    std::string(kSceneVertexInputs) + kScenePlacement + kSceneVertexLighting;
const std::string kGeneralSceneVertexShader =
    std::string(kSceneVertexHead) + kGeneralLighting + kSceneVertexBody;
const std::string kTexelOnlyVertexShader =
    std::string(kSceneVertexHead) + kTexelOnlyInputs + kScenePlacement + "}\n";

}  // namespace

int SceneVariantIndex(const SceneLighting& lighting) {
    if (!lighting.lighting) {
        return 0;
    }
    const int count = std::clamp(lighting.lightCount, 0, kSceneLights);
    return 1 + 2 * count + (lighting.specular ? 1 : 0);
}

std::string SceneVertexShaderFor(const SceneLighting& lighting) {
    const bool lit = lighting.lighting;
    const int count = lit ? std::clamp(lighting.lightCount, 0, kSceneLights) : 0;
    // The sums start from a zero the compiler cannot fold away, so that the first light's
    // terms are added to it as the general program's loop adds them: the same operations in
    // the same order give the same bits, whatever the driver fuses.
    return std::string(kSceneVertexHead) + "#define LIGHTING " + (lit ? "true" : "false") +
           "\n#define SPECULAR_ON " + (lit && lighting.specular ? "true" : "false") +
           "\n#define LIGHT_COUNT " + std::to_string(count) +
           "\nuniform float uNoLight;  // never set: 0 from the link on\n"
           "#define NO_LIGHT vec3(uNoLight)\n" +
           kSceneVertexBody;
}

const ShaderSources kSceneShaders = {kGeneralSceneVertexShader.c_str(), kSceneFragmentShader};
const ShaderSources kTexelOnlyShaders = {kTexelOnlyVertexShader.c_str(), kTexelOnlyFragmentShader};
const ShaderSources kTextShaders = {kTextVertexShader, kTextFragmentShader};

}  // namespace gfx::opengl
