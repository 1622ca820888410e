// Where the game plays: the decision from the executable's folder and the environment, and the
// per-user folder made and entered on real folders.
#include "app/PlayFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/gfx/PictureSearch.h"

namespace {

class PlayFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        previous = QDir::currentPath();
        // An installed tree: PREFIX/bin beside PREFIX/share/quintarra with a picture.
        prefix = scratch.filePath("prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
        ASSERT_TRUE(QDir().mkpath(prefix + "/share/quintarra"));
        QFile picture(prefix + "/share/quintarra/WallPaper.bmp");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        // A build tree: the game's folder has no installed pictures beside it.
        build = scratch.filePath("build/app");
        ASSERT_TRUE(QDir().mkpath(build));
    }
    void TearDown() override {
        gfx::SetInstalledPictureFolder({});
        QDir::setCurrent(previous);
    }

    QTemporaryDir scratch;
    QString previous, prefix, build;
};

TEST_F(PlayFolderTest, TheBuildTreeKeepsTheCurrentFolder) {
    const PlayFolder play = ChoosePlayFolder(build, scratch.filePath("data"), scratch.path());
    EXPECT_FALSE(play.installed);
    const QString before = QDir::currentPath();
    std::string why;
    EXPECT_TRUE(EnterPlayFolder(play, &why));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("data")));
}

TEST_F(PlayFolderTest, InstalledThePerUserFolderFollowsTheBaseDirectoryRules) {
    const QString home = scratch.filePath("home");
    struct Case {
        const char* what;
        QString xdgDataHome;
        QString expected;
    } cases[] = {
        {"XDG_DATA_HOME set", scratch.filePath("data"), scratch.filePath("data/quintarra")},
        {"XDG_DATA_HOME unset", QString(), home + "/.local/share/quintarra"},
        {"XDG_DATA_HOME relative, ignored", QStringLiteral("data"),
         home + "/.local/share/quintarra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayFolder play = ChoosePlayFolder(prefix + "/bin", c.xdgDataHome, home);
        EXPECT_TRUE(play.installed);
        EXPECT_EQ(play.folder, c.expected);
        EXPECT_EQ(play.pictures, prefix + "/share/quintarra");
    }
}

TEST_F(PlayFolderTest, AMovedTreeFindsItsPicturesBesideItsExecutable) {
    const QString moved = scratch.filePath("moved");
    ASSERT_TRUE(QDir().rename(prefix, moved));
    const PlayFolder play = ChoosePlayFolder(moved + "/bin", scratch.filePath("data"), QString());
    EXPECT_TRUE(play.installed);
    EXPECT_EQ(play.pictures, moved + "/share/quintarra");
}

TEST_F(PlayFolderTest, EnteringMakesThePrivateFolderPlaysInItAndFallsBackToInstalledPictures) {
    const mode_t umaskBefore = ::umask(022);
    const PlayFolder play =
        ChoosePlayFolder(prefix + "/bin", scratch.filePath("data/deeper"), QString());
    std::string why;
    ASSERT_TRUE(EnterPlayFolder(play, &why)) << why;
    ::umask(umaskBefore);

    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(play.folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir::currentPath(), play.folder);
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), (play.pictures + "/WallPaper.bmp").toStdString());
    EXPECT_EQ(gfx::FindPicture("Quintarra.dat"), "Quintarra.dat");

    // A second start enters the same folder as it is.
    ASSERT_TRUE(QDir::setCurrent(previous));
    ASSERT_TRUE(EnterPlayFolder(play, &why)) << why;
    EXPECT_EQ(QDir::currentPath(), play.folder);
}

TEST_F(PlayFolderTest, AFolderThatCannotBeMadeIsReportedWithItsPath) {
    // The data home is a plain file, so nothing can be made inside it.
    const QString file = scratch.filePath("data");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const PlayFolder play = ChoosePlayFolder(prefix + "/bin", file, QString());
    const QString before = QDir::currentPath();
    std::string why;
    EXPECT_FALSE(EnterPlayFolder(play, &why));
    EXPECT_NE(why.find(QFile::encodeName(file).toStdString()), std::string::npos) << why;
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), "WallPaper.bmp");
}

TEST_F(PlayFolderTest, NoHomeAtAllIsReported) {
    const PlayFolder play = ChoosePlayFolder(prefix + "/bin", QString(), QString());
    EXPECT_TRUE(play.installed);
    std::string why;
    EXPECT_FALSE(EnterPlayFolder(play, &why));
    EXPECT_NE(why.find("HOME"), std::string::npos) << why;
}

}  // namespace
