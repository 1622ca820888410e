// Preloaded into the game by a test: flock refuses the game's lock file as a file system
// without locks does (ENOLCK); every other file is locked as usual.
#include <dlfcn.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

extern "C" int flock(int fd, int operation) {
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    if (n > 0 && std::string_view(path, static_cast<size_t>(n)).ends_with("/Quintarra.lock")) {
        errno = ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, operation);
}
