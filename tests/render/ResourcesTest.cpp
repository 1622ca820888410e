// Set-up, failure messages and release of a run's resources, on the recording device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <set>

#include "RecordingFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The load calls expected for a game of this many balls, wallpaper first. A failed load is logged
// as well, so TextureLoads(7) also describes a run that gives up at 7.bmp.
std::vector<std::string> TextureLoads(int balls) {
    std::vector<std::string> entries = {"CreateTextureFromFile('WallPaper.bmp')"};
    for (int n = 1; n <= balls; ++n) {
        entries.push_back("CreateTextureFromFile('" + std::to_string(n) + ".bmp')");
    }
    return entries;
}

// What SetUpDevice logs when all goes well. DeviceFailureTest takes the first one or two entries
// as the calls made before a stop, so the system and the device must stay at the front.
const std::vector<std::string> kDeviceSetUp = {
    "CreateSystem()",
    "CreateDevice(null, 0, 0, windowed 1, depth 1, 16)",
    "SetRenderState(CullMode, None)",
    "CreateFont(36, 700, 'Arial')",
    "CreateFont(24, 700, 'Arial')",
};

// The byte lengths tell the buffers apart: 59520 is the ball's and 416 the walls'. A vertex with
// position, normal and one texture coordinate pair takes 32 bytes, which makes 1860 and 13
// vertices. Both buffers are created before either is locked.
const std::vector<std::string> kGeometry = {
    "CreateVertexBuffer(59520, Xyz|Normal|Tex1)",
    "CreateVertexBuffer(416, Xyz|Normal|Tex1)",
    "Lock(vertex buffer 59520)",
    "Unlock(vertex buffer 59520)",
    "Lock(vertex buffer 416)",
    "Unlock(vertex buffer 416)",
};

// Keeps the order of the parts, which matters because ElementsAreArray compares entry by entry.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace

class ResourcesTest : public RecordingRun {};

TEST_F(ResourcesTest, SetUpChainCreatesEverythingInOrder) {
    machine.Prepare(16, 3);
    EXPECT_EQ(SetUpAll(), gfx::kOk);
    // An exact match: an additional, missing or reordered call fails the test.
    EXPECT_THAT(log(), ElementsAreArray(Concat({kDeviceSetUp, kGeometry, TextureLoads(16)})));
    EXPECT_THAT(responder.log, IsEmpty());

    EXPECT_NE(theResources.direct3D, nullptr);
    EXPECT_NE(theResources.device, nullptr);
    EXPECT_NE(theResources.largeFont, nullptr);
    EXPECT_NE(theResources.smallFont, nullptr);
    EXPECT_NE(theResources.ballVertexBuffer, nullptr);
    EXPECT_NE(machine.wallVertexBuffer, nullptr);
    EXPECT_EQ(gfx::recording::TextureFile(theResources.wallpaperTexture.get()), "WallPaper.bmp");
    // Picture n sits at index n - 1. The slots past the 16 balls in the game must stay empty.
    for (int n = 1; n <= kMaxBalls; ++n) {
        if (n <= 16) {
            EXPECT_EQ(gfx::recording::TextureFile(theResources.ballTextures[n - 1].get()),
                      std::to_string(n) + ".bmp");
        } else {
            EXPECT_EQ(theResources.ballTextures[n - 1], nullptr) << n;
        }
    }
}

TEST_F(ResourcesTest, GameOf25LoadsTwentyFivePictures) {
    machine.Prepare(25, 4);
    EXPECT_EQ(SetUpAll(), gfx::kOk);
    EXPECT_THAT(recorder().Calls("CreateTextureFromFile"), ElementsAreArray(TextureLoads(25)));
}

TEST_F(ResourcesTest, NoBallsLoadsOnlyTheWallpaper) {
    ASSERT_EQ(machine.SetUpDevice(nullptr), gfx::kOk);
    // Sets the count directly instead of through Prepare, so that the loop over ball pictures has
    // nothing to do.
    machine.ballsInGame = 0;
    EXPECT_EQ(machine.LoadTextures(), gfx::kOk);
    EXPECT_THAT(recorder().Calls("CreateTextureFromFile"), ElementsAreArray(TextureLoads(0)));
}

