// An OpenGL device's context: its surfaces, making it current, and its back buffer.
#include "gfx/GlDeviceContext.h"

#include <algorithm>
#include <cmath>

#include "gfx/OpenGL.h"
#include "gfx/Surface.h"

namespace gfx::opengl {

namespace {

// None by default: measured maximised at 1080p on Mesa's software renderer, a game frame costs
// about the same drawn at 1303 x 708 and stretched as drawn at full size (the balls' many small
// triangles cost, not the pixels), while the stretch doubles an empty frame's cost.
uint64_t softwarePixelBudget = 0;

}  // namespace

uint64_t SoftwarePixelBudget() {
    return softwarePixelBudget;
}

uint64_t SwapSoftwarePixelBudget(uint64_t pixels) {
    const uint64_t was = softwarePixelBudget;
    softwarePixelBudget = pixels;
    return was;
}

DeviceContext::~DeviceContext() {
    if (glContext && MakeCurrent()) {
        gl->glDeleteFramebuffers(1, &framebuffer);
        gl->glDeleteRenderbuffers(1, &colourBuffer);
        gl->glDeleteRenderbuffers(1, &depthBuffer);
        gl->glDeleteProgram(sceneProgram.name);
        for (const SceneProgram& variant : sceneVariants) {
            gl->glDeleteProgram(variant.name);
        }
        gl->glDeleteProgram(texelOnlyProgram.name);
        gl->glDeleteProgram(textProgram.name);
        gl->glDeleteVertexArrays(1, &sceneVao);
        gl->glDeleteVertexArrays(1, &textVao);
        gl->glDeleteBuffers(1, &textVbo);
        glContext->doneCurrent();
    }
    glContext.reset();
    offscreen.reset();
    delete drawable.data();
}

QSurface* DeviceContext::Surface() const {
    if (hasWindow && window && drawable && drawable->handle()) {
        return drawable.data();
    }
    return offscreen.get();
}

bool DeviceContext::Oversized(long w, long h) const {
    return w > static_cast<long>(maxWidth) || h > static_cast<long>(maxHeight);
}

bool DeviceContext::MakeCurrent() {
    QSurface* surface = Surface();
    if (!glContext || !surface) {
        return false;
    }
    if (QOpenGLContext::currentContext() == glContext.get() && glContext->surface() == surface) {
        return true;
    }
    return glContext->makeCurrent(surface);
}

void DeviceContext::FollowWindow() {
    if (!window || !drawable || !drawable->handle()) {
        return;
    }
    const QSize pixels = DevicePixelSize(*window);
    if (pixels.width() <= 0 || pixels.height() <= 0 || Oversized(pixels.width(), pixels.height())) {
        return;
    }
    if (drawable->geometry() != QRect(QPoint(0, 0), window->size())) {
        drawable->setGeometry(QRect(QPoint(0, 0), window->size()));
    }
}

void DeviceContext::WantedSize(uint32_t* w, uint32_t* h) const {
    *w = width;
    *h = height;
    if (fixedSize || !drawable) {
        return;
    }
    const QSize pixels = DevicePixelSize(*drawable);
    const long dw = pixels.width();
    const long dh = pixels.height();
    if (dw <= 0 || dh <= 0) {
        return;
    }
    *w = static_cast<uint32_t>(std::min<long>(dw, maxWidth));
    *h = static_cast<uint32_t>(std::min<long>(dh, maxHeight));
    const uint64_t pixelCount = uint64_t{*w} * *h;
    const uint64_t budget = SoftwarePixelBudget();
    if (software && budget > 0 && pixelCount > budget) {
        // The same shape at the budget's pixels, at least one pixel a side.
        const double scale = std::sqrt(static_cast<double>(budget) / pixelCount);
        *w = static_cast<uint32_t>(std::max(1L, std::lround(*w * scale)));
        *h = static_cast<uint32_t>(std::max(1L, std::lround(*h * scale)));
    }
}

void DeviceContext::ReadLimits() {
    GLint renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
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

bool DeviceContext::BindBackBuffer(bool newFrame) {
    if (!MakeCurrent()) {
        return false;
    }
    if (newFrame) {
        FollowWindow();
        const bool onDrawable = glContext->surface() == drawable.data() && drawable;
        const QSize pixels = onDrawable ? DevicePixelSize(*drawable) : QSize();
        drawableWidth = static_cast<uint32_t>(std::max(0, pixels.width()));
        drawableHeight = static_cast<uint32_t>(std::max(0, pixels.height()));
        uint32_t w = 0, h = 0;
        WantedSize(&w, &h);
        if (!onDrawable || fixedSize) {
            path = PresentPath::kBackBuffer;
        } else if (w != drawableWidth || h != drawableHeight) {
            path = PresentPath::kStretched;
        } else {
            path = directCapable ? PresentPath::kDirect : PresentPath::kBackBuffer;
        }
        stretchedYet = false;
        if (path != PresentPath::kDirect && (w != width || h != height) &&
            !AllocateBackBuffer(w, h)) {
            return false;
        }
    }
    if (DrawsIntoDrawable()) {
        targetWidth = drawableWidth;
        targetHeight = drawableHeight;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, glContext->defaultFramebufferObject());
    } else {
        targetWidth = width;
        targetHeight = height;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    gl->glViewport(0, 0, static_cast<GLsizei>(targetWidth), static_cast<GLsizei>(targetHeight));
    return true;
}

bool DeviceContext::DrawsIntoDrawable() const {
    return path == PresentPath::kDirect || (path == PresentPath::kStretched && stretchedYet);
}

void DeviceContext::StretchScene() {
    if (path != PresentPath::kStretched || stretchedYet) {
        return;
    }
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glContext->defaultFramebufferObject());
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0,
                          static_cast<GLint>(drawableWidth), static_cast<GLint>(drawableHeight),
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
    stretchedYet = true;
    BindBackBuffer(false);
}

void DeviceContext::FinishPicture() {
    switch (path) {
        case PresentPath::kDirect:
            break;
        case PresentPath::kStretched:
            StretchScene();
            break;
        case PresentPath::kBackBuffer: {
            // A fixed size, or a drawable the device cannot draw into, takes a copy.
            const QSize pixels = drawable ? DevicePixelSize(*drawable) : QSize();
            const GLint w = pixels.width();
            const GLint h = pixels.height();
            const GLint bw = static_cast<GLint>(width);
            const GLint bh = static_cast<GLint>(height);
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glContext->defaultFramebufferObject());
            gl->glDisable(GL_SCISSOR_TEST);
            gl->glBlitFramebuffer(0, 0, bw, bh, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                  (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            break;
        }
    }
}

}  // namespace gfx::opengl
