#pragma once
#include <QCommandLineParser>
#include <QString>
#include <string>

// The command line of the Qt programs: --help and --version, and one line on standard error
// for anything wrong. Works before any application object exists, so both answer without a
// display.
namespace cli {

// What a program says about itself.
struct Program {
    const char* name;         // as typed, e.g. "quintarra-frame"
    std::string versionLine;  // what --version prints
    QString summary;          // the first lines of --help, after the usage line
    QString trailer;          // the last lines of --help, e.g. the exit statuses
};

// Adds --help and --version to `parser` and parses argv. Returns -1 when the program should
// go on, or the exit status when it should end now: 0 after the help or the version was
// printed on standard output, 2 after one line on standard error.
int Parse(QCommandLineParser& parser, const Program& program, int argc, char** argv);

// Prints "<name>: <why> (see <name> --help)" on standard error and returns 2.
int Refuse(const Program& program, const std::string& why);

}  // namespace cli
