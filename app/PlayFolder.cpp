// Where the game plays: choosing, making and entering the folder, and keeping it to one game.
#include "app/PlayFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gfx/PictureSearch.h"
#include "platform/Msg.h"

#ifndef QUINTARRA_PICTURES_FROM_BIN
#define QUINTARRA_PICTURES_FROM_BIN "../share/quintarra"
#endif

PlayFolder ChoosePlayFolder(const QString& executableDir, const QString& xdgDataHome,
                            const QString& home) {
    PlayFolder play;
    const QFileInfo pictures(executableDir + QStringLiteral("/" QUINTARRA_PICTURES_FROM_BIN));
    if (executableDir.isEmpty() || !pictures.isDir()) {
        return play;
    }
    play.installed = true;
    play.pictures = QDir::cleanPath(pictures.absoluteFilePath());
    QString base = xdgDataHome;
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    if (!base.isEmpty()) {
        play.folder = QDir::cleanPath(base + QStringLiteral("/quintarra"));
    }
    return play;
}

Outcome EnterPlayFolder(const PlayFolder& play, std::string* note) {
    if (!play.installed) {
        return {};
    }
    if (play.folder.isEmpty()) {
        return Outcome::Failure(
            "no per-user folder to play in: neither XDG_DATA_HOME nor HOME is set");
    }
    const std::string folder = QFile::encodeName(play.folder).toStdString();
    // Each missing folder on the way as mkdir -p makes it; the last one is the user's alone,
    // since the bet file holds the players' names.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const bool last = end == std::string::npos;
        const std::string part = last ? folder : folder.substr(0, end);
        if (::mkdir(part.c_str(), last ? 0700 : 0777) != 0 && errno != EEXIST) {
            return Outcome::Failure("cannot make the folder " + part + ": " + std::strerror(errno));
        }
        if (last) {
            break;
        }
    }
    // Checked on the folder entered, not on its name, so nothing can be swapped in between.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // Worded before close() can change errno.
        const std::string why = "cannot play in the folder " + folder + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return Outcome::Failure(why);
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return Outcome::Failure("the folder " + folder + " belongs to another user (uid " +
                                std::to_string(info.st_uid) +
                                "); the game plays only in a folder of your own");
    }
    const auto octal = [](mode_t bits) {
        char text[8];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits & 07777));
        return std::string(text);
    };
    constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
    if ((info.st_mode & kOthersWrite) != 0) {
        // The folder is this user's own, made under a umask that leaves the group write (as
        // 002 does): it is made the user's alone again. A sticky folder is shared on purpose
        // and is left as it is.
        const mode_t mine = info.st_mode & 07777 & ~kOthersWrite;
        if ((info.st_mode & S_ISVTX) != 0) {
            ::close(fd);
            return Outcome::Failure("the folder " + folder + " can be written by others (mode " +
                                    octal(info.st_mode) + "); make it yours alone: chmod 700 " +
                                    folder);
        }
        if (::fchmod(fd, mine) != 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Outcome::Failure("the folder " + folder + " can be written by others (mode " +
                                    octal(info.st_mode) + ") and cannot be made yours alone (" +
                                    why + "): chmod 700 " + folder);
        }
        if (note) {
            *note = "the folder " + folder + " could be written by others (mode " +
                    octal(info.st_mode) + "); it is yours alone now (mode " + octal(mine) + ")";
        }
    }
    const bool entered = ::fchdir(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!entered) {
        return Outcome::Failure("cannot play in the folder " + folder + ": " +
                                std::strerror(error));
    }
    gfx::SetInstalledPictureFolder(QFile::encodeName(play.pictures).toStdString());
    return {};
}

namespace {

std::string CurrentFolder() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

// Whether some process holds a lock on the file, from the kernel's list of locks, so that a
// lock file this user cannot open is never taken from a game that holds it.
bool LockedByAnyProcess(const struct stat& file) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) {
        return false;
    }
    bool held = false;
    char line[256];
    while (!held && std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the file is major:minor:inode.
        char* rest = nullptr;
        for (char* field = ::strtok_r(line, " \n", &rest); field;
             field = ::strtok_r(nullptr, " \n", &rest)) {
            unsigned maj = 0, min = 0;
            unsigned long long inode = 0;
            if (std::sscanf(field, "%x:%x:%llu", &maj, &min, &inode) == 3) {
                held =
                    maj == major(file.st_dev) && min == minor(file.st_dev) && inode == file.st_ino;
                break;
            }
        }
    }
    std::fclose(locks);
    return held;
}

