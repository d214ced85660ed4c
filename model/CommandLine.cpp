/*
 * Reads the program's arguments in one pass from left to right and boils them down to a single
 * CommandLine that says what to do. The pass only gathers the file names, the quality and whether
 * --prepare was seen; what these mean together is settled after the loop, which is why the options
 * may stand in any order. Help, version and any mistake found on the way return at once, so the
 * first of them decides. Failure is an ordinary result with its text in error; nothing is printed
 * here.
 */
#include "CommandLine.h"

#ifndef TAMBER_VERSION
#error "TAMBER_VERSION must be defined by the build"
#endif

namespace {

// Starts from a fresh CommandLine, so an error carries nothing that was gathered before it.
CommandLine errorOf(std::string text) {
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.error = std::move(text);
    return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool optionsEnded = false;
    bool isPreparing = false;
    std::string quality;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test keeps a lone "-" a file name. After "--" even "-a.mov" is one, and so is a
        // second "--".
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            if (!arg.empty()) files.push_back(arg);
            continue;
        }
        if (arg == "--prepare") {
            isPreparing = true;
        } else if (arg == "--quality" || arg.rfind("--quality=", 0) == 0) {
            if (arg == "--quality") {
                if (i + 1 >= args.size())
                    return errorOf("--quality needs a value: standard or high");
                // Takes the next argument whatever it looks like: "--quality --help" is an unknown
                // quality, not a call for help.
                quality = args[++i];
            } else {
                // 10 is the length of "--quality=".
                quality = arg.substr(10);
            }
            if (quality != "standard" && quality != "high")
                return errorOf("unknown quality '" + quality + "' (standard or high)");
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::Help;
            return result;
        } else if (arg == "--version" || arg == "-V") {
            result.action = CommandLine::Action::Version;
            return result;
        } else {
            return errorOf("unknown option '" + arg + "' (see tamber --help)");
        }
    }
    if (isPreparing) {
        if (files.empty()) return errorOf("--prepare needs the clip to prepare");
        if (files.size() > 2) return errorOf("--prepare takes one clip and at most one output");
        result.action = CommandLine::Action::Prepare;
        result.prepareInput = files[0];
        if (files.size() > 1) result.prepareOutput = files[1];
        // Without --quality this stays false, the same as "standard".
        result.isHighQuality = quality == "high";
        return result;
    }
    // The loop lets only "standard" and "high" through, so a non-empty quality means that the
    // option was given.
    if (!quality.empty()) return errorOf("--quality goes with --prepare");
    // Several files: the first is opened, the others are ignored.
    if (!files.empty()) result.file = files[0];
    return result;
}

std::string UsageText() {
    return "Usage: tamber [OPTION] [FILE]\n"
           "       tamber --prepare IN [OUT] [--quality standard|high]\n"
           "A real-time video sequencer: shows the video FILE and plays it live\n"
           "through an editable sequence curve.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "  --prepare IN [OUT]\n"
           "                 write the clip IN as HAP in a MOV file, upright, in square\n"
           "                 pixels and deinterlaced, frame for frame (no display needed);\n"
           "                 OUT defaults to IN with its extension replaced by hap.mov\n"
           "  --quality high  with --prepare: HAP Q (larger files, truer colour)\n"
           "\n"
           "FILE is opened as File > Open would; with several files the first is\n"
           "opened. A file that does not open is reported on standard error and in\n"
           "the status bar, and the window comes up empty.\n";
}

std::string VersionText() { return std::string("tamber ") + TAMBER_VERSION + "\n"; }
