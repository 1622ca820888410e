// Where a picture is found: the current folder, then the installed one.
#include "gfx/PictureSearch.h"

#include <sys/stat.h>

#include <utility>

namespace gfx {
namespace {

std::string theInstalledPictureFolder;

// Any entry counts, not only a readable file: a broken one in the current folder is the
// player's, and the loader should say what is wrong with it rather than pass over it.
bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

void SetInstalledPictureFolder(std::string folder) {
    theInstalledPictureFolder = std::move(folder);
}

std::string FindPicture(const std::string& name) {
    if (Exists(name) || theInstalledPictureFolder.empty()) {
        return name;
    }
    std::string installed = theInstalledPictureFolder + "/" + name;
    return Exists(installed) ? installed : name;
}

}  // namespace gfx
