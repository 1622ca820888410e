// The owning reference: one count held, given back exactly once, moved but never copied.
#include "gfx/Ref.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "gfx/Gfx.h"

namespace {

// An object that counts what is done to its count; the count starts at the maker's one.
class Probe : public gfx::Unknown {
public:
    uint32_t AddRef() override {
        ++addRefs;
        return ++count;
    }
    // Reaching zero deletes nothing, so a probe can sit on the stack and still be read after its
    // last count is gone.
    uint32_t Release() override {
        ++releases;
        return --count;
    }
    // Unsigned, so one release too many would wrap it to 4294967295; the separate tally of
    // releases would then read 2.
    uint32_t count = 1;
    int addRefs = 0;
    int releases = 0;
};

// A creating call in the device interface's shape: a new count into *out.
gfx::Result Create(Probe* made, Probe** out) {
    *out = made;
    return gfx::kOk;
}

// A copy would leave two owners of one count, and each would give it back.
static_assert(!std::is_copy_constructible_v<gfx::Ref<Probe>>);
static_assert(!std::is_copy_assignable_v<gfx::Ref<Probe>>);
static_assert(std::is_nothrow_move_constructible_v<gfx::Ref<Probe>>);
static_assert(std::is_nothrow_move_assignable_v<gfx::Ref<Probe>>);
// These two rule out implicit conversions only; a test such as EXPECT_TRUE(ref) converts
// explicitly and still compiles.
static_assert(!std::is_convertible_v<gfx::Ref<Probe>, bool>);
static_assert(!std::is_convertible_v<gfx::Ref<Probe>, Probe*>);
static_assert(sizeof(gfx::Ref<Probe>) == sizeof(Probe*));

TEST(Ref, TakesTheCountItIsGivenAndGivesItBackOnce) {
    Probe probe;
    gfx::Ref<Probe> ref(&probe);
    // The reference adopts the probe's starting count of 1. Had it added its own, the count would
    // be 2 and the single release below would stop at 1.
    EXPECT_EQ(probe.addRefs, 0);
    EXPECT_TRUE(ref);
    EXPECT_EQ(ref.get(), &probe);
    EXPECT_EQ(ref->count, 1u);
    ref.reset();
    EXPECT_EQ(probe.releases, 1);
    EXPECT_EQ(probe.count, 0u);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref, nullptr);
    // Resetting an empty reference must not reach the object again, so the tally stays at 1.
    ref.reset();
    EXPECT_EQ(probe.releases, 1);
}

TEST(Ref, EmptyReferenceGivesNothingBack) {
    gfx::Ref<Probe> ref;
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.get(), nullptr);
    ref.reset();
    gfx::Ref<Probe> moved = std::move(ref);
    EXPECT_FALSE(moved);
}

TEST(Ref, GivesTheCountBackWhenItGoes) {
    Probe probe;
    { gfx::Ref<Probe> ref(&probe); }
    EXPECT_EQ(probe.releases, 1);
}

TEST(Ref, MovingHandsTheCountOnWithoutTouchingIt) {
    Probe probe;
    {
        gfx::Ref<Probe> first(&probe);
        gfx::Ref<Probe> second(std::move(first));
        EXPECT_FALSE(first);  // emptied by the move
        EXPECT_EQ(second.get(), &probe);
        gfx::Ref<Probe> third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(third.get(), &probe);
        EXPECT_EQ(probe.addRefs, 0);
        EXPECT_EQ(probe.releases, 0);
    }
    // Three references have been destroyed by now, but only the last still held the pointer, hence
    // one release.
    EXPECT_EQ(probe.releases, 1);
}

TEST(Ref, MovingOntoAFullReferenceGivesItsOldCountBack) {
    Probe old;
    Probe fresh;
    gfx::Ref<Probe> ref(&old);
    ref = gfx::Ref<Probe>(&fresh);
    EXPECT_EQ(old.releases, 1);
    EXPECT_EQ(fresh.releases, 0);
    EXPECT_EQ(ref.get(), &fresh);

    gfx::Ref<Probe>& same = ref;
    // Moving a reference onto itself must neither empty it nor release: fresh has a single count,
    // so a release here would drop it to 0 while ref still points at it.
    ref = std::move(same);
    EXPECT_EQ(ref.get(), &fresh);
    EXPECT_EQ(fresh.releases, 0);
}

TEST(Ref, IsFilledByACreatingCall) {
    Probe first;
    Probe second;
    gfx::Ref<Probe> ref;
    ASSERT_EQ(Create(&first, ref.put()), gfx::kOk);
    EXPECT_EQ(ref.get(), &first);
    EXPECT_EQ(first.addRefs, 0);
    // Filled again, it gives back what it held instead of losing it.
    ASSERT_EQ(Create(&second, ref.put()), gfx::kOk);
    // Create only overwrites *out and never looks at the old pointer, so this release has to come
    // from the reference, before the new pointer lands.
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(ref.get(), &second);
    ref.reset();
    EXPECT_EQ(second.releases, 1);
}

TEST(Ref, ComparesWithPointersAndNull) {
    Probe probe;
    Probe other;
    gfx::Ref<Probe> ref(&probe);
    EXPECT_TRUE(ref == &probe);
    EXPECT_FALSE(ref == &other);
    EXPECT_TRUE(ref != nullptr);
    EXPECT_TRUE(nullptr != ref);
    EXPECT_EQ(&*ref, &probe);
}

}  // namespace
