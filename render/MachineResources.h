#pragma once
// The presentation of a machine run: the resources it holds on the graphics device and the
// operations that set them up, draw with them and give them back. The set-up, camera and
// frame operations are members of CLotteryMachine (machine/LotteryMachine.h), defined here.
#include <array>
#include <cstdint>

#include "machine/LotteryMachine.h"
#include "platform/gfx/Gfx.h"

// Every reference is empty or owns one count of its object.
struct MachineResources {
    std::array<gfx::Texture*, kMaxBalls> ballTextures{};  // entry n - 1: the picture of ball n
    gfx::System* direct3D = nullptr;                      // the object that made the device
    gfx::Device* device = nullptr;
    gfx::VertexBuffer* ballVertexBuffer = nullptr;  // the sphere, one strip of 1860 vertices
    gfx::Texture* wallpaperTexture = nullptr;       // "WallPaper.bmp"
    gfx::Font* largeFont = nullptr;                 // bold Arial, height 36
    gfx::Font* smallFont = nullptr;                 // bold Arial, height 24

    // The back buffer's size as the device was made: the window's client size at that moment.
    // The camera falls back to its aspect ratio when the client rectangle is empty.
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
};

// The resources of the run in progress; empty between runs.
extern MachineResources theResources;

// Sets the material, the three moving lights and the lighting render states for one frame,
// reading the clock through Services().
void SetUpLighting();
