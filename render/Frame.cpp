// Drawing one frame of the machine: the drum, the balls and the captions.
#include "machine/MachineServices.h"
#include "render/Geometry.h"
#include "render/MachineResources.h"
#include "render/Scene.h"
#include "res/Product.h"

namespace {

void DrawCaption(gfx::Font* font, const char* text, int32_t left, int32_t top, uint32_t argb) {
    // A font that could not be made draws nothing rather than failing the frame.
    if (font) {
        font->DrawText(text, left, top, argb);
    }
}

}  // namespace

// Clears the picture, sets the lights and then the camera, and draws the walls, the balls and last
// the captions, so that the text goes over the scene. The device and both vertex buffers must have
// been made before: the pointers are used without a test.
void CLotteryMachine::DrawFrame() {
    gfx::Device* device = theResources.device.get();
    if (device->TestCooperativeLevel() == gfx::kDeviceLost) {
        // The device is never reset: the run ends instead.
        Services().RequestClose();
        return;
    }
    device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, scene::kClearColor, 1.0f, 0);
    // When the scene can't be begun, drawing and EndScene are both skipped, but Present below is
    // still called.
    if (!gfx::Failed(device->BeginScene())) {
        SetUpLighting();
        // The wall strip needs wrapping in both directions: its last edge runs from (1.0, 0.3) to
        // (0.0, 1.0), which is then a step of 0.3 in v and none in u.
        device->SetRenderState(gfx::RenderState::Wrap0, gfx::kWrapU | gfx::kWrapV);
        device->SetTextureStageState(0, gfx::TextureStageState::TexCoordIndex, 0);
        device->SetFVF(gfx::kFvfXyzNormalTex1);
        SetUpCamera();

        device->SetTexture(0, theResources.wallpaperTexture.get());
        device->SetStreamSource(0, wallVertexBuffer.get(), 0, sizeof(MachineVertex));
        // Must come before the balls: the walls rely on the identity world matrix from
        // SetUpCamera, which each ball replaces with its own.
        device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, geometry::kWallTriangleCount);

        // The second test keeps the index inside the table even if the count of released balls
        // exceeds it.
        for (int32_t slot = 0; slot < ballsReleased && slot < kMaxBalls; ++slot) {
            const CBall* ball = balls[slot].get();
            if (!ball) {
                continue;
            }
            const int32_t number = ball->number;
            // Numbers start at 1, so ball 7 takes entry 6. A number out of range is drawn without
            // a picture instead of reading past the array.
            device->SetTexture(0, number >= 1 && number <= kMaxBalls
                                      ? theResources.ballTextures[number - 1].get()
                                      : nullptr);
            device->SetTransform(gfx::TransformType::World, scene::BallWorldMatrix(*ball));
            device->SetStreamSource(0, theResources.ballVertexBuffer.get(), 0,
                                    sizeof(MachineVertex));
            device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0,
                                  geometry::kBallTriangleCount);
        }

        // Places are the window's pixels, like the fonts' heights; the client rectangle is the
        // back buffer's.
        const auto at = [](int32_t windowPixels) {
            return scene::CaptionPixels(windowPixels, theResources.captionScale);
        };
        if (const char* instruction = scene::InstructionCaption(state)) {
            DrawCaption(theResources.largeFont.get(), instruction, at(scene::kInstructionLeft),
                        at(scene::kInstructionTop), scene::kCaptionColor);
        }
        if (escAllowed) {
            // The height is in back-buffer pixels already, so just the distance is scaled: 600
            // high at scale 1 puts the caption at 450, 1200 high at scale 2 at 900.
            const int32_t clientHeight = clientRect.bottom - clientRect.top;
            DrawCaption(theResources.smallFont.get(), scene::kEscCaption, at(scene::kEscLeft),
                        clientHeight - at(scene::kEscAboveBottom), scene::kCaptionColor);
        }
        DrawCaption(theResources.smallFont.get(), product::kWebAddress, at(scene::kWebAddressLeft),
                    at(scene::kWebAddressTop), scene::kWebAddressColor);
        device->EndScene();
    }
    device->Present();
}
