// quintarra-frame: reading dumps, its command line, and its pictures against golden images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sstream>

#include "tools/make-pictures/Pictures.h"
#include "tools/quintarra-frame/FrameDump.h"

using ::testing::HasSubstr;

TEST(FrameDumpTest, PutsTheRecordIntoAMachine) {
    DumpRecord record;
    // Two balls are released, so the record's first two slots count and the rest must stay empty
    // in the machine.
    record.state = {MS_DONE, 2, 1, 900, 5000, true};
    record.balls[0].number = 4;
    record.balls[0].position = {1.5f, 2.25f, 3.0f};
    record.balls[1].number = 9;
    record.balls[1].caught = true;

    CLotteryMachine machine;
    frame::Apply(record, &machine);
    EXPECT_EQ(machine.state, MS_DONE);
    EXPECT_EQ(machine.ballsReleased, 2);
    EXPECT_EQ(machine.caughtCount, 1);
    // The highest number shown, 9, decides this, not the count of 2 released: ball 9 needs its
    // picture to be loaded.
    EXPECT_EQ(machine.ballsInGame, 9);  // pictures up to the highest number shown
    EXPECT_EQ(machine.balls[0]->position.y, 2.25f);
    EXPECT_EQ(machine.balls[1]->number, 9);
    EXPECT_TRUE(machine.balls[1]->caught);
    EXPECT_EQ(machine.balls[2], nullptr);
}

