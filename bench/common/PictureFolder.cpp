// The benchmarks' folder of pictures.
#include "bench/common/PictureFolder.h"

#include <QDir>
#include <QString>
#include <cstdio>

#include "tools/make-pictures/Pictures.h"

namespace bench {

std::unique_ptr<QTemporaryDir> EnterPictureFolder(const char* program) {
    auto folder = std::make_unique<QTemporaryDir>();
    QString error;
    if (!folder->isValid() || !pictures::WriteAll(folder->path(), &error)) {
        std::fprintf(stderr, "%s: cannot write the pictures: %s\n", program, qPrintable(error));
        // Returning here destroys `folder`, and QTemporaryDir then removes the directory with
        // whatever was already written. The current directory has not been changed yet at this
        // point.
        return nullptr;
    }
    QDir::setCurrent(folder->path());
    return folder;
}

}  // namespace bench
