#pragma once
// The context of one OpenGL device: its Qt context and surfaces, the back buffer it draws into
// and its programs. Every object the device makes holds it, so objects released after their
// device still find a context to free their names in.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QWindow>
#include <array>
#include <cstdint>
#include <memory>

#include "gfx/GlProgram.h"

namespace gfx::opengl {

// Where a frame's draws go and how its picture reaches the window.
enum class PresentPath {
    kBackBuffer,  // the offscreen back buffer, copied (or stretched) to the window at the present
    kDirect,      // the window's own framebuffer: the back buffer has the window's size
    kStretched,   // the scene into a back buffer a whole factor smaller, within the software
                  // pixel budget, stretched to the window before the captions, which are drawn
                  // at full size
};

struct DeviceContext {
    std::unique_ptr<QOffscreenSurface> offscreen;
    std::unique_ptr<QOpenGLContext> glContext;
    QPointer<QWindow> window;
    bool hasWindow = false;
    // What the driver draws into: a child of the window that covers it and whose size only the
    // device sets. Another client may resize the window to any size at any moment; the driver
    // never sees that size, only the last one the device gave this drawable.
    QPointer<QWindow> drawable;
    GL* gl = nullptr;
    bool lost = false;
    bool rgb565 = false;
    bool software = false;       // a renderer on the CPU, where every pixel costs
    bool directCapable = false;  // the drawable has the depth buffer the device was asked for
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

    // This frame's path, the drawable's size in pixels when it began, and whether the scene was
    // already stretched to the window (what is drawn from then on goes to the window).
    PresentPath path = PresentPath::kBackBuffer;
    uint32_t drawableWidth = 0;
    uint32_t drawableHeight = 0;
    bool stretchedYet = false;
    uint32_t stretchFactor = 1;  // the window's pixels a side per back buffer pixel, stretched
    // The size of what draws go into now.
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;

    SceneProgram sceneProgram;
    // The scene program made for each lighting state drawn with, by SceneVariantIndex, when
    // first drawn with; one the driver did not build stays 0, and the general one draws.
    std::array<SceneProgram, kSceneVariants> sceneVariants{};
    std::array<bool, kSceneVariants> sceneVariantTried{};
    bool specialisedScene = true;   // false: every draw takes the general program
    SceneProgram texelOnlyProgram;  // made when first asked for
    bool texelOnly = false;
    // Whether draws of a convex solid leave out the faces no pixel can show (see HiddenFaces.h).
    bool skipHiddenFaces = true;
    uint64_t hiddenFacesSkipped = 0;  // over all draws so far
    TextProgram textProgram;
    GLuint sceneVao = 0;
    GLuint textVao = 0;
    GLuint textVbo = 0;

    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext();

    // The drawable while it exists, else the offscreen surface (enough for everything but
    // showing a frame).
    QSurface* Surface() const;

    // A software driver crashes for sides near 32767: the drawable never takes a size larger
    // than the largest back buffer.
    bool Oversized(long w, long h) const;

    bool MakeCurrent();

    // Gives the drawable the window's size, as the window itself last heard it, when that fits;
    // a window larger than the largest back buffer keeps the drawable's last size.
    void FollowWindow();

    // The size the back buffer should have now for the drawable's size: its own, or when
    // `budgeted`, past the software pixel budget, the drawable's divided by the smallest whole
    // `factor` that fits it (rounded up); a fixed size stays, with factor 1.
    void WantedSize(bool budgeted, uint32_t* w, uint32_t* h, uint32_t* factor) const;

    // The driver's limits on what can be drawn into and blitted from.
    void ReadLimits();

    bool AllocateBackBuffer(uint32_t w, uint32_t h);

    // Makes the context current and binds where draws go. With `newFrame` the drawable follows
    // the window first, and the frame's path and the back buffer's size are chosen.
    bool BindBackBuffer(bool newFrame);

    // Whether the frame's picture is the drawable's own framebuffer (else the back buffer).
    bool DrawsIntoDrawable() const;

    // Stretches the scene drawn so far to the drawable, once a frame, on the stretched path; the
    // draws after it go to the drawable.
    void StretchScene();

    // Brings the frame's picture into the drawable's framebuffer, ready to swap.
    void FinishPicture();
};

// The most pixels a software renderer's back buffer has while its window is larger: the scene
// is drawn at a whole fraction of the window's size within it and stretched over the window.
uint64_t SoftwarePixelBudget();
uint64_t SwapSoftwarePixelBudget(uint64_t pixels);

// Divides a picture of `w` x `h` by the smallest whole `factor` that brings it within `budget`
// pixels, rounding up (0: no budget). Within the budget, or with none, it stays, with factor 1.
void FitPixelBudget(uint64_t budget, uint32_t* w, uint32_t* h, uint32_t* factor);

using DeviceContextPtr = std::shared_ptr<DeviceContext>;

}  // namespace gfx::opengl
