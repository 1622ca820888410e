// The OpenGL 3.3 core backend: one context per device, drawing into a back buffer of the
// device's own (a framebuffer object with a 16-bit depth buffer) that Present copies to the
// window, paced like the display. The shaders reproduce the fixed-function look: per-vertex
// lighting from directional lights, the texture modulated by the lit colour, the specular highlight
// added after it.
#include <dlfcn.h>
#include <link.h>
#include <xcb/xcb.h>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>  // with its X11 interface
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Counted.h"
#include "platform/gfx/FramePacer.h"
#include "platform/gfx/GlyphBox.h"
#include "platform/gfx/OpenGL.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/Strip.h"

#ifndef GL_RGB565
#define GL_RGB565 0x8D62
#endif

namespace gfx {
namespace {

using GL = QOpenGLFunctions_3_3_Core;
// The only stride SetStreamSource accepts. DrawPrimitive reads the attributes at bytes 0, 12 and
// 24 of it, so a change to StripVertex has to be carried over there.
constexpr uint32_t kStride = sizeof(StripVertex);
// Has to equal the length of the light arrays in the scene vertex shader, which spells it out as
// 8: SetSceneUniforms uploads whole arrays of this length.
constexpr int kMaxActiveLights = 8;
// These two are the values callers store under RenderState::CullMode, naming the winding that is
// dropped; with another value DrawPrimitive culls nothing.
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;

// Depth is remapped for OpenGL: with w of 1, a z of 0.25 becomes -0.5, which the default depth
// range turns back into 0.25. With lighting off the vertex is white, so the texture shows
// unchanged. With it on, the result is clamped after all lights are summed, and the specular part
// travels apart from the diffuse one so that the fragment shader can add it after the texture. The
// cap on pow keeps an infinity out of the sum.
const char* const kSceneVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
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
void main() {
    vec4 world = uWorld * vec4(aPosition, 1.0);
    vec4 clip = uProjection * (uView * world);
    // Depth comes as 0 to 1 over w; OpenGL clips -w to w.
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    vUv = aUv;
    if (!uLighting) {
        vDiffuse = vec4(1.0);
        vSpecular = vec3(0.0);
        return;
    }
    // The normal as stored, turned with the world but never made unit length.
    vec3 n = uNormalMatrix * aNormal;
    vec3 toEye = normalize(uEye - world.xyz);
    vec3 diffuse = vec3(0.0);
    vec3 ambient = vec3(0.0);
    vec3 specular = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        float nl = dot(n, uLightTo[i]);
        diffuse += clamp(nl, 0.0, 1.0) * uLightDiffuse[i];
        ambient += uLightAmbient[i];
        if (uSpecularOn && nl > 0.0) {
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
const char* const kTexelOnlyVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUv;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProjection;
out vec2 vUv;
void main() {
    vec4 world = uWorld * vec4(aPosition, 1.0);
    vec4 clip = uProjection * (uView * world);
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    vUv = aUv;
}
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

// Takes pixels counted from the target's top left corner. On a target 200 wide and 100 high, pixel
// (50, 25) lands at (-0.5, 0.5): y is turned over because OpenGL counts upwards.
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

// The glyph texture holds only coverage, in its red channel, so one cached image of a text serves
// whatever colour it is drawn in.
const char* const kTextFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uGlyphs;
uniform vec4 uColour;
out vec4 fragColour;
void main() {
    fragColour = vec4(uColour.rgb, uColour.a * texture(uGlyphs, vUv).r);
}
)";

struct Colour3 {
    float r, g, b;
};

// The highest byte is alpha: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about
// 0.5.
Color Unpack(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f,
            static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
}

// General 4 x 4 inverse; false when the matrix is singular.
bool Invert(const Matrix4& a, Matrix4* out) {
    // The elements are read as one flat run, so m[4 * r + c] is row r, column c. inv collects the
    // adjugate, not yet divided: for a diagonal of 2, 2, 2, 1, inv[0] is 4, the determinant 8 and
    // the first element of the result 0.5.
    const float* m = &a.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // First row times the adjugate's first column. A determinant that is zero, infinite or not a
    // number leaves *out untouched, so callers keep a fallback of their own.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det)) {
        return false;
    }
    // Written only once everything is computed, so out may point at the matrix being inverted.
    for (int i = 0; i < 16; ++i) {
        (&out->m[0][0])[i] = inv[i] / det;
    }
    return true;
}

// Keeps the loaded GL driver in the process until it ends. The driver is otherwise unloaded
// when the display closes at exit, and the caches it still holds then look like leaks to a
// leak checker, which can no longer even name the library they came from.
void PinGlDriver() {
    // Only the first call looks through the loaded libraries, so the driver has to be loaded by
    // then; CreateDevice calls this right after creating its context.
    static bool kept = false;
    if (kept) {
        return;
    }
    kept = true;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium"))) {
                // RTLD_NOLOAD takes hold only of a library that is already in the process, and
                // RTLD_NODELETE keeps it there even after its last close.
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Whether presents wait for the display's refresh where the driver's swap does not.
bool pacedPresents = true;

// The context of one device and everything its objects need to stay valid: each object holds
// it, so objects released after their device still find a context to free their names in.
struct Core {
    // Used whenever the window cannot be: before the limits are known, while it is oversized and
    // after it is destroyed.
    std::unique_ptr<QOffscreenSurface> offscreen;
    std::unique_ptr<QOpenGLContext> context;
    // Turns null by itself when the window is destroyed. hasWindow still remembers that there was
    // one, which is how TestCooperativeLevel tells a closed window from a device that never had
    // any.
    QPointer<QWindow> window;
    bool hasWindow = false;
    GL* gl = nullptr;
    bool lost = false;
    bool rgb565 = false;
    GLint maxTextureSize = 0;
    // The largest back buffer the driver can make and draw into, at most kMaxBackBufferSide.
    uint32_t maxWidth = 1;
    uint32_t maxHeight = 1;

    // The back buffer.
    GLuint framebuffer = 0;
    GLuint colourBuffer = 0;
    GLuint depthBuffer = 0;
    GLenum depthFormat = 0;  // 0: no depth buffer
    // In device pixels, and 0 until the back buffer is first made, which is how WantedSize tells a
    // first size from a later one.
    uint32_t width = 0;
    uint32_t height = 0;
    bool fixedSize = false;
    uint64_t shownFrames = 0;
    FramePacer pacer{MonotonicNanoseconds, SleepUntilNanoseconds};

    GLuint sceneProgram = 0;
    GLuint texelOnlyProgram = 0;  // made when first asked for
    bool texelOnly = false;
    GLuint textProgram = 0;
    GLuint sceneVao = 0;
    GLuint textVao = 0;
    GLuint textVbo = 0;
    // Locations by program number and name, as in "3uWorld". The names start with a letter, so two
    // programs cannot share a key; no program is linked a second time, so an entry stays right.
    std::map<std::string, GLint> uniforms;

    // Reached when the device and every object made from it have let go. The context is released
    // before the offscreen surface it may have used.
    ~Core() {
        if (context && MakeCurrent()) {
            gl->glDeleteFramebuffers(1, &framebuffer);
            gl->glDeleteRenderbuffers(1, &colourBuffer);
            gl->glDeleteRenderbuffers(1, &depthBuffer);
            gl->glDeleteProgram(sceneProgram);
            gl->glDeleteProgram(texelOnlyProgram);
            gl->glDeleteProgram(textProgram);
            gl->glDeleteVertexArrays(1, &sceneVao);
            gl->glDeleteVertexArrays(1, &textVao);
            gl->glDeleteBuffers(1, &textVbo);
            context->doneCurrent();
        }
        context.reset();
        offscreen.reset();
    }

    // The window while it exists, else the offscreen surface (enough for everything but
    // showing a frame).
    QSurface* Surface() const {
        // handle() is null while the window has no native side. maxWidth and maxHeight are 1 until
        // ReadLimits, so the first MakeCurrent of a new device takes the offscreen surface for a
        // window of more than one pixel.
        if (hasWindow && window && window->handle() && !Oversized(*window)) {
            return window.data();
        }
        return offscreen.get();
    }

    // A software driver gives the window a picture of its own size when it is made current or
    // first drawn into after a swap, and crashes for sides near 32767: a window larger than the
    // largest back buffer is left alone until it is made smaller.
    bool Oversized(long w, long h) const {
        return w > static_cast<long>(maxWidth) || h > static_cast<long>(maxHeight);
    }
    bool Oversized(const QWindow& w) const {
        // Qt sizes are logical: 1001 wide at a ratio of 1.5 is 1501.5, rounded to 1502 device
        // pixels. Present and WantedSize round the same way, so the three agree.
        const qreal ratio = w.devicePixelRatio();
        return Oversized(std::lround(w.width() * ratio), std::lround(w.height() * ratio));
    }

    // Whether the window can be drawn into at the size the display has it now. The driver
    // asks the display, while the window's own size follows the display's events: another
    // client's resize (with no window manager to hold the window to its largest size) is
    // applied before the window hears of it.
    bool DisplaySizeFits() const {
        if (!window || !window->handle()) {
            return false;
        }
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) {
            return !Oversized(*window);  // elsewhere the window's picture is sized by us
        }
        // A round trip to the display server, which MakeCurrent makes only before switching to the
        // window. A null reply, as for a window the server no longer knows, counts as not fitting.
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window->winId())),
            nullptr);
        const bool fits = geometry && !Oversized(geometry->width, geometry->height);
        std::free(geometry);
        return fits;
    }

    bool MakeCurrent() {
        QSurface* surface = Surface();
        if (!context || !surface) {
            return false;
        }
        // Already current on the right surface, so neither the display nor the driver is asked.
        // Clears and draws come through here, so this path has to stay cheap.
        if (QOpenGLContext::currentContext() == context.get() && context->surface() == surface) {
            return true;
        }
        // The window's own size fits, but the display has it larger or gives no answer. The
        // offscreen surface is enough for drawing into the back buffer; Present compares the
        // surface before it copies to the window.
        if (surface == window.data() && !DisplaySizeFits()) {
            surface = offscreen.get();
            if (QOpenGLContext::currentContext() == context.get() &&
                context->surface() == surface) {
                return true;
            }
        }
        return context->makeCurrent(surface);
    }

    GLint Uniform(GLuint program, const char* name) {
        const std::string key = std::to_string(program) + name;
        const auto found = uniforms.find(key);
        if (found != uniforms.end()) {
            return found->second;
        }
        // A name the program lacks, or that was dropped as unused, gives -1. That is remembered
        // too, and OpenGL ignores values set at -1.
        const GLint location = gl->glGetUniformLocation(program, name);
        uniforms.emplace(key, location);
        return location;
    }

    // The program, or 0 with why it was not made in *why.
    GLuint Compile(const char* vertexSource, const char* fragmentSource, std::string* why) {
        // The driver's log, on the one line the reason is shown on.
        const auto oneLine = [](std::string log) {
            // For a log of white space alone, find_last_not_of gives npos, and npos + 1 wraps to
            // 0, so the whole text goes. Two lines "a" and "b" become "a; b".
            log.erase(log.find_last_not_of(" \t\r\n") + 1);
            for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at)) {
                log.replace(at, 1, "; ");
            }
            return log;
        };
        auto stage = [&](GLenum type, const char* source) {
            const GLuint shader = gl->glCreateShader(type);
            gl->glShaderSource(shader, 1, &source, nullptr);
            gl->glCompileShader(shader);
            GLint ok = 0;
            gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[1024] = {};
                gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
                *why = "a shader did not compile: " + oneLine(log);
                gl->glDeleteShader(shader);
                return 0u;
            }
            return shader;
        };
        // Both stages are compiled even when the first fails, so *why then tells of the last
        // failure.
        const GLuint vs = stage(GL_VERTEX_SHADER, vertexSource);
        const GLuint fs = stage(GL_FRAGMENT_SHADER, fragmentSource);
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
                *why = "a program did not link: " + oneLine(log);
                gl->glDeleteProgram(program);
                program = 0;
            }
        }
        // A shader attached to a program is only marked here and goes when the program does. Zero
        // names are ignored.
        gl->glDeleteShader(vs);
        gl->glDeleteShader(fs);
        return program;
    }

    // The size the back buffer should have now: the window's, unless that is larger than the
    // largest back buffer; then the last size is kept and stretched over the window, as a fixed
    // size is.
    void WantedSize(uint32_t* w, uint32_t* h) const {
        *w = width;
        *h = height;
        // A fixed size, a missing window and a window without area all keep the present size. With
        // limits of 8192 and a back buffer of 800 by 600, growing the window to 9000 by 700 leaves
        // 800 by 600; with no back buffer yet, it would give 8192 by 700.
        if (!fixedSize && window) {
            const qreal ratio = window->devicePixelRatio();
            const long dw = std::lround(window->width() * ratio);
            const long dh = std::lround(window->height() * ratio);
            if (dw > 0 && dh > 0) {
                if (dw <= static_cast<long>(maxWidth) && dh <= static_cast<long>(maxHeight)) {
                    *w = static_cast<uint32_t>(dw);
                    *h = static_cast<uint32_t>(dh);
                } else if (width == 0 || height == 0) {
                    *w = static_cast<uint32_t>(std::min<long>(dw, maxWidth));
                    *h = static_cast<uint32_t>(std::min<long>(dh, maxHeight));
                }
            }
        }
    }

    // The driver's limits on what can be drawn into and blitted from.
    void ReadLimits() {
        // Starts at zero because a failed query writes nothing; the side then comes out as 1
        // rather than as a random number.
        GLint renderbuffer = 0;
        GLint viewport[2] = {0, 0};
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        const auto side = [&](GLint viewportSide) {
            const GLint limits[] = {maxTextureSize, renderbuffer, viewportSide};
            GLint smallest = static_cast<GLint>(kMaxBackBufferSide);
            for (const GLint limit : limits) {
                smallest = std::min(smallest, limit);
            }
            return static_cast<uint32_t>(std::max(1, smallest));
        };
        maxWidth = side(viewport[0]);
        maxHeight = side(viewport[1]);
    }

    bool AllocateBackBuffer(uint32_t w, uint32_t h) {
        // The stored size can therefore differ from the one asked for. At least 1, as storage
        // without area would leave the framebuffer incomplete.
        w = std::clamp<uint32_t>(w, 1, maxWidth);
        h = std::clamp<uint32_t>(h, 1, maxHeight);
        // Names are made once and kept; later calls only give them new storage, whose contents are
        // undefined until cleared. depthFormat has to be set before the first call.
        if (!framebuffer) {
            gl->glGenFramebuffers(1, &framebuffer);
            gl->glGenRenderbuffers(1, &colourBuffer);
            if (depthFormat) {
                gl->glGenRenderbuffers(1, &depthBuffer);
            }
        }
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(w),
                                  static_cast<GLsizei>(h));
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colourBuffer);
        if (depthFormat) {
            gl->glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
            gl->glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, static_cast<GLsizei>(w),
                                      static_cast<GLsizei>(h));
            gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          depthBuffer);
        }
        gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        width = w;
        height = h;
        return gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Makes the context current and the back buffer the target, at the window's size.
    bool BindBackBuffer(bool followWindow) {
        if (!MakeCurrent()) {
            return false;
        }
        // Clear and BeginScene follow the window; DrawPrimitive and DrawText do not, because new
        // storage in the middle of a frame would lose what was already drawn.
        if (followWindow) {
            uint32_t w = 0, h = 0;
            WantedSize(&w, &h);
            if ((w != width || h != height) && !AllocateBackBuffer(w, h)) {
                return false;
            }
        }
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        return true;
    }
};

