// An OpenGL device's context: its surfaces, making it current, and its back buffer.
#include "platform/gfx/GlDeviceContext.h"

#include <xcb/xcb.h>
#include <QGuiApplication>  // with its X11 interface
#include <algorithm>
#include <cstdlib>

#include "platform/gfx/OpenGL.h"
#include "platform/gfx/Surface.h"

namespace gfx::opengl {

// Runs when the last holder lets go of the context. Names are deleted only with the context
// current, and OpenGL ignores a name that is still 0, so a part that was not made needs no check
// of its own.
DeviceContext::~DeviceContext() {
    if (glContext && MakeCurrent()) {
        gl->glDeleteFramebuffers(1, &framebuffer);
        gl->glDeleteRenderbuffers(1, &colourBuffer);
        gl->glDeleteRenderbuffers(1, &depthBuffer);
        gl->glDeleteProgram(sceneProgram.name);
        gl->glDeleteProgram(texelOnlyProgram.name);
        gl->glDeleteProgram(textProgram.name);
        gl->glDeleteVertexArrays(1, &sceneVao);
        gl->glDeleteVertexArrays(1, &textVao);
        gl->glDeleteBuffers(1, &textVbo);
        glContext->doneCurrent();
    }
    // The context goes before the offscreen surface it may have used; the window is not owned and
    // is left alone.
    glContext.reset();
    offscreen.reset();
}

// Both limits start at 1, so until ReadLimits has run a window larger than one pixel counts as
// oversized and the offscreen surface is chosen.
QSurface* DeviceContext::Surface() const {
    if (hasWindow && window && window->handle() && !Oversized(*window)) {
        return window.data();
    }
    return offscreen.get();
}

bool DeviceContext::Oversized(long w, long h) const {
    return w > static_cast<long>(maxWidth) || h > static_cast<long>(maxHeight);
}

bool DeviceContext::Oversized(const QWindow& w) const {
    const QSize pixels = DevicePixelSize(w);
    return Oversized(pixels.width(), pixels.height());
}

bool DeviceContext::DisplaySizeFits() const {
    if (!window || !window->handle()) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return !Oversized(*window);  // elsewhere the window's picture is sized by us
    }
    // Waits for the display's answer. The reply is null when the request fails, as for a window
    // the server no longer knows; that counts as not fitting, and free accepts the null.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window->winId())),
        nullptr);
    const bool fits = geometry && !Oversized(geometry->width, geometry->height);
    std::free(geometry);
    return fits;
}

// A context already current on the wanted surface is left as it is, so the display is asked only
// when the window is about to be made current. If the size there does not fit, the offscreen
// surface takes its place and the call can still succeed, so code that shows frames must look at
// which surface is current.
bool DeviceContext::MakeCurrent() {
    QSurface* surface = Surface();
    if (!glContext || !surface) {
        return false;
    }
    if (QOpenGLContext::currentContext() == glContext.get() && glContext->surface() == surface) {
        return true;
    }
    if (surface == window.data() && !DisplaySizeFits()) {
        surface = offscreen.get();
        if (QOpenGLContext::currentContext() == glContext.get() &&
            glContext->surface() == surface) {
            return true;
        }
    }
    return glContext->makeCurrent(surface);
}

void DeviceContext::WantedSize(uint32_t* w, uint32_t* h) const {
    *w = width;
    *h = height;
    // A window with no area keeps the last size. With limits of 8192, a window of 10000 by 1000
    // keeps it too, but gives 8192 by 1000 when no size was set before.
    if (!fixedSize && window) {
        const QSize pixels = DevicePixelSize(*window);
        const long dw = pixels.width();
        const long dh = pixels.height();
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

void DeviceContext::ReadLimits() {
    GLint renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // The smallest limit wins. A query that failed leaves 0, which becomes 1 so that the clamp in
    // AllocateBackBuffer has a valid range.
    const auto side = [&](GLint viewportSide) {
        const GLint smallest = std::min(
            {static_cast<GLint>(kMaxBackBufferSide), maxTextureSize, renderbuffer, viewportSide});
        return static_cast<uint32_t>(std::max(1, smallest));
    };
    maxWidth = side(viewport[0]);
    maxHeight = side(viewport[1]);
}

bool DeviceContext::AllocateBackBuffer(uint32_t w, uint32_t h) {
    w = std::clamp<uint32_t>(w, 1, maxWidth);
    h = std::clamp<uint32_t>(h, 1, maxHeight);
    if (!framebuffer) {
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glGenRenderbuffers(1, &colourBuffer);
        // depthFormat has to be set before the first call, since the depth name is made together
        // with the framebuffer.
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

// Pass false between the draws of a frame: new storage would lose what was drawn so far.
bool DeviceContext::BindBackBuffer(bool followWindow) {
    if (!MakeCurrent()) {
        return false;
    }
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

}  // namespace gfx::opengl
