// The game's start-up code, run in child processes as main runs it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QStyle>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/StartUp.h"
#include "game/LotteryGame.h"
#include "platform/Cli.h"
#include "tests/common/ScratchFolderTest.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a child ended: "exit N" or "signal NAME".
template <class Body>
std::string InChild(Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return "not started";
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + sigabbrev_np(WTERMSIG(status));
    }
    return "exit " + std::to_string(WEXITSTATUS(status));
}

class FileSizeLimitTest : public ScratchFolderTest {
protected:
    FileSizeLimitTest() : ScratchFolderTest("quintarra-startup") {}

    void SetUp() override {
        ScratchFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        theGame.ClearBets();
        theGame.FixSettings(GT_3_FROM_16, 10, 50);
        theGame.AddBet("Ann", 1, 2, 3, 0);
        ASSERT_TRUE(theGame.SaveBets());
        before_ = ReadBytes(dir_ / "Quintarra.dat");
    }
    void TearDown() override {
        theGame.ClearBets();
        ScratchFolderTest::TearDown();
    }

    // In a child with the real start-up and a file-size limit a little above the file saved
    // so far: 0 when the save of 40 more bets failed, 1 when it succeeded.
    std::string SaveUnderLimit(bool prepared) {
        const rlim_t bytes = before_.size() + 16;
        return InChild([prepared, bytes] {
            if (prepared) {
                PrepareProcess();
            }
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = bytes;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 2;
            }
            for (int i = 0; i < 40; ++i) {
                theGame.AddBet("Player " + std::to_string(i), 4, 5, 6, 0);
            }
            return theGame.SaveBets() ? 1 : 0;
        });
    }

    std::string before_;
};

TEST_F(FileSizeLimitTest, ASaveBeyondTheLimitFailsAndLeavesTheFile) {
    EXPECT_EQ(SaveUnderLimit(true), "exit 0");
    EXPECT_EQ(ReadBytes(dir_ / "Quintarra.dat"), before_);
}

// What the start-up prevents: the default action kills the process in the middle of a save.
TEST_F(FileSizeLimitTest, WithoutTheStartUpTheLimitKills) {
    EXPECT_EQ(SaveUnderLimit(false), "signal XFSZ");
}

TEST(StartUp, PrepareProcessKeepsOtherSignalsAsTheyWere) {
    EXPECT_EQ(InChild([] {
                  PrepareProcess();
                  return signal(SIGPIPE, SIG_DFL) == SIG_DFL && signal(SIGINT, SIG_DFL) == SIG_DFL
                             ? 0
                             : 1;
              }),
              "exit 0");
}

// Qt's standard options, given to the game as a user types them, are taken by the real
// application object: the style and the layout direction change, and nothing is left over.
TEST(StartUp, TheApplicationTakesQtsOptions) {
    EXPECT_EQ(InChild([] {
                  setenv("QT_QPA_PLATFORM", "offscreen", 1);
                  static char name[] = "quintarra", style[] = "-style", windows[] = "Windows",
                              reverse[] = "--reverse", title[] = "-qwindowtitle", bets[] = "Bets";
                  static char* argv[] = {name, style, windows, reverse, title, bets, nullptr};
                  static int argc = 6;
                  if (HandleCommandLine(argc, argv) != -1 || !HaveDesktopSession(argc, argv)) {
                      return 1;
                  }
                  const auto application = MakeApplication(argc, argv);
                  if (argc != 1 || RefuseOptionsNotTaken("quintarra", argc, argv) != -1) {
                      return 2;
                  }
                  return QApplication::style()->name().compare(QStringLiteral("windows"),
                                                               Qt::CaseInsensitive) == 0 &&
                                 QGuiApplication::layoutDirection() == Qt::RightToLeft
                             ? 0
                             : 3;
              }),
              "exit 0");
}

// What the command line sets aside as Qt's own before any application object exists is what
// the real one takes, option by option, on the platform each belongs to.
struct ToolkitCase {
    const char* name;
    const char* platform;  // "xcb" for the options of X11 alone
    std::vector<std::string> arguments;
};

