// The program's arguments: which file opens, when help or the version wins,
// and which arguments are refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    std::string file;  // Run: the file to open; Error: the argument refused
};

}  // namespace

// Catches a second file opened instead of the first, an option taken for a
// file (or a file after "--" taken for an option), help or version that
// loses to a later argument, and an unknown option let through.
TEST(CommandLine, ArgumentsDecideInOrder) {
    const Case cases[] = {
        {{}, Action::Run, ""},
        {{"clip.mp4"}, Action::Run, "clip.mp4"},
        {{"first.avi", "second.avi", "third.mkv"}, Action::Run, "first.avi"},
        {{"", "clip.avi"}, Action::Run, "clip.avi"},
        {{"-"}, Action::Run, "-"},
        {{"--", "--help"}, Action::Run, "--help"},
        {{"--", "-x.avi", "b.avi"}, Action::Run, "-x.avi"},
        {{"--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"clip.avi", "--help", "--bogus"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"-V", "--help"}, Action::Version, ""},
        {{"--bogus", "--help"}, Action::Error, "--bogus"},
        {{"clip.avi", "-x"}, Action::Error, "-x"},
        {{"--help=1"}, Action::Error, "--help=1"},
        {{"-hV"}, Action::Error, "-hV"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine got = ParseCommandLine(c.args);
        EXPECT_EQ(got.action, c.action);
        if (c.action == Action::Run) {
            EXPECT_EQ(got.file, c.file);
        }
        if (c.action == Action::Error) {
            // One line that names the argument.
            EXPECT_NE(got.error.find("'" + c.file + "'"), std::string::npos) << got.error;
            EXPECT_EQ(got.error.find('\n'), std::string::npos);
        }
    }
}

// Catches --prepare's IN and OUT swapped or lost, --quality not taken before
// or after, a quality that is not one refused too late (or not at all), and
// --prepare without a clip (or with a third file) accepted.
TEST(CommandLine, PrepareTakesInOutAndQuality) {
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string input, output;
        bool isHigh;
    } cases[] = {
        {{"--prepare", "a.mp4"}, Action::Prepare, "a.mp4", "", false},
        {{"--prepare", "a.mp4", "b.mov"}, Action::Prepare, "a.mp4", "b.mov", false},
        {{"--quality", "high", "--prepare", "a.mp4"}, Action::Prepare, "a.mp4", "", true},
        {{"--prepare", "a.mp4", "b.mov", "--quality=high"},
         Action::Prepare,
         "a.mp4",
         "b.mov",
         true},
        {{"--prepare", "a.mp4", "--quality", "standard"}, Action::Prepare, "a.mp4", "", false},
        {{"--prepare", "--", "-a.mp4"}, Action::Prepare, "-a.mp4", "", false},
        {{"--prepare"}, Action::Error, "", "", false},
        {{"--prepare", "a", "b", "c"}, Action::Error, "", "", false},
        {{"--prepare", "a.mp4", "--quality", "best"}, Action::Error, "", "", false},
        {{"--prepare", "a.mp4", "--quality"}, Action::Error, "", "", false},
        {{"--quality", "high", "a.mp4"}, Action::Error, "", "", false},
        {{"--prepare", "a.mp4", "--help"}, Action::Help, "", "", false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine got = ParseCommandLine(c.args);
        EXPECT_EQ(got.action, c.action);
        if (c.action == Action::Prepare) {
            EXPECT_EQ(got.prepareInput, c.input);
            EXPECT_EQ(got.prepareOutput, c.output);
            EXPECT_EQ(got.isHighQuality, c.isHigh);
        }
        if (c.action == Action::Error) {
            EXPECT_FALSE(got.error.empty());
            EXPECT_EQ(got.error.find('\n'), std::string::npos);
        }
    }
}