using CorePtr = std::shared_ptr<Core>;

// --- Vertex buffers ---

// A strip drawn as a triangle list with wrapped coordinates: each distinct vertex once, and
// three indices per triangle.
struct WrappedList {
    GLuint vertices = 0;
    GLuint indices = 0;
    // Shorts when all indices fit in 16 bits, as chosen in List. indexSize has to change with it,
    // since DrawPrimitive computes its byte offset from that.
    GLenum indexType = GL_UNSIGNED_INT;
    uint32_t indexSize = 4;
    uint32_t vertexCount = 0;  // distinct vertices
};

// Shared between a GlVertexBuffer and the device's stream binding, so a bound buffer can still be
// drawn after its wrapper is released. bytes is the copy the caller writes; strip and lists are
// made from it and are stale once it changes.
struct BufferData {
    CorePtr core;
    // Never resized after CreateVertexBuffer, which keeps the pointer handed out by Lock valid.
    std::vector<uint8_t> bytes;
    bool locked = false;
    GLuint strip = 0;  // the vertices as written
    // Triangle lists with wrapped coordinates, per wrap mask, made when first needed.
    std::map<uint32_t, WrappedList> lists;

    // Uses core without a check, so CreateVertexBuffer sets it as soon as the data is made.
    ~BufferData() {
        if (core->MakeCurrent()) {
            DeleteNames();
        }
    }
    // Expects the context to be current. Also empties lists, so references returned by List end
    // here.
    void DeleteNames() {
        core->gl->glDeleteBuffers(1, &strip);
        strip = 0;
        for (auto& [mask, list] : lists) {
            core->gl->glDeleteBuffers(1, &list.vertices);
            core->gl->glDeleteBuffers(1, &list.indices);
        }
        lists.clear();
    }
    // Whole vertices only: with 32-byte vertices, 100 bytes hold 3 and the last 4 bytes are
    // ignored.
    uint32_t VertexCount() const { return static_cast<uint32_t>(bytes.size() / kStride); }

