// The command lines of the game and the tools, run as a user runs them: the built executables
// as child processes, with no display in their environment.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QLibraryInfo>

#include "res/Product.h"

namespace fs = std::filesystem;

namespace {

// What a child process leaves behind once RunProgram has waited for it. A default Outcome doubles
// as the failure value: -1 matches none of the statuses 0, 1 and 2 that the tests expect, so a
// program that could not be run fails its test instead of passing with empty texts.
struct Outcome {
    int status = -1;  // the exit status, or -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string: nothing is copied from the stream and
// text stays empty. A missing output file therefore looks the same as a program that printed
// nothing, and the exit status has to tell the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program with arguments in an environment of PATH, HOME and `extra` only (no display
// unless `extra` names one), from a fresh temporary folder.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extra = {}) {
    // mkdtemp writes the folder's name over the six X characters, so this has to be a writable
    // array, not a pointer to a literal.
    char folder[] = "/tmp/quintarra-cli-XXXXXX";
    if (!mkdtemp(folder)) {
        // ADD_FAILURE records the failure and goes on, which a function with a return value needs:
        // the ASSERT macros contain a plain return and compile only in void functions.
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    // The output goes to files rather than pipes, so a child that prints a lot cannot block on a
    // full pipe while the parent sits in waitpid. The paths are absolute and stay valid after the
    // child's chdir.
    const std::string out = std::string(folder) + "/out";
    const std::string err = std::string(folder) + "/err";
    // The fresh folder is also the runtime folder, where a relative WAYLAND_DISPLAY name is looked
    // up, so a compositor of the user's own session is not found by accident. No LANG or LC_
    // variable is passed on either, which keeps system error texts in English, as the expected
    // lines have them.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + std::string(folder),
                                            "XDG_RUNTIME_DIR=" + std::string(folder)};
    // The sanitizers' settings belong to the run, not to the program's environment.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        // getenv gives null for a variable that is not set; such a name is left out rather than
        // passed on as empty.
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    // Extra entries are appended, not merged: a name already in the list would then stand there
    // twice, so callers should bring names that are not set above.
    environment.insert(environment.end(), extra.begin(), extra.end());

