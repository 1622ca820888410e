// The Qt programs' command line: their own options, Qt's standard ones, and the one-line refusals.
#include "platform/Cli.h"

#include <cstdio>

namespace cli {

namespace {

// Qt's standard options as its application objects take them out of argv (QGuiApplication,
// QApplication and the X11 platform), each also with two leading dashes.
struct ToolkitOption {
    // Stored without dashes, so one entry matches both -style and --style once OptionBody has
    // stripped the argument.
    const char* name;
    bool takesValue;
    bool takesAttachedValue;  // also as -name=value
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qmljsdebugger", true, true},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"reverse", false, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    // Taken only on X11.
    {"display", true, false},
    {"dograb", false, false},
    {"geometry", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"nograb", false, false},
    {"title", true, false},
    {"visual", true, false},
};

// The option's name without its dash or dashes; empty for what is not an option.
QString OptionBody(const QString& argument) {
    // Tested before the single dash, which such an argument also starts with; the other way round,
    // "--style" would keep a dash and match no entry.
    if (argument.startsWith(QLatin1String("--"))) {
        return argument.mid(2);
    }
    if (argument.startsWith(QLatin1Char('-'))) {
        return argument.mid(1);
    }
    return {};
}

// Matches the whole body or, where takesAttachedValue allows it, the part before the first "=". So
// "style=Fusion" finds style, while "platform=offscreen" finds nothing, a difference
// SplitToolkitOptions relies on. The result points into the constant table, or is nullptr.
const ToolkitOption* FindToolkitOption(const QString& body) {
    for (const ToolkitOption& option : kToolkitOptions) {
        if (body == QLatin1String(option.name)) {
            return &option;
        }
        const qsizetype equals = body.indexOf(QLatin1Char('='));
        if (option.takesAttachedValue && equals > 0 &&
            body.left(equals) == QLatin1String(option.name)) {
            return &option;
        }
    }
    return nullptr;
}

// An unknown option named as it was typed ("-style", "--fullscreen"), not as the parser
// split it up.
std::string AsTyped(const QStringList& arguments, const QString& name) {
    // Starts past the program's name and ends at "--", since the parser takes what follows that as
    // positional arguments, not options.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        const QString body = OptionBody(arguments[i]).section(QLatin1Char('='), 0, 0);
        if (!body.isEmpty() && body == name) {
            return arguments[i].section(QLatin1Char('='), 0, 0).toStdString();
        }
    }
    // Reached when no argument carries the name as a whole. The dashes are then chosen by length:
    // one for a one-letter name, two for a longer one.
    return (QLatin1String(name.size() == 1 ? "-" : "--") + name).toStdString();
}

// The parser's own text is a sentence ("Missing value after '--time'."); the line we print
// reads as "missing value after --time".
std::string Plain(const QCommandLineParser& parser, const QStringList& arguments) {
    // Unknown names are taken first because the parser lists them without dashes, and AsTyped can
    // restore the form the user wrote.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return "unknown option " + AsTyped(arguments, unknown.first());
    }
    QString text = parser.errorText().simplified();
    text.remove(QLatin1Char('\''));
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    // An empty string has no first character to change.
    if (!text.isEmpty()) {
        text[0] = text[0].toLower();
    }
    return text.toStdString();
}

}  // namespace

// Walks argv once and puts a value-taking option and its value into `toolkit` side by side. For
// "-platform offscreen -x file", `toolkit` gets the first two and `rest` the last two, provided -x
// is not one of Qt's.
Split SplitToolkitOptions(int argc, char** argv) {
    Split split;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const QString body = OptionBody(argument);
        const ToolkitOption* option = FindToolkitOption(body);
        if (!option) {
            // The argument did not match as it stands, so the part before "=" is looked up alone.
            // That tells "-platform=offscreen" from a program's own option. The first one found is
            // kept, for Parse to refuse by name.
            const ToolkitOption* named = FindToolkitOption(body.section(QLatin1Char('='), 0, 0));
            if (named && named->takesValue && split.attachedValue.isEmpty()) {
                split.attachedValue = argument;
            }
            split.rest << argument;
        } else if (!option->takesValue || argument.contains(QLatin1Char('='))) {
            // A flag, or an option with its value after "=", is complete in one argument.
            split.toolkit << argument;
        } else if (i + 1 < argc) {
            // Advancing i here uses up the value, so one that looks like an option, as in "-title
            // -reverse", is not examined again.
            split.toolkit << argument << QString::fromLocal8Bit(argv[++i]);
        } else {
            // Reached only for the last argument. It goes into neither list, so Parse has to check
            // `missingValue` itself.
            split.missingValue = argument;
        }
    }
    return split;
}

