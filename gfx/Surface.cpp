// The surface format shared by a window and its device, and a window's device pixels.
#include "gfx/Surface.h"

#include <QWindow>
#include <cmath>

namespace gfx {

QSurfaceFormat DeviceSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(0);
    format.setSwapInterval(1);
    return format;
}

QSize DevicePixelSize(const QWindow& window) {
    const qreal ratio = window.devicePixelRatio();
    return {static_cast<int>(std::lround(window.width() * ratio)),
            static_cast<int>(std::lround(window.height() * ratio))};
}

}  // namespace gfx
