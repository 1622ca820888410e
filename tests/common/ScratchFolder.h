#pragma once
// The test kit's scratch folder: a fresh folder of one's own, current while it lives.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// Makes a new folder under the temporary folder, named after `prefix`, and makes it current; on
// destruction the former current folder is restored and the folder removed with whatever was
// left in it, even when its owner's permissions were taken away. When the folder cannot be made
// (Made() is false, errno says why), the current folder is left as it was.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        previous_ = std::filesystem::current_path();
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        if (path_.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
