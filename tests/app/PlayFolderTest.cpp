// Where the game plays: the decision from the executable's folder and the environment, and the
// per-user folder made and entered on real folders.
#include "app/PlayFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gfx/PictureSearch.h"
#include "platform/Msg.h"

namespace {

// Runs the choice, entry and locking of the play folder against real folders, users and links in a
// temporary tree. The fixture lays out an installed tree and a build tree there; a test hands one
// of them to ChoosePlayFolder, and EnterPlayFolder or SetUpPlayFolder then acts on the result. The
// later tests call LockPlayFolder, which works on the current folder, and compare its exact
// messages. The current folder and the installed picture folder belong to the whole process, so
// TearDown puts both back, and loops that enter folders reset what the previous case left.
class PlayFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        previous = QDir::currentPath();
        // An installed tree: PREFIX/bin beside PREFIX/share/quintarra with a picture.
        prefix = scratch.filePath("prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
        ASSERT_TRUE(QDir().mkpath(prefix + "/share/quintarra"));
        // Only the picture's path is ever compared, so an empty file will do.
        QFile picture(prefix + "/share/quintarra/WallPaper.bmp");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        // A build tree: the game's folder has no installed pictures beside it.
        build = scratch.filePath("build/app");
        ASSERT_TRUE(QDir().mkpath(build));
    }
    void TearDown() override {
        // Both settings outlive the fixture. The current folder must also be left before the
        // scratch member is destroyed, since that deletes the tree the process may be standing in.
        gfx::SetInstalledPictureFolder({});
        QDir::setCurrent(previous);
    }

    QTemporaryDir scratch;
    QString previous, prefix, build;
};

TEST_F(PlayFolderTest, TheBuildTreeKeepsTheCurrentFolder) {
    // A usable data home and home are both passed, so the answer "not installed" can come only
    // from the executable's folder.
    const PlayFolder play = ChoosePlayFolder(build, scratch.filePath("data"), scratch.path());
    EXPECT_FALSE(play.installed);
    const QString before = QDir::currentPath();
    EXPECT_TRUE(EnterPlayFolder(play));
    EXPECT_EQ(QDir::currentPath(), before);
    // Entering a build tree's folder must leave no trace in the data home, even though one was
    // given.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("data")));
}

TEST_F(PlayFolderTest, InstalledThePerUserFolderFollowsTheBaseDirectoryRules) {
    const QString home = scratch.filePath("home");
    // A null xdgDataHome stands for the unset variable. A relative one must be treated as unset
    // too: "data" gives home/.local/share/quintarra, not data/quintarra under the current folder.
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
    // No home is needed once the data home is absolute. The pictures are looked for relative to
    // the executable, so moved/bin leads to moved/share/quintarra and the old prefix plays no
    // part.
    const PlayFolder play = ChoosePlayFolder(moved + "/bin", scratch.filePath("data"), QString());
    EXPECT_TRUE(play.installed);
    EXPECT_EQ(play.pictures, moved + "/share/quintarra");
}

TEST_F(PlayFolderTest, EnteringMakesThePrivateFolderPlaysInItAndFallsBackToInstalledPictures) {
    // Under umask 022 a folder made with the usual 0777 would come out as 0755, so the 0700
    // expected below shows that the mode is asked for explicitly.
    const mode_t umaskBefore = ::umask(022);
    // Neither data nor data/deeper exists yet, so three levels have to be made, ending in
    // data/deeper/quintarra.
    const PlayFolder play =
        ChoosePlayFolder(prefix + "/bin", scratch.filePath("data/deeper"), QString());
    const Outcome entered = EnterPlayFolder(play);
    ASSERT_TRUE(entered) << entered.Why();
    ::umask(umaskBefore);

    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(play.folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir::currentPath(), play.folder);
    // The new folder holds no pictures, so the lookup falls through to the installed ones.
    // Quintarra.dat is in neither place and comes back as the bare name.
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
    // The bare name shows that a failed entry did not register the installed picture folder
    // either; a caller sees no half-finished change.
    EXPECT_EQ(gfx::FindPicture("WallPaper.bmp"), "WallPaper.bmp");
}

