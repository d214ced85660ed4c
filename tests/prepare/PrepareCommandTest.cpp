// `tamber --prepare` as a user runs it: without a display, progress and the
// outcome on standard error, the exit status saying which.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PrepareSupport.h"
#include "TempDir.h"
#include "clips.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string errors;  // standard error
};

// The program with DISPLAY unset, run in dir.
ProgramRun runTamber(const fs::path& dir, const std::string& args) {
    const fs::path log = dir / "stderr.txt";
    const std::string cmd = "cd " + testsupport::shellQuote(dir.string()) + " && env -u DISPLAY " +
                            testsupport::shellQuote(TAMBER_PROGRAM) + " " + args + " 2>" +
                            testsupport::shellQuote(log.string()) + " </dev/null >/dev/null";
    ProgramRun run;
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = testsupport::readFile(log);
    fs::remove(log);
    return run;
}

// Catches a --prepare that needs a display (or starts the toolkit), an exit
// status that does not say how it went, and a failure that takes more than
// one line (or none) to say why.
TEST(PrepareCommandTest, RunsWithoutDisplayAndSaysHowItWent) {
    const testsupport::TempDir dir("prepare-command");
    preparetest::smallClip(dir, "clip", 10);

    const ProgramRun good = runTamber(dir, "--prepare clip.mp4 --quality high");
    EXPECT_EQ(good.status, 0) << good.errors;
    EXPECT_EQ(preparetest::probe(dir / "clip.hap.mov", "codec_tag_string"), "HapY");
    EXPECT_NE(good.errors.find("frame 10 of 10"), std::string::npos) << good.errors;

    testsupport::writeFile(dir / "broken.mp4", "not a video at all");
    const ProgramRun bad = runTamber(dir, "--prepare broken.mp4 out.mov");
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.errors.rfind("tamber: cannot prepare 'broken.mp4': ", 0), 0u) << bad.errors;
    EXPECT_EQ(std::count(bad.errors.begin(), bad.errors.end(), '\n'), 1) << bad.errors;
    EXPECT_FALSE(fs::exists(dir / "out.mov"));
}

}  // namespace
