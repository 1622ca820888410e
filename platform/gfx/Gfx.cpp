// The live-object count and the system factory.
#include <atomic>
#include <string>
#include <utility>

#include "platform/gfx/Counted.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/OpenGL.h"

namespace gfx {
namespace {

std::atomic<int> liveObjects{0};
SystemFactory installedFactory = nullptr;
std::string lastFailure;

}  // namespace

namespace detail {
void CountLiveObject(int delta) {
    liveObjects += delta;
}
}  // namespace detail

int LiveObjectCount() {
    return liveObjects.load();
}

System* CreateSystem() {
    const SystemFactory factory = installedFactory ? installedFactory : &CreateOpenGLSystem;
    return factory();
}

SystemFactory SetSystemFactory(SystemFactory factory) {
    const SystemFactory previous = installedFactory ? installedFactory : &CreateOpenGLSystem;
    installedFactory = factory == &CreateOpenGLSystem ? nullptr : factory;
    return previous;
}

const std::string& LastFailure() {
    return lastFailure;
}

void SetLastFailure(std::string why) {
    lastFailure = std::move(why);
}

}  // namespace gfx