TEST_F(PlayFolderTest, NoHomeAtAllIsReported) {
    // The choice itself still succeeds, because "installed" depends on the executable's folder
    // alone. The missing folder is reported only on entering.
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
    // Accepted folders lose just the write bits of the group and others: 0775 and 0777 become
    // 0755, 0770 becomes 0750, and 0755 has none to lose. The sticky folder is refused although
    // the user owns it. For refused cases "after" is not read, since the mode must stay as it was.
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
    // Null where the system has no such user; the case that needs it is then skipped.
    const passwd* nobody = ::getpwnam("nobody");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && (::geteuid() != 0 || !nobody)) {
            continue;  // only root can give a folder away
        }
        // Each case starts from a fresh folder, so no mode or owner carries over from the one
        // before.
        ASSERT_TRUE(QDir(data).removeRecursively() || !QFileInfo::exists(data));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The mode is set with chmod because mkpath's result depends on the umask, and the sticky
        // bit has to be set as well.
        ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        // An accepted case leaves the process in the play folder with the installed pictures
        // registered. Without this reset the checks at the end of a refused case would see those
        // leftovers.
        ASSERT_TRUE(QDir::setCurrent(previous));
        gfx::SetInstalledPictureFolder({});
        const PlayFolder play = ChoosePlayFolder(prefix + "/bin", data, QString());
        std::string note;
        const Outcome entered = EnterPlayFolder(play, &note);
        const std::string& why = entered.Why();
        struct stat info {};
        // Read after entering, so info shows what EnterPlayFolder did to the folder, not what the
        // case set up.
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        if (!c.refusal) {
            EXPECT_TRUE(entered) << why;
            EXPECT_EQ(QDir::currentPath(), folder);
            EXPECT_EQ(info.st_mode & 07777, c.after);
            char modes[64];
            // For 0775 this gives "(mode 0775); it is yours alone now (mode 0755)". The note must
            // stay empty when the mode did not change.
            std::snprintf(modes, sizeof modes, "(mode %04o); it is yours alone now (mode %04o)",
                          static_cast<unsigned>(c.mode), static_cast<unsigned>(c.after));
            EXPECT_EQ(note, c.mode == c.after
                                ? std::string()
                                : "the folder " + name + " could be written by others " + modes);
            continue;
        }
        EXPECT_FALSE(entered);
        EXPECT_NE(why.find("the folder " + name + " "), std::string::npos) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        // A refusal changes nothing: the folder keeps its mode, and the current folder and the
        // picture lookup stay as they were before the call.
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
    // Under this umask a folder made with 0777 gets 0775, the mode named in the expected line.
    const mode_t umaskBefore = ::umask(002);
    ASSERT_TRUE(QDir().mkpath(folder));
    ::umask(umaskBefore);
    // The responder logs what would be shown in a box, so its empty log below proves that the note
    // goes to standard error alone, even with windows seen.
    msg::ScriptedResponder responder;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        SetUpPlayFolder(ChoosePlayFolder(prefix + "/bin", scratch.filePath("data"), {}), true));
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
    // The same folder is tried twice through the link: with the sticky bit it is refused, and
    // without it the write bits are taken away and it is entered.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 01777), 0);
    EXPECT_FALSE(EnterPlayFolder(play));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0777), 0);
    const Outcome entered = EnterPlayFolder(play);
    EXPECT_TRUE(entered) << entered.Why();
    // The change must land on the folder itself, and the link must still be a link afterwards, not
    // replaced by a folder.
    EXPECT_EQ(QFileInfo(real).permissions() & QFileDevice::WriteOther, 0);
    EXPECT_TRUE(QFileInfo(scratch.filePath("data/quintarra")).isSymLink());
}

