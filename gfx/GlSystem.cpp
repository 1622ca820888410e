// Making the OpenGL backend's devices: a 3.3 core context for a window or a fixed-size back
// buffer, and keeping the driver it loads in the process.
#include <dlfcn.h>
#include <link.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "gfx/GlDevice.h"
#include "gfx/OpenGL.h"
#include "gfx/Surface.h"

namespace gfx {
namespace {

using namespace opengl;

// Keeps the loaded GL driver in the process until it ends. The driver is otherwise unloaded
// when the display closes at exit, and the caches it still holds then look like leaks to a
// leak checker, which can no longer even name the library they came from.
void PinGlDriver() {
    static bool kept = false;
    if (kept) {
        return;
    }
    kept = true;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium"))) {
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// A failed CreateDevice, with why for the line on standard error beside the message box.
Outcome Failure(std::string why) {
    return Outcome(kFail, std::move(why));
}

std::string GlString(QOpenGLContext& context, GLenum name) {
    const GLubyte* text = context.functions()->glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "unknown";
}

// The version and renderer of the context's driver, as "OpenGL <version> on <renderer>".
std::string DriverIn(DeviceContext& context) {
    return "OpenGL " + GlString(*context.glContext, GL_VERSION) + " on " +
           GlString(*context.glContext, GL_RENDERER);
}

// What the display offers when it has no 3.3 core context: the version and renderer of the
// context it does make, if any.
std::string NeedsCoreProfile() {
    std::string found = "no OpenGL context at all";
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

// Whether the renderer runs on the CPU: Mesa's software rasterisers.
bool IsSoftwareRenderer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (renderer.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The child window the device draws into: it covers the window, passes all input on to it, and
// takes a size only when the device gives it one.
QWindow* MakeDrawable(QWindow& window, const QSurfaceFormat& format) {
    auto* drawable = new QWindow(&window);
    drawable->setSurfaceType(QSurface::OpenGLSurface);
    drawable->setFormat(format);
    drawable->setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    // Within any driver's limits until the device knows this one's.
    const qreal ratio = std::max<qreal>(1.0, window.devicePixelRatio());
    const int side = static_cast<int>(kMaxBackBufferSide / ratio);
    drawable->setGeometry(0, 0, std::min(window.width(), side), std::min(window.height(), side));
    drawable->create();
    if (!drawable->handle()) {
        delete drawable;
        return nullptr;
    }
    drawable->setVisible(true);
    return drawable;
}

class GlSystem final : public detail::Counted<System> {
public:
    Outcome CreateDevice(QWindow* focusWindow, const PresentParameters& params,
                         Device** out) override;
};

Outcome GlSystem::CreateDevice(QWindow* focusWindow, const PresentParameters& params,
                               Device** out) {
    if (out == nullptr) {
        return kInvalidCall;
    }
    *out = nullptr;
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

    QSurfaceFormat format = DeviceSurfaceFormat();

    if (focusWindow) {
        if (focusWindow->handle() && focusWindow->surfaceType() != QSurface::OpenGLSurface) {
            if (focusWindow->isVisible()) {
                return kInvalidCall;
            }
            focusWindow->destroy();
        }
        if (!focusWindow->handle()) {
            focusWindow->setSurfaceType(QSurface::OpenGLSurface);
            focusWindow->setFormat(format);
            focusWindow->create();
        }
        if (!focusWindow->handle()) {
            return Failure("the window could not be made ready for OpenGL");
        }
    }

    auto context = std::make_shared<DeviceContext>();
    context->glContext = std::make_unique<QOpenGLContext>();
    context->glContext->setFormat(format);
    const bool created = context->glContext->create();
    PinGlDriver();
    if (!created) {
        return Failure(NeedsCoreProfile());
    }
    const QSurfaceFormat got = context->glContext->format();
    if (got.version() < qMakePair(3, 3)) {
        return Failure(NeedsCoreProfile());
    }
    context->offscreen = std::make_unique<QOffscreenSurface>();
    context->offscreen->setFormat(got);
    context->offscreen->create();
    if (!context->offscreen->isValid()) {
        return Failure("no offscreen surface for OpenGL could be made");
    }
    context->window = focusWindow;
    context->hasWindow = focusWindow != nullptr;
    if (focusWindow) {
        context->drawable = MakeDrawable(*focusWindow, got);
        if (!context->drawable || !context->drawable->handle()) {
            return Failure("the window could not be made ready for OpenGL");
        }
        const int depth = got.depthBufferSize();
        context->directCapable = !params.enableAutoDepthStencil
                                     ? depth >= 0
                                     : depth == static_cast<int>(params.autoDepthStencilBits);
    }
    if (!context->MakeCurrent()) {
        return Failure("the OpenGL context could not be made current");
    }
    context->gl = QOpenGLVersionFunctionsFactory::get<GL>(context->glContext.get());
    if (context->gl == nullptr || !context->gl->initializeOpenGLFunctions()) {
        return Failure(NeedsCoreProfile());
    }
    GL* gl = context->gl;
    context->rgb565 = got.version() >= qMakePair(4, 1) ||
                      context->glContext->hasExtension("GL_ARB_ES2_compatibility");
    context->ReadLimits();
    context->software = IsSoftwareRenderer(GlString(*context->glContext, GL_RENDERER));
    if (context->drawable) {
        // Within the driver's limits from the first frame on.
        const QSize pixels = DevicePixelSize(*focusWindow);
        if (context->Oversized(pixels.width(), pixels.height())) {
            const qreal ratio = std::max<qreal>(1.0, focusWindow->devicePixelRatio());
            context->drawable->resize(
                std::min(focusWindow->width(), static_cast<int>(context->maxWidth / ratio)),
                std::min(focusWindow->height(), static_cast<int>(context->maxHeight / ratio)));
        }
    }
    context->depthFormat = !params.enableAutoDepthStencil      ? 0
                           : params.autoDepthStencilBits == 24 ? GL_DEPTH_COMPONENT24
                                                               : GL_DEPTH_COMPONENT16;
    context->fixedSize = sized;
    uint32_t w = params.backBufferWidth;
    uint32_t h = params.backBufferHeight;
    if (!sized) {
        uint32_t factor = 1;
        context->WantedSize(false, &w, &h, &factor);
        if (w == 0 || h == 0) {
            w = h = 1;
        }
    }
    if (!context->AllocateBackBuffer(w, h)) {
        return Failure(DriverIn(*context) + " could not make a back buffer of " +
                       std::to_string(w) + " x " + std::to_string(h));
    }
    const Outcome scene = MakeSceneProgram(gl, kSceneShaders, &context->sceneProgram);
    const Outcome text = MakeTextProgram(gl, &context->textProgram);
    if (!scene || !text) {
        // When both fail, the text program's reason is given.
        return Failure(DriverIn(*context) +
                       " did not take the game's shaders: " + (text ? scene : text).Why());
    }
    gl->glGenVertexArrays(1, &context->sceneVao);
    gl->glGenVertexArrays(1, &context->textVao);
    gl->glGenBuffers(1, &context->textVbo);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LEQUAL);
    *out = new GlDevice(std::move(context));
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

// The OpenGL system is the one a program gets unless it installs another.
SystemFactory DefaultSystemFactory() {
    return &CreateOpenGLSystem;
}

}  // namespace gfx
