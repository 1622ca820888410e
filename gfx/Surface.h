#pragma once
// What a window and the graphics device drawing into it must agree on: the surface format and
// the window's size in device pixels.
#include <QSize>
#include <QSurfaceFormat>

class QWindow;

namespace gfx {

// OpenGL 3.3 core with a 16-bit depth buffer and no stencil, swapping with the display's refresh
// where it can: the device draws the scene straight into the window's framebuffer when it has
// the window's size and the driver gave the window that depth buffer (Mesa gives 32 bits, so
// there every frame is drawn aside and copied in). A window's visual is fixed when it is made,
// so a window the device draws into is made with this format, and the device's context too.
QSurfaceFormat DeviceSurfaceFormat();

// The window's size in the device pixels it is shown in: its size times its pixel ratio,
// rounded to the nearest pixel.
QSize DevicePixelSize(const QWindow& window);

}  // namespace gfx
