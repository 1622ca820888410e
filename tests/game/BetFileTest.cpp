#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

#include "game/LotteryGame.h"

namespace fs = std::filesystem;

namespace {

const char kBetFile[] = "Quintarra.dat";

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every test works in a fresh directory of its own, since the bet file lies in the current one.
class BetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "quintarra-game-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string BetFile() const { return ReadBytes(dir_ / kBetFile); }

    fs::path previous_;
    fs::path dir_;
};

// Lets writes fail with EFBIG beyond `bytes` instead of killing the process; undone on exit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

CLotteryGame ExampleGame() {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 10, 50);
    game.AddBet("Ann", 3, 12, 25, 7);
    game.AddBet("Peter Smith", 1, 2, 16, 9);
    return game;
}

TEST_F(BetFileTest, MatchesTheHandWrittenFiles) {
    const fs::path data = QUINTARRA_GAME_TEST_DATA;

    CLotteryGame four = ExampleGame();
    ASSERT_TRUE(four.SaveBets());
    EXPECT_EQ(BetFile(), ReadBytes(data / "Example4From25.dat"));

    // Longest and shortest names, and a name outside ASCII, in a game of the other type.
    CLotteryGame three;
    three.FixSettings(GT_3_FROM_16, 1000, 100);
    three.AddBet("Maximilian Oberhuber", 16, 1, 8, 0);
    three.AddBet("X", 2, 3, 4, 0);
    three.AddBet("Jos\u00e9", 10, 11, 12, 0);
    ASSERT_TRUE(three.SaveBets());
    const std::string expected = ReadBytes(data / "Example3From16.dat");
    ASSERT_EQ(expected.size(), 14u + 3 * 34u);
    EXPECT_EQ(BetFile(), expected);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

TEST_F(BetFileTest, HeaderFields) {
    struct Case {
        GameType type;
        uint32_t stake;
        uint32_t percent;
        const char* header;
    };
    for (const Case& c : {Case{GT_4_FROM_25, 10, 50, " 1    10  50\r\n"},
                          Case{GT_3_FROM_16, 1000, 100, " 0  1000 100\r\n"},
                          Case{GT_3_FROM_16, 1, 1, " 0     1   1\r\n"},
                          // Beyond the dialog's ranges a field widens, as printf's would.
                          Case{static_cast<GameType>(-1), 123456, 1000, "-1 123456 1000\r\n"}}) {
        CLotteryGame game;
        game.FixSettings(c.type, c.stake, c.percent);
        ASSERT_TRUE(game.SaveBets());
        EXPECT_EQ(BetFile(), c.header);
    }
}

TEST_F(BetFileTest, NameColumns) {
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"A", std::string(19, ' ') + "A  1  2  3  0\r\n"},
        {"Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst  1  2  3  0\r\n"},
        {"Ann Lee", "             Ann Lee  1  2  3  0\r\n"},
        {"  ", std::string(20, ' ') + "  1  2  3  0\r\n"},
        {"Jos\u00e9", std::string(16, ' ') + "Jos\xe9  1  2  3  0\r\n"},
        {"\u20acuro \u0160imon", std::string(10, ' ') + "\x80uro \x8aimon  1  2  3  0\r\n"},
        // Longer than the dialog allows: the field widens rather than losing characters.
        {"Abcdefghijklmnopqrstu", "Abcdefghijklmnopqrstu  1  2  3  0\r\n"},
    };
    for (const Case& c : cases) {
        CLotteryGame game;
        game.FixSettings(GT_3_FROM_16, 5, 20);
        game.AddBet(c.name, 1, 2, 3, 0);
        ASSERT_TRUE(game.SaveBets()) << c.name;
        EXPECT_EQ(BetFile(), " 0     5  20\r\n" + c.line) << c.name;
    }
}

TEST_F(BetFileTest, EverySaveRewritesTheWholeFile) {
    CLotteryGame game;
    game.FixSettings(GT_3_FROM_16, 2, 40);
    const std::string header = " 0     2  40\r\n";
    const std::string lines[] = {"                 Ann  1  2  3  0\r\n",
                                 "                 Bob  4  5  6  0\r\n",
                                 "                 Cyd 16 15 14  0\r\n"};
    game.AddBet("Ann", 1, 2, 3, 0);
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(BetFile(), header + lines[0]);
    game.AddBet("Bob", 4, 5, 6, 0);
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(BetFile(), header + lines[0] + lines[1]);
    game.AddBet("Cyd", 16, 15, 14, 0);
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(BetFile(), header + lines[0] + lines[1] + lines[2]);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});

    // A new game leaves the file alone until its first bet is saved.
    game.ClearBets();
    game.FixSettings(GT_4_FROM_25, 9, 90);
    EXPECT_EQ(BetFile(), header + lines[0] + lines[1] + lines[2]);
    game.AddBet("Dee", 1, 2, 3, 4);
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(BetFile(), " 1     9  90\r\n                 Dee  1  2  3  4\r\n");
}

