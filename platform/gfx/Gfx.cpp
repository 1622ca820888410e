// The live-object count and the system factory.
#include <atomic>

#include "platform/gfx/Counted.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/OpenGL.h"

namespace gfx {
namespace {

// Atomic, so objects may be counted up and down on several threads without losing a change.
std::atomic<int> liveObjects{0};
SystemFactory installedFactory = nullptr;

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

// Null and the OpenGL factory both restore the default. The factory returned is never null, so a
// test can pass it back to undo its change.
SystemFactory SetSystemFactory(SystemFactory factory) {
    const SystemFactory previous = installedFactory ? installedFactory : &CreateOpenGLSystem;
    installedFactory = factory == &CreateOpenGLSystem ? nullptr : factory;
    return previous;
}

}  // namespace gfx
