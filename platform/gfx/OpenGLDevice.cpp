#include "platform/gfx/OpenGL.h"

namespace gfx {

System* CreateOpenGLSystem() {
    return nullptr;
}
bool ReadBackBuffer(Device*, QImage*) {
    return false;
}
void SimulateDeviceLost(Device*) {}
std::string FontFamily(Font*) {
    return {};
}
int FontCellHeight(Font*) {
    return 0;
}

}  // namespace gfx
