// The bet file. The new content goes to a temporary file beside the old one and replaces it by
// a rename only once it is written and synced, so a failed save never damages the last record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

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

// A new file of our own beside the bet file; -1 when the directory does not let us create one.
int CreateTempFile(std::string& path) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = std::string(kFileName) + "." + std::to_string(::getpid()) + "." +
               std::to_string(counter++) + ".tmp";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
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

}  // namespace

bool CLotteryGame::SaveBets() const {
    std::string content;
    if (!FormatBetFile(*this, content)) {
        return false;
    }

    std::string tempPath;
    const int fd = CreateTempFile(tempPath);
    if (fd < 0) {
        return false;
    }
    // Replacing the file should not change who may read it.
    struct stat old {};
    if (::stat(kFileName, &old) == 0 && S_ISREG(old.st_mode)) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }

    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tempPath.c_str(), kFileName) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }

    // The new file is in place; syncing the directory only makes the rename durable sooner,
    // so a failure here does not undo the save.
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}
