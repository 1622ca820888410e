// The memory limit of the process's control group, read from a folder laid out as the kernel's
// files are, and the room check's refusal under it.
#include "platform/room/MemoryGroup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/room/AddressSpace.h"

namespace fs = std::filesystem;

namespace {

// As a uint64_t it keeps products such as 40 * kMiB in 64 bits; that one is 41943040, the figure
// written into the limit files below.
constexpr uint64_t kMiB = 1024 * 1024;

// Every test reads its groups from a temporary folder of its own: SetUp points the room check
// there, and TearDown puts back the paths that were in force before.
class MemoryGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quintarra-groups-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer;
        // afterwards the pattern holds the real folder name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The membership file comes first, the root of the group tree second. The call hands back
        // the earlier pair, which TearDown needs.
        previous_ = room::SetGroupFiles({(dir_ / "cgroup").string(), (dir_ / "root").string()});
    }
    void TearDown() override {
        // The setting outlives the fixture, so it is restored before the folder it points to is
        // deleted.
        room::SetGroupFiles(previous_);
        fs::remove_all(dir_);
    }
    // Writes the files: paths below the fake root, and "cgroup" for the membership.
    void Files(const std::map<std::string, std::string>& files) const {
        // Files the map does not name stay as they are, so a second call can change one file of a
        // layout. Parent folders are made first because an ofstream does not create them. The
        // temporary stream truncates an old file and closes at the end of the statement, so the
        // text can be read at once.
        for (const auto& [path, text] : files) {
            const fs::path file = path == "cgroup" ? dir_ / path : dir_ / "root" / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
    }

    fs::path dir_;
    room::GroupFiles previous_;
};

TEST_F(MemoryGroupTest, TheLimitThatLeavesLeastRoomIsFound) {
    // Three lines name three different groups, and only the memory controller's, /process_api/run,
    // is the right answer.
    const std::string v1 = "4:memory:/process_api/run\n3:cpu,cpuacct:/process_api\n0::/\n";
    // This is 2^63 - 4096, the way v1 reports that no limit is set. It has to be taken as no
    // limit, not as a very large one.
    const std::string unlimited = "9223372036854771712\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        bool found;
        // Inactive file cache is expected to be taken off the use: 10485760 - 2097152 = 8388608,
        // or 8 MiB, in the first case, and 11534336 - 1048576 = 10 MiB in the v1 case.
        uint64_t limit, used;
        // The group with the least room left is expected. In the second case the inner group
        // leaves 1024 - 10 = 1014 MiB and the one above it 100 - 90 = 10 MiB, so /user.slice is
        // named.
        const char* group;
        const char* file;
    } cases[] = {
        {"v2, the group's own limit, file cache left out",
         {{"cgroup", "0::/user.slice/game.scope\n"},
          {"user.slice/game.scope/memory.max", "41943040\n"},
          {"user.slice/game.scope/memory.current", "10485760\n"},
          {"user.slice/game.scope/memory.stat", "anon 8388608\ninactive_file 2097152\n"},
          {"user.slice/memory.max", "max\n"},
          {"user.slice/memory.current", "900000000\n"}},
         true,
         40 * kMiB,
         8 * kMiB,
         "/user.slice/game.scope",
         "memory.max"},
        {"v2, a group above leaves less",
         {{"cgroup", "0::/user.slice/game.scope\n"},
          {"user.slice/game.scope/memory.max", "1073741824\n"},
          {"user.slice/game.scope/memory.current", "10485760\n"},
          {"user.slice/memory.max", "104857600\n"},
          {"user.slice/memory.current", "94371840\n"}},
         true,
         100 * kMiB,
         90 * kMiB,
         "/user.slice",
         "memory.max"},
        {"v2, no limit anywhere",
         {{"cgroup", "0::/user.slice\n"},
          {"user.slice/memory.max", "max\n"},
          {"user.slice/memory.current", "1000\n"}},
         false,
         0,
         0,
         "",
         ""},
        {"v2 in a container: its own group is the top of what it sees",
         {{"cgroup", "0::/system.slice/docker-1.scope\n"},
          {"memory.max", "41943040\n"},
          {"memory.current", "9437184\n"}},
         true,
         40 * kMiB,
         9 * kMiB,
         "/",
         "memory.max"},
        {"v1, beside other controllers' lines",
         {{"cgroup", v1},
          {"memory/process_api/run/memory.limit_in_bytes", "41943040\n"},
          {"memory/process_api/run/memory.usage_in_bytes", "11534336\n"},
          {"memory/process_api/run/memory.stat", "cache 0\ntotal_inactive_file 1048576\n"},
          {"memory/process_api/memory.limit_in_bytes", unlimited},
          {"memory/process_api/memory.usage_in_bytes", "1000000000\n"},
          {"memory/memory.limit_in_bytes", unlimited},
          {"memory/memory.usage_in_bytes", "2000000000\n"}},
         true,
         40 * kMiB,
         10 * kMiB,
         "/process_api/run",
         "memory.limit_in_bytes"},
        {"v1, no limit",
         {{"cgroup", v1}, {"memory/memory.limit_in_bytes", unlimited}},
         false,
         0,
         0,
         "",
         ""},
        {"no groups known", {}, false, 0, 0, "", ""},
        {"unreadable numbers",
         {{"cgroup", "0::/g\n"}, {"g/memory.max", "-5\n"}, {"g/memory.current", "1\n"}},
         false,
         0,
         0,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so a file left by the case before could supply a limit. The
        // case without groups also relies on this, as it writes no files at all. Neither removal
        // minds a path that does not exist.
        fs::remove_all(dir_ / "root");
        fs::remove(dir_ / "cgroup");
        Files(c.files);
        const room::GroupLimit got = room::TightestMemoryLimit();
        EXPECT_EQ(got.found, c.found);
        if (c.found) {
            EXPECT_EQ(got.limit, c.limit);
            EXPECT_EQ(got.used, c.used);
            EXPECT_EQ(got.group, c.group);
            EXPECT_EQ(got.file, c.file);
        }
    }
}

