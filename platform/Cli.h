#pragma once
// The command line of the game and its tools.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <string>

// The command line of the Qt programs: --help and --version, Qt's own standard options where a
// program takes them, and one line on standard error for anything wrong. Works before any
// application object exists, so both answer without a display.
namespace cli {

// What a program says about itself.
struct Program {
    const char* name;             // as typed, e.g. "quintarra-frame"
    std::string versionLine;      // what --version prints
    QString summary;              // the first lines of --help, after the usage line
    QString trailer;              // the last lines of --help, e.g. the exit statuses
    int positionals = 0;          // the most arguments that are not options; more are refused
    bool toolkitOptions = false;  // Qt's standard options (-style, -platform, ...) are let through
};

// Adds --help and --version to `parser` and parses argv. Returns -1 when the program should
// go on, or the exit status when it should end now: 0 after the help or the version was
// printed on standard output, 2 after one line on standard error. A program that takes Qt's
// options has them set aside first, as its application object will take them.
int Parse(QCommandLineParser& parser, const Program& program, int argc, char** argv);

// Prints "<name>: <why> (see <name> --help)" on standard error and returns 2.
int Refuse(const Program& program, const std::string& why);

// The arguments after argv[0] split into Qt's standard options, each with its value, and the
// rest, in their order. `missingValue` names an option of Qt's that ends the line without the
// value it needs; `attachedValue` is the first "-name=value" of an option that Qt takes only
// as "-name value" (it stays in `rest`).
struct Split {
    QStringList toolkit;
    QStringList rest;
    QString missingValue;
    QString attachedValue;
};
Split SplitToolkitOptions(int argc, char** argv);

// The value given to Qt's option `name` (without dashes, e.g. "platform"), the last one when
// it is given twice; empty when it is not given.
std::string ToolkitValue(int argc, char** argv, const char* name);

// Once the application object has taken its options from argc/argv: any of Qt's options it
// left (those of another platform than `platform`, e.g. -display off X) is refused like a wrong
// argument. Returns -1, or 2 after one line on standard error.
int RefuseToolkitLeftovers(const Program& program, int argc, char** argv,
                           const std::string& platform);

}  // namespace cli