// LockPlayFolder takes no path and locks the current folder, so each test starts inside the build
// tree. Lock() is derived from that tree and does not follow a test that moves elsewhere.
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
    // The result carries no handle, yet the lock has to outlast the call; otherwise the second
    // attempt would also succeed.
    ASSERT_EQ(LockPlayFolder(), FolderLock::kHeld);
    const Outcome second = LockPlayFolder();
    EXPECT_EQ(second, FolderLock::kTaken);
    EXPECT_EQ(second.Why(), "another game is already playing in the folder " +
                                QFile::encodeName(build).toStdString() + " (it holds " + Lock() +
                                ")");
    // Another folder is free.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("other")));
    // The process still holds the build folder's lock here, so success shows that the lock is tied
    // to the folder and not to the process.
    ASSERT_TRUE(QDir::setCurrent(scratch.filePath("other")));
    EXPECT_EQ(LockPlayFolder(), FolderLock::kHeld);
}

TEST_F(FolderLockTest, ALinkUnderTheLockFilesNameIsRemovedNotFollowed) {
    const QString victim = scratch.filePath("victim");
    // The two targets catch different harm. Following the link to victim could alter an existing
    // file, while following the dangling link to "created" could bring a new file into being.
    for (const QString& target : {victim, scratch.filePath("created")}) {
        SCOPED_TRACE(target.toStdString());
        // Clears the lock file of the previous round, as the new link needs the name. In the first
        // round there is nothing to remove, so the result is ignored.
        QFile(QString::fromStdString(Lock())).remove();
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep me");
        }
        ASSERT_TRUE(QFile::link(target, QString::fromStdString(Lock())));
        EXPECT_EQ(LockPlayFolder(), FolderLock::kHeld);
        EXPECT_FALSE(QFileInfo(QString::fromStdString(Lock())).isSymLink());
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "keep me");
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("created")));
    }
}

// What the child reports through the pipe: a FolderLock value and the reason that goes with it.
struct LockResult {
    int32_t lock;
    std::string why;
};

// LockPlayFolder in a child process in `folder`, as the user `as` when one is given (only root
// can), so its lock goes with the child and another user's lock files can be met.
LockResult LockInChild(const std::string& folder, const passwd* as) {
    int out[2];
    if (::pipe(out) != 0) {
        return {FolderLock::kUnlocked, "no pipe"};
    }
    const pid_t pid = ::fork();
    // The child leaves only through _exit, so it never returns into the test run it was copied
    // from.
    if (pid == 0) {
        ::close(out[0]);
        // The groups are dropped before the user, because a process that has given up root may no
        // longer change them.
        if (::chdir(folder.c_str()) != 0 ||
            (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->pw_gid) != 0 ||
                    ::setuid(as->pw_uid) != 0))) {
            ::_exit(2);
        }
        // The code's one digit, without its sign, then the reason.
        const Outcome locked = LockPlayFolder();
        // The code must lie between 0 and -9 to fit in one character: -2 with the reason "taken"
        // would travel as "2taken", and the parent turns it back into -2.
        const std::string text = std::to_string(-locked.Code()) + locked.Why();
        ::_exit(::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                               : 3);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    // The parent has closed its own writing end, so read returns 0 once the child is gone;
    // otherwise this loop would wait for ever. Reading comes before waitpid so that a long reason
    // cannot block the child on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed child is reported as kUnlocked, but its text matches none of the expected reasons,
    // so a case that expects kUnlocked fails too.
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return {FolderLock::kUnlocked, "the child failed: " + std::to_string(status)};
    }
    return {-(text[0] - '0'), text.substr(1)};
}

