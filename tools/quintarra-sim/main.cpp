// quintarra-sim: drives machine runs without a window.
//   quintarra-sim < script                  runs a script of clock readings and keys
//   quintarra-sim --draws N --balls 16|25 [--catch K] [--seed S]
//                                           plays N draws and tests whether they are fair
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include "Fairness.h"
#include "SimScript.h"

namespace {

template <class T>
bool Parse(const char* text, T& value) {
    const char* end = text + std::strlen(text);
    if (text == end || *text < '0' || *text > '9') {
        return false;
    }
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end;
}

int Usage(const std::string& message) {
    std::cerr << "quintarra-sim: " << message << "\n"
              << "usage: quintarra-sim < script\n"
              << "       quintarra-sim --draws N --balls 16|25 [--catch K] [--seed S]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return RunScript(std::cin, std::cout, std::cerr);
    }
    StudyOptions options;
    bool haveDraws = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            return Usage(flag + " needs a value");
        }
        const char* value = argv[i + 1];
        bool ok = false;
        if (flag == "--draws") {
            ok = Parse(value, options.draws) && options.draws > 0;
            haveDraws = true;
        } else if (flag == "--balls") {
            ok = Parse(value, options.balls) && (options.balls == 16 || options.balls == 25);
        } else if (flag == "--catch") {
            ok = Parse(value, options.toCatch) && options.toCatch >= 1;
        } else if (flag == "--seed") {
            ok = Parse(value, options.seed);
        } else {
            return Usage("unknown option " + flag);
        }
        if (!ok) {
            return Usage("bad value for " + flag + ": " + value);
        }
    }
    if (!haveDraws || options.balls == 0) {
        return Usage("--draws and --balls are needed");
    }
    if (options.toCatch == 0) {
        options.toCatch = options.balls == 16 ? 3 : 4;
    }
    if (options.toCatch > options.balls) {
        return Usage("--catch must not exceed --balls");
    }
    RunStudy(options, std::cout);
    return 0;
}
