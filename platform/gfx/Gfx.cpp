// The live-object count and the system factory.
#include <atomic>
#include <string>
#include <utility>

#include "platform/gfx/Counted.h"
#include "platform/gfx/Gfx.h"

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
    const SystemFactory factory = installedFactory ? installedFactory : DefaultSystemFactory();
    return factory();
}

SystemFactory SetSystemFactory(SystemFactory factory) {
    const SystemFactory previous = installedFactory ? installedFactory : DefaultSystemFactory();
    installedFactory = factory == DefaultSystemFactory() ? nullptr : factory;
    return previous;
}

const std::string& LastFailure() {
    return lastFailure;
}

void SetLastFailure(std::string why) {
    lastFailure = std::move(why);
}

}  // namespace gfx
