#include "CommandLine.h"

#ifndef TAMBER_VERSION
#error "TAMBER_VERSION must be defined by the build"
#endif

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            // Several files: the first is opened, the others are ignored.
            if (result.file.empty() && !arg.empty()) result.file = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::Help;
            return result;
        } else if (arg == "--version" || arg == "-V") {
            result.action = CommandLine::Action::Version;
            return result;
        } else {
            result.action = CommandLine::Action::Error;
            result.error = "unknown option '" + arg + "' (see tamber --help)";
            return result;
        }
    }
    return result;
}

std::string UsageText() {
    return "Usage: tamber [OPTION] [FILE]\n"
           "A real-time video sequencer: shows the video FILE and plays it live\n"
           "through an editable sequence curve.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "FILE is opened as File > Open would; with several files the first is\n"
           "opened. A file that does not open is reported on standard error and in\n"
           "the status bar, and the window comes up empty.\n";
}

std::string VersionText() { return std::string("tamber ") + TAMBER_VERSION + "\n"; }