namespace {

// How the recorder is told to fail and what should follow. When noSystem is set the chain ends
// before CreateDevice, so createDevice plays no part in that case.
struct DeviceFailure {
    const char* name;
    bool noSystem;
    gfx::Result createDevice;
    std::vector<std::string> messages;
    std::vector<std::string> released;  // what the release after the failure gives back
};
void PrintTo(const DeviceFailure& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class DeviceFailureTest : public RecordingRun,
                          public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(DeviceFailureTest, ShowsItsMessagesAndKeepsWhatWasMade) {
    const DeviceFailure& f = GetParam();
    recorder().noSystem = f.noSystem;
    recorder().createDeviceResult = f.createDevice;
    machine.Prepare(16, 3);

    // How far the chain got shows in the log: one Create entry without a system, two when the
    // device is refused. The part of kDeviceSetUp compared below is cut to match.
    EXPECT_EQ(SetUpAll(), gfx::kFail);
    EXPECT_THAT(responder.log, ElementsAreArray(f.messages));
    // The chain stopped at the device: no font, buffer or picture was asked for.
    EXPECT_THAT(recorder().Calls("Create..."),
                ElementsAreArray(std::vector<std::string>(
                    kDeviceSetUp.begin(), kDeviceSetUp.begin() + (f.noSystem ? 1 : 2))));
    EXPECT_EQ(theResources.device, nullptr);

    // Clears the set-up calls so that only the release is compared.
    log().clear();
    machine.ReleaseResources();
    EXPECT_THAT(log(), ElementsAreArray(f.released));
    EXPECT_EQ(theResources.direct3D, nullptr);
}

// Among these cases only kInvalidCall adds a message of its own before the general one. Without a
// system there is nothing to release; a refused device still leaves the system to give back.
INSTANTIATE_TEST_SUITE_P(
    , DeviceFailureTest,
    ::testing::Values(
        DeviceFailure{"NoSystem", true, gfx::kOk, {"tell: Can't create the DirectX object."}, {}},
        DeviceFailure{"InvalidCall",
                      false,
                      gfx::kInvalidCall,
                      {"tell: CreateDevice(): invalid call.", "tell: CreateDevice() failed."},
                      {"Release(system)"}},
        DeviceFailure{"OtherFailure",
                      false,
                      gfx::kFail,
                      {"tell: CreateDevice() failed."},
                      {"Release(system)"}},
        DeviceFailure{"NotAvailable",
                      false,
                      gfx::kDeviceLost,
                      {"tell: CreateDevice() failed."},
                      {"Release(system)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesTest, FailedFontDoesNotFailTheSetUp) {
    // Height 36 is the large font. Its reference stays null, yet the small font is still made and
    // the result is kOk.
    recorder().failFontHeights = {36};
    EXPECT_EQ(machine.SetUpDevice(nullptr), gfx::kOk);
    EXPECT_EQ(theResources.largeFont, nullptr);
    EXPECT_NE(theResources.smallFont, nullptr);
    EXPECT_THAT(responder.log, IsEmpty());
}

namespace {

// The recorder picks the buffer to fail by its length in bytes, so 59520 in a set hits the ball's
// buffer and 416 the walls'. An empty set lets that step succeed.
struct GeometryFailure {
    const char* name;
    std::set<uint32_t> failCreate;
    std::set<uint32_t> failLock;
    std::vector<std::string> calls;     // the geometry calls made before giving up
    std::vector<std::string> released;  // what the release gives back after the device
};
void PrintTo(const GeometryFailure& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class GeometryFailureTest : public RecordingRun,
                            public ::testing::WithParamInterface<GeometryFailure> {};

TEST_P(GeometryFailureTest, FailsWithoutMessageAndKeepsWhatWasMade) {
    const GeometryFailure& f = GetParam();
    recorder().failCreateVertexBufferLengths = f.failCreate;
    recorder().failLockLengths = f.failLock;
    machine.Prepare(16, 3);
    ASSERT_EQ(machine.SetUpDevice(nullptr), gfx::kOk);
    // Drops the device set-up calls, so that the log compared with calls holds geometry only.
    log().clear();
    EXPECT_EQ(machine.BuildGeometry(), gfx::kFail);
    EXPECT_THAT(log(), ElementsAreArray(f.calls));
    EXPECT_THAT(responder.log, IsEmpty());

    log().clear();
    machine.ReleaseResources();
    std::vector<std::string> released = f.released;
    // The cases list only the buffers. Fonts, device and system were all made before the failure
    // and follow in the same order each time, with the device after the objects it made.
    for (const char* rest :
         {"Release(font 36)", "Release(font 24)", "Release(device)", "Release(system)"}) {
        released.push_back(rest);
    }
    EXPECT_THAT(log(), ElementsAreArray(released));
}

// The cases follow the build step by step, so the expected calls grow from one entry to five. A
// failed lock is logged but has no unlock after it, and both buffers are kept until the release
// even though one was never filled.
INSTANTIATE_TEST_SUITE_P(
    , GeometryFailureTest,
    ::testing::Values(
        GeometryFailure{
            "BallBufferNotMade", {59520}, {}, {"CreateVertexBuffer(59520, Xyz|Normal|Tex1)"}, {}},
        GeometryFailure{"WallBufferNotMade",
                        {416},
                        {},
                        {"CreateVertexBuffer(59520, Xyz|Normal|Tex1)",
                         "CreateVertexBuffer(416, Xyz|Normal|Tex1)"},
                        {"Release(vertex buffer 59520)"}},
        GeometryFailure{"BallBufferNotLocked",
                        {},
                        {59520},
                        {"CreateVertexBuffer(59520, Xyz|Normal|Tex1)",
                         "CreateVertexBuffer(416, Xyz|Normal|Tex1)", "Lock(vertex buffer 59520)"},
                        {"Release(vertex buffer 59520)", "Release(vertex buffer 416)"}},
        GeometryFailure{"WallBufferNotLocked",
                        {},
                        {416},
                        {"CreateVertexBuffer(59520, Xyz|Normal|Tex1)",
                         "CreateVertexBuffer(416, Xyz|Normal|Tex1)", "Lock(vertex buffer 59520)",
                         "Unlock(vertex buffer 59520)", "Lock(vertex buffer 416)"},
                        {"Release(vertex buffer 59520)", "Release(vertex buffer 416)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesTest, MissingWallpaperLoadsNoBallPicture) {
    // The wallpaper is the first picture loaded, so its failure ends the loading before 1.bmp is
    // tried.
    recorder().failTextureFiles = {"WallPaper.bmp"};
    machine.Prepare(16, 3);
    EXPECT_EQ(SetUpAll(), gfx::kFail);
    EXPECT_THAT(responder.log, ElementsAre("tell: Texture loading failed."));
    EXPECT_THAT(recorder().Calls("CreateTextureFromFile"),
                ElementsAre("CreateTextureFromFile('WallPaper.bmp')"));
    EXPECT_EQ(theResources.wallpaperTexture, nullptr);
}

TEST_F(ResourcesTest, MissingSeventhPictureReleasesExactlyWhatWasLoaded) {
    recorder().failTextureFiles = {"7.bmp"};
    machine.Prepare(16, 3);
    EXPECT_EQ(SetUpAll(), gfx::kFail);
    EXPECT_THAT(responder.log, ElementsAre("tell: Texture loading failed."));
    // Seven ball pictures were asked for, the seventh being the one that failed; 8.bmp is never
    // tried.
    EXPECT_THAT(recorder().Calls("CreateTextureFromFile"), ElementsAreArray(TextureLoads(7)));
    EXPECT_EQ(theResources.ballTextures[6], nullptr);

    log().clear();
    machine.ReleaseResources();
    // The six ball pictures that did load are released and nothing is logged for the seventh,
    // whose reference is null. The geometry and device made earlier are given back too.
    EXPECT_THAT(log(), ElementsAre("Release(texture 'WallPaper.bmp')", "Release(texture '1.bmp')",
                                   "Release(texture '2.bmp')", "Release(texture '3.bmp')",
                                   "Release(texture '4.bmp')", "Release(texture '5.bmp')",
                                   "Release(texture '6.bmp')", "Release(vertex buffer 59520)",
                                   "Release(vertex buffer 416)", "Release(font 36)",
                                   "Release(font 24)", "Release(device)", "Release(system)"));
}

TEST_F(ResourcesTest, ReleaseGivesEverythingBackOnceInOrder) {
    machine.Prepare(16, 3);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    log().clear();
    machine.ReleaseResources();

    // The order is not the reverse of creation: the wallpaper goes before the ball pictures, and
    // these go in rising number. What must hold is that the device comes after everything made
    // from it, and the system last.
    std::vector<std::string> expected = {"Release(texture 'WallPaper.bmp')"};
    for (int n = 1; n <= 16; ++n) {
        expected.push_back("Release(texture '" + std::to_string(n) + ".bmp')");
    }
    for (const char* rest :
         {"Release(vertex buffer 59520)", "Release(vertex buffer 416)", "Release(font 36)",
          "Release(font 24)", "Release(device)", "Release(system)"}) {
        expected.push_back(rest);
    }
    EXPECT_THAT(log(), ElementsAreArray(expected));

    // Every reference is empty afterwards.
    EXPECT_EQ(theResources.wallpaperTexture, nullptr);
    // Walks the whole array, including the slots that this game of 16 never filled.
    for (const gfx::Ref<gfx::Texture>& texture : theResources.ballTextures) {
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(theResources.ballVertexBuffer, nullptr);
    EXPECT_EQ(machine.wallVertexBuffer, nullptr);
    EXPECT_EQ(theResources.largeFont, nullptr);
    EXPECT_EQ(theResources.smallFont, nullptr);
    EXPECT_EQ(theResources.device, nullptr);
    EXPECT_EQ(theResources.direct3D, nullptr);

    // A second release finds nothing to give back.
    log().clear();
    machine.ReleaseResources();
    EXPECT_THAT(log(), IsEmpty());
}

// Nothing was set up here, so each reference is null and the release must cope without a device.
TEST_F(ResourcesTest, ReleaseOfAnEmptyTableDoesNothing) {
    machine.ReleaseResources();
    EXPECT_THAT(log(), IsEmpty());
}

// The release and the emptiness checks walk one list: it must hold every reference of the
// table once, and the run's wall buffer.
TEST(MachineResourcesTable, ReleaseListHoldsEveryReferenceOnce) {
    // A plain table is enough, since only the addresses of its references are looked at. The wall
    // buffer is passed in separately because it belongs to the machine and not to the table.
    MachineResources table;
    gfx::Ref<gfx::VertexBuffer> wall;
    const auto* begin = reinterpret_cast<const std::byte*>(&table);
    // backBufferWidth is the first field after the references, so its offset is where they end.
    const size_t refsEnd = offsetof(MachineResources, backBufferWidth);
    std::set<size_t> offsets;
    int walls = 0;
    table.ForEachRef(wall, [&](auto& ref) {
        // Compared as plain addresses, because the references visited have different types.
        if (static_cast<const void*>(&ref) == &wall) {
            ++walls;
            return;
        }
        // The place of the reference in the table, in bytes. One lying before the table would wrap
        // round to a huge offset and fail the check against refsEnd.
        const auto offset = static_cast<size_t>(reinterpret_cast<const std::byte*>(&ref) - begin);
        EXPECT_LT(offset, refsEnd);
        // insert reports false for an offset already in the set, which is how a reference listed
        // twice shows up.
        EXPECT_TRUE(offsets.insert(offset).second) << "listed twice: offset " << offset;
    });
    // Counted apart from the offsets, so the sum below covers the table alone. With references of
    // 8 bytes, leaving one out of the list would make the product 8 less than refsEnd.
    EXPECT_EQ(walls, 1);
    // The references come first in the table: listed once each, they fill it up to the sizes.
    EXPECT_EQ(offsets.size() * sizeof(gfx::Ref<gfx::Unknown>), refsEnd);
}

TEST_F(ResourcesTest, NextRunStartsAfreshAfterARelease) {
    machine.Prepare(16, 3);
    ASSERT_EQ(SetUpAll(), gfx::kOk);
    machine.ReleaseResources();
    log().clear();

    // A second machine that works on the same shared table, which the release has to have left
    // empty.
    CLotteryMachine next;
    next.Prepare(25, 4);
    EXPECT_EQ(next.SetUpDevice(nullptr), gfx::kOk);
    EXPECT_EQ(next.BuildGeometry(), gfx::kOk);
    EXPECT_EQ(next.LoadTextures(), gfx::kOk);
    // The same calls as in a first run, apart from the number of pictures: nothing is taken over
    // from the game of 16.
    EXPECT_THAT(log(), ElementsAreArray(Concat({kDeviceSetUp, kGeometry, TextureLoads(25)})));
    // The wall buffer is a member of next, so next has to release it; the fixture's own machine
    // does not hold it.
    next.ReleaseResources();
}
