#pragma once
// The pictures a benchmark's runs load, in a temporary folder that is the current directory.
#include <QTemporaryDir>
#include <memory>

namespace bench {

// Writes the pictures into a new temporary folder and makes it the current directory; the
// folder lasts as long as the returned object. Null, after a line on standard error that names
// `program`, when they cannot be written.
std::unique_ptr<QTemporaryDir> EnterPictureFolder(const char* program);

}  // namespace bench