    // Uploaded through the array target whatever the use: an index buffer bound while no
    // vertex array is would otherwise be bound to none.
    GLuint Upload(const void* data, size_t size) {
        // Leaves the new buffer bound to the array target; DrawPrimitive therefore binds the one
        // it needs after its call to List.
        GL* gl = core->gl;
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        gl->glBindBuffer(GL_ARRAY_BUFFER, name);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
        return name;
    }

    // Builds the list for a mask on first use and returns the kept one afterwards. The context has
    // to be current, because this may upload. The reference stays valid while other masks are
    // added, as map entries do not move.
    const WrappedList& List(uint32_t mask) {
        const auto found = lists.find(mask);
        if (found != lists.end()) {
            return found->second;
        }
        const IndexedList indexed = IndexList(
            ExpandStrip(reinterpret_cast<const StripVertex*>(bytes.data()), VertexCount(), mask));
        WrappedList list;
        list.vertexCount = static_cast<uint32_t>(indexed.vertices.size());
        list.vertices =
            Upload(indexed.vertices.data(), indexed.vertices.size() * sizeof(StripVertex));
        // 65536 vertices still fit, as the highest index is then 65535; one more needs 32-bit
        // indices.
        if (list.vertexCount <= 0x10000) {
            const std::vector<uint16_t> shorts(indexed.indices.begin(), indexed.indices.end());
            list.indexType = GL_UNSIGNED_SHORT;
            list.indexSize = 2;
            list.indices = Upload(shorts.data(), shorts.size() * sizeof(uint16_t));
        } else {
            list.indices =
                Upload(indexed.indices.data(), indexed.indices.size() * sizeof(uint32_t));
        }
        return lists.emplace(mask, list).first->second;
    }
};

class GlVertexBuffer final : public detail::Counted<VertexBuffer> {
public:
    explicit GlVertexBuffer(std::shared_ptr<BufferData> data) : data_(std::move(data)) {}
    uint32_t Length() const override { return static_cast<uint32_t>(data_->bytes.size()); }
    Result Lock(void** out) override {
        // One lock at a time. The caller gets the whole buffer, and DrawPrimitive refuses it until
        // Unlock.
        if (out == nullptr || data_->locked) {
            return kInvalidCall;
        }
        data_->locked = true;
        *out = data_->bytes.data();
        return kOk;
    }
    Result Unlock() override {
        if (!data_->locked) {
            return kInvalidCall;
        }
        // Cleared before anything can fail, so the buffer can be locked again even when the upload
        // does not happen.
        data_->locked = false;
        if (!data_->core->MakeCurrent()) {
            return kFail;
        }
        // The strip and all lists come from the old bytes, so they go together before new ones are
        // made.
        data_->DeleteNames();
        data_->strip = data_->Upload(data_->bytes.data(), data_->bytes.size());
        // Fewer than three vertices make no triangle. Making this list now moves its cost out of
        // the first draw; other masks wait until DrawPrimitive asks.
        if (data_->VertexCount() >= 3) {
            data_->List(kWrapU | kWrapV);  // the form the machine's frames draw
        }
        return kOk;
    }
    const std::shared_ptr<BufferData>& Data() const { return data_; }

private:
    std::shared_ptr<BufferData> data_;
};

// --- Textures ---

struct TextureData {
    CorePtr core;
    GLuint name = 0;
    // SetTexture shares this data, so a bound texture lives on after its GlTexture is released.
    // With no name made, the context is not touched.
    ~TextureData() {
        if (name && core->MakeCurrent()) {
            core->gl->glDeleteTextures(1, &name);
        }
    }
};

class GlTexture final : public detail::Counted<Texture> {
public:
    // sizes covers every level of the picture's chain, though only level 0 has texels on the
    // graphics side.
    GlTexture(std::shared_ptr<TextureData> data, std::vector<std::pair<uint32_t, uint32_t>> sizes)
        : data_(std::move(data)), sizes_(std::move(sizes)) {}
    uint32_t Width(uint32_t level) const override {
        return level < sizes_.size() ? sizes_[level].first : 0;
    }
    uint32_t Height(uint32_t level) const override {
        return level < sizes_.size() ? sizes_[level].second : 0;
    }
    uint32_t LevelCount() const override { return static_cast<uint32_t>(sizes_.size()); }
    TextureFormat Format() const override { return TextureFormat::R5G6B5; }
    const std::shared_ptr<TextureData>& Data() const { return data_; }

private:
    std::shared_ptr<TextureData> data_;
    std::vector<std::pair<uint32_t, uint32_t>> sizes_;
};

// --- Fonts ---

struct FontFace {
    QFont font;
    double scale = 1.0;  // drawn scaled when no whole pixel size gives the cell height
    int ascent = 0;
    int cellHeight = 0;
};

