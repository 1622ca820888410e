#pragma once
// The OpenGL 3.3 core backend of the graphics layer, and what tests and tools need beyond the
// device interface. Needs a QGuiApplication on the calling thread.
#include <string>

#include "platform/gfx/Gfx.h"

class QImage;

namespace gfx {

// The real system; nullptr when there is no QGuiApplication. CreateSystem() makes this one
// unless a test installed another factory.
System* CreateOpenGLSystem();

// The back buffer exactly as drawn, top row first, as an opaque QImage::Format_RGB32.
// False for a device of another backend or one whose context is gone.
bool ReadBackBuffer(Device* device, QImage* out);

// Marks the device lost: TestCooperativeLevel and Present report kDeviceLost from then on.
void SimulateDeviceLost(Device* device);

// What a font of this backend resolved to: the family chosen for the face asked for, and its
// cell height (ascent plus descent) in pixels. Empty and 0 for another backend's font.
std::string FontFamily(Font* font);
int FontCellHeight(Font* font);

}  // namespace gfx