void PrintTo(const ToolkitCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolkitOptions : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(ToolkitOptions, AreSetAsideAsTheApplicationTakesThem) {
    const ToolkitCase& c = GetParam();
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (std::string(c.platform) == "xcb" && display.empty()) {
        GTEST_SKIP() << "no X display for the options of X11";
    }
    std::vector<std::string> arguments{"quintarra", "--keep"};
    for (const std::string& a : c.arguments) {
        arguments.push_back(a == "$DISPLAY" ? display : a);
    }
    arguments.push_back("last");
    const std::string outcome = InChild([&] {
        setenv("QT_QPA_PLATFORM", c.platform, 1);
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(arguments.size());
        const cli::Split split = cli::SplitToolkitOptions(argc, argv.data());
        if (!split.missingValue.isEmpty() ||
            split.rest != QStringList{QStringLiteral("--keep"), QStringLiteral("last")}) {
            return 1;
        }
        const QApplication application(argc, argv.data());
        QStringList left;
        for (int i = 1; i < argc; ++i) {
            left << QString::fromLocal8Bit(argv[i]);
        }
        return left == split.rest ? 0 : 2;
    });
    // 1: not set aside; 2: Qt left some of it, or took more.
    EXPECT_EQ(outcome, "exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    Qt, ToolkitOptions,
    ::testing::Values(
        ToolkitCase{"Platform", "offscreen", {"-platform", "offscreen"}},
        ToolkitCase{"PlatformTwoDashes", "offscreen", {"--platform", "offscreen"}},
        ToolkitCase{"PlatformPluginPath", "offscreen", {"-platformpluginpath", "/nowhere"}},
        ToolkitCase{"PlatformTheme", "offscreen", {"-platformtheme", "none"}},
        ToolkitCase{"QmlDebugger", "offscreen", {"-qmljsdebugger=port:4093"}},
        ToolkitCase{"WindowGeometry", "offscreen", {"-qwindowgeometry", "200x100+10+10"}},
        ToolkitCase{"WindowIcon", "offscreen", {"-qwindowicon", "none.png"}},
        ToolkitCase{"WindowTitle", "offscreen", {"-qwindowtitle", "Bets"}},
        ToolkitCase{"Reverse", "offscreen", {"-reverse"}},
        ToolkitCase{"Session", "offscreen", {"-session", "none"}},
        ToolkitCase{"Style", "offscreen", {"-style", "Windows"}},
        ToolkitCase{"StyleAttached", "offscreen", {"-style=Windows"}},
        ToolkitCase{"StyleAttachedTwoDashes", "offscreen", {"--style=Windows"}},
        ToolkitCase{"StyleSheet", "offscreen", {"-stylesheet=none.qss"}},
        ToolkitCase{"WidgetCount", "offscreen", {"-widgetcount"}},
        ToolkitCase{"XDisplay", "xcb", {"-display", "$DISPLAY"}},
        ToolkitCase{"XGeometry", "xcb", {"-geometry", "200x100"}},
        ToolkitCase{"XTitle", "xcb", {"-title", "Bets"}},
        ToolkitCase{"XIcon", "xcb", {"-icon", "none.png"}},
        ToolkitCase{"XName", "xcb", {"-name", "quintarra"}},
        ToolkitCase{"XNoGrab", "xcb", {"-nograb"}}, ToolkitCase{"XDoGrab", "xcb", {"-dograb"}}),
    [](const ::testing::TestParamInfo<ToolkitCase>& info) { return std::string(info.param.name); });

// Minor page faults of the calling thread over `rounds` frames' worth of the driver's memory
// use after the first: many blocks of a few hundred kilobytes, each written, then all freed.
long FaultsOverLaterFrames(int rounds) {
    constexpr size_t kBlock = 256 << 10;
    constexpr int kBlocks = 64;
    std::vector<char*> blocks(kBlocks);
    long faults = 0;
    for (int round = 0; round <= rounds; ++round) {
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        for (char*& block : blocks) {
            block = static_cast<char*>(std::malloc(kBlock));
            std::memset(block, round + 1, kBlock);
        }
        for (char* block : blocks) {
            std::free(block);
        }
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        if (round > 0) {
            faults += after.ru_minflt - before.ru_minflt;
        }
    }
    return faults;
}

// A frame's freed memory stays in the heap for the next frame rather than being given back to
// the system and faulted in again page by page; without the start-up it is.
TEST(StartUp, PrepareProcessKeepsAFramesFreedMemoryForTheNext) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the C library's heap";
#endif
    constexpr int kRounds = 8;
    const long pages = kRounds * 64L * (256 << 10) / sysconf(_SC_PAGESIZE);
    struct Case {
        bool prepared;
        const char* expect;
    };
    for (const Case& c : {Case{true, "exit 0"}, Case{false, "exit 1"}}) {
        SCOPED_TRACE(c.prepared ? "prepared" : "not prepared");
        EXPECT_EQ(InChild([&] {
                      if (c.prepared) {
                          PrepareProcess();
                      }
                      // Well under a tenth of the pages touched, or most of them.
                      const long faults = FaultsOverLaterFrames(kRounds);
                      return faults < pages / 10 ? 0 : faults > pages / 2 ? 1 : 2;
                  }),
                  c.expect);
    }
}

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// snprintf's "%9.2f" of 9, as the prize column writes it.
std::string Prize(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%9.2f", value);
    return text;
}

// A child that makes the application as main does, under a decimal-comma locale taken from the
// environment, as a user's desktop session sets it.
TEST(StartUp, TheApplicationKeepsNumbersPlainUnderADecimalCommaLocale) {
    if (!std::setlocale(LC_ALL, kCommaLocale)) {
        GTEST_SKIP() << "no " << kCommaLocale << " locale here (generate it with localedef)";
    }
    std::setlocale(LC_ALL, "C");
    const std::string outcome = InChild([] {
        setenv("LC_ALL", kCommaLocale, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "quintarra";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        const auto application = MakeApplication(argc, argv);
        // Everything else stays the user's: only the numbers are taken back.
        const char* ctype = std::setlocale(LC_CTYPE, nullptr);
        if (!ctype || std::strcmp(ctype, kCommaLocale) != 0) {
            return 3;
        }
        return Prize(9.0) == "     9.00" ? 0 : 1;
    });
    EXPECT_EQ(outcome, "exit 0");
    // And the locale does move numbers when nothing takes them back.
    EXPECT_EQ(InChild([] {
                  setenv("LC_ALL", kCommaLocale, 1);
                  std::setlocale(LC_ALL, "");
                  return Prize(9.0) == "     9,00" ? 0 : 1;
              }),
              "exit 0");
}

TEST(StartUp, KeepNumbersPlainTakesOnlyTheNumbersBack) {
    if (!std::setlocale(LC_ALL, kCommaLocale)) {
        GTEST_SKIP() << "no " << kCommaLocale << " locale here (generate it with localedef)";
    }
    EXPECT_EQ(Prize(1234.5), "  1234,50");
    KeepNumbersPlain();
    EXPECT_EQ(Prize(1234.5), "  1234.50");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_MONETARY, nullptr), kCommaLocale);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