// The font for a cell height (ascent plus descent) in pixels; a negative height asks for the
// character height instead, as the old API does.
FontFace ChooseFace(int32_t height, uint32_t weight, const std::string& face) {
    FontFace chosen;
    QFont font(QString::fromStdString(face));
    // A weight of 0 means the normal 400; others are held to 1 to 1000, the range Qt takes.
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp<uint32_t>(weight ? weight : 400, 1, 1000)));
    font.setStyleStrategy(QFont::PreferAntialias);
    // -20 asks for a pixel size of 20 directly, so no search is needed and the cell is as high as
    // the metrics say.
    if (height < 0) {
        font.setPixelSize(-height);
        const QFontMetrics metrics(font);
        chosen.font = font;
        chosen.ascent = metrics.ascent();
        chosen.cellHeight = metrics.ascent() + metrics.descent();
        return chosen;
    }
    int below = 1;  // the largest size whose cell is lower than asked
    // Tries sizes upwards until the cell is exactly as high as asked or passes it. Asked for 20,
    // with cells of 19 at size 16 and 21 at size 17, it stops at 17 and keeps 16. The bound ends
    // the search for a font whose cells stay small.
    for (int size = 1; size <= 2 * height + 2; ++size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const int cell = metrics.ascent() + metrics.descent();
        if (cell == height) {
            chosen.font = font;
            chosen.ascent = metrics.ascent();
            chosen.cellHeight = height;
            return chosen;
        }
        if (cell > height) {
            break;
        }
        below = size;
    }
    // No whole size fits, so the size kept in below is drawn scaled. Fractional metrics give the
    // scale more exactly than the rounded ones above; the reported cell height is the one asked
    // for.
    font.setPixelSize(below);
    const QFontMetricsF metrics(font);
    const double natural = metrics.ascent() + metrics.descent();
    chosen.font = font;
    chosen.scale = FontScale(height, natural);
    chosen.ascent = static_cast<int>(std::lround(metrics.ascent() * chosen.scale));
    chosen.cellHeight = height;
    return chosen;
}

// One text drawn once into a texture of its own. A texture of 0 marks a text that could not be
// drawn, which DrawText skips.
struct GlyphRun {
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    int left = 0;  // where the image's top left corner lies from the text's position
    int top = 0;
};

// Draws text from a cache of whole strings: DrawText asks RunFor for the image of a text and puts
// it on the back buffer as one quad. It holds the core itself, so it can be released after the
// device.
class GlFont final : public detail::Counted<Font> {
public:
    GlFont(CorePtr core, FontFace face) : core_(std::move(core)), face_(std::move(face)) {}
    ~GlFont() override { DropRuns(); }

    int32_t DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) override;
    const FontFace& Face() const { return face_; }

private:
    // At this many texts the whole cache is emptied, not single entries; the bytes have a limit of
    // their own, kMaxGlyphCacheBytes.
    static constexpr size_t kMaxRuns = 256;

    // The reference is good until the next call, which may empty the cache.
    const GlyphRun& RunFor(const std::string& text);
    void DropRuns() {
        if (!runs_.empty() && core_->MakeCurrent()) {
            for (auto& [text, run] : runs_) {
                core_->gl->glDeleteTextures(1, &run.texture);
            }
        }
        runs_.clear();
        // Has to go to 0 with the map, or RunFor would count images that are gone.
        runBytes_ = 0;
    }

    CorePtr core_;
    FontFace face_;
    std::unordered_map<std::string, GlyphRun> runs_;
    size_t runBytes_ = 0;  // of the images in runs_
};

// --- The device ---

struct LightSlot {
    Light light{};
    bool enabled = false;
};

// Keeps the state the caller sets and turns it into OpenGL calls only on a draw: the Set methods
// store, DrawPrimitive checks the stored state, uploads it and draws. Clear and BeginScene fit the
// back buffer to the window, draws are accepted between BeginScene and EndScene, and Present shows
// the result.
class GlDevice final : public detail::Counted<Device> {
public:
    explicit GlDevice(CorePtr core) : core_(std::move(core)) {
        world_ = view_ = projection_ = MatrixIdentity();
    }
    ~GlDevice() override {
        // The bindings hold the objects' data, which hold the core: let go of them here.
        texture_.reset();
        stream_.reset();
    }

    Core& core() { return *core_; }
    bool InScene() const { return inScene_; }

    Result CreateVertexBuffer(uint32_t length, uint32_t fvf, VertexBuffer** out) override {
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = nullptr;
        if (length == 0 || fvf != kFvfXyzNormalTex1) {
            return kInvalidCall;
        }
        auto data = std::make_shared<BufferData>();
        data->core = core_;
        // Zeros, so a buffer only partly written holds no random vertices. Nothing reaches the
        // driver before Unlock, and DrawPrimitive refuses the buffer until then.
        data->bytes.assign(length, 0);
        *out = new GlVertexBuffer(std::move(data));
        return kOk;
    }