// The pictures are written once for a whole suite, as all its tests only read them, while each
// test gets a new working folder.
class FrameToolTest : public ::testing::Test {
protected:
    // The derived GoldenImageTest is a suite of its own and runs this pair of functions too, on
    // the same static pointer. Each suite therefore makes the folder at its start, and deletes it
    // and clears the pointer at its end.
    static void SetUpTestSuite() {
        pictureDir_ = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(pictures::WriteAll(pictureDir_->path(), &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete pictureDir_;
        pictureDir_ = nullptr;
    }

    struct Outcome {
        int status;
        QString errors;
    };

    // The tool runs in the test's working folder, so relative names such as frame.png and bad.dump
    // are found there.
    Outcome RunTool(const QStringList& arguments) {
        QProcess tool;
        tool.setWorkingDirectory(work_.path());
        tool.start(QStringLiteral(QUINTARRA_FRAME_TOOL), arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        // A crash becomes -1, which cannot be mistaken for the exit codes 0, 1 and 2 that the
        // tests expect.
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromLocal8Bit(tool.readAllStandardError())};
    }

    static QString PictureDir() { return pictureDir_->path(); }

    QTemporaryDir work_;

private:
    static QTemporaryDir* pictureDir_;
};

QTemporaryDir* FrameToolTest::pictureDir_ = nullptr;

namespace {

struct Golden {
    const char* name;  // golden/NAME.dump drawn into golden/NAME.png
    // Kept as text because it goes to the command line unchanged.
    const char* time;
    bool esc;
};
void PrintTo(const Golden& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class GoldenImageTest : public FrameToolTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenImageTest, FrameMatchesItsGoldenImage) {
    const Golden& g = GetParam();
    const QString golden = QStringLiteral(QUINTARRA_GOLDEN_DIR "/") + g.name;
    QStringList arguments = {"--dump",  golden + ".dump", "--time",     g.time,  "--size",
                             "320x240", "--pictures",     PictureDir(), "--out", "frame.png"};
    if (g.esc) {
        arguments << "--esc";
    }
    const Outcome outcome = RunTool(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors.toStdString();
    // Both pictures are brought to the same pixel format, so the comparison does not depend on how
    // each PNG was stored.
    const QImage actual = QImage(work_.filePath("frame.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(actual.size(), QSize(320, 240));

    // This comes before the golden image is read, so a new one can be made where none exists yet.
    // The skip leaves the function, and the run is reported as skipped, not as passed.
    if (qEnvironmentVariableIsSet("QUINTARRA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.save(golden + ".png", "PNG"));
        GTEST_SKIP() << "golden image rewritten";
    }
    // A missing file gives a null image of size 0x0, so the size check stops the test before any
    // pixel of it is read.
    const QImage expected = QImage(golden + ".png").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), actual.size()) << "no golden image " << golden.toStdString();

    // Small differences in rounding are allowed; a changed picture is not.
    constexpr int kTolerance = 6;
    int differing = 0;
    QImage difference(actual.size(), QImage::Format_RGB32);
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // The worst of the three channels decides: differences of 3, 7 and 0 give 7, which is
            // beyond the tolerance of 6.
            const int d = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                    std::abs(qBlue(a) - qBlue(e))});
            // Differences within the tolerance become greys from black up to 6 * 20 = 120, bright
            // enough to see, and red marks the pixels that count.
            difference.setPixel(x, y,
                                d > kTolerance ? qRgb(255, 0, 0) : qRgb(d * 20, d * 20, d * 20));
            differing += d > kTolerance;
        }
    }
    // The pictures are kept outside the working folder, which is deleted with the test.
    if (differing > 0) {
        const QString keep = QStringLiteral(QUINTARRA_GOLDEN_OUT_DIR);
        QDir().mkpath(keep);
        actual.save(keep + "/" + g.name + "-actual.png");
        difference.save(keep + "/" + g.name + "-difference.png");
    }
    EXPECT_EQ(differing, 0) << "pixels beyond the tolerance; the frame and a difference "
                               "picture are in "
                            << QUINTARRA_GOLDEN_OUT_DIR;
}

INSTANTIATE_TEST_SUITE_P(, GoldenImageTest,
                         ::testing::Values(Golden{"mixing-25", "48000", false},
                                           Golden{"done-test-run", "2000", true},
                                           Golden{"upright", "8500", false}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so mixing-25 becomes mixing_25. Only this copy changes; the
                             // files are still looked up with the dash.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(FrameToolTest, RefusesABadCommandLine) {
    const QString dump = QStringLiteral(QUINTARRA_GOLDEN_DIR "/upright.dump");
    // Each case below, apart from the empty one, is this list with one thing wrong. The list is
    // copied first because replaceInStrings and << change the list they are called on.
    const QStringList good = {"--dump", dump,         "--time",     "0",     "--size",
                              "64x48",  "--pictures", PictureDir(), "--out", "x.png"};
    // Cutting after eight entries drops --out and its value. The pattern ^0$ matches only an
    // argument that is exactly 0, the time. Its replacement 4294967296 is 2^32, one more than 32
    // bits can hold.
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{}, "are all needed"},
        {QStringList(good.mid(0, 8)), "are all needed"},
        {QStringList(good).replaceInStrings("64x48", "0x48"), "--size takes WxH"},
        {QStringList(good).replaceInStrings("64x48", "64x"), "--size takes WxH"},
        {QStringList(good).replaceInStrings("64x48", "99999x2"), "--size takes WxH"},
        {QStringList(good) << "--time", "missing value after --time"},
        {QStringList(good).replaceInStrings(QRegularExpression("^0$"), "-5"), "--time takes"},
        {QStringList(good).replaceInStrings(QRegularExpression("^0$"), "4294967296"),
         "--time takes"},
        {QStringList(good) << "--fast"
                           << "1",
         "unknown option --fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = RunTool(c.arguments);
        // Status 2 stands for input the tool refuses; pictures that cannot be loaded give 1, as
        // the last test shows.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_THAT(outcome.errors.toStdString(), HasSubstr(c.message));
        EXPECT_FALSE(QFile::exists(work_.filePath("x.png")));
    }
}

TEST_F(FrameToolTest, RefusesABadDumpNamingTheLine) {
    QFile dump(work_.filePath("bad.dump"));
    ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
    // The first line is well formed and the second has a letter for its third coordinate, so the
    // expected line number also shows that counting starts at 1.
    dump.write(
        "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
        "ball 1 pos 1 2 x vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n");
    // Closing writes out the buffered text, which the tool, a separate process, could otherwise
    // miss.
    dump.close();
    const Outcome outcome = RunTool({"--dump", "bad.dump", "--time", "0", "--size", "64x48",
                                     "--pictures", PictureDir(), "--out", "x.png"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.errors.toStdString(), HasSubstr("line 2"));
}

TEST_F(FrameToolTest, MissingPicturesAreReported) {
    // The folder exists but holds no pictures, so the arguments are accepted and the failure comes
    // from loading, hence status 1.
    QDir(work_.path()).mkdir("empty");
    const Outcome outcome =
        RunTool({"--dump", QStringLiteral(QUINTARRA_GOLDEN_DIR "/upright.dump"), "--time", "0",
                 "--size", "64x48", "--pictures", work_.filePath("empty"), "--out", "x.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors.toStdString(), HasSubstr("Texture loading failed."));
    EXPECT_FALSE(QFile::exists(work_.filePath("x.png")));
}
