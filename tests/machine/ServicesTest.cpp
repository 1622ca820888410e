// Installing the machine's services, and the default ones.
#include <gtest/gtest.h>

#include "machine/MachineServices.h"
#include "machine/ScriptedServices.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

// Checks how services are swapped and what the default ones do. SetServices hands back the one it
// replaces, with null standing for the default, so a caller can put it back later; ScopedServices
// does this by scope. The installed services are process-wide, so each test ends with the default
// in place.
TEST(Services, InstallingReturnsThePreviousAndNullRestoresTheDefault) {
    MachineServices& original = Services();
    ScriptedServices first;
    ScriptedServices second;
    EXPECT_EQ(SetServices(&first), nullptr);
    EXPECT_EQ(&Services(), &first);
    EXPECT_EQ(SetServices(&second), &first);
    EXPECT_EQ(&Services(), &second);
    EXPECT_EQ(SetServices(nullptr), &second);
    EXPECT_EQ(&Services(), &original);
}

TEST(Services, DefaultUsesTheMonotonicClockAndTheCGenerator) {
    ASSERT_EQ(SetServices(nullptr), nullptr);
    MachineServices& s = Services();
    const uint32_t before = MonotonicMilliseconds();
    const uint32_t now = s.Now();
    const uint32_t after = MonotonicMilliseconds();
    // Compared as distances from the first reading, so the check holds even if the counter wraps
    // in between.
    EXPECT_LE(now - before, after - before);
    s.SeedRandom(12345);
    CRandom expected(12345);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(s.Random(), expected.Next());
    }
    // Close and end requests do nothing without a window.
    s.RequestClose();
    s.EndLoop();
}

TEST(Services, ScopedServicesPutThePreviousBack) {
    ScriptedServices outer;
    ScriptedServices inner;
    {
        ScopedServices a(outer);
        {
            ScopedServices b(inner);
            inner.now = 7;
            EXPECT_EQ(Services().Now(), 7u);
        }
        EXPECT_EQ(&Services(), &outer);
    }
    // Both scopes are gone, and null as the previous value shows that the default was back.
    EXPECT_EQ(SetServices(nullptr), nullptr);
}

}  // namespace
