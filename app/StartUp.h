#pragma once
#include <memory>

class QApplication;

// The game's start-up, in the order main calls it. Kept out of main so that tests can run the
// same code in a child process.

// Process-wide settings made before anything else: a write past the file-size limit fails
// with EFBIG, as any failed write, instead of killing the game with SIGXFSZ; memory freed by a
// frame stays in the heap for the next (platform/Heap.h).
void PrepareProcess();

// Answers --help and --version, refuses anything else. Returns -1 when the game should start,
// or the exit status when it should end now (0, or 2 after one line on standard error).
int HandleCommandLine(int argc, char** argv);

// True when a window can be shown; otherwise one line on standard error says that the game
// needs a desktop session and how to start it on a virtual display.
bool HaveDesktopSession();

// The application object. A display that cannot be opened ends the program with status 1 and
// the same one line, instead of an abort in the platform plugin. Numbers are kept plain.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

// Numbers are written the same in every locale ("9.00", never "9,00"): the application
// object takes the user's locale for everything, and this takes the numbers back.
void KeepNumbersPlain();