// The lock file, opened without following a link; -1 with errno set when it cannot be, and
// *held set when what has its name cannot be opened but is locked by a running process.
int OpenLockFile(bool* held) {
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(kLockFileName, O_RDWR | O_CREAT | kFlags, 0600);
    if (fd >= 0) {
        return fd;
    }
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
        // A lock file this user may only read takes the lock as well.
        fd = ::open(kLockFileName, O_RDONLY | kFlags);
        if (fd >= 0) {
            return fd;
        }
    }
    // What has our name and cannot be opened (a link, a folder, a file of mode 000 or another
    // user's) is no lock of a game that plays, unless one holds it: in a folder this user can
    // write it goes, without following a link, and the lock file is made afresh.
    struct stat there {};
    if ((error == ELOOP || error == EACCES || error == EPERM || error == EISDIR) &&
        ::lstat(kLockFileName, &there) == 0 && ::access(".", W_OK) == 0) {
        if (!S_ISLNK(there.st_mode) && LockedByAnyProcess(there)) {
            *held = true;
            errno = error;
            return -1;
        }
        const int removed =
            S_ISDIR(there.st_mode) ? ::rmdir(kLockFileName) : ::unlink(kLockFileName);
        if (removed == 0 || errno == ENOENT) {
            const int made = ::open(kLockFileName, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
            // Another game starting at the same time may have made it first.
            return made >= 0 || errno != EEXIST ? made : ::open(kLockFileName, O_RDWR | kFlags);
        }
    }
    // Said as the first open failed: a folder that takes no file says why, not that the lock
    // file is missing.
    errno = error;
    return -1;
}

}  // namespace

Outcome LockPlayFolder() {
    const std::string folder = CurrentFolder();
    const std::string lockFile = folder + "/" + kLockFileName;
    const std::string unlocked = ", so another game could play in this folder at the same time";
    const std::string taken =
        "another game is already playing in the folder " + folder + " (it holds " + lockFile + ")";
    // A game that cleared what it could not open gives the name to a new file, so the lock
    // counts only once the locked file still has the name; otherwise it is taken again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool held = false;
        const int fd = OpenLockFile(&held);
        if (fd < 0 && held) {
            return Outcome(FolderLock::kTaken, taken);
        }
        if (fd < 0) {
            return Outcome(FolderLock::kUnlocked, "cannot make the lock file " + lockFile + " (" +
                                                      std::strerror(errno) + ")" + unlocked);
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                return Outcome(FolderLock::kTaken, taken);
            }
            return Outcome(FolderLock::kUnlocked, "cannot lock " + lockFile + " (" +
                                                      std::strerror(error) + ")" + unlocked);
        }
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd, &mine) == 0 && ::lstat(kLockFileName, &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            // Never closed: the lock lasts as long as the process.
            return Outcome(FolderLock::kHeld);
        }
        ::close(fd);
    }
    return Outcome(FolderLock::kUnlocked,
                   "cannot lock " + lockFile + " (it was replaced again and again)" + unlocked);
}

namespace {

// The line on standard error and, where windows are seen, the box.
void Refuse(const std::string& why, const std::string& boxText, bool windowsSeen) {
    msg::Explain(why);
    if (windowsSeen) {
        msg::Tell(boxText);
    }
}

std::string Sentence(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    return text + ".";
}

}  // namespace

bool SetUpPlayFolder(const PlayFolder& play, bool windowsSeen) {
    std::string note;
    if (const Outcome entered = EnterPlayFolder(play, &note); !entered) {
        Refuse(entered.Why(), Sentence(entered.Why()), windowsSeen);
        return false;
    }
    if (!note.empty()) {
        msg::Explain(note);
    }
    const Outcome locked = LockPlayFolder();
    const std::string& why = locked.Why();
    switch (locked.Code()) {
        case FolderLock::kHeld:
            return true;
        case FolderLock::kTaken:
            Refuse(why, "Quintarra is already running in this folder.", windowsSeen);
            return false;
        case FolderLock::kUnlocked:
            // Two games could write over each other's bets: the operator decides, and where
            // no one can be asked the game does not play.
            msg::Explain(why);
            return windowsSeen && msg::Ask("Quintarra cannot lock this folder.\n\n" +
                                           Sentence(why) + "\n\nPlay in it anyway?");
    }
    return true;
}

bool SetUpPlayFolder() {
    const PlayFolder play =
        ChoosePlayFolder(QCoreApplication::applicationDirPath(),
                         qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"));
    // The platforms that draw nowhere show no box; the line alone is seen there.
    const QString platform = QGuiApplication::platformName();
    const bool windowsSeen = platform != QLatin1String("offscreen") &&
                             platform != QLatin1String("minimal") &&
                             platform != QLatin1String("minimalegl");
    return SetUpPlayFolder(play, windowsSeen);
}
