// An OpenGL device's context: its surfaces, making it current, and its back buffer.
#include "gfx/GlDeviceContext.h"

#include <algorithm>
#include <cmath>

#include "gfx/OpenGL.h"
#include "gfx/Surface.h"

namespace gfx::opengl {

namespace {

// On a software renderer every pixel costs: past a 1280 x 720 picture's worth the scene is drawn
// at a whole fraction of the window's size and each of its pixels shown as a square of the
// window's. Measured maximised at 1080p on Mesa's software renderer, a frame drawn at half the size
// and repeated costs about two thirds of one drawn at full size; a filtered stretch would cost
// about as much as the pixels it saves.
uint64_t softwarePixelBudget = uint64_t{1280} * 720;

uint32_t CeilDiv(uint32_t n, uint32_t d) {
    return (n + d - 1) / d;
}

}  // namespace

uint64_t SoftwarePixelBudget() {
    return softwarePixelBudget;
}

void FitPixelBudget(uint64_t budget, uint32_t* w, uint32_t* h, uint32_t* factor) {
    *factor = 1;
    if (budget == 0 || *w == 0 || *h == 0 || uint64_t{*w} * *h <= budget) {
        return;
    }
    // The smallest whole factor that brings the picture within the budget; the last row and
    // column of squares may reach past the window's edge.
    auto k = static_cast<uint32_t>(std::sqrt(static_cast<double>(*w) * *h / budget));
    k = std::max<uint32_t>(k, 2);
    while (uint64_t{CeilDiv(*w, k)} * CeilDiv(*h, k) > budget) {
        ++k;
    }
    *w = CeilDiv(*w, k);
    *h = CeilDiv(*h, k);
    *factor = k;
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

void DeviceContext::WantedSize(bool budgeted, uint32_t* w, uint32_t* h, uint32_t* factor) const {
    *w = width;
    *h = height;
    *factor = 1;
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
    if (software && budgeted) {
        FitPixelBudget(SoftwarePixelBudget(), w, h, factor);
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
        // Only a frame the window shows is stretched: until then the driver may still hold the
        // drawable at an earlier size, and the picture stays whole in the back buffer.
        const bool shown = onDrawable && window && window->isExposed();
        uint32_t w = 0, h = 0;
        WantedSize(shown, &w, &h, &stretchFactor);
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
    // Each pixel of the scene becomes a square of the window's pixels, the top left corners
    // together; nearest, since the squares fall on whole pixels.
    const auto k = static_cast<GLint>(stretchFactor);
    const auto bw = static_cast<GLint>(width);
    const auto bh = static_cast<GLint>(height);
    const auto top = static_cast<GLint>(drawableHeight);
    gl->glBlitFramebuffer(0, 0, bw, bh, 0, top - bh * k, bw * k, top, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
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