// Whatever has the lock file's name and cannot be opened is cleared in a folder the user can
// write, unless a game holds it; where nothing can be had, the line says the real reason. As
// root the game is played by "nobody", since root opens every file.
TEST(FolderLockNameTest, WhatCannotBeOpenedIsReplacedUnlessAGameHoldsIt) {
    const passwd* nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    ASSERT_TRUE(!root || nobody);
    // Null means that the child keeps the current user. The uid and gid below are the player's in
    // either case and are used for the folder's owner and the final checks.
    const passwd* player = root ? nobody : nullptr;
    const uid_t uid = root ? nobody->pw_uid : ::geteuid();
    const gid_t gid = root ? nobody->pw_gid : ::getegid();
    // What bears the lock file's name before the player starts. kRootsHeldFile differs from
    // kRootsFile only in the lock that this test keeps on it.
    enum Holder { kNone, kEmptyFolder, kFullFolder, kMode000, kRootsFile, kRootsHeldFile };
    // Mode 0500 lets the player enter the folder but not add or remove names, so nothing in the
    // way can be cleared. An empty folder under the lock's name can be removed, one with a file in
    // it cannot.
    struct Case {
        const char* what;
        Holder holder;
        mode_t folderMode;
        int32_t expected;
        std::string reason;  // in the line: "(reason)"; empty when held
    } cases[] = {
        {"a folder named Quintarra.lock", kEmptyFolder, 0700, FolderLock::kHeld, {}},
        {"a folder with a file in it", kFullFolder, 0700, FolderLock::kUnlocked,
         std::strerror(EISDIR)},
        {"a lock file of mode 000", kMode000, 0700, FolderLock::kHeld, {}},
        {"root's lock file after a run with sudo", kRootsFile, 0700, FolderLock::kHeld, {}},
        {"root's lock file while root's game plays", kRootsHeldFile, 0700, FolderLock::kTaken, {}},
        {"a read-only folder", kNone, 0500, FolderLock::kUnlocked, std::strerror(EACCES)},
        {"a lock file of mode 000 in a read-only folder", kMode000, 0500, FolderLock::kUnlocked,
         std::strerror(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.holder == kRootsFile || c.holder == kRootsHeldFile) && !root) {
            continue;  // only root can leave a file of root's
        }
        // A folder directly under /tmp can be reached by "nobody", which one inside an owner-only
        // QTemporaryDir could not. mkdtemp writes the name into the array, so each case needs a
        // new pattern.
        char pattern[] = "/tmp/quintarra-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        // The messages are compared whole, so links in the path are resolved first, as they are in
        // a process's current folder.
        ASSERT_NE(::realpath(pattern, real), nullptr);
        const std::string folder = real, lock = folder + "/Quintarra.lock";
        int rootsLock = -1;
        switch (c.holder) {
            case kNone:
                break;
            case kFullFolder:
                ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
                // A failed open is caught as well, since close(-1) returns an error.
                ASSERT_EQ(::close(::open((lock + "/inside").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
                break;
            case kEmptyFolder:
                ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
                break;
            case kMode000:
            case kRootsFile:
            case kRootsHeldFile:
                rootsLock = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);
                ASSERT_GE(rootsLock, 0);
                // Only this file is handed to the player; the other two stay root's with mode
                // 0600, which the player cannot open by name.
                if (c.holder == kMode000) {
                    ASSERT_EQ(::fchmod(rootsLock, 0), 0);
                    ASSERT_EQ(::fchown(rootsLock, uid, gid), 0);
                }
                if (c.holder == kRootsHeldFile) {
                    // The lock lives as long as rootsLock stays open, so the descriptor is closed
                    // only after the checks.
                    ASSERT_EQ(::flock(rootsLock, LOCK_EX | LOCK_NB), 0);
                }
                break;
        }
        // Owning the folder is what allows the player to remove root's file from it. The mode
        // comes last, because a test run without root could not create anything in a folder that
        // is already 0500.
        ASSERT_EQ(::chown(folder.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        const LockResult got = LockInChild(folder, player);
        EXPECT_EQ(got.lock, c.expected) << got.why;
        if (c.expected == FolderLock::kTaken) {
            EXPECT_EQ(got.why, "another game is already playing in the folder " + folder +
                                   " (it holds " + lock + ")");
        } else if (c.expected == FolderLock::kUnlocked) {
            EXPECT_EQ(got.why, "cannot make the lock file " + lock + " (" + c.reason +
                                   "), so another game could play in this folder at the same "
                                   "time");
        }
        struct stat after {};
        // lstat looks at the name itself and would not follow a link left there.
        const bool there = ::lstat(lock.c_str(), &after) == 0;
        if (c.expected == FolderLock::kHeld) {
            // The player's own lock file now, which the next game opens and finds locked.
            ASSERT_TRUE(there);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            // Owner and mode together prove a replacement: root's file had another owner, and the
            // other blocked file had mode 000.
            EXPECT_EQ(after.st_uid, uid);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        } else if (c.holder == kRootsHeldFile) {
            ASSERT_TRUE(there);
            struct stat held {};
            ASSERT_EQ(::fstat(rootsLock, &held), 0);
            // The same inode means that the held file was left in place. A new file under that
            // name could be locked while root's game still plays.
            EXPECT_EQ(after.st_ino, held.st_ino);
        } else {
            // On failure whatever was in the way is still there, and where nothing was, nothing
            // has been made.
            EXPECT_EQ(there, c.holder != kNone);
        }
        if (rootsLock >= 0) {
            ::close(rootsLock);
        }
        ::chmod(folder.c_str(), 0700);
        // Write permission had to be restored first, or a run without root could not empty the
        // 0500 folder.
        ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
    }
}

// Where no lock can be had, the line says why and the operator is asked; the game plays only on
// Yes, and not at all where no one can be asked.
TEST_F(PlayFolderTest, WithoutALockTheOperatorIsAskedFirst) {
    const QString folder = scratch.filePath("taken");
    // A folder with something in it under the lock file's name cannot be cleared, so locking fails
    // for root and ordinary users alike.
    ASSERT_TRUE(QDir().mkpath(folder + "/Quintarra.lock/inside"));
    const std::string name = QFile::encodeName(folder).toStdString();
    const std::string line = "cannot make the lock file " + name + "/Quintarra.lock (" +
                             std::strerror(EISDIR) +
                             "), so another game could play in this folder at the same time";
    // The box shows the same sentence as standard error with a capital and a full stop: "cannot
    // make" loses its first letter and becomes "Cannot make".
    const std::string question =
        "ask: Quintarra cannot lock this folder.\n\nC" + line.substr(1) + ".\n\nPlay in it anyway?";
    // The last case has Yes ready as its answer and still must not play, which shows that without
    // windows the answer is not even asked for.
    struct Case {
        const char* what;
        bool windowsSeen;
        bool answer;
        bool plays;
    } cases[] = {
        {"Yes", true, true, true},
        {"No", true, false, false},
        {"no windows seen", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir::setCurrent(folder));
        msg::ScriptedResponder responder;
        responder.answers = {c.answer};
        testing::internal::CaptureStderr();
        // The build tree is not installed, so the game stays in the current folder, which is the
        // one with the blocked lock.
        EXPECT_EQ(SetUpPlayFolder(ChoosePlayFolder(build, {}, {}), c.windowsSeen), c.plays);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(program_invocation_short_name) + ": " + line + "\n");
        EXPECT_EQ(responder.log,
                  c.windowsSeen ? std::vector<std::string>{question} : std::vector<std::string>{});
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
    // Choosing succeeds for every case here; the failure comes from SetUpPlayFolder in the loop.
    // The path named is the first level that could not be made, hence file/.local for HOME. The
    // box repeats the line as a sentence, except for the taken folder, which has a shorter text of
    // its own.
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
    // Held by the test itself for all rounds, so the last case meets a taken folder. The other
    // cases fail before locking matters.
    ASSERT_EQ(LockPlayFolder(), FolderLock::kHeld);
    for (const Case& c : cases) {
        for (const bool windowsSeen : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (windowsSeen ? "" : ", no windows"));
            ASSERT_TRUE(QDir::setCurrent(build));
            // A new responder for each round keeps the logs apart, so an empty log without windows
            // means that no box was shown in that round.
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
    // The lock file's presence shows that SetUpPlayFolder takes the lock as part of a successful
    // start, without a word on standard error or in a box.
    EXPECT_TRUE(QFileInfo(build + "/Quintarra.lock").isFile());
}

}  // namespace
