#pragma once
// The game's start-up steps.
#include <memory>

class QApplication;

// The game's start-up, in the order main calls it. Kept out of main so that tests can run the
// same code in a child process; the developer tools that open windows share its session check.

// Process-wide settings made before anything else: a write past the file-size limit fails
// with EFBIG, as any failed write, instead of killing the game with SIGXFSZ; memory freed by a
// frame stays in the heap for the next (platform/Heap.h).
void PrepareProcess();

// Answers --help and --version, lets Qt's standard options through, refuses anything else.
// Returns -1 when the game should start, or the exit status when it should end now (0, or 2
// after one line on standard error).
int HandleCommandLine(int argc, char** argv);

// True when a window can be shown; otherwise one line on standard error says that the program
// needs a desktop session and how to start it on a virtual display. A platform or display
// named on the command line (-platform, -display) counts as one set in the environment.
bool HaveDesktopSession(int argc, char** argv);

// While it lives, the toolkit's messages are held back, and a display that cannot be opened
// ends the program with status 1 and the one line (saying so when it is a Wayland display and
// Qt's Wayland support is not installed) instead of an abort in the platform plugin.
class ApplicationStart {
public:
    ApplicationStart(int argc, char** argv);
    ~ApplicationStart();
    ApplicationStart(const ApplicationStart&) = delete;
    ApplicationStart& operator=(const ApplicationStart&) = delete;
};

// The application object of any of the programs, made under an ApplicationStart. It takes
// Qt's standard options out of argc/argv.
template <class Application>
std::unique_ptr<Application> StartApplication(int& argc, char** argv) {
    const ApplicationStart start(argc, argv);
    return std::make_unique<Application>(argc, argv);
}

// The game's application object, with numbers kept plain.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

// After the application object was made: one of Qt's options that it did not take (-display
// off X) is refused with status 2; -1 otherwise. `program` names it in the line.
int RefuseOptionsNotTaken(const char* program, int argc, char** argv);

// Numbers are written the same in every locale ("9.00", never "9,00"): the application
// object takes the user's locale for everything, and this takes the numbers back.
void KeepNumbersPlain();