TEST_F(BetFileTest, KeepsTheModeOfTheFileItReplaces) {
    const mode_t oldMask = ::umask(022);
    CLotteryGame game = ExampleGame();
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(fs::status(kBetFile).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read);
    fs::permissions(kBetFile,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(game.SaveBets());
    ::umask(oldMask);
    EXPECT_EQ(fs::status(kBetFile).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

class UnwritableNameTest : public BetFileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnwritableNameTest, WritesNothing) {
    // With no earlier file, none appears.
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 10, 50);
    game.AddBet(GetParam(), 1, 2, 3, 4);
    EXPECT_FALSE(game.SaveBets());
    EXPECT_TRUE(Entries(dir_).empty());

    // With one, it stays as it was, even though good bets follow the bad one.
    CLotteryGame good = ExampleGame();
    ASSERT_TRUE(good.SaveBets());
    const std::string before = BetFile();
    CLotteryGame bad = ExampleGame();
    bad.AddBet(GetParam(), 5, 6, 7, 8);
    bad.AddBet("Zed", 9, 10, 11, 12);
    EXPECT_FALSE(bad.SaveBets());
    EXPECT_EQ(BetFile(), before);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

INSTANTIATE_TEST_SUITE_P(Names, UnwritableNameTest,
                         ::testing::Values("\u0141ukasz", "\u65e5\u672c", "Smile \U0001F600",
                                           "Ann\nLee", "Ann\r\n", "Tab\there",
                                           std::string("Nul\0l", 5), "Del\x7f", "\xe9t\xe9",
                                           "\xc2\x81"));

// Ways to be in a directory where not even root can create a file.
enum class Unwritable { Removed, Proc, ReadOnlyMode };

const char* KindName(Unwritable kind) {
    switch (kind) {
        case Unwritable::Removed:
            return "Removed";
        case Unwritable::Proc:
            return "Proc";
        case Unwritable::ReadOnlyMode:
            return "ReadOnlyMode";
    }
    return "Unknown";
}

void PrintTo(Unwritable kind, std::ostream* os) {
    *os << KindName(kind);
}

class UnwritableDirectoryTest : public BetFileTest,
                                public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableDirectoryTest, GivesFalseAndCreatesNoFile) {
    fs::path where;
    switch (GetParam()) {
        case Unwritable::Removed:
            where = dir_ / "gone";
            fs::create_directory(where);
            fs::current_path(where);
            fs::remove(where);
            break;
        case Unwritable::Proc:
            if (!fs::exists("/proc/self")) {
                GTEST_SKIP() << "no /proc here";
            }
            where = "/proc";
            fs::current_path(where);
            break;
        case Unwritable::ReadOnlyMode:
            if (::geteuid() == 0) {
                GTEST_SKIP() << "permissions do not stop root";
            }
            where = dir_;
            fs::permissions(where, fs::perms::owner_read | fs::perms::owner_exec);
            break;
    }
    CLotteryGame game = ExampleGame();
    EXPECT_FALSE(game.SaveBets());
    if (fs::exists(where)) {
        for (const std::string& name : Entries(where)) {
            EXPECT_NE(name.rfind(kBetFile, 0), 0u) << name;
        }
    }
    fs::current_path(dir_);
    EXPECT_TRUE(Entries(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnwritableDirectoryTest,
                         ::testing::Values(Unwritable::Removed, Unwritable::Proc,
                                           Unwritable::ReadOnlyMode),
                         [](const auto& info) { return std::string(KindName(info.param)); });

class FailedWriteTest : public BetFileTest, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(FailedWriteTest, LeavesThePreviousFileAsItWas) {
    CLotteryGame game = ExampleGame();
    ASSERT_TRUE(game.SaveBets());
    const std::string before = BetFile();
    ASSERT_EQ(before.size(), 82u);

    game.AddBet("Cyd", 4, 5, 6, 8);  // the new file would hold 116 bytes
    {
        FileSizeLimit limit(GetParam());
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(game.SaveBets());
    }
    EXPECT_EQ(BetFile(), before);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});

    // The bet stays in the record and the next save writes it with the others.
    ASSERT_TRUE(game.SaveBets());
    EXPECT_EQ(BetFile(), before + "                 Cyd  4  5  6  8\r\n");
}

// Nothing at all, inside the header, right after it, inside a bet line, one byte short.
INSTANTIATE_TEST_SUITE_P(Limits, FailedWriteTest, ::testing::Values(0, 7, 14, 40, 115));

TEST_F(BetFileTest, FailedWriteWithNoEarlierFileLeavesNone) {
    CLotteryGame game = ExampleGame();
    {
        FileSizeLimit limit(20);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(game.SaveBets());
    }
    EXPECT_TRUE(Entries(dir_).empty());
}

TEST_F(BetFileTest, FailedRenameRemovesTheTemporaryFile) {
    // A directory in the file's place cannot be replaced by a file.
    fs::create_directories(dir_ / kBetFile / "inside");
    CLotteryGame game = ExampleGame();
    EXPECT_FALSE(game.SaveBets());
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
    EXPECT_TRUE(fs::is_directory(dir_ / kBetFile / "inside"));
}

}  // namespace
