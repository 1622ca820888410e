// The bet file. The new content goes to a temporary file beside the old one and replaces it by
// a rename only once it is written and synced, so a failed save never damages the last record.
// A bet file reached through a symbolic link is replaced where the link points, and the link
// stays.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "game/Cp1252.h"
#include "game/LotteryGame.h"

namespace {

constexpr char kFileName[] = "Quintarra.dat";
constexpr size_t kNameWidth = 20;

// Appends `value` right-aligned in `width` columns, as "%<width>d" does; wider when needed.
template <typename Int>
void AppendNumber(std::string& out, Int value, size_t width) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    const auto length = static_cast<size_t>(end - buf);
    if (length < width) {
        out.append(width - length, ' ');
    }
    out.append(buf, length);
}

// The whole file as Windows-1252 bytes with CR LF line ends; false when a name cannot be
// written as one line of it.
bool FormatBetFile(const CLotteryGame& game, std::string& out) {
    out.clear();
    out.reserve(14 + 34 * game.bets.size());
    AppendNumber(out, static_cast<int32_t>(game.type), 2);
    out += ' ';
    AppendNumber(out, game.stake, 5);
    out += ' ';
    AppendNumber(out, game.prizePercent, 3);
    out += "\r\n";
    std::string name;
    for (const CBet& bet : game.bets) {
        if (!NameToCp1252(bet.playerName, name)) {
            return false;
        }
        // Right-aligned in 20 bytes; a longer name widens its field, as "%20s" would.
        if (name.size() < kNameWidth) {
            out.append(kNameWidth - name.size(), ' ');
        }
        out += name;
        for (const int32_t number : bet.numbers) {
            out += ' ';
            AppendNumber(out, number, 2);
        }
        out += "\r\n";
    }
    return true;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` as an absolute path, for messages; as it is when the current directory is gone.
std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        const std::string dir = cwd;
        return dir + (dir.back() == '/' ? "" : "/") + path;
    }
    // A removed directory still has a name here, marked as deleted.
    const ssize_t n = ::readlink("/proc/self/cwd", cwd, sizeof cwd);
    if (n <= 0 || static_cast<size_t>(n) == sizeof cwd) {
        return path;
    }
    std::string dir(cwd, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (dir.ends_with(kDeleted)) {
        dir.resize(dir.size() - kDeleted.size());
        return dir + "/" + path + " (its folder was removed)";
    }
    return dir + "/" + path;
}

// Follows `path` while it is a symbolic link, so that a save replaces the file the link names
// rather than the link. False with errno set on a loop or an unreadable link; a final name
// that does not exist is fine.
bool FollowLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) == target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        // A relative target is read from the folder the link lies in.
        const std::string folder = DirName(path);
        path = target[0] == '/' || folder == "." ? target : folder + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// What a failed save left the caller to say: the bet file and, when it is reached through a
// link, the file the link names.
class SaveFailure {
public:
    explicit SaveFailure(const std::string& target) : target_(target) {}

    Outcome operator()(const std::string& reason) const {
        std::string why = "could not save the bets to " + FullPath(kFileName);
        if (target_ != kFileName) {
            why += " (linked to " + FullPath(target_) + ")";
        }
        return Outcome::Failure(why + ": " + reason);
    }
    Outcome Errno(int error) const { return (*this)(std::strerror(error)); }

private:
    const std::string& target_;
};

// Rewrites the bet file where it stands, for a folder that takes no new file. Not atomic: a
// failure part way leaves the file holding only the first part of its new content.
Outcome WriteInPlace(int fd, const std::string& content, const SaveFailure& fail) {
    // A file-size limit would cut the file short after it was emptied; refuse before that.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        content.size() > limit.rlim_cur) {
        ::close(fd);
        return fail.Errno(EFBIG);
    }
    if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, content) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail.Errno(error);
    }
    if (::close(fd) != 0) {
        return fail.Errno(errno);
    }
    return {};
}

}  // namespace

Outcome CLotteryGame::SaveBets() const {
    std::string target = kFileName;
    const SaveFailure fail(target);

    std::string content;
    if (!FormatBetFile(*this, content)) {
        return fail("a player name holds a character the bet file cannot hold");
    }
    if (!FollowLinks(target)) {
        return fail.Errno(errno);
    }

    // An existing file must be one this user may write, as emptying it in place would need;
    // the rename alone would replace a file its owner made read-only.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return fail.Errno(errno);
    }
    int inPlace = -1;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            return fail(S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return fail.Errno(errno);
        }
        inPlace = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (inPlace < 0) {
            return fail.Errno(errno);
        }
    }

    // A folder that takes no new file leaves only the file itself to rewrite.
    const std::string folder = DirName(target);
    if (inPlace >= 0) {
        if (::access(folder.c_str(), W_OK) != 0) {
            return WriteInPlace(inPlace, content, fail);
        }
        ::close(inPlace);
    }

    // One fixed name, so an interrupted save leaves at most one file behind and the next save
    // reuses it; never followed through a link, so it cannot redirect the write elsewhere, and
    // opened without waiting, so a pipe planted there cannot hold the save up.
    const std::string tempPath = target + ".tmp";
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(tempPath.c_str(), kFlags | O_EXCL, 0666);
    bool fresh = fd >= 0;
    if (!fresh && errno == EEXIST) {
        fd = ::open(tempPath.c_str(), kFlags | O_TRUNC, 0666);
        struct stat reused {};
        if (fd >= 0 && (::fstat(fd, &reused) != 0 || !S_ISREG(reused.st_mode))) {
            // A pipe with a reader, or a device: not a file to put the bets in.
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            // The name is ours: whatever holds it (a read-only leftover, a link, which unlink
            // removes without following) goes, and the file is made afresh, once.
            if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT) {
                return fail("the temporary file " + FullPath(tempPath) +
                            " cannot be replaced: " + std::strerror(errno));
            }
            fd = ::open(tempPath.c_str(), kFlags | O_EXCL, 0666);
            if (fd < 0) {
                return fail("the temporary file " + FullPath(tempPath) +
                            " cannot be made: " + std::strerror(errno));
            }
            fresh = true;
        }
    }
    if (fd < 0) {
        return fail.Errno(errno);
    }

    // Replacing the file should not change who may read it, and a reused temporary file keeps
    // the mode it had: give it the old file's mode, or the one a new file gets.
    if (exists) {
        (void)::fchmod(fd, old.st_mode & 07777);
    } else if (!fresh) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }

    int error = 0;
    if (!WriteAll(fd, content) || ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(tempPath.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(tempPath.c_str());
        return fail.Errno(error);
    }

    // The new file is in place; syncing the directory only makes the rename durable sooner,
    // so a failure here does not undo the save.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}
