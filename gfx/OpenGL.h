#pragma once
// The OpenGL 3.3 core backend of the graphics layer, and what tests and tools need beyond the
// device interface. Needs a QGuiApplication on the calling thread.
#include <cstdint>
#include <string>

#include "gfx/Gfx.h"

class QImage;
class QScreen;
class QSize;

namespace gfx {

// The largest side of a back buffer in pixels, whatever the driver allows (8192 x 8192 already
// takes 384 MB with its depth buffer). A window larger than this on either side keeps the last
// picture size that fitted, until it is made smaller again.
constexpr uint32_t kMaxBackBufferSide = 8192;

// The real system; nullptr when there is no QGuiApplication. CreateSystem() makes this one
// unless a test installed another factory.
System* CreateOpenGLSystem();

// The back buffer exactly as drawn, top row first, as an opaque QImage::Format_RGB32.
// False for a device of another backend or one whose context is gone.
bool ReadBackBuffer(Device* device, QImage* out);

// The scene as drawn before it was stretched over the window, at SceneBufferSize(); the same as
// ReadBackBuffer when the frame was not stretched.
bool ReadSceneBuffer(Device* device, QImage* out);

// Keeps the GL driver loaded into the process (by an OpenGL window or context) there until the
// process ends. It would otherwise be unloaded when the display closes at exit, and the caches
// it still holds then look like leaks to a leak checker that can no longer even name the
// library they came from. Devices of this backend do it themselves.
void KeepGlDriverLoaded();

// The size in pixels of the picture the device presents (the window's drawable when it draws
// there, else its back buffer); empty for a device of another backend.
QSize BackBufferSize(Device* device);

// The size in pixels the scene is drawn at: the picture's own, or the smaller back buffer that
// a software renderer stretches over a window larger than its pixel budget, each of its pixels
// a square of the window's, the top left corners together.
QSize SceneBufferSize(Device* device);

// The software renderer's pixel budget (0: none; 1280 x 720 pixels unless set), for devices'
// frames from the next on; returns the budget it replaced. Hardware draws every frame at the
// window's size.
uint64_t SetSoftwarePixelBudget(uint64_t pixels);

// Whether the device draws on a renderer that runs on the CPU.
bool DrawsInSoftware(Device* device);

// Presents are paced like the display: where the driver's swap does not wait for the refresh
// (software OpenGL, virtual displays), Present waits until the next refresh tick of the window's
// screen. On by default; benchmarks and tests that measure capacity turn it off. Returns the
// setting it replaced; it holds for every device from the next present on.
bool SetPacedPresents(bool on);

// The refresh rate presents are paced to on this screen: its own, or 60 Hz when it reports none.
double PresentRefreshRate(const QScreen* screen);

// How many frames the device has shown in its window so far (presents that reached the display).
uint64_t ShownFrameCount(Device* device);

// For measuring the floor of a frame's cost: while on, draws shade nothing and write only their
// texel (same vertices, same pixels, same depth test); lights and material are ignored. A
// failure, saying why, when it cannot be had (another backend, no shader).
Outcome UseTexelOnlyShading(Device* device, bool on);

// Whether draws leave out the faces of a convex solid (a ball) that the depth test would
// reject at every pixel; on by default. The pictures are the same either way, to the bit: off
// is for measuring and for showing that. False for a device of another backend.
bool SkipHiddenFaces(Device* device, bool on);
// How many faces the device's draws have left out so far.
uint64_t SkippedHiddenFaces(Device* device);

// Marks the device lost: TestCooperativeLevel and Present report kDeviceLost from then on.
void SimulateDeviceLost(Device* device);

// What a font of this backend resolved to: the family chosen for the face asked for, and its
// cell height (ascent plus descent) in pixels. Empty and 0 for another backend's font.
std::string FontFamily(Font* font);
int FontCellHeight(Font* font);

}  // namespace gfx