    Outcome CreateTextureFromFile(const std::string& fileName, Texture** out) override {
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = nullptr;
        // The failure names the copy that was read, by its full path.
        std::string path = fileName;
        const auto failed = [&](const std::string& why) {
            return Outcome(kFail, path + ": " + why);
        };
        Picture picture;
        const Outcome loaded = LoadPicture(
            fileName, &picture, static_cast<uint32_t>(std::max(1, core_->maxTextureSize)), &path);
        if (!loaded) {
            return failed(loaded.Why());
        }
        if (!core_->MakeCurrent()) {
            return failed("the graphics context cannot be made current");
        }
        GL* gl = core_->gl;
        // Empties errors left by earlier calls, so the check after the upload speaks for this
        // texture alone.
        while (gl->glGetError() != GL_NO_ERROR) {
        }
        auto data = std::make_shared<TextureData>();
        data->core = core_;
        gl->glGenTextures(1, &data->name);
        gl->glBindTexture(GL_TEXTURE_2D, data->name);
        // Rows of 16-bit texels are read without padding: 3 texels take 6 bytes, where the default
        // alignment of 4 would skip to 8 and shear the picture. It is put back to 4 after the
        // upload.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        // Sampling reads the top level only (nearest texel, no mip filter), so only it is made
        // and uploaded; the texture still has the sides of every level of its chain.
        const PictureLevel& top = picture.Level(0);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, core_->rgb565 ? GL_RGB565 : GL_RGB5,
                         static_cast<GLsizei>(top.width), static_cast<GLsizei>(top.height), 0,
                         GL_RGB, GL_UNSIGNED_SHORT_5_6_5, top.texels.data());
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (uint32_t level = 0; level < picture.LevelCount(); ++level) {
            sizes.emplace_back(picture.Width(level), picture.Height(level));
        }
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The old device's sampling: nearest texel, no mip filter, repeat.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // On failure data goes out of scope and takes the texture name with it; *out is still
        // null.
        if (gl->glGetError() != GL_NO_ERROR) {
            return failed("the graphics driver refused the texture");
        }
        *out = new GlTexture(std::move(data), std::move(sizes));
        return kOk;
    }

    Result CreateFont(int32_t height, uint32_t weight, const std::string& face,
                      Font** out) override {
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = nullptr;
        // The range also bounds the search in ChooseFace, which tries at most 2 * 4096 + 2 = 8194
        // pixel sizes.
        if (height == 0 || height < -4096 || height > 4096 || face.empty()) {
            return kInvalidCall;
        }
        *out = new GlFont(core_, ChooseFace(height, weight, face));
        return kOk;
    }

    Result TestCooperativeLevel() override {
        // Lost in three cases: SimulateDeviceLost was called, the context is missing or no longer
        // valid, or the window the device was made for has been destroyed. A device made without a
        // window cannot fail the last test.
        if (core_->lost || !core_->context || !core_->context->isValid() ||
            (core_->hasWindow && !core_->window)) {
            return kDeviceLost;
        }
        return kOk;
    }

    Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t /*stencil*/) override {
        // There is no stencil buffer to clear (flag 4).
        if ((flags & ~(kClearTarget | kClearZBuffer)) != 0 ||
            ((flags & kClearZBuffer) && !core_->depthFormat)) {
            return kInvalidCall;
        }
        // Fits the back buffer to the window before clearing, so the clear covers the new size.
        if (!core_->BindBackBuffer(true)) {
            return kFail;
        }
        GL* gl = core_->gl;
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            const Color c = Unpack(argb);
            gl->glClearColor(c.r, c.g, c.b, c.a);
            // A clear obeys the write masks, so they are opened first; the depth mask below is
            // opened for the same reason.
            gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearZBuffer) {
            gl->glClearDepth(std::clamp(z, 0.0f, 1.0f));
            gl->glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        gl->glDisable(GL_SCISSOR_TEST);
        if (mask) {
            gl->glClear(mask);
        }
        return kOk;
    }

    Result BeginScene() override {
        if (inScene_) {
            return kInvalidCall;
        }
        if (!core_->BindBackBuffer(true)) {
            return kFail;
        }
        inScene_ = true;
        return kOk;
    }

    Result EndScene() override {
        if (!inScene_) {
            return kInvalidCall;
        }
        inScene_ = false;
        return kOk;
    }

    Result Present() override {
        if (TestCooperativeLevel() == kDeviceLost) {
            return kDeviceLost;
        }
        // May fall back to the offscreen surface and still succeed, so the condition below looks
        // at which surface is current. It also asks the display afresh, since MakeCurrent returns
        // early without asking when the window was already current.
        if (!core_->MakeCurrent()) {
            return kFail;
        }
        GL* gl = core_->gl;
        QWindow* window = core_->window.data();
        if (core_->hasWindow && window && window->handle() && window->isExposed() &&
            !core_->Oversized(*window) && core_->context->surface() == window &&
            core_->DisplaySizeFits()) {
            // The window can differ from the back buffer when that has a fixed size or the window
            // changed after BeginScene. The picture is then stretched with linear filtering, while
            // equal sizes are copied pixel for pixel.
            const qreal ratio = window->devicePixelRatio();
            const GLint w = static_cast<GLint>(std::lround(window->width() * ratio));
            const GLint h = static_cast<GLint>(std::lround(window->height() * ratio));
            const GLint bw = static_cast<GLint>(core_->width);
            const GLint bh = static_cast<GLint>(core_->height);
            // A driver that paces may wait for a free picture as soon as the window is drawn
            // into, so the swap is timed from there.
            const int64_t swapBegan = MonotonicNanoseconds();
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, core_->framebuffer);
            gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core_->context->defaultFramebufferObject());
            gl->glBlitFramebuffer(0, 0, bw, bh, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                  (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
            // Back to the device's buffer, so that nothing drawn later lands in the window.
            gl->glBindFramebuffer(GL_FRAMEBUFFER, core_->framebuffer);
            core_->context->swapBuffers(window);
            ++core_->shownFrames;
            if (pacedPresents) {
                // The refresh rate is asked on every present, so moving the window to another
                // screen takes effect at once.
                core_->pacer.AfterPresent(PresentRefreshRate(window->screen()),
                                          MonotonicNanoseconds() - swapBegan);
            }
        } else {
            gl->glFlush();
            // A frame the window cannot show yet is paced as one it shows.
            if (pacedPresents && core_->hasWindow && window) {
                // The 0 enters the pacer's history as a swap that did not wait. After eight swaps
                // paced by the driver, four of these make the pacer wait by itself, as 2 * 4 is no
                // longer more than 8, so the caller's loop does not run free.
                core_->pacer.AfterPresent(PresentRefreshRate(window->screen()), 0);
            }
        }
        return kOk;
    }

    Result SetRenderState(RenderState state, uint32_t value) override {
        // Stored whatever the state is; drawing reads only Lighting, SpecularEnable, Ambient,
        // Wrap0 and CullMode.
        renderStates_[state] = value;
        return kOk;
    }
    Result SetTextureStageState(uint32_t stage, TextureStageState, uint32_t) override {
        // Accepted and ignored: the shaders fix how texture and light are combined.
        return stage < 8 ? kOk : kInvalidCall;
    }
    Result SetFVF(uint32_t fvf) override {
        if (fvf != kFvfXyzNormalTex1) {
            return kInvalidCall;
        }
        fvf_ = fvf;
        return kOk;
    }
    Result SetTexture(uint32_t stage, Texture* texture) override {
        if (stage >= 8) {
            return kInvalidCall;
        }
        if (stage != 0) {
            return kOk;  // only stage 0 is drawn with
        }
        if (texture == nullptr) {
            texture_.reset();
            return kOk;
        }
        auto* gl = dynamic_cast<GlTexture*>(texture);
        // A texture of another device has its name in that device's context, so its number cannot
        // be used here.
        if (gl == nullptr || gl->Data()->core != core_) {
            return kInvalidCall;
        }
        // Shares the data, so the texture stays usable here after the caller releases it.
        texture_ = gl->Data();
        return kOk;
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                           uint32_t stride) override {
        if (stream != 0) {
            // Streams 1 to 15 are accepted without effect; only stream 0 is drawn from.
            return stream < 16 ? kOk : kInvalidCall;
        }
        if (buffer == nullptr) {
            stream_.reset();
            return kOk;
        }
        auto* gl = dynamic_cast<GlVertexBuffer*>(buffer);
        // An offset equal to the length passes, and DrawPrimitive then finds no vertices left.
        // Offsets are whole vertices, so they can be kept as an index: byte 64 is vertex 2 at a
        // stride of 32.
        if (gl == nullptr || gl->Data()->core != core_ || stride != kStride ||
            offset % kStride != 0 || offset > gl->Length()) {
            return kInvalidCall;
        }
        stream_ = gl->Data();
        streamFirst_ = offset / kStride;
        return kOk;
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                         uint32_t primitiveCount) override;
    Result SetTransform(TransformType type, const Matrix4& matrix) override {
        switch (type) {
            case TransformType::World:
                world_ = matrix;
                return kOk;
            case TransformType::View:
                view_ = matrix;
                return kOk;
            case TransformType::Projection:
                projection_ = matrix;
                return kOk;
        }
        return kInvalidCall;
    }
    Result SetMaterial(const Material& material) override {
        material_ = material;
        return kOk;
    }
    Result SetLight(uint32_t index, const Light& light) override {
        if (light.type != LightType::Point && light.type != LightType::Spot &&
            light.type != LightType::Directional) {
            return kInvalidCall;
        }
        // Makes the slot, switched off, if there is none; an existing one keeps its switch.
        lights_[index].light = light;
        return kOk;
    }
    Result LightEnable(uint32_t index, bool enable) override {
        auto found = lights_.find(index);
        if (found == lights_.end()) {
            // A light enabled before it was set is the old API's default: white, along +z.
            Light light{};
            light.type = LightType::Directional;
            light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
            light.direction = {0.0f, 0.0f, 1.0f};
            found = lights_.emplace(index, LightSlot{light, false}).first;
        }
        // Only a light going from off to on is counted, so enabling one twice never fails. The
        // eighth is let in with 7 active, the ninth refused. Point and spot lights take a place
        // too, though they do not shine.
        if (enable && !found->second.enabled) {
            int active = 0;
            for (const auto& [i, slot] : lights_) {
                active += slot.enabled ? 1 : 0;
            }
            if (active >= kMaxActiveLights) {
                return kInvalidCall;
            }
        }
        found->second.enabled = enable;
        return kOk;
    }

private:
    uint32_t State(RenderState state, uint32_t fallback) const {
        // A state never set gives the caller's fallback, so the defaults live where states are
        // read: lighting on, highlights off, counter-clockwise triangles culled.
        const auto found = renderStates_.find(state);
        return found == renderStates_.end() ? fallback : found->second;
    }
    void SetSceneUniforms();

    CorePtr core_;
    bool inScene_ = false;
    uint32_t fvf_ = 0;
    std::map<RenderState, uint32_t> renderStates_;
    std::shared_ptr<TextureData> texture_;
    std::shared_ptr<BufferData> stream_;
    uint32_t streamFirst_ = 0;
    Matrix4 world_, view_, projection_;
    Material material_{};
    std::map<uint32_t, LightSlot> lights_;
};

