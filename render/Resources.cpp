// Setting up the graphics device, loading the textures and releasing what a run holds.
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gfx/Surface.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"
#include "render/Scene.h"
#include "res/Fonts.h"

// Never destroyed: a process that ends during a run (exit called when the display is lost)
// must not release the run's objects through a context that is gone with the toolkit.
MachineResources& theResources = *new MachineResources;

namespace {

constexpr int32_t kFontWeightBold = 700;
constexpr int32_t kLargeFontHeight = 36;
constexpr int32_t kSmallFontHeight = 24;
constexpr const char* kFontFace = res::kCaptionFontFace;

// The one place the set-up reports a failure: the reason the graphics layer gave, if any, on
// standard error, then the game's own message. The step then fails with kFail, whatever
// code the failure had.
int32_t Report(const Outcome& failure, const char* message) {
    if (!failure.Why().empty()) {
        msg::Explain(failure.Why());
    }
    msg::Tell(message);
    return gfx::kFail;
}

}  // namespace

int32_t CLotteryMachine::SetUpDevice(QWindow* window) {
    theResources.direct3D = gfx::Ref<gfx::System>(gfx::CreateSystem());
    if (!theResources.direct3D) {
        return Report(gfx::kFail, "Can't create the DirectX object.");
    }

    // A windowed device whose back buffer takes the window's client size, with a 16-bit
    // depth buffer of its own.
    gfx::PresentParameters params;
    params.backBufferWidth = 0;
    params.backBufferHeight = 0;
    params.windowed = true;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilBits = 16;
    const Outcome created =
        theResources.direct3D->CreateDevice(window, params, theResources.device.put());
    if (gfx::Failed(created)) {
        if (created == gfx::kInvalidCall) {
            msg::Tell("CreateDevice(): invalid call.");
        }
        return Report(created, "CreateDevice() failed.");
    }
    theResources.captionScale = 1.0f;
    if (window) {
        const QSize pixels = gfx::DevicePixelSize(*window);
        theResources.backBufferWidth = static_cast<uint32_t>(pixels.width());
        theResources.backBufferHeight = static_cast<uint32_t>(pixels.height());
        theResources.captionScale = static_cast<float>(window->devicePixelRatio());
    }

    // Walls are seen from inside and the ball strip alternates its winding: draw both faces.
    theResources.device->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);

    // A font that cannot be made leaves its reference empty and its captions undrawn.
    // The captions' heights are the window's pixels, so they look the same size at every scale.
    const float scale = theResources.captionScale;
    theResources.device->CreateFont(scene::CaptionPixels(kLargeFontHeight, scale), kFontWeightBold,
                                    kFontFace, theResources.largeFont.put());
    theResources.device->CreateFont(scene::CaptionPixels(kSmallFontHeight, scale), kFontWeightBold,
                                    kFontFace, theResources.smallFont.put());
    return gfx::kOk;
}

int32_t CLotteryMachine::LoadTextures() {
    gfx::Device* device = theResources.device.get();
    if (!device) {
        return Report(gfx::kFail, "Texture loading failed.");
    }
    if (const Outcome loaded =
            device->CreateTextureFromFile("WallPaper.bmp", theResources.wallpaperTexture.put());
        gfx::Failed(loaded)) {
        return Report(loaded, "Texture loading failed.");
    }
    // The table has room for kMaxBalls pictures and no more.
    const int32_t count = std::min(ballsInGame, kMaxBalls);
    for (int32_t n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%d.bmp", n);
        if (const Outcome loaded =
                device->CreateTextureFromFile(name, theResources.ballTextures[n - 1].put());
            gfx::Failed(loaded)) {
            return Report(loaded, "Texture loading failed.");
        }
    }
    return gfx::kOk;
}

void CLotteryMachine::ReleaseResources() {
    theResources.ForEachRef(wallVertexBuffer, [](auto& ref) { ref.reset(); });
    theResources.backBufferWidth = 0;
    theResources.backBufferHeight = 0;
    theResources.captionScale = 1.0f;
}
