// Where the game plays: the decision from the executable's folder and the environment, and the
// per-user folder made and entered on real folders.
#include "app/PlayFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/MessageBox.h"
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
    EXPECT_TRUE(EnterPlayFolder(play));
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
    const Outcome entered = EnterPlayFolder(play);
    ASSERT_TRUE(entered) << entered.Why();
    ::umask(umaskBefore);

    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(play.folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir::currentPath(), play.folder);
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), (play.pictures + "/WallPaper.bmp").toStdString());
    EXPECT_EQ(gfx::FindPicture("Quintarra.dat"), "Quintarra.dat");

    // A second start enters the same folder as it is.
    ASSERT_TRUE(QDir::setCurrent(previous));
    const Outcome again = EnterPlayFolder(play);
    ASSERT_TRUE(again) << again.Why();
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
    const Outcome entered = EnterPlayFolder(play);
    const std::string& why = entered.Why();
    EXPECT_FALSE(entered);
    EXPECT_NE(why.find(QFile::encodeName(file).toStdString()), std::string::npos) << why;
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), "WallPaper.bmp");
}

TEST_F(PlayFolderTest, NoHomeAtAllIsReported) {
    const PlayFolder play = ChoosePlayFolder(prefix + "/bin", QString(), QString());
    EXPECT_TRUE(play.installed);
    const Outcome entered = EnterPlayFolder(play);
    const std::string& why = entered.Why();
    EXPECT_FALSE(entered);
    EXPECT_NE(why.find("HOME"), std::string::npos) << why;
}

// The per-user folder as found on a later start: the game plays only in a folder that is the
// user's alone. One of the user's own that the group or others may write (made under umask 002,
// say) is made the user's alone, and a line says so; a shared one, or another user's, is refused.
TEST_F(PlayFolderTest, AFolderOthersMayWriteIsMadeTheUsersAloneOrRefused) {
    const QString data = scratch.filePath("data");
    const QString folder = data + "/quintarra";
    const std::string name = QFile::encodeName(folder).toStdString();
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        const char* refusal;  // nullptr: entered
        mode_t after;         // the folder's mode once entered
    } cases[] = {
        {"the user's alone", 0700, false, nullptr, 0700},
        {"readable by all", 0755, false, nullptr, 0755},
        {"made under umask 002", 0775, false, nullptr, 0755},
        {"writable by all", 0777, false, nullptr, 0755},
        {"writable by the group", 0770, false, nullptr, 0750},
        {"sticky and writable by all", 01777, false, "can be written by others (mode 1777)", 0},
        {"another user's", 0700, true, "belongs to another user", 0},
    };
    const passwd* nobody = ::getpwnam("nobody");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && (::geteuid() != 0 || !nobody)) {
            continue;  // only root can give a folder away
        }
        ASSERT_TRUE(QDir(data).removeRecursively() || !QFileInfo::exists(data));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_TRUE(QDir::setCurrent(previous));
        gfx::SetInstalledPictureFolder({});
        const PlayFolder play = ChoosePlayFolder(prefix + "/bin", data, QString());
        std::string note;
        const Outcome entered = EnterPlayFolder(play, &note);
        const std::string& why = entered.Why();
        struct stat info {};
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        if (!c.refusal) {
            EXPECT_TRUE(entered) << why;
            EXPECT_EQ(QDir::currentPath(), folder);
            EXPECT_EQ(info.st_mode & 07777, c.after);
            char modes[64];
            std::snprintf(modes, sizeof modes, "(mode %04o); it is yours alone now (mode %04o)",
                          static_cast<unsigned>(c.mode), static_cast<unsigned>(c.after));
            EXPECT_EQ(note, c.mode == c.after ? std::string()
                                              : "the folder " + name +
                                                    " could be written by others " + modes);
            continue;
        }
        EXPECT_FALSE(entered);
        EXPECT_NE(why.find("the folder " + name + " "), std::string::npos) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(QDir::currentPath(), previous);
        EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), "WallPaper.bmp");
    }
}

// The game's own start in a folder made under umask 002: it plays, and one line says what
// was changed.
TEST_F(PlayFolderTest, AFolderMadeUnderUmask002IsPlayedInWithOneLine) {
    const QString folder = scratch.filePath("data/quintarra");
    const std::string name = QFile::encodeName(folder).toStdString();
    const mode_t umaskBefore = ::umask(002);
    ASSERT_TRUE(QDir().mkpath(folder));
    ::umask(umaskBefore);
    msg::ScriptedResponder responder;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SetUpPlayFolder(ChoosePlayFolder(prefix + "/bin", scratch.filePath("data"), {}),
                                true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": the folder " + name +
                  " could be written by others (mode 0775); it is yours alone now (mode 0755)\n");
    EXPECT_TRUE(responder.log.empty());
    EXPECT_EQ(QDir::currentPath(), folder);
}