std::string ToolkitValue(int argc, char** argv, const char* name) {
    const QStringList toolkit = SplitToolkitOptions(argc, argv).toolkit;
    std::string value;
    for (qsizetype i = 0; i + 1 < toolkit.size(); ++i) {
        if (OptionBody(toolkit[i]) == QLatin1String(name)) {
            // Overwrites and goes on, so "-platform xcb -platform offscreen" gives offscreen. The
            // extra step skips the value just read.
            value = toolkit[++i].toStdString();
        }
    }
    return value;
}

// The returned 2 is meant as the exit status, so a caller can return this call's result directly.
int Refuse(const Program& program, const std::string& why) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.name, why.c_str(), program.name);
    std::fflush(stderr);
    return 2;
}

int RefuseToolkitLeftovers(const Program& program, int argc, char** argv,
                           const std::string& platform) {
    // The same split as in Parse, now on the argv that the application object has shortened:
    // whatever still matches the table was not taken.
    const Split split = SplitToolkitOptions(argc, argv);
    if (split.toolkit.isEmpty()) {
        return -1;
    }
    // Only the first leftover is named, and without its value: "-style=Fusion" is reported as
    // -style.
    return Refuse(program, "the platform " + platform + " does not take " +
                               split.toolkit.first().section(QLatin1Char('='), 0, 0).toStdString());
}

// The caller adds its own options to the parser first, or they would be refused as unknown. Each
// check returns at once, so the first complaint wins, and a wrong option beside --help gives 2 and
// no help.
int Parse(QCommandLineParser& parser, const Program& program, int argc, char** argv) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.setApplicationDescription(program.summary);
    // "-style" is one option, never -s -t -y -l -e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    // The parser skips the first entry as the program's name, so there must be one even when argc
    // is 0.
    QStringList arguments{QString::fromLocal8Bit(argc > 0 ? argv[0] : program.name)};
    if (program.toolkitOptions) {
        const Split split = SplitToolkitOptions(argc, argv);
        // The parser could not notice this, as the option is missing from `rest`.
        if (!split.missingValue.isEmpty()) {
            return Refuse(program, "missing value after " + split.missingValue.toStdString());
        }
        // Checked before parsing: the argument is still in `rest`, where the parser would take it
        // for an unknown option.
        if (!split.attachedValue.isEmpty()) {
            return Refuse(program,
                          split.attachedValue.section(QLatin1Char('='), 0, 0).toStdString() +
                              " takes its value as the next argument, not after =");
        }
        arguments << split.rest;
    } else {
        for (int i = 1; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (!parser.parse(arguments)) {
        return Refuse(program, Plain(parser, arguments));
    }
    // Checked before --help and --version, which take no arguments either.
    const QStringList positional = parser.positionalArguments();
    // With `positionals` 1 and the arguments "a b", the size is 2 and positional[1], "b", is
    // named. The comparison also keeps that index in range.
    if (positional.size() > program.positionals) {
        return Refuse(program,
                      "unexpected argument " + positional[program.positionals].toStdString());
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(program.name));
        if (program.toolkitOptions) {
            text += QStringLiteral(
                "\nQt's standard options are taken too, e.g. -style Fusion, -reverse,\n"
                "-platform offscreen, -qwindowtitle TITLE.\n");
        }
        if (!program.trailer.isEmpty()) {
            text += QLatin1Char('\n') + program.trailer;
        }
        // The temporary byte array lives until the end of this statement, long enough for fputs to
        // read its data.
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // Comes after the help, so --help wins when both are given.
    if (parser.isSet(version)) {
        std::printf("%s\n", program.versionLine.c_str());
        std::fflush(stdout);
        return 0;
    }
    return -1;
}

}  // namespace cli
