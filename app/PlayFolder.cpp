#include "app/PlayFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/gfx/PictureSearch.h"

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

bool EnterPlayFolder(const PlayFolder& play, std::string* why) {
    if (!play.installed) {
        return true;
    }
    if (play.folder.isEmpty()) {
        *why = "no per-user folder to play in: neither XDG_DATA_HOME nor HOME is set";
        return false;
    }
    const std::string folder = QFile::encodeName(play.folder).toStdString();
    // Each missing folder on the way as mkdir -p makes it; the last one is the user's alone,
    // since the bet file holds the players' names.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const bool last = end == std::string::npos;
        const std::string part = last ? folder : folder.substr(0, end);
        if (::mkdir(part.c_str(), last ? 0700 : 0777) != 0 && errno != EEXIST) {
            *why = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (last) {
            break;
        }
    }
    if (::chdir(folder.c_str()) != 0) {
        *why = "cannot play in the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    gfx::SetInstalledPictureFolder(QFile::encodeName(play.pictures).toStdString());
    return true;
}

bool SetUpPlayFolder() {
    const PlayFolder play =
        ChoosePlayFolder(QCoreApplication::applicationDirPath(),
                         qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"));
    std::string why;
    if (!EnterPlayFolder(play, &why)) {
        msg::Explain(why);
        return false;
    }
    return true;
}
