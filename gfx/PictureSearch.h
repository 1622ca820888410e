#pragma once
// Pictures are looked up in the current folder under their fixed names. The installed game
// also has a folder of its own pictures, used for any picture the current folder lacks, so a
// player can replace one picture by putting a file of that name into the folder they play in.
#include <string>

namespace gfx {

// The folder of installed pictures; empty (the default) when there is none.
void SetInstalledPictureFolder(std::string folder);

// `name` when the current folder has an entry of that name, else `<folder>/<name>` when the
// installed folder is set and has one, else `name` (so that the loader reports it missing).
std::string FindPicture(const std::string& name);

}  // namespace gfx