// Uploads all the stored state for each draw, without tracking what changed. The scene program has
// to be in use already, as glUniform acts on the current program.
void GlDevice::SetSceneUniforms() {
    GL* gl = core_->gl;
    const GLuint p = core_->sceneProgram;
    auto at = [&](const char* name) { return core_->Uniform(p, name); };
    // Matrices are stored for row vectors. Sent untransposed, their rows are read as columns,
    // which is the transpose the shader's column-vector products need.
    gl->glUniformMatrix4fv(at("uWorld"), 1, GL_FALSE, &world_.m[0][0]);
    gl->glUniformMatrix4fv(at("uView"), 1, GL_FALSE, &view_.m[0][0]);
    gl->glUniformMatrix4fv(at("uProjection"), 1, GL_FALSE, &projection_.m[0][0]);

    // Normals turn with the inverse transpose of the world's 3 x 3 block; for row vectors
    // that is n x transpose(inverse(W)), which as a column-vector product is inverse(W) x n.
    Matrix4 inverseWorld;
    // Stays the identity when the world cannot be inverted, such as one that flattens a model into
    // a plane.
    float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (Invert(world_, &inverseWorld)) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // A world that doubles x has 0.5 here, so a normal of (1, 0, 0) becomes (0.5, 0,
                // 0) and, since the shader does not restore its length, gets half the diffuse
                // light.
                normal[3 * r + c] = inverseWorld.m[r][c];
            }
        }
    }
    gl->glUniformMatrix3fv(at("uNormalMatrix"), 1, GL_TRUE, normal);

    // The eye is where the view's inverse takes the origin.
    Matrix4 inverseView;
    Vector3 eye{0.0f, 0.0f, 0.0f};
    if (Invert(view_, &inverseView)) {
        // Row 3 holds the translation. A view that moves the world by (0, 0, 5) gives an eye at
        // (0, 0, -5).
        eye = {inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]};
    }
    gl->glUniform3f(at("uEye"), eye.x, eye.y, eye.z);

    const bool lighting = State(RenderState::Lighting, 1) != 0;
    const bool specular = State(RenderState::SpecularEnable, 0) != 0;
    gl->glUniform1i(at("uLighting"), lighting ? 1 : 0);
    gl->glUniform1i(at("uSpecularOn"), specular ? 1 : 0);

    float to[3 * kMaxActiveLights] = {};
    float diffuse[3 * kMaxActiveLights] = {};
    float lightSpecular[3 * kMaxActiveLights] = {};
    float ambient[3 * kMaxActiveLights] = {};
    int count = 0;
    for (const auto& [index, slot] : lights_) {
        // Only directional lights shine; the machine has no other kind.
        if (!slot.enabled || slot.light.type != LightType::Directional ||
            count == kMaxActiveLights) {
            continue;
        }
        const Light& l = slot.light;
        // The light shines along direction, while the shader's dot product needs the way back
        // towards it, hence the -1.
        const Vector3 towards = Vec3Unit(Vec3Scale(l.direction, -1.0f));
        const int k = 3 * count;
        to[k] = towards.x;
        to[k + 1] = towards.y;
        to[k + 2] = towards.z;
        diffuse[k] = l.diffuse.r;
        diffuse[k + 1] = l.diffuse.g;
        diffuse[k + 2] = l.diffuse.b;
        lightSpecular[k] = l.specular.r;
        lightSpecular[k + 1] = l.specular.g;
        lightSpecular[k + 2] = l.specular.b;
        ambient[k] = l.ambient.r;
        ambient[k + 1] = l.ambient.g;
        ambient[k + 2] = l.ambient.b;
        // Counts only lights that shine, so the shader's arrays have no gaps whatever the indices:
        // lights 0 and 5 fill places 0 and 1.
        ++count;
    }
    gl->glUniform1i(at("uLightCount"), count);
    gl->glUniform3fv(at("uLightTo"), kMaxActiveLights, to);
    gl->glUniform3fv(at("uLightDiffuse"), kMaxActiveLights, diffuse);
    gl->glUniform3fv(at("uLightSpecular"), kMaxActiveLights, lightSpecular);
    gl->glUniform3fv(at("uLightAmbient"), kMaxActiveLights, ambient);

    const Material& m = material_;
    gl->glUniform4f(at("uMaterialDiffuse"), m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    gl->glUniform3f(at("uMaterialAmbient"), m.ambient.r, m.ambient.g, m.ambient.b);
    gl->glUniform3f(at("uMaterialSpecular"), m.specular.r, m.specular.g, m.specular.b);
    gl->glUniform3f(at("uMaterialEmissive"), m.emissive.r, m.emissive.g, m.emissive.b);
    gl->glUniform1f(at("uPower"), m.power);
    const Color global = Unpack(State(RenderState::Ambient, 0));
    gl->glUniform3f(at("uAmbient"), global.r, global.g, global.b);

    gl->glUniform1i(at("uHasTexture"), texture_ ? 1 : 0);
    gl->glUniform1i(at("uTexture"), 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name : 0);
}

// Draws the strip as written when no wrap is asked for, else the triangle list for that wrap mask.
// Either way the first triangle is the one starting at vertex streamFirst_ + startVertex.
Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    // The strip's name is 0 until the first successful Unlock, so a buffer never filled is
    // refused.
    if (type != PrimitiveType::TriangleStrip || !inScene_ || !stream_ || stream_->locked ||
        fvf_ != kFvfXyzNormalTex1 || primitiveCount == 0 || !stream_->strip) {
        return kInvalidCall;
    }
    // Widened to 64 bits so that large arguments cannot wrap round past the check. A strip of n
    // triangles needs n + 2 vertices: 4 triangles from vertex 10 use vertices 10 to 15, so the
    // buffer must hold 16.
    const uint64_t first = uint64_t{streamFirst_} + startVertex;
    if (first + primitiveCount + 2 > stream_->VertexCount()) {
        return kInvalidCall;
    }
    if (!core_->BindBackBuffer(false) || !core_->sceneProgram) {
        return kFail;
    }
    GL* gl = core_->gl;
    if (core_->texelOnly && core_->texelOnlyProgram) {
        const GLuint p = core_->texelOnlyProgram;
        gl->glUseProgram(p);
        gl->glUniformMatrix4fv(core_->Uniform(p, "uWorld"), 1, GL_FALSE, &world_.m[0][0]);
        gl->glUniformMatrix4fv(core_->Uniform(p, "uView"), 1, GL_FALSE, &view_.m[0][0]);
        gl->glUniformMatrix4fv(core_->Uniform(p, "uProjection"), 1, GL_FALSE, &projection_.m[0][0]);
        gl->glUniform1i(core_->Uniform(p, "uHasTexture"), texture_ ? 1 : 0);
        gl->glUniform1i(core_->Uniform(p, "uTexture"), 0);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name : 0);
    } else {
        gl->glUseProgram(core_->sceneProgram);
        SetSceneUniforms();
    }

    // DrawText turns the depth test off, so it is set anew for every draw.
    if (core_->depthFormat) {
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LEQUAL);
        gl->glDepthMask(GL_TRUE);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_BLEND);

    const uint32_t wrap = State(RenderState::Wrap0, 0) & (kWrapU | kWrapV);
    const WrappedList* list = wrap ? &stream_->List(wrap) : nullptr;
    // The core profile draws only with a vertex array bound. An attribute pointer takes the array
    // buffer bound at that moment, so the buffer is bound before the pointers are set.
    gl->glBindVertexArray(core_->sceneVao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, list ? list->vertices : stream_->strip);
    // The vertex array keeps the index buffer bound: set it for every draw.
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, list ? list->indices : 0);
    // For the strip, the base skips to the stream's first vertex and glDrawArrays adds
    // startVertex. The list's vertices are no longer in strip order, so its base is 0 and first
    // picks the indices instead.
    const GLintptr base = wrap ? 0 : static_cast<GLintptr>(streamFirst_) * kStride;
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(base));
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<void*>(base + 12));
    gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<void*>(base + 24));
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glEnableVertexAttribArray(2);

    // The list keeps each triangle's winding as counted from vertex 0; a strip drawn from an
    // odd vertex counts the other way round.
    const uint32_t cull = State(RenderState::CullMode, kCullCounterClockwise);
    // With first at 3, the list's winding is the reverse of what a strip started there would have.
    // The strip itself needs no turn, as OpenGL counts afresh from the first vertex drawn.
    const bool flipped = wrap && (first % 2 == 1);
    if (cull == kCullClockwise || cull == kCullCounterClockwise) {
        gl->glEnable(GL_CULL_FACE);
        gl->glCullFace(GL_BACK);
        // Back faces are dropped, so culling counter-clockwise makes GL_CW the front; flipped
        // turns the choice round.
        const bool cullCounterClockwise = (cull == kCullCounterClockwise) != flipped;
        gl->glFrontFace(cullCounterClockwise ? GL_CW : GL_CCW);
    } else {
        gl->glDisable(GL_CULL_FACE);
    }

    if (list) {
        // Each triangle has three indices, so with first at 5 and two-byte indices the draw starts
        // at byte 30.
        gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(primitiveCount * 3), list->indexType,
                           reinterpret_cast<void*>(first * 3 * list->indexSize));
    } else {
        gl->glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(startVertex),
                         static_cast<GLsizei>(primitiveCount + 2));
    }
    gl->glBindVertexArray(0);
    return kOk;
}