// A link to the folder is judged by the folder it leads to.
TEST_F(PlayFolderTest, ALinkedFolderIsJudgedWhereItLeads) {
    const QString real = scratch.filePath("real");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("data")));
    ASSERT_TRUE(QFile::link(real, scratch.filePath("data/quintarra")));
    const PlayFolder play = ChoosePlayFolder(prefix + "/bin", scratch.filePath("data"), QString());
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 01777), 0);
    EXPECT_FALSE(EnterPlayFolder(play));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0777), 0);
    const Outcome entered = EnterPlayFolder(play);
    EXPECT_TRUE(entered) << entered.Why();
    EXPECT_EQ(QFileInfo(real).permissions() & QFileDevice::WriteOther, 0);
    EXPECT_TRUE(QFileInfo(scratch.filePath("data/quintarra")).isSymLink());
}

class FolderLockTest : public PlayFolderTest {
protected:
    void SetUp() override {
        PlayFolderTest::SetUp();
        ASSERT_TRUE(QDir::setCurrent(build));
    }
    std::string Lock() const { return QFile::encodeName(build).toStdString() + "/Quintarra.lock"; }
};

// A second lock is a second open file, so one process shows what a second game meets.
TEST_F(FolderLockTest, TheSecondGameInAFolderFindsItTaken) {
    std::string why;
    ASSERT_EQ(LockPlayFolder(&why), FolderLock::kHeld) << why;
    EXPECT_EQ(LockPlayFolder(&why), FolderLock::kTaken);
    EXPECT_EQ(why, "another game is already playing in the folder " +
                       QFile::encodeName(build).toStdString() + " (it holds " + Lock() + ")");
    // Another folder is free.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("other")));
    ASSERT_TRUE(QDir::setCurrent(scratch.filePath("other")));
    EXPECT_EQ(LockPlayFolder(&why), FolderLock::kHeld) << why;
}

TEST_F(FolderLockTest, ALinkUnderTheLockFilesNameIsRemovedNotFollowed) {
    const QString victim = scratch.filePath("victim");
    for (const QString& target : {victim, scratch.filePath("created")}) {
        SCOPED_TRACE(target.toStdString());
        QFile(QString::fromStdString(Lock())).remove();
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep me");
        }
        ASSERT_TRUE(QFile::link(target, QString::fromStdString(Lock())));
        std::string why;
        EXPECT_EQ(LockPlayFolder(&why), FolderLock::kHeld) << why;
        EXPECT_FALSE(QFileInfo(QString::fromStdString(Lock())).isSymLink());
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "keep me");
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("created")));
    }
}

// A failure before the dialog: the line on standard error, and the same text in a box where
// windows are seen.
TEST_F(PlayFolderTest, AFailedStartIsShownInABoxWhereWindowsAreSeen) {
    QFile plain(scratch.filePath("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const std::string file = QFile::encodeName(scratch.filePath("file")).toStdString();
    const std::string folder = QFile::encodeName(build).toStdString();
    struct Case {
        const char* what;
        PlayFolder play;
        std::string line;  // on standard error, after the program's name
        std::string box;
    } cases[] = {
        {"XDG_DATA_HOME a file", ChoosePlayFolder(prefix + "/bin", scratch.filePath("file"), {}),
         "cannot make the folder " + file + "/quintarra: Not a directory",
         "Cannot make the folder " + file + "/quintarra: Not a directory."},
        {"HOME a file", ChoosePlayFolder(prefix + "/bin", {}, scratch.filePath("file")),
         "cannot make the folder " + file + "/.local: Not a directory",
         "Cannot make the folder " + file + "/.local: Not a directory."},
        {"neither set", ChoosePlayFolder(prefix + "/bin", {}, {}),
         "no per-user folder to play in: neither XDG_DATA_HOME nor HOME is set",
         "No per-user folder to play in: neither XDG_DATA_HOME nor HOME is set."},
        {"a folder another game plays in", ChoosePlayFolder(build, {}, {}),
         "another game is already playing in the folder " + folder + " (it holds " + folder +
             "/Quintarra.lock)",
         "Quintarra is already running in this folder."},
    };
    ASSERT_TRUE(QDir::setCurrent(build));
    std::string why;
    ASSERT_EQ(LockPlayFolder(&why), FolderLock::kHeld) << why;
    for (const Case& c : cases) {
        for (const bool windowsSeen : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (windowsSeen ? "" : ", no windows"));
            ASSERT_TRUE(QDir::setCurrent(build));
            msg::ScriptedResponder responder;
            testing::internal::CaptureStderr();
            EXPECT_FALSE(SetUpPlayFolder(c.play, windowsSeen));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string(program_invocation_short_name) + ": " + c.line + "\n");
            EXPECT_EQ(responder.log, windowsSeen ? std::vector<std::string>{"tell: " + c.box}
                                                 : std::vector<std::string>{});
        }
    }
}

TEST_F(PlayFolderTest, AFreeFolderIsTakenQuietly) {
    ASSERT_TRUE(QDir::setCurrent(build));
    msg::ScriptedResponder responder;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SetUpPlayFolder(ChoosePlayFolder(build, {}, {}), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(responder.log.empty());
    EXPECT_TRUE(QFileInfo(build + "/Quintarra.lock").isFile());
}

}  // namespace
