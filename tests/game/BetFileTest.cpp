// The bet file: its bytes, its rewrites and how a failed save leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/LotteryGame.h"
#include "tests/common/ScratchFolderTest.h"
#include "tests/game/SaveChild.h"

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

std::string Reason(int error) {
    return std::string(": ") + std::strerror(error);
}

std::string SavedAs(const fs::path& dir) {
    return "could not save the bets to " + (dir / kBetFile).string();
}

fs::perms Mode(const fs::path& path) {
    return fs::symlink_status(path).permissions();
}

// Every test works in a fresh directory of its own, since the bet file lies in the current one.
class BetFileTest : public ScratchFolderTest {
protected:
    BetFileTest() : ScratchFolderTest("quintarra-game") {}

    std::string BetFile() const { return ReadBytes(dir_ / kBetFile); }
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
    const Outcome saved = game.SaveBets();
    const std::string& why = saved.Why();
    EXPECT_FALSE(saved);
    const std::string named = GetParam() == Unwritable::Removed
                                  ? SavedAs(where) + " (its folder was removed)"
                                  : SavedAs(where);
    EXPECT_EQ(why.substr(0, named.size() + 2), named + ": ") << why;
    EXPECT_GT(why.size(), named.size() + 2) << why;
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
        const Outcome saved = game.SaveBets();
        const std::string& why = saved.Why();
        EXPECT_FALSE(saved);
        EXPECT_EQ(why, SavedAs(dir_) + Reason(EFBIG));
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

// Runs saves in a child process as an ordinary user: as `nobody` (through setpriv or runuser)
// when the suite runs as root, whom permissions do not stop, and as the suite's user otherwise.
class OrdinaryUser {
public:
    OrdinaryUser() {
        if (::geteuid() != 0) {
            uid_ = ::geteuid();
            gid_ = ::getegid();
            return;
        }
        const passwd* pw = ::getpwnam("nobody");
        if (pw == nullptr) {
            missing_ = "no user nobody to drop to";
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        for (const char* tool : {"/usr/bin/setpriv", "/bin/setpriv"}) {
            if (::access(tool, X_OK) == 0) {
                prefix_ = {tool, "--reuid=" + std::to_string(uid_),
                           "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
                return;
            }
        }
        for (const char* tool : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
            if (::access(tool, X_OK) == 0) {
                prefix_ = {tool, "-u", pw->pw_name, "--"};
                return;
            }
        }
        missing_ = "running as root with neither setpriv nor runuser to drop to nobody";
    }

    // Empty when saves can run as an ordinary user; otherwise why not.
    const std::string& missing() const { return missing_; }

    // Gives `path` to the user, so that only its mode decides what the user may do.
    void Own(const fs::path& path) const {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0) << path;
        }
    }