// Returns the image of a text, drawn with Qt once and then kept. The context has to be current,
// which DrawText sees to. Room is made before the new entry is added, so the returned reference is
// never among those dropped.
const GlyphRun& GlFont::RunFor(const std::string& text) {
    const auto found = runs_.find(text);
    if (found != runs_.end()) {
        return found->second;
    }
    if (runs_.size() >= kMaxRuns) {
        DropRuns();
    }
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetricsF metrics(face_.font);
    const double s = face_.scale;
    const QRectF ink = metrics.boundingRect(string);
    const GlyphBox box = GlyphBoxFor(
        {ink.left(), ink.top(), ink.right(), ink.bottom(), metrics.horizontalAdvance(string)}, s,
        face_.ascent, face_.cellHeight, core_->maxTextureSize);
    // One byte per pixel: an image of 200 by 30 counts as 6000.
    const size_t bytes = static_cast<size_t>(box.width) * static_cast<size_t>(box.height);
    if (runBytes_ + bytes > kMaxGlyphCacheBytes) {
        DropRuns();
    }
    GlyphRun run;
    run.left = box.left;
    run.top = box.top;
    run.width = box.width;
    run.height = box.height;
    QImage image(run.width, run.height, QImage::Format_Alpha8);
    // The empty run is kept under the text, so the attempt is not repeated until the cache is next
    // emptied.
    if (image.isNull()) {
        return runs_.emplace(text, GlyphRun{}).first->second;
    }
    image.fill(0);
    {
        // The painter has to end before the pixels are read, hence the inner scope.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::Antialiasing);
        // Text is drawn with its baseline at the origin, which has to land ascent pixels below the
        // text's top, less the box's corner. With left -2, top 0 and ascent 15, the origin falls
        // on pixel (2, 15).
        painter.translate(-run.left, -run.top + face_.ascent);
        // Comes after the translation, so the offset stays in image pixels and only the glyphs are
        // scaled.
        painter.scale(s, s);
        painter.setFont(face_.font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0.0, 0.0), string);
    }
    GL* gl = core_->gl;
    gl->glGenTextures(1, &run.texture);
    gl->glBindTexture(GL_TEXTURE_2D, run.texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // QImage may pad its rows, so the true row length is given; at one byte per pixel, bytes and
    // pixels are the same number. It is reset below, or later uploads would read rows of this
    // length.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine()));
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, run.width, run.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                     image.constBits());
    runBytes_ += bytes;
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return runs_.emplace(text, run).first->second;
}

// Returns the cell height, or 0 when nothing was drawn. It needs a back buffer and the text
// program, but no open scene.
int32_t GlFont::DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) {
    if (text.empty()) {
        return 0;
    }
    Core& core = *core_;
    if (!core.framebuffer || !core.textProgram || !core.BindBackBuffer(false)) {
        return 0;
    }
    const GlyphRun& run = RunFor(text);
    if (!run.texture) {
        return 0;
    }
    GL* gl = core.gl;
    // A text placed at 10 whose image has left -2 starts its quad at 8, so ink that leans out to
    // the left is kept.
    const float x0 = static_cast<float>(left + run.left);
    const float y0 = static_cast<float>(top + run.top);
    const float x1 = x0 + static_cast<float>(run.width);
    const float y1 = y0 + static_cast<float>(run.height);
    // Four corners of x, y, u, v in strip order: top left, top right, bottom left, bottom right.
    // That makes 16 bytes each, with u at byte 8.
    const float quad[] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    gl->glUseProgram(core.textProgram);
    gl->glUniform2f(core.Uniform(core.textProgram, "uTargetSize"), static_cast<float>(core.width),
                    static_cast<float>(core.height));
    const Color c = Unpack(argb);
    gl->glUniform4f(core.Uniform(core.textProgram, "uColour"), c.r, c.g, c.b, c.a);
    gl->glUniform1i(core.Uniform(core.textProgram, "uGlyphs"), 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, run.texture);
    gl->glBindVertexArray(core.textVao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, core.textVbo);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glEnable(GL_BLEND);
    // Colour is blended by coverage; the target keeps its own alpha.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glDisable(GL_BLEND);
    gl->glBindVertexArray(0);
    return face_.cellHeight;
}

// --- The system ---

// A failed CreateDevice, with why for the line on standard error beside the message box.
Outcome Failure(std::string why) {
    return Outcome(kFail, std::move(why));
}

std::string GlString(QOpenGLContext& context, GLenum name) {
    const GLubyte* text = context.functions()->glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "unknown";
}

// The version and renderer of the context's driver, as "OpenGL <version> on <renderer>".
std::string DriverIn(Core& core) {
    return "OpenGL " + GlString(*core.context, GL_VERSION) + " on " +
           GlString(*core.context, GL_RENDERER);
}

// What the display offers when it has no 3.3 core context: the version and renderer of the
// context it does make, if any.
std::string NeedsCoreProfile() {
    std::string found = "no OpenGL context at all";
    // A default format takes what the display gives. The strings are read only if this context can
    // be made current; otherwise the first wording stands.
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    const bool created = context.create();
    PinGlDriver();
    if (created && surface.isValid() && context.makeCurrent(&surface)) {
        const QSurfaceFormat format = context.format();
        found = "OpenGL " + GlString(context, GL_VERSION) + " on " +
                GlString(context, GL_RENDERER) +
                (format.profile() == QSurfaceFormat::CoreProfile ? " (core profile)" : "");
        context.doneCurrent();
    }
    return "the graphics driver offers " + found + ", but the game needs OpenGL 3.3 core profile";
}

class GlSystem final : public detail::Counted<System> {
public:
    Outcome CreateDevice(QWindow* focusWindow, const PresentParameters& params,
                         Device** out) override;
};