    // argv and envp hold bare pointers into program, arguments and environment. Those strings must
    // stay unchanged until execve, and envp is filled after the last insertion into environment
    // because a growing vector moves its strings. The casts are there for execve's signature; it
    // does not write to the strings.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execve finds the end of both lists by a null pointer, so each needs one as its last entry.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    // Everything that allocates memory is done before the fork; the child has just its folder, its
    // two streams and its alarm to set before it becomes the program.
    const pid_t pid = fork();
    if (pid == 0) {
        // The reopened streams survive exec, so whatever the program prints lands in the two
        // files. After the chdir, relative arguments such as "." or "frame.png" mean the temporary
        // folder, and a relative program path would no longer be found.
        if (chdir(folder) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr)) {
            // _exit leaves without running the exit handlers the child inherited from the test
            // process. No test expects 127, so a failed setup shows up as a wrong status.
            _exit(127);
        }
        // A program that starts where it should have refused would wait for its user for ever:
        // the alarm, kept across exec, ends it (and the test fails: it did not exit by itself).
        alarm(300);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached when execve fails, since a successful execve does not return.
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    // The status stays -1 when fork failed, when waitpid failed, or when a signal ended the child,
    // as SIGALRM does after 300 seconds. WEXITSTATUS has a meaning only if WIFEXITED holds, hence
    // the order of the tests.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    // The files are read after waitpid, when the program has ended and its output is complete.
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    // rmdir removes only an empty folder, so the two files have to go first.
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(folder);
    return outcome;
}

// Without a newline, find gives npos and substr returns the whole text; an empty text gives an
// empty line.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Counts newline characters, so an unfinished last line does not count: "a\nb" gives 1 and "a\n"
// gives 1 as well.
size_t Lines(const std::string& text) {
    size_t n = 0;
    for (const char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

// The expected version line is built from the product constants, so a new version number needs no
// change here. With "make-icons" it reads: make-icons, the product name in parentheses, then the
// version.
std::string Version(const char* tool) {
    return std::string(tool) + " (" + product::kName + ") " + product::kVersion;
}

// One command line and what it must give. The name becomes the last part of the test's name, so it
// must be unique in the list and made of letters and digits.
struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    // On standard output for status 0, else the one line on standard error.
    std::string firstLine;
};

// GoogleTest finds this overload by the type's namespace and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// An empty fixture that ties the TEST_P body to the list of cases: INSTANTIATE_TEST_SUITE_P refers
// to it by this name.
class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, ExitStatusAndFirstLine) {
    const Case& c = GetParam();
    // No extra environment is given, so these cases must be settled from the command line alone,
    // before a display is needed.
    const Outcome o = RunProgram(c.program, c.arguments);
    EXPECT_EQ(o.status, c.status);
    // On success just the first line is compared, since a help text goes on after it. On failure
    // the whole of standard error is compared, so a second line or a missing newline fails the
    // test.
    if (c.status == 0) {
        EXPECT_EQ(FirstLine(o.out), c.firstLine);
        EXPECT_EQ(o.err, "");
    } else {
        // One line, and nothing on standard output.
        EXPECT_EQ(o.err, c.firstLine + "\n");
        EXPECT_EQ(o.out, "");
    }
}

// The macros must give absolute paths, because RunProgram changes the folder before it starts the
// program.
const char* const kGame = QUINTARRA_GAME;
const char* const kSim = QUINTARRA_SIM_TOOL;
const char* const kFrame = QUINTARRA_FRAME_TOOL;
const char* const kMachine = QUINTARRA_MACHINE_TOOL;
const char* const kPictures = QUINTARRA_PICTURES_TOOL;
const char* const kIcons = QUINTARRA_ICONS_TOOL;

// The lambda at the end names each test after its case, for example
// Programs/CommandLine.ExitStatusAndFirstLine/GameHelp. Several cases fix which rule wins: a stray
// argument is an error whether it stands before --help or after --version, while Qt's own options
// with their values may precede --version. With two folders the message names the second, as the
// first has filled FOLDER.
INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLine,
    testing::Values(
        Case{"GameHelp", kGame, {"--help"}, 0, "Usage: quintarra [options]"},
        Case{"GameShortHelp", kGame, {"-h"}, 0, "Usage: quintarra [options]"},
        Case{"GameVersion", kGame, {"--version"}, 0, Version("quintarra")},
        Case{"GameVersionAfterQtsOptions",
             kGame,
             {"-style", "Fusion", "-reverse", "--qwindowtitle", "Bets", "-style=Fusion",
              "--version"},
             0,
             Version("quintarra")},
        Case{"GameVersionWithAnArgument",
             kGame,
             {"--version", "extra"},
             2,
             "quintarra: unexpected argument extra (see quintarra --help)"},
        Case{"GameHelpWithAnArgument",
             kGame,
             {"extra", "--help"},
             2,
             "quintarra: unexpected argument extra (see quintarra --help)"},
        Case{"GameQtOptionWithoutItsValue",
             kGame,
             {"-reverse", "-style"},
             2,
             "quintarra: missing value after -style (see quintarra --help)"},
        Case{"GameQtOptionWithAnAttachedValue",
             kGame,
             {"--platform=offscreen"},
             2,
             "quintarra: --platform takes its value as the next argument, not after = (see "
             "quintarra --help)"},
        Case{"GameUnknownSingleDashWord",
             kGame,
             {"-stylish"},
             2,
             "quintarra: unknown option -stylish (see quintarra --help)"},
        // Qt's offscreen platform starts without a display and leaves the X11 option alone.
        Case{"GameQtOptionOfAnotherPlatform",
             kGame,
             {"-platform", "offscreen", "-display", ":0"},
             2,
             "quintarra: the platform offscreen does not take -display (see quintarra --help)"},
        Case{"GameWrongOption",
             kGame,
             {"--fullscreen"},
             2,
             "quintarra: unknown option --fullscreen (see quintarra --help)"},
        Case{"GameValueForAFlag",
             kGame,
             {"--version=2"},
             2,
             "quintarra: unexpected value after --version (see quintarra --help)"},
        Case{"GameArgument",
             kGame,
             {"Quintarra.dat"},
             2,
             "quintarra: unexpected argument Quintarra.dat (see quintarra --help)"},
        Case{"SimHelp", kSim, {"--help"}, 0, "usage: quintarra-sim < SCRIPT"},
        Case{"SimVersion", kSim, {"--version"}, 0, Version("quintarra-sim")},
        Case{"SimVersionWithAnArgument",
             kSim,
             {"--version", "extra"},
             2,
             "quintarra-sim: unexpected argument extra (see quintarra-sim --help)"},
        Case{"SimWrongOption",
             kSim,
             {"--draws", "5", "--fast"},
             2,
             "quintarra-sim: unknown option --fast (see quintarra-sim --help)"},
        Case{"SimMissingValue",
             kSim,
             {"--balls", "16", "--draws"},
             2,
             "quintarra-sim: --draws needs a value (see quintarra-sim --help)"},
        Case{"SimBadValue",
             kSim,
             {"--draws", "5", "--balls", "16", "--jobs", "0"},
             2,
             "quintarra-sim: bad value for --jobs: 0 (see quintarra-sim --help)"},
        Case{"SimArgument",
             kSim,
             {"--draws", "5", "--balls", "16", "later"},
             2,
             "quintarra-sim: unexpected argument later (see quintarra-sim --help)"},
        Case{"FrameHelp", kFrame, {"--help"}, 0, "Usage: quintarra-frame [options]"},
        Case{"FrameVersion", kFrame, {"--version"}, 0, Version("quintarra-frame")},
        Case{"FrameWrongOption",
             kFrame,
             {"--fast"},
             2,
             "quintarra-frame: unknown option --fast (see quintarra-frame --help)"},
        Case{"FrameMissingValue",
             kFrame,
             {"--esc", "--time"},
             2,
             "quintarra-frame: missing value after --time (see quintarra-frame --help)"},
        Case{"MachineHelp", kMachine, {"--help"}, 0, "Usage: quintarra-machine [options]"},
        Case{"MachineVersion", kMachine, {"--version"}, 0, Version("quintarra-machine")},
        Case{"MachineVersionWithAnArgument",
             kMachine,
             {"--version", "extra"},
             2,
             "quintarra-machine: unexpected argument extra (see quintarra-machine --help)"},
        Case{"MachineVersionAfterQtsOptions",
             kMachine,
             {"-platform", "offscreen", "--version"},
             0,
             Version("quintarra-machine")},
        Case{"MachineWrongOption",
             kMachine,
             {"--balls"},
             2,
             "quintarra-machine: unknown option --balls (see quintarra-machine --help)"},
        Case{"MachineValueForAFlag",
             kMachine,
             {"--help=all"},
             2,
             "quintarra-machine: unexpected value after --help (see quintarra-machine --help)"},
        Case{"PicturesHelp", kPictures, {"--help"}, 0, "Usage: make-pictures [options] FOLDER"},
        Case{"PicturesVersion", kPictures, {"--version"}, 0, Version("make-pictures")},
        Case{"PicturesWrongOption",
             kPictures,
             {"--size", "9"},
             2,
             "make-pictures: unknown option --size (see make-pictures --help)"},
        Case{"PicturesMissingFolder",
             kPictures,
             {},
             2,
             "make-pictures: missing FOLDER (see make-pictures --help)"},
        Case{"PicturesTwoFolders",
             kPictures,
             {"one", "two"},
             2,
             "make-pictures: unexpected argument two (see make-pictures --help)"},
        // A tool with no windows takes none of Qt's options.
        Case{"PicturesQtOption",
             kPictures,
             {"-reverse", "folder"},
             2,
             "make-pictures: unknown option -reverse (see make-pictures --help)"},
        Case{"IconsVersion", kIcons, {"--version"}, 0, Version("make-icons")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every option a program offers is in its help.
TEST(CommandLineHelp, NamesEveryOption) {
    // A program and the words that must occur somewhere in its help; FOLDER is an argument, not an
    // option, but is looked for in the same way.
    struct Help {
        const char* program;
        std::vector<const char*> options;
    };
    for (const Help& h :
         {Help{kGame, {"--help", "--version"}},
          Help{kSim, {"--draws", "--balls", "--catch", "--seed", "--jobs", "--help", "--version"}},
          Help{kFrame,
               {"--dump", "--time", "--size", "--esc", "--pictures", "--out", "--help",
                "--version"}},
          Help{kMachine, {"--help", "--version"}},
          Help{kPictures, {"FOLDER", "--help", "--version"}}}) {
        // The program runs once and all its words are looked up in that one text. Help must come
        // on standard output: printed on standard error it would fail every lookup.
        const Outcome o = RunProgram(h.program, {"--help"});
        for (const char* option : h.options) {
            // The message carries the program and the option, since all the checks share this one
            // source line and could not be told apart otherwise.
            EXPECT_NE(o.out.find(option), std::string::npos) << h.program << " " << option;
        }
        EXPECT_NE(o.out.find("Exit status"), std::string::npos) << h.program;
    }
}

// Without a display the game, and each tool that opens windows, says so in one line and ends
// with status 1, whatever is missing.
struct NoDisplay {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    // Handed to RunProgram as its extra entries; empty means a run with no display variable at
    // all.
    std::vector<std::string> environment;
    // Just the part in parentheses; NoSessionLine puts the rest of the sentence around it.
    const char* reason;
};

void PrintTo(const NoDisplay& c, std::ostream* os) {
    *os << c.name;
}

// Without a slash rfind gives npos, and npos + 1 wraps round to 0, so the whole string comes back:
// both "/build/quintarra" and "quintarra" give "quintarra".
std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The program's name appears twice, at the start and in the command to copy. The closing newline
// belongs to the line, so comparing with it also rules out any further output.
std::string NoSessionLine(const std::string& program, const std::string& reason) {
    return program + ": needs a desktop session to show its windows (" + reason +
           "); without one, start it on a virtual display: xvfb-run -a " + program + "\n";
}

class WithoutDisplay : public testing::TestWithParam<NoDisplay> {};

TEST_P(WithoutDisplay, SaysItNeedsADesktopSessionInOneLine) {
    const NoDisplay& c = GetParam();
    // An X server on display N has its socket at /tmp/.X11-unix/XN. If one exists for 4093, the
    // cases that count on a failed connection would prove nothing, so the test is skipped rather
    // than failed.
    if (access("/tmp/.X11-unix/X4093", F_OK) == 0) {
        GTEST_SKIP() << "an X server runs on display :4093, which the test takes as unreachable";
    }
    const Outcome o = RunProgram(c.program, c.arguments, c.environment);
    EXPECT_EQ(o.status, 1);
    // The expected name is the file name of the built executable, so renaming a program's file
    // changes the line this test asks for.
    EXPECT_EQ(o.err, NoSessionLine(BaseName(c.program), c.reason));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Lines(o.err), 1u);
}

// A complete command line, so that the frame tool gets past its argument checks. none.dump does
// not exist in the fresh folder: the expected line therefore also demands that the missing display
// is reported before the missing file.
const std::vector<std::string> kFrameArguments = {
    "--dump", "none.dump", "--time", "0", "--size", "8x8", "--pictures", ".", "--out", "frame.png"};

// PlatformOnTheCommandLine sets offscreen in the environment and xcb as an argument, and expects
// xcb in the message: the command line has to win. DisplayOnTheCommandLine does the same job for
// -display with no DISPLAY set at all.
INSTANTIATE_TEST_SUITE_P(
    Environments, WithoutDisplay,
    testing::Values(
        NoDisplay{"NothingSet", kGame, {}, {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        // No X server listens on display 4093.
        NoDisplay{"UnreachableDisplay",
                  kGame,
                  {},
                  {"DISPLAY=:4093"},
                  "the display :4093 cannot be opened"},
        NoDisplay{"PlatformAskedForByName",
                  kGame,
                  {},
                  {"QT_QPA_PLATFORM=xcb"},
                  "the platform xcb cannot be started"},
        // No compositor listens under this name; Qt's Wayland support is installed.
        NoDisplay{"UnreachableWaylandDisplay",
                  kGame,
                  {},
                  {"WAYLAND_DISPLAY=quintarra-nowhere"},
                  "the Wayland display quintarra-nowhere cannot be opened"},
        // Qt's options are no wrong argument: the game gets as far as the display.
        NoDisplay{"QtOptions",
                  kGame,
                  {"-style", "Fusion", "-reverse"},
                  {},
                  "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        NoDisplay{"DisplayOnTheCommandLine",
                  kGame,
                  {"-display", ":4093"},
                  {},
                  "the display :4093 cannot be opened"},
        NoDisplay{"PlatformOnTheCommandLine",
                  kGame,
                  {"-platform", "xcb"},
                  {"QT_QPA_PLATFORM=offscreen"},
                  "the platform xcb cannot be started"},
        NoDisplay{"MachineTool", kMachine, {}, {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        NoDisplay{"MachineToolUnreachableDisplay",
                  kMachine,
                  {},
                  {"DISPLAY=:4093"},
                  "the display :4093 cannot be opened"},
        NoDisplay{
            "FrameTool", kFrame, kFrameArguments, {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        NoDisplay{"FrameToolUnreachableDisplay",
                  kFrame,
                  kFrameArguments,
                  {"DISPLAY=:4093"},
                  "the display :4093 cannot be opened"}),
    [](const testing::TestParamInfo<NoDisplay>& info) { return std::string(info.param.name); });

// Wayland asked for by name, Qt's Wayland support installed, and no compositor at the socket:
// the one line names the socket and why it cannot be reached, and suggests no virtual X
// display (the user asked for Wayland, not for X).
TEST(WaylandAskedFor, TheLineNamesTheSocketThatCannotBeReached) {
    char folder[] = "/tmp/quintarra-no-compositor-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Nothing is created under this name, so connecting fails with "No such file or directory".
    // Both names are absolute because a relative one would be looked up in XDG_RUNTIME_DIR, which
    // RunProgram points at a different folder.
    const std::string missing = std::string(folder) + "/wayland-7";
    // A socket bound and never listened on: refused, as after a compositor crashed.
    const std::string stale = std::string(folder) + "/wayland-8";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array (108 bytes on Linux); snprintf cuts off at its size and ends
    // it with a zero. The path here has 45 characters and fits.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    // bind creates the socket's file, and closing the descriptor does not remove it. The file
    // stays with nobody behind it, which makes connecting fail with "Connection refused".
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);

    // One way to ask for Wayland and the text expected after the program's name.
    struct Way {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string line;
    };
    const std::string advice = " (start the game inside that Wayland session)\n";
    // The first way asks through QT_QPA_PLATFORM, the second through -platform, and each meets a
    // different socket error, so the line must carry the real cause and not a fixed text.
    for (const Way& way : {
             Way{{},
                 {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + missing},
                 "the Wayland display " + missing + " cannot be opened: its socket " + missing +
                     " cannot be reached: No such file or directory" + advice},
             Way{{"-platform", "wayland"},
                 {"WAYLAND_DISPLAY=" + stale},
                 "the Wayland display " + stale + " cannot be opened: its socket " + stale +
                     " cannot be reached: Connection refused" + advice},
         }) {
        const Outcome o = RunProgram(kGame, way.arguments, way.environment);
        EXPECT_EQ(o.status, 1) << way.line;
        EXPECT_EQ(o.err, "quintarra: " + way.line);
        EXPECT_EQ(o.out, "");
    }
    // With an error_code remove_all does not throw, so a failed clean-up does not fail the test.
    std::error_code error;
    fs::remove_all(folder, error);
}

// A Wayland display and no Qt Wayland support (the package qt6-wayland not installed): the
// game, copied beside a qt.conf that shows Qt a plugin folder holding every plugin but the
// Wayland ones, says what to install.
class WithoutWaylandSupport : public testing::Test {
protected:
    // Runs once before the tests of this suite; the folder it builds is shared through root_ and
    // the tests just read it.
    static void SetUpTestSuite() {
        char folder[] = "/tmp/quintarra-no-wayland-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        // The plugin folder of the Qt this test itself runs with, so the links suit the game as
        // long as both use the same Qt.
        const fs::path installed = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
        const fs::path plugins = root_ / "plugins";
        // platforms is made as a real folder, since the links chosen one by one below have to go
        // into it and not into the installed folder.
        fs::create_directories(plugins / "platforms");
        for (const fs::directory_entry& entry : fs::directory_iterator(installed)) {
            // The other plugin folders are linked whole. platforms is left out because it already
            // exists here, and creating a link over it would throw.
            if (entry.path().filename() != "platforms") {
                fs::create_directory_symlink(entry.path(), plugins / entry.path().filename());
            }
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(installed / "platforms")) {
            // Goes by the file name: a plugin such as libqwayland-generic.so is dropped, while
            // libqxcb.so gets its link.
            if (entry.path().filename().string().find("wayland") == std::string::npos) {
                fs::create_symlink(entry.path(), plugins / "platforms" / entry.path().filename());
            }
        }
        fs::create_directory(root_ / "bin");
        // A copy, not a link: Qt looks for qt.conf beside the real executable, and a link would
        // lead it back to the folder of the built game.
        fs::copy_file(kGame, root_ / "bin" / "quintarra");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a test starts the game. string() is needed because streaming a path directly
        // would put quotes around it.
        std::ofstream(root_ / "bin" / "qt.conf") << "[Paths]\nPlugins=" << plugins.string() << "\n";
    }
    static void TearDownTestSuite() {
        std::error_code error;
        // remove_all deletes symbolic links without following them, so the installed plugins they
        // point to stay untouched.
        fs::remove_all(root_, error);
    }
    // Static because SetUpTestSuite and TearDownTestSuite are static and run outside any test
    // object.
    static fs::path root_;
};
fs::path WithoutWaylandSupport::root_;

TEST_F(WithoutWaylandSupport, TheGameNamesThePackageToInstall) {
    struct Way {
        std::vector<std::string> environment;
        std::string line;
    };
    // Begins with a space, as each way puts its own subject in front: the Wayland display or the
    // platform.
    const std::string install =
        " needs Qt's Wayland support, which is not installed: install the package qt6-wayland\n";
    // When WAYLAND_DISPLAY is set the line names that display, even if the platform was asked for
    // as well; with QT_QPA_PLATFORM alone there is no display to name, and it names the platform.
    for (const Way& way : {
             Way{{"WAYLAND_DISPLAY=wayland-7"}, "the Wayland display wayland-7" + install},
             Way{{"WAYLAND_DISPLAY=wayland-7", "QT_QPA_PLATFORM=wayland"},
                 "the Wayland display wayland-7" + install},
             Way{{"QT_QPA_PLATFORM=wayland"}, "the platform wayland" + install},
         }) {
        // The copy is started by its path under root_, which is absolute, so it still resolves
        // after RunProgram has changed the folder.
        const Outcome o = RunProgram((root_ / "bin" / "quintarra").string(), {}, way.environment);
        EXPECT_EQ(o.status, 1) << way.line;
        EXPECT_EQ(o.err, "quintarra: " + way.line);
        EXPECT_EQ(o.out, "");
    }
    // With no display at all, the copy says what the installed game says.
    const Outcome o = RunProgram((root_ / "bin" / "quintarra").string(), {});
    EXPECT_EQ(o.status, 1);
    // The advice to install the package must not appear when Wayland was not asked for, even
    // though its plugins are hidden here too.
    EXPECT_EQ(o.err, NoSessionLine("quintarra", "neither DISPLAY nor WAYLAND_DISPLAY is set"));
}

}  // namespace
