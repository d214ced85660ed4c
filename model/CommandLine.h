#pragma once

#include <string>
#include <vector>

// What the program's arguments ask for. Read before the toolkit starts, so
// that --help and --version work without a display.
struct CommandLine {
    enum class Action { Run, Help, Version, Prepare, Error };
    Action action = Action::Run;
    // Run: the video to open at start (the first file named), empty for none.
    std::string file;
    // Prepare (--prepare IN [OUT]): the clip to convert to HAP and where to
    // (empty: beside it); --quality high asks for HAP Q.
    std::string prepareInput;
    std::string prepareOutput;
    bool isHighQuality = false;
    // Error: one line saying what is wrong, without the program name.
    std::string error;
};

// Reads args (the arguments after the program name). Options are taken in
// order until the first that decides: --help/-h, --version/-V, or an unknown
// option. "--" ends the options; a lone "-" is a file name. --prepare takes
// the files that follow as IN and OUT; --quality (standard or high, also as
// --quality=high) goes with it, before or after.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The texts printed for --help and --version.
std::string UsageText();
std::string VersionText();