// The order matters, as each step needs those before it: arguments, window, context, offscreen
// surface, functions, limits, back buffer, programs. *out stays null until all have succeeded.
Outcome GlSystem::CreateDevice(QWindow* focusWindow, const PresentParameters& params,
                               Device** out) {
    if (out == nullptr) {
        return kInvalidCall;
    }
    *out = nullptr;
    // Both sides given fix the back buffer's size; neither means it follows the window, which then
    // has to exist. One alone is refused, as are full screen and a depth buffer of other than 16
    // or 24 bits.
    const bool sized = params.backBufferWidth > 0 && params.backBufferHeight > 0;
    if ((!focusWindow && !sized) || !params.windowed ||
        (params.backBufferWidth > 0) != (params.backBufferHeight > 0) ||
        (params.enableAutoDepthStencil && params.autoDepthStencilBits != 16 &&
         params.autoDepthStencilBits != 24)) {
        return kInvalidCall;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return Failure("no graphical application to open OpenGL in");
    }

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);  // the back buffer has its own
    format.setStencilBufferSize(0);
    format.setSwapInterval(1);  // a swap waits for the display's refresh where it can

    if (focusWindow) {
        // A native window of another surface type has to be destroyed and made again. That is done
        // only while it is hidden, so a window on screen is not torn down.
        if (focusWindow->handle() && focusWindow->surfaceType() != QSurface::OpenGLSurface) {
            if (focusWindow->isVisible()) {
                return kInvalidCall;
            }
            focusWindow->destroy();
        }
        // Type and format have to be set before create, which is when they take effect.
        if (!focusWindow->handle()) {
            focusWindow->setSurfaceType(QSurface::OpenGLSurface);
            focusWindow->setFormat(format);
            focusWindow->create();
        }
        if (!focusWindow->handle()) {
            return Failure("the window could not be made ready for OpenGL");
        }
    }

    auto core = std::make_shared<Core>();
    core->context = std::make_unique<QOpenGLContext>();
    if (focusWindow && focusWindow->format() != format) {
        // A window made ready for OpenGL by its owner: the context must match its format.
        QSurfaceFormat windowFormat = focusWindow->format();
        // Only what the shaders need is forced; the rest follows the window.
        windowFormat.setRenderableType(QSurfaceFormat::OpenGL);
        windowFormat.setVersion(3, 3);
        windowFormat.setProfile(QSurfaceFormat::CoreProfile);
        format = windowFormat;
    }
    core->context->setFormat(format);
    const bool created = core->context->create();
    PinGlDriver();
    if (!created) {
        return Failure(NeedsCoreProfile());
    }
    // Qt may succeed with a lesser version than asked for, so the result is checked. Pairs compare
    // the major number first: 3.2 is refused, 4.0 accepted.
    const QSurfaceFormat got = core->context->format();
    if (got.version() < qMakePair(3, 3)) {
        return Failure(NeedsCoreProfile());
    }
    core->offscreen = std::make_unique<QOffscreenSurface>();
    // A context can be made current only on a surface of a compatible format, so this takes the
    // format the context got.
    core->offscreen->setFormat(got);
    core->offscreen->create();
    if (!core->offscreen->isValid()) {
        return Failure("no offscreen surface for OpenGL could be made");
    }
    core->window = focusWindow;
    core->hasWindow = focusWindow != nullptr;
    if (!core->MakeCurrent()) {
        return Failure("the OpenGL context could not be made current");
    }
    core->gl = QOpenGLVersionFunctionsFactory::get<GL>(core->context.get());
    if (core->gl == nullptr || !core->gl->initializeOpenGLFunctions()) {
        return Failure(NeedsCoreProfile());
    }
    GL* gl = core->gl;
    // GL_RGB565 came to desktop OpenGL with 4.1 and this extension; a plain 3.3 context may not
    // know it.
    core->rgb565 =
        got.version() >= qMakePair(4, 1) || core->context->hasExtension("GL_ARB_ES2_compatibility");
    core->ReadLimits();
    core->depthFormat = !params.enableAutoDepthStencil      ? 0
                        : params.autoDepthStencilBits == 24 ? GL_DEPTH_COMPONENT24
                                                            : GL_DEPTH_COMPONENT16;
    core->fixedSize = sized;
    uint32_t w = params.backBufferWidth;
    uint32_t h = params.backBufferHeight;
    if (!sized) {
        core->WantedSize(&w, &h);
        // A window without area yet starts with 1 by 1; BindBackBuffer gives it the real size
        // later.
        if (w == 0 || h == 0) {
            w = h = 1;
        }
    }
    if (!core->AllocateBackBuffer(w, h)) {
        return Failure(DriverIn(*core) + " could not make a back buffer of " + std::to_string(w) +
                       " x " + std::to_string(h));
    }
    // Compile leaves why alone on success, so it holds the reason of a program that failed.
    std::string why;
    core->sceneProgram = core->Compile(kSceneVertexShader, kSceneFragmentShader, &why);
    core->textProgram = core->Compile(kTextVertexShader, kTextFragmentShader, &why);
    if (!core->sceneProgram || !core->textProgram) {
        return Failure(DriverIn(*core) + " did not take the game's shaders: " + why);
    }
    gl->glGenVertexArrays(1, &core->sceneVao);
    gl->glGenVertexArrays(1, &core->textVao);
    gl->glGenBuffers(1, &core->textVbo);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LEQUAL);
    *out = new GlDevice(std::move(core));
    return kOk;
}

}  // namespace

void KeepGlDriverLoaded() {
    PinGlDriver();
}

System* CreateOpenGLSystem() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    return new GlSystem();
}

bool ReadBackBuffer(Device* device, QImage* out) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (gl == nullptr || out == nullptr) {
        return false;
    }
    Core& core = gl->core();
    // Reads the back buffer, not the window, so it does not matter whether the frame was
    // presented.
    if (!core.framebuffer || !core.MakeCurrent()) {
        return false;
    }
    QImage image(static_cast<int>(core.width), static_cast<int>(core.height),
                 QImage::Format_RGBA8888);
    if (image.isNull()) {
        return false;
    }
    core.gl->glBindFramebuffer(GL_FRAMEBUFFER, core.framebuffer);
    core.gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    core.gl->glReadPixels(0, 0, static_cast<GLsizei>(core.width), static_cast<GLsizei>(core.height),
                          GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // The back buffer has no alpha to show; OpenGL's rows run bottom up.
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Forced to full because the image is relabelled below as RGBX, whose fourth byte Qt
            // expects to be 255.
            row[4 * x + 3] = 0xFF;
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGBX8888);
    *out = image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
    return true;
}

QSize BackBufferSize(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (gl == nullptr) {
        return {};
    }
    return {static_cast<int>(gl->core().width), static_cast<int>(gl->core().height)};
}

// Holds for all devices in the process. The former setting is returned so that the caller can put
// it back.
bool SetPacedPresents(bool on) {
    const bool was = pacedPresents;
    pacedPresents = on;
    return was;
}

double PresentRefreshRate(const QScreen* screen) {
    return FramePacer::RefreshOrDefault(screen ? screen->refreshRate() : 0.0);
}

uint64_t ShownFrameCount(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    return gl ? gl->core().shownFrames : 0;
}

Outcome UseTexelOnlyShading(Device* device, bool on) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (gl == nullptr) {
        return Outcome::Failure("the device is not an OpenGL one");
    }
    Core& core = gl->core();
    // The reason when Compile is not reached; a failure in Compile puts its own in place of it.
    std::string why = "the graphics context cannot be made current";
    if (on && !core.texelOnlyProgram && core.MakeCurrent()) {
        core.texelOnlyProgram =
            core.Compile(kTexelOnlyVertexShader, kTexelOnlyFragmentShader, &why);
    }
    core.texelOnly = on && core.texelOnlyProgram;
    // Switching off always succeeds and keeps the program for later. Switching on fails when there
    // is no program, and drawing then goes on with the scene program.
    return core.texelOnly == on ? Outcome() : Outcome::Failure(why);
}

void SimulateDeviceLost(Device* device) {
    if (auto* gl = dynamic_cast<GlDevice*>(device)) {
        gl->core().lost = true;
    }
}

std::string FontFamily(Font* font) {
    auto* gl = dynamic_cast<GlFont*>(font);
    // QFontInfo tells the family Qt really uses, which may differ from the one asked for when that
    // is not installed.
    return gl ? QFontInfo(gl->Face().font).family().toStdString() : std::string{};
}

int FontCellHeight(Font* font) {
    auto* gl = dynamic_cast<GlFont*>(font);
    return gl ? gl->Face().cellHeight : 0;
}

}  // namespace gfx
