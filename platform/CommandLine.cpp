/*
 * Runs argv through the caller's parser and settles --help, --version and wrong input on the spot.
 * Parse adds its two options to those the caller has set up, and returns -1 to go on or a status
 * to exit with. When parsing fails, Plain turns the parser's complaint into a short phrase, and
 * Refuse prints it and supplies the status 2. Parsing comes before the two options are looked at,
 * so a wrong option beside --help is refused.
 */
#include "platform/CommandLine.h"

#include <QStringList>
#include <cstdio>

namespace cli {

namespace {

// The parser's own text is a sentence ("Missing value after '--time'."); the line we print
// reads as "missing value after --time".
std::string Plain(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        // The parser gives the name without dashes, so they are put back by length: one for "x",
        // two for "time".
        return "unknown option " + std::string(name.size() == 1 ? "-" : "--") + name.toStdString();
    }
    QString text = parser.errorText().simplified();
    text.remove(QLatin1Char('\''));
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (!text.isEmpty()) {
        text[0] = text[0].toLower();
    }
    return text.toStdString();
}

}  // namespace

int Refuse(const Program& program, const std::string& why) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.name, why.c_str(), program.name);
    std::fflush(stderr);
    return 2;
}

int Parse(QCommandLineParser& parser, const Program& program, int argc, char** argv) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.setApplicationDescription(program.summary);

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (!parser.parse(arguments)) {
        return Refuse(program, Plain(parser));
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(program.name));
        if (!program.trailer.isEmpty()) {
            text += QLatin1Char('\n') + program.trailer;
        }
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
