#pragma once
// Where the game plays. Started from the build tree (./run), it plays in the current folder,
// which holds the pictures. Started as installed, from the menu or from any shell, it plays in
// the per-user folder $XDG_DATA_HOME/quintarra (the bet file is written there) and takes any
// picture that folder lacks from the installed pictures beside its executable.
#include <QString>
#include <cstdint>
#include <string>

#include "base/Outcome.h"

// The application id: the desktop file's name, the icons' and the metainfo's.
inline constexpr const char* kDesktopId = "example.quintarra.Quintarra";

struct PlayFolder {
    bool installed = false;
    QString pictures;  // the installed pictures' folder
    QString folder;    // the per-user folder to play in
};

// Decides from the executable's folder and the environment's XDG_DATA_HOME and HOME. The game
// runs as installed when the installed pictures lie where the install puts them relative to
// the executable, so a moved tree still works; a relative XDG_DATA_HOME is ignored, as the
// base directory rules ask.
PlayFolder ChoosePlayFolder(const QString& executableDir, const QString& xdgDataHome,
                            const QString& home);

// For an installed game: makes the per-user folder (mode 0700 when it is new), changes into it
// and sets the installed picture folder. A failure, with its reason, when it cannot, or when
// the folder is another user's or is shared on purpose (sticky and writable by others: the bet
// file holds the players' names, and pictures there are shown). A folder of the user's own that
// the group or others may write is made the user's alone (their write taken away), and *note,
// when given, says so. Does nothing for a game that is not installed.
Outcome EnterPlayFolder(const PlayFolder& play, std::string* note = nullptr);

// The lock file in the play folder: one game per folder, since two would write over each
// other's bet file.
inline constexpr const char* kLockFileName = "Quintarra.lock";

// The codes of LockPlayFolder's outcome: kTaken and kUnlocked are failures, each apart from
// Outcome::kFailed.
struct FolderLock {
    enum : int32_t {
        kHeld = 0,       // this process plays in the folder until it ends
        kTaken = -2,     // another game plays there
        kUnlocked = -3,  // no lock can be had (a folder this user cannot write, a name that
                         // cannot be cleared, a file system that refuses locks)
    };
};

// Takes the current folder for this process with an advisory lock on its lock file, held for
// the life of the process and let go by the kernel however it ends, so a killed game never
// blocks the next. In a folder this user can write, whatever has the lock file's name and
// cannot be opened is replaced by a new lock file, unless a process holds a lock on it. The
// outcome's code is one of FolderLock's; the reason of kTaken and kUnlocked says what they mean
// for the user.
Outcome LockPlayFolder();

// Enters the folder and takes it; a failure is explained on standard error and, when
// `windowsSeen`, in a message box too. Where no lock can be had, the operator is asked whether
// to play all the same (never where no windows are seen). False: the game must end with
// status 1.
bool SetUpPlayFolder(const PlayFolder& play, bool windowsSeen);

// The same for this process, from its executable's folder and environment. Needs the
// application object.
bool SetUpPlayFolder();
