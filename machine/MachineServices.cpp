// The services in use, and the default ones.
#include "machine/MachineServices.h"

#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

// Keeps one unowned pointer to the installed services; Services() reads it on each call and uses a
// static default while it is null.
class DefaultServices : public MachineServices {
public:
    uint32_t Now() override { return MonotonicMilliseconds(); }
    void SeedRandom(uint32_t seed) override { random_.Seed(seed); }
    int32_t Random() override { return random_.Next(); }
    void RequestClose() override {}
    void EndLoop() override {}

private:
    CRandom random_;
};

DefaultServices& Default() {
    // Built on first use, so static initialisers elsewhere may call Services() in whatever order
    // they run.
    static DefaultServices services;
    return services;
}

MachineServices* installed = nullptr;

}  // namespace

MachineServices& Services() {
    return installed ? *installed : Default();
}

MachineServices* SetServices(MachineServices* s) {
    MachineServices* previous = installed;
    installed = s;
    return previous;
}