    // Saves the first `bets` bets of the child's game in `dir`; the exit status, and what the
    // child wrote to standard error in `err`.
    int Save(const fs::path& dir, int bets, std::string& err, long sizeLimit = -1) const {
        std::vector<std::string> args = prefix_;
        args.insert(args.end(), {saver, dir.string(), std::to_string(bets)});
        if (sizeLimit >= 0) {
            args.push_back(std::to_string(sizeLimit));
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return -1;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        err.clear();
        char buf[512];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            err.append(buf, static_cast<size_t>(n > 0 ? n : 0));
        }
        ::close(pipeFds[0]);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<std::string> prefix_;
    std::string missing_;

public:
    // The saving program; the build tree may lie where the user cannot reach it.
    std::string saver = QUINTARRA_SAVE_CHILD;
};

constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

class OrdinaryUserTest : public BetFileTest {
protected:
    void SetUp() override {
        BetFileTest::SetUp();
        if (!user_.missing().empty()) {
            GTEST_SKIP() << user_.missing();
        }
        if (::geteuid() == 0) {
            // The user must reach the test's folder, and a copy of the saving program beside it.
            for (fs::path up = dir_.parent_path(); up != up.root_path(); up = up.parent_path()) {
                if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
                    GTEST_SKIP() << "the user cannot reach " << up;
                }
            }
            std::string pattern = (dir_.parent_path() / "quintarra-saver-XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            bin_ = pattern;
            fs::permissions(bin_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
            user_.saver = (bin_ / "saver").string();
            fs::copy_file(QUINTARRA_SAVE_CHILD, user_.saver);
        }
        user_.Own(dir_);
    }
    void TearDown() override {
        if (!bin_.empty()) {
            std::error_code ec;
            fs::remove_all(bin_, ec);
        }
        BetFileTest::TearDown();
    }
    OrdinaryUser user_;
    fs::path bin_;
};

TEST_F(OrdinaryUserTest, ReadOnlyFileIsNotReplaced) {
    std::string err;
    ASSERT_EQ(user_.Save(dir_, 2, err), 0) << err;
    ASSERT_EQ(BetFile(), savechild::File(2));
    // Its owner protects the file; the folder would still let a new file replace it.
    fs::permissions(dir_ / kBetFile,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(user_.Save(dir_, 3, err), 1);
    EXPECT_EQ(err, SavedAs(dir_) + Reason(EACCES) + "\n");
    EXPECT_EQ(BetFile(), savechild::File(2));
    EXPECT_EQ(Mode(dir_ / kBetFile),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

// A leftover temporary file its owner cannot write (made read-only, or left by an old save
// under another mode) no longer blocks every save: it is made afresh.
TEST_F(OrdinaryUserTest, ReadOnlyLeftoverTemporaryFileIsMadeAfresh) {
    std::string err;
    ASSERT_EQ(user_.Save(dir_, 2, err), 0) << err;
    std::ofstream(dir_ / "Quintarra.dat.tmp", std::ios::binary) << "left over";
    user_.Own(dir_ / "Quintarra.dat.tmp");
    fs::permissions(dir_ / "Quintarra.dat.tmp", kReadOnly);
    EXPECT_EQ(user_.Save(dir_, 3, err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(BetFile(), savechild::File(3));
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

TEST_F(BetFileTest, ReadOnlyFileIsWrittenExactlyWhenOpeningItForWritingWould) {
    ASSERT_TRUE(savechild::Game(2).SaveBets());
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(kBetFile, readOnly);
    const Outcome saved = savechild::Game(3).SaveBets();
    if (::geteuid() == 0) {
        // Root may write any file, so the save goes through and keeps the mode.
        EXPECT_TRUE(saved) << saved.Why();
        EXPECT_EQ(BetFile(), savechild::File(3));
    } else {
        EXPECT_FALSE(saved);
        EXPECT_EQ(saved.Why(), SavedAs(dir_) + Reason(EACCES));
        EXPECT_EQ(BetFile(), savechild::File(2));
    }
    EXPECT_EQ(Mode(kBetFile), readOnly);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

// A folder that takes no new file: the bet file is rewritten where it stands when its mode
// lets the user write it, and only then.
struct InPlaceCase {
    const char* name;
    bool fileFirst;
    fs::perms fileMode;
    long sizeLimit;
    int status;             // of the second save
    int error;              // its reason, when it fails
    bool leftover = false;  // an earlier save's temporary file is still there
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class InPlaceTest : public OrdinaryUserTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceTest, WritesInPlaceOnlyWhenTheFileAllowsIt) {
    const InPlaceCase& c = GetParam();
    std::string err;
    ino_t inode = 0;
    if (c.fileFirst) {
        ASSERT_EQ(user_.Save(dir_, 2, err), 0) << err;
        fs::permissions(dir_ / kBetFile, c.fileMode);
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / kBetFile).c_str(), &st), 0);
        inode = st.st_ino;
    }
    if (c.leftover) {
        std::ofstream(dir_ / "Quintarra.dat.tmp", std::ios::binary) << "left over";
        user_.Own(dir_ / "Quintarra.dat.tmp");
    }
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);

    EXPECT_EQ(user_.Save(dir_, 3, err, c.sizeLimit), c.status) << err;
    if (c.status == 0) {
        EXPECT_EQ(err, "");
        EXPECT_EQ(BetFile(), savechild::File(3));
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / kBetFile).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, inode) << "the file was replaced, not rewritten";
        EXPECT_EQ(Mode(dir_ / kBetFile), c.fileMode);
    } else {
        EXPECT_EQ(err, SavedAs(dir_) + Reason(c.error) + "\n");
        if (c.fileFirst) {
            EXPECT_EQ(BetFile(), savechild::File(2));
        }
    }
    std::set<std::string> expected;
    if (c.fileFirst) {
        expected.insert(kBetFile);
    }
    if (c.leftover) {
        expected.insert("Quintarra.dat.tmp");
        EXPECT_EQ(ReadBytes(dir_ / "Quintarra.dat.tmp"), "left over");
    }
    EXPECT_EQ(Entries(dir_), expected);
}

constexpr fs::perms kAllReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write;
constexpr fs::perms kAllRead =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceTest,
    ::testing::Values(InPlaceCase{"WritableFile", true, kAllReadWrite, -1, 0, 0},
                      InPlaceCase{"ReadOnlyFile", true, kAllRead, -1, 1, EACCES},
                      InPlaceCase{"NoFile", false, kAllRead, -1, 1, EACCES},
                      // The limit would cut the new content short after the file was emptied.
                      InPlaceCase{"SizeLimit", true, kAllReadWrite, 100, 1, EFBIG},
                      // It could be reused, but not renamed into place.
                      InPlaceCase{"LeftoverTemporaryFile", true, kAllReadWrite, -1, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The ways a bet file may be a link to where the bets are kept; `final` is the file the save
// must write, relative to the test's folder.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, target ("@" for absolute)
    const char* final;
    bool finalExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkedBetFileTest : public BetFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedBetFileTest, WritesWhereTheLinkPoints) {
    const LinkCase& c = GetParam();
    fs::create_directory(dir_ / "data");
    const fs::path final = dir_ / c.final;
    if (c.finalExists) {
        std::ofstream(final, std::ios::binary) << "the old bets\r\n";
        fs::permissions(final,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    for (const auto& [link, target] : c.links) {
        fs::create_symlink(target[0] == '@' ? (dir_ / target.substr(1)).string() : target,
                           dir_ / link);
    }
    const fs::path linkTarget = fs::read_symlink(dir_ / kBetFile);

    const Outcome saved = ExampleGame().SaveBets();
    ASSERT_TRUE(saved) << saved.Why();
    EXPECT_EQ(ReadBytes(final),
              ReadBytes(fs::path(QUINTARRA_GAME_TEST_DATA) / "Example4From25.dat"));
    ASSERT_TRUE(fs::is_symlink(dir_ / kBetFile));
    EXPECT_EQ(fs::read_symlink(dir_ / kBetFile), linkTarget);
    if (c.finalExists) {
        EXPECT_EQ(Mode(final),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    for (const fs::path& folder : {dir_, dir_ / "data"}) {
        for (const std::string& name : Entries(folder)) {
            EXPECT_FALSE(name.ends_with(".tmp")) << folder / name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkedBetFileTest,
    ::testing::Values(
        LinkCase{"Relative", {{kBetFile, "data/bets.txt"}}, "data/bets.txt", true},
        LinkCase{"Absolute", {{kBetFile, "@data/bets.txt"}}, "data/bets.txt", true},
        // A relative link is read from the folder it lies in.
        LinkCase{"Chain",
                 {{"data/bets.txt", "real.txt"}, {"other", "data/bets.txt"}, {kBetFile, "other"}},
                 "data/real.txt",
                 true},
        LinkCase{"Dangling", {{kBetFile, "data/new.txt"}}, "data/new.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BetFileTest, LinkToAnotherFileSystemIsReplacedThere) {
    // The new content must be written beside the target: a rename cannot cross file systems.
    const fs::path shm = "/dev/shm";
    struct stat here {
    }, there{};
    if (::stat(".", &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at " << shm;
    }
    std::string pattern = (shm / "quintarra-game-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path other = pattern;
    const struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{other};
    fs::create_symlink(other / "bets.txt", kBetFile);
    const Outcome saved = ExampleGame().SaveBets();
    EXPECT_TRUE(saved) << saved.Why();
    EXPECT_EQ(ReadBytes(other / "bets.txt"),
              ReadBytes(fs::path(QUINTARRA_GAME_TEST_DATA) / "Example4From25.dat"));
    EXPECT_EQ(Entries(other), std::set<std::string>{"bets.txt"});
    EXPECT_TRUE(fs::is_symlink(kBetFile));
}

struct BadLinkCase {
    const char* name;
    const char* target;
    int error;  // 0: not a regular file
};

void PrintTo(const BadLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLinkTest : public BetFileTest, public ::testing::WithParamInterface<BadLinkCase> {};

TEST_P(BadLinkTest, FailsAndChangesNothing) {
    const BadLinkCase& c = GetParam();
    fs::create_directory(dir_ / "data");
    ASSERT_EQ(::mkfifo((dir_ / "data" / "pipe").c_str(), 0666), 0);
    fs::create_symlink(c.target, kBetFile);
    const std::set<std::string> before = Entries(dir_), dataBefore = Entries(dir_ / "data");

    const Outcome saved = ExampleGame().SaveBets();
    const std::string& why = saved.Why();
    EXPECT_FALSE(saved);
    // A link to itself leads nowhere else to name.
    const std::string linked =
        c.target == std::string(kBetFile) ? "" : " (linked to " + (dir_ / c.target).string() + ")";
    EXPECT_EQ(why, SavedAs(dir_) + linked + (c.error ? Reason(c.error) : ": not a regular file"));

    EXPECT_EQ(Entries(dir_), before);
    EXPECT_EQ(Entries(dir_ / "data"), dataBefore);
    EXPECT_EQ(fs::read_symlink(kBetFile), c.target);
    EXPECT_TRUE(fs::is_fifo(dir_ / "data" / "pipe"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadLinkTest,
                         ::testing::Values(BadLinkCase{"MissingFolder", "nowhere/bets.txt", ENOENT},
                                           BadLinkCase{"Loop", "Quintarra.dat", ELOOP},
                                           BadLinkCase{"Folder", "data", EISDIR},
                                           // Never opened: a pipe with no reader would block.
                                           BadLinkCase{"Pipe", "data/pipe", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BetFileTest, LeftoverTemporaryFileIsReused) {
    const mode_t oldMask = ::umask(022);
    { std::ofstream(dir_ / "Quintarra.dat.tmp", std::ios::binary) << std::string(500, 'x'); }
    fs::permissions(dir_ / "Quintarra.dat.tmp", fs::perms::owner_read | fs::perms::owner_write);
    const Outcome saved = savechild::Game(2).SaveBets();
    ::umask(oldMask);
    ASSERT_TRUE(saved) << saved.Why();
    EXPECT_EQ(BetFile(), savechild::File(2));
    // The mode a new file gets, not the leftover's.
    EXPECT_EQ(Mode(kBetFile), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

// A link planted under the temporary name is removed, never written through, and the save
// goes ahead with a file of its own.
TEST_F(BetFileTest, TemporaryNameIsNeverFollowed) {
    ASSERT_TRUE(savechild::Game(1).SaveBets());
    std::ofstream(dir_ / "victim", std::ios::binary) << "keep me";
    for (const char* target : {"victim", "created", "/nowhere/at/all"}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, dir_ / "Quintarra.dat.tmp");
        const Outcome saved = savechild::Game(2).SaveBets();
        EXPECT_TRUE(saved) << saved.Why();
        EXPECT_EQ(ReadBytes(dir_ / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(dir_ / "created"));
        EXPECT_EQ(BetFile(), savechild::File(2));
        EXPECT_FALSE(fs::is_symlink(dir_ / kBetFile));
        EXPECT_EQ(Entries(dir_), (std::set<std::string>{kBetFile, "victim"}));
    }
}

// A pipe planted under the temporary name, with or without a reader, is no file for the bets:
// it is removed and the save goes ahead with a file of its own. The save runs in a child that a
// watchdog ends, since on a blocking open it would wait for a reader for ever.
TEST_F(BetFileTest, APipeUnderTheTemporaryNameNeverHoldsTheSaveUp) {
    ASSERT_TRUE(savechild::Game(1).SaveBets());
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a reader holds the pipe open" : "no reader");
        ASSERT_EQ(::mkfifo((dir_ / "Quintarra.dat.tmp").c_str(), 0666), 0);
        const int readEnd =
            reader ? ::open((dir_ / "Quintarra.dat.tmp").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(readEnd >= 0, reader);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(120);
            ::_exit(savechild::Game(2).SaveBets() ? 0 : 3);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (readEnd >= 0) {
            // Nothing of the bets went down the pipe.
            char byte;
            EXPECT_EQ(::read(readEnd, &byte, 1), 0);
            ::close(readEnd);
        }
        EXPECT_FALSE(WIFSIGNALED(status)) << "the save was ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(BetFile(), savechild::File(2));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / kBetFile)));
        EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
        ASSERT_TRUE(savechild::Game(1).SaveBets());
    }
}

// What cannot be removed from under the temporary name fails the save, and the line says
// which file stood in the way.
TEST_F(BetFileTest, ATemporaryNameThatCannotBeClearedIsNamed) {
    ASSERT_TRUE(savechild::Game(1).SaveBets());
    fs::create_directories(dir_ / "Quintarra.dat.tmp" / "inside");
    const Outcome saved = savechild::Game(2).SaveBets();
    const std::string& why = saved.Why();
    EXPECT_FALSE(saved);
    EXPECT_EQ(why, SavedAs(dir_) + ": the temporary file " + (dir_ / "Quintarra.dat.tmp").string() +
                       " cannot be replaced" + Reason(EISDIR));
    EXPECT_EQ(BetFile(), savechild::File(1));
    EXPECT_TRUE(fs::is_directory(dir_ / "Quintarra.dat.tmp" / "inside"));
}

TEST_F(BetFileTest, InterruptedSavesLeaveOneTemporaryFileThatTheNextSaveTakesBack) {
    ASSERT_TRUE(savechild::Game(2).SaveBets());
    for (int round = 0; round < 3; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Killed by the file-size limit part way through writing the new content.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 90;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            (void)savechild::Game(3).SaveBets();
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(BetFile(), savechild::File(2));
        EXPECT_EQ(Entries(dir_), (std::set<std::string>{kBetFile, "Quintarra.dat.tmp"}));
    }
    const Outcome saved = savechild::Game(3).SaveBets();
    ASSERT_TRUE(saved) << saved.Why();
    EXPECT_EQ(BetFile(), savechild::File(3));
    EXPECT_EQ(Entries(dir_), std::set<std::string>{kBetFile});
}

}  // namespace