// A step that does not fit under the group's limit is refused in one line, as one that does not
// fit under the address-space limit is; one that fits is not.
TEST_F(MemoryGroupTest, TheRoomCheckRefusesAStepTheGroupCannotHold) {
    Files({{"cgroup", "0::/game\n"},
           {"game/memory.max", "41943040\n"},
           {"game/memory.current", "9437184\n"}});
    // 40 MiB less the 9 in use leaves 31, so a need of 32 is the smallest whole number of MiB that
    // is refused.
    const room::Need run = {0, 0, "the machine window", 32 * kMiB};
    const Outcome refused = room::HaveRoom(run);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Why(),
              "not enough memory for the machine window: the memory limit of 40 MiB of the "
              "control group /game (memory.max, 9 MiB in use) leaves no room for 32 MiB");
    // A need equal to what is left, 40 - 9 = 31 MiB, still fits.
    EXPECT_TRUE(room::HaveRoom({0, 0, "the machine window", 31 * kMiB}));
    // The game's own needs: a run does not fit in 40 MiB, the dialog does.
    EXPECT_FALSE(room::HaveRoom(room::MachineNeed()));
    EXPECT_TRUE(room::HaveRoom(room::DialogNeed()));

    // The refusal must reach stderr exactly once, as the same sentence with the program's short
    // name before it and a line end after it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(room::HaveRoomOrSay(run));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": " + refused.Why() + "\n");

    // Only the limit is rewritten; the membership and the use stay. The need that was refused
    // above now passes, so it was the limit alone that stopped it.
    Files({{"game/memory.max", "max\n"}});
    EXPECT_TRUE(room::HaveRoom(room::MachineNeed()));
}

}  // namespace
