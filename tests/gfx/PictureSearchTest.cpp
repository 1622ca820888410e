// Where a picture is read from: the current folder first, then the installed pictures, with
// real files in temporary folders and the real loader.
#include "gfx/PictureSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "gfx/Picture.h"

namespace {

// Checks which path gfx::FindPicture returns and which file gfx::LoadPicture decodes when the same
// name exists in one, both or neither of two temporary folders. The fixture makes one folder the
// process's working directory, so a bare name such as "7.bmp" resolves there; each test that needs
// the other passes it to gfx::SetInstalledPictureFolder. Both settings outlast a single test, so
// TearDown resets them.
class PictureSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(current.isValid() && installed.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(current.path()));
    }
    // Moves the process out of the temporary folder before the QTemporaryDir members are destroyed
    // and delete it.
    void TearDown() override {
        gfx::SetInstalledPictureFolder({});
        QDir::setCurrent(previous);
    }
    // Opening with WriteOnly truncates, so a second write to a path replaces the file. A failed
    // assertion returns from this helper only; the calling test carries on.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // One flat colour keeps its value through filtering, so a test can check a single texel.
    static QByteArray Bmp(QRgb colour) {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    }
    std::string InstalledPath() const { return installed.path().toStdString(); }

    QTemporaryDir current;
    QTemporaryDir installed;
    QString previous;
};

// expectInstalled is false both when the current folder has the file and when neither has it: the
// bare name comes back either way.
struct SearchCase {
    const char* what;
    bool folderSet;
    bool inCurrent;
    bool inInstalled;
    bool expectInstalled;
};

TEST_F(PictureSearchTest, CurrentFolderFirstThenInstalledThenTheNameAsGiven) {
    const SearchCase cases[] = {
        {"no installed folder, nowhere", false, false, false, false},
        {"no installed folder, in the current one", false, true, false, false},
        {"in both", true, true, true, false},
        {"only installed", true, false, true, true},
        {"only in the current one", true, true, false, false},
        {"nowhere", true, false, false, false},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share both folders, so files left by the preceding case must go first.
        QFile::remove(current.filePath("7.bmp"));
        QFile::remove(installed.filePath("7.bmp"));
        if (c.inCurrent) {
            Write(current.filePath("7.bmp"), "x");
        }
        if (c.inInstalled) {
            Write(installed.filePath("7.bmp"), "x");
        }
        gfx::SetInstalledPictureFolder(c.folderSet ? InstalledPath() : std::string());
        EXPECT_EQ(gfx::FindPicture("7.bmp"),
                  c.expectInstalled ? InstalledPath() + "/7.bmp" : "7.bmp");
    }
}

TEST_F(PictureSearchTest, AnyEntryInTheCurrentFolderIsThePlayersEvenABrokenLink) {
    Write(installed.filePath("WallPaper.bmp"), Bmp(qRgb(0, 0, 255)));
    // The link is created in the working directory and its target does not exist. A lookup that
    // followed links would miss it and return the installed picture.
    ASSERT_EQ(::symlink("missing.bmp", "WallPaper.bmp"), 0);
    gfx::SetInstalledPictureFolder(InstalledPath());
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), "WallPaper.bmp");
}

TEST_F(PictureSearchTest, TheLoaderReadsTheInstalledPictureOnlyWhenTheCurrentFolderLacksIt) {
    // Pure red installed, pure blue in the current folder: 5-6-5 0xF800 against 0x001F.
    Write(installed.filePath("1.bmp"), Bmp(qRgb(255, 0, 0)));
    gfx::SetInstalledPictureFolder(InstalledPath());
    gfx::Picture picture;
    const Outcome loaded = gfx::LoadPicture("1.bmp", &picture);
    ASSERT_TRUE(loaded) << loaded.Why();
    EXPECT_EQ(picture.Level(0).texels.at(0), 0xF800);

    Write(current.filePath("1.bmp"), Bmp(qRgb(0, 0, 255)));
    const Outcome current1 = gfx::LoadPicture("1.bmp", &picture);
    ASSERT_TRUE(current1) << current1.Why();
    EXPECT_EQ(picture.Level(0).texels.at(0), 0x001F);

    // A broken picture of the player's is reported, not passed over for the installed one.
    Write(current.filePath("1.bmp"), Bmp(qRgb(0, 0, 255)).left(20));
    EXPECT_FALSE(gfx::LoadPicture("1.bmp", &picture));
    // The picture still held the blue texels of the previous load, so this shows that a failed
    // load empties it.
    EXPECT_TRUE(picture.Empty());
}

TEST_F(PictureSearchTest, WithoutAnInstalledFolderAMissingPictureStaysMissing) {
    gfx::Picture picture;
    const Outcome loaded = gfx::LoadPicture("WallPaper.bmp", &picture);
    const std::string& why = loaded.Why();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(why.empty());
}

}  // namespace
