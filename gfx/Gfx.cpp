// The live-object count and the system factory.
#include <atomic>

#include "gfx/Counted.h"
#include "gfx/Gfx.h"

namespace gfx {
namespace {

// Counted's constructor and destructor keep the live count through CountLiveObject, while
// CreateSystem calls whichever maker SetSystemFactory last left installed.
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
    const SystemFactory factory = installedFactory ? installedFactory : DefaultSystemFactory();
    return factory();
}

SystemFactory SetSystemFactory(SystemFactory factory) {
    const SystemFactory previous = installedFactory ? installedFactory : DefaultSystemFactory();
    // Null stands for the default maker; previous is resolved above, so a caller can pass it back
    // to restore it.
    installedFactory = factory == DefaultSystemFactory() ? nullptr : factory;
    return previous;
}

}  // namespace gfx
