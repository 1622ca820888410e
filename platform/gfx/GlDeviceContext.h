#pragma once
// The context of one OpenGL device: its Qt context and surfaces, the back buffer it draws into
// and its programs. Every object the device makes holds it, so objects released after their
// device still find a context to free their names in.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QWindow>
#include <cstdint>
#include <memory>

#include "platform/gfx/GlProgram.h"

namespace gfx::opengl {

struct DeviceContext {
    std::unique_ptr<QOffscreenSurface> offscreen;
    std::unique_ptr<QOpenGLContext> glContext;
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
    uint32_t width = 0;
    uint32_t height = 0;
    bool fixedSize = false;

    SceneProgram sceneProgram;
    SceneProgram texelOnlyProgram;  // made when first asked for
    bool texelOnly = false;
    TextProgram textProgram;
    GLuint sceneVao = 0;
    GLuint textVao = 0;
    GLuint textVbo = 0;

    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext();

    // The window while it exists, else the offscreen surface (enough for everything but
    // showing a frame).
    QSurface* Surface() const;

    // A software driver gives the window a picture of its own size when it is made current or
    // first drawn into after a swap, and crashes for sides near 32767: a window larger than the
    // largest back buffer is left alone until it is made smaller.
    bool Oversized(long w, long h) const;
    bool Oversized(const QWindow& w) const;

    // Whether the window can be drawn into at the size the display has it now. The driver
    // asks the display, while the window's own size follows the display's events: another
    // client's resize (with no window manager to hold the window to its largest size) is
    // applied before the window hears of it.
    bool DisplaySizeFits() const;

    bool MakeCurrent();

    // The size the back buffer should have now: the window's, unless that is larger than the
    // largest back buffer; then the last size is kept and stretched over the window, as a fixed
    // size is.
    void WantedSize(uint32_t* w, uint32_t* h) const;

    // The driver's limits on what can be drawn into and blitted from.
    void ReadLimits();

    bool AllocateBackBuffer(uint32_t w, uint32_t h);

    // Makes the context current and the back buffer the target, at the window's size.
    bool BindBackBuffer(bool followWindow);
};

using DeviceContextPtr = std::shared_ptr<DeviceContext>;

}  // namespace gfx::opengl
