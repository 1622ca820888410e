#pragma once
// The presentation of a machine run: the resources it holds on the graphics device and the
// operations that set them up, draw with them and give them back. The set-up, camera and
// frame operations are members of CLotteryMachine (machine/LotteryMachine.h), defined here.
#include <array>
#include <cstdint>

#include "gfx/Gfx.h"
#include "gfx/Ref.h"
#include "machine/LotteryMachine.h"

// Every reference is empty or owns one count of its object. The references come first, the
// sizes after them.
struct MachineResources {
    std::array<gfx::Ref<gfx::Texture>, kMaxBalls> ballTextures{};  // entry n - 1: ball n
    gfx::Ref<gfx::System> direct3D;  // the object that made the device
    gfx::Ref<gfx::Device> device;
    gfx::Ref<gfx::VertexBuffer> ballVertexBuffer;  // the sphere, one strip of 1860 vertices
    gfx::Ref<gfx::Texture> wallpaperTexture;       // "WallPaper.bmp"
    gfx::Ref<gfx::Font> largeFont;                 // bold Arial, height 36 window pixels
    gfx::Ref<gfx::Font> smallFont;                 // bold Arial, height 24 window pixels

    // The back buffer's size as the device was made: the window's client size at that moment.
    // The camera falls back to its aspect ratio when the client rectangle is empty.
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    // Back-buffer pixels to one of the window's pixels as the device was made: the captions'
    // fonts and places are scaled by it.
    float captionScale = 1.0f;

    // Calls visit on every reference of a run, the run's wall buffer among them, in the order
    // they are given back: what a device owns before the device, the device before the system
    // that made it. The release and every check that a run left nothing behind walk this one
    // list, so a new resource is a field above and its place here.
    template <class Visit>
    void ForEachRef(gfx::Ref<gfx::VertexBuffer>& wallVertexBuffer, Visit&& visit) {
        ForEachRefOf(*this, wallVertexBuffer, visit);
    }
    template <class Visit>
    void ForEachRef(const gfx::Ref<gfx::VertexBuffer>& wallVertexBuffer, Visit&& visit) const {
        ForEachRefOf(*this, wallVertexBuffer, visit);
    }

private:
    template <class Self, class Wall, class Visit>
    static void ForEachRefOf(Self& self, Wall& wallVertexBuffer, Visit& visit) {
        visit(self.wallpaperTexture);
        for (auto& texture : self.ballTextures) {
            visit(texture);
        }
        visit(self.ballVertexBuffer);
        visit(wallVertexBuffer);
        visit(self.largeFont);
        visit(self.smallFont);
        visit(self.device);
        visit(self.direct3D);
    }
};

// The resources of the run in progress; empty between runs.
extern MachineResources& theResources;

// Sets the material, the three moving lights and the lighting render states for one frame,
// reading the clock through Services().
void SetUpLighting();
