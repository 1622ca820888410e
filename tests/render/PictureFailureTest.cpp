// A picture that cannot be loaded, on the real OpenGL backend with real files: the message box
// keeps its text, and one line on standard error names the file by its full path (so which
// copy: the current folder's or the installed one) and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GlFixture.h"
#include "gfx/PictureSearch.h"
#include "tools/make-pictures/Pictures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One way to ruin a picture file. The test writes a good set of pictures, calls spoil with file as
// a relative name in the current folder, and expects set-up to fail with one line that names file
// and contains reason. A spoil that returns false stops the test before set-up.
struct Spoilt {
    const char* what;
    const char* file;
    std::function<bool(const QString& name)> spoil;
    const char* reason;
};

// Truncating first leaves no tail of the old picture behind shorter bytes; a partial write counts
// as failure.
bool Replace(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray Bytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a little-endian 32-bit field of a file's bytes.
QByteArray With32(QByteArray bytes, int at, uint32_t value) {
    // Lowest byte first: 60000 is 0xEA60, so the four bytes become 60 EA 00 00. The array is a
    // copy, so the caller's bytes stay as they were.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Each what must differ from the others, because the test names are made from it.
const Spoilt kSpoilt[] = {
    {"missing", "7.bmp", [](const QString& name) { return QFile::remove(name); },
     "the file is missing"},
    {"cut short", "7.bmp",
     [](const QString& name) { return Replace(name, Bytes(name).chopped(100)); }, "cut short"},
    {"not a picture", "7.bmp",
     [](const QString& name) { return Replace(name, "these are not the pixels you look for\n"); },
     "not a picture"},
    {"too large", "WallPaper.bmp",
     [](const QString& name) {
         const QByteArray bytes = Bytes(name);
         // A BMP header holds the width at byte 18 and the height at byte 22. Only the claimed
         // size grows; the file keeps its real length.
         return Replace(name, With32(With32(bytes, 18, 60000), 22, 60000));
     },
     "too large"},
    {"a pipe", "7.bmp",
     [](const QString& name) {
         // The old file has to go first, since mkfifo fails on a name that exists. An ordinary
         // blocking open of a pipe without a writer would hang, so the loader has to notice the
         // kind of file.
         return QFile::remove(name) && ::mkfifo(name.toLocal8Bit().constData(), 0600) == 0;
     },
     "not a regular file"},
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of Spoilt;
// without it a failing case is shown as raw bytes.
void PrintTo(const Spoilt& s, std::ostream* os) {
    *os << s.what;
}

class PictureFailureTest : public GlRun, public ::testing::WithParamInterface<Spoilt> {};

TEST_P(PictureFailureTest, TheBoxKeepsItsTextAndStandardErrorSaysWhichFileAndWhy) {
    const Spoilt& c = GetParam();
    QString error;
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(c.spoil(c.file)) << c.what;
    // With 16 balls in the game, 7.bmp is among the pictures loaded.
    machine.Prepare(16, 3);
    MakeWindow(320, 240);

    ::testing::internal::CaptureStderr();
    const int32_t result = SetUpAll();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, gfx::kFail);
    EXPECT_THAT(responder.log, ElementsAre("tell: Texture loading failed."));
    std::vector<std::string> lines;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);) {
        // Other lines on standard error are let through; only those that mention the file are
        // counted.
        if (line.find(c.file) != std::string::npos) {
            lines.push_back(line);
        }
    }
    // Stops here unless there is exactly one line, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << errors;
    EXPECT_THAT(lines[0], StartsWith(std::string(program_invocation_short_name) + ": " +
                                     QDir(folder.path()).filePath(c.file).toStdString() + ": "));
    EXPECT_THAT(lines[0], HasSubstr(c.reason));
}

class InstalledPictureFailureTest : public GlRun {
protected:
    // The installed folder is set outside the fixture, so it is cleared here before the temporary
    // folder is deleted with the fixture.
    void TearDown() override {
        gfx::SetInstalledPictureFolder({});
        GlRun::TearDown();
    }

    // The line for the first picture that failed, on a run with 16 balls.
    std::string FailureLine() {
        machine.Prepare(16, 3);
        MakeWindow(320, 240);
        ::testing::internal::CaptureStderr();
        const int32_t result = SetUpAll();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, gfx::kFail);
        // Lets the test call this twice: the second set-up starts with nothing held from the
        // first.
        machine.ReleaseResources();
        // Without a newline, find gives npos and substr takes the whole text.
        return errors.substr(0, errors.find('\n'));
    }

    QTemporaryDir installed;
};

// The current folder lacks 7.bmp and the installed folder's copy is broken: the line names the
// installed copy. When neither folder has one, it names the current folder's, where the player
// would put it.
TEST_F(InstalledPictureFailureTest, TheLineNamesTheCopyThatWasRead) {
    QString error;
    ASSERT_TRUE(installed.isValid());
    ASSERT_TRUE(pictures::WriteAll(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(pictures::WriteAll(installed.path(), &error)) << error.toStdString();
    gfx::SetInstalledPictureFolder(installed.path().toStdString());
    ASSERT_TRUE(QFile::remove(QStringLiteral("7.bmp")));
    const QString copy = QDir(installed.path()).filePath(QStringLiteral("7.bmp"));
    ASSERT_TRUE(Replace(copy, "these are not the pixels you look for\n"));
    const std::string program = std::string(program_invocation_short_name) + ": ";

    const std::string line = FailureLine();
    EXPECT_THAT(line, StartsWith(program + copy.toStdString() + ": "));
    EXPECT_THAT(line, HasSubstr("not a picture"));
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_EQ(FailureLine(),
              program + QDir(folder.path()).filePath(QStringLiteral("7.bmp")).toStdString() +
                  ": the file is missing")
        << "no copy";
    // The log runs on over both calls of FailureLine, hence the same message twice.
    EXPECT_THAT(responder.log,
                ElementsAre("tell: Texture loading failed.", "tell: Texture loading failed."));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFailureTest, ::testing::ValuesIn(kSpoilt),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 if (ch == ' ') {
                                     // GoogleTest allows no spaces in parameter names: "cut short"
                                     // becomes "cut_short".
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
