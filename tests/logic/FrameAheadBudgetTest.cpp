// The decode-ahead's budget when memory is short: a fall gives kept frames
// back at once, least wanted first; and inside a memory cgroup (a
// container's, a systemd slice's limit) the budget is a share of what the
// group allows, so that the process lives through a 1080p clip that would
// take more than the whole group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "Child.h"
#include "FrameAhead.h"
#include "MemoryLimit.h"
#include "MoviraVideo.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "clips.h"
#include "files.h"
#include "movira.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// A memory cgroup made below one of this process's own for one test, with
// a limit; removed with the object (once every process in it has ended).
class MemoryGroup {
public:
    MemoryGroup(uint64_t limitBytes, std::string& why) {
        static int made = 0;
        const std::string name =
            "tamber-budget-" + std::to_string(getpid()) + "-" + std::to_string(made++);
        for (const fs::path& parent : memorylimit::Groups("/")) {
            const fs::path dir = parent / name;
            if (mkdir(dir.c_str(), 0755) != 0) {
                why = "mkdir " + dir.string() + ": " + std::strerror(errno);
                continue;
            }
            // v1, else v2 (where the parent hands the memory controller down).
            for (const char* file : {"memory.limit_in_bytes", "memory.max"}) {
                if (!fs::exists(dir / file)) continue;
                std::ofstream limit(dir / file);
                limit << limitBytes << '\n';
                limit.flush();
                if (limit) {
                    m_dir = dir;
                    return;
                }
            }
            why = "no memory limit can be set in " + dir.string();
            rmdir(dir.c_str());
        }
        if (why.empty()) why = "this process is in no memory cgroup";
    }
    ~MemoryGroup() {
        if (m_dir.empty()) return;
        // The kernel lets go of a group a moment after its last process.
        testsupport::waitUntil([&] { return rmdir(m_dir.c_str()) == 0 || errno == ENOENT; });
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    explicit operator bool() const { return !m_dir.empty(); }
    const fs::path& path() const { return m_dir; }

private:
    fs::path m_dir;
};

// The child's "name=value" lines.
std::map<std::string, uint64_t> Told(const std::string& text) {
    std::map<std::string, uint64_t> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = std::stoull(line.substr(equals + 1));
    }
    return values;
}

}  // namespace

// Catches a budget that falls and keeps every frame anyway, one that gives
// back the frames about to be shown before those no one wants, and one
// that does not fill again once memory is back: with room for the whole
// clip, then for a handful, then for all again.
TEST(FrameAheadBudget, AFallingBudgetGivesFramesBackLeastWantedFirst) {
    testsupport::TempDir dir("ahead-budget");
    testsupport::ClipSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 120;
    spec.container = "mp4";
    spec.codecArgs = "-c:v libx264 -pix_fmt yuv420p -g 30";
    const fs::path path = testsupport::makeClip(dir, "falls", spec);
    {
        const testsupport::MoviraVideo video = testsupport::openVideo(path);
        ASSERT_TRUE(video);
        const std::size_t kept = FrameAhead::KeptFrameBytes(video.get());
        const std::size_t bitmap = qlGetFrameByteSize(video.get());
        auto ahead = FrameAhead::Start(path.wstring().c_str(), video, 1000 * bitmap);
        ASSERT_TRUE(ahead);
        ASSERT_TRUE(ahead->KeepsCompact());
        const std::vector<uint32_t> coming = {50, 51, 52, 53, 54, 55};
        ahead->Want(coming, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return ahead->IsIdle(); }));
        ASSERT_EQ(ahead->ReadyCount(), 120u);
        const std::size_t full = FrameAhead::BytesAlive();

        // Room for the presenter's bitmaps (at most 11) and ten frames.
        const std::size_t small = 11 * bitmap + 10 * kept;
        ahead->SetBudget(small);
        EXPECT_LT(ahead->BudgetFrames(), 120u);
        EXPECT_LE(ahead->ReadyCount(), ahead->BudgetFrames());
        EXPECT_LE(ahead->BytesHeld(), small + 2 * bitmap);
        EXPECT_LT(FrameAhead::BytesAlive(), full / 2) << "the frames were not given back";
        for (uint32_t f : coming) EXPECT_TRUE(ahead->IsReady(f)) << "wanted frame " << f;
        // The worker keeps within it while it goes on.
        ahead->Want({56, 57, 58, 100, 101}, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return ahead->IsIdle(); }));
        EXPECT_LE(ahead->ReadyCount(), ahead->BudgetFrames());

        ahead->SetBudget(1000 * bitmap);
        EXPECT_TRUE(
            testsupport::waitUntil([&] { return ahead->IsIdle() && ahead->ReadyCount() == 120u; }))
            << "not filled again: " << ahead->ReadyCount();
    }
    FrameAhead::ReapRetired(true);
    EXPECT_EQ(FrameAhead::BytesAlive(), 0u);
}

// Catches a budget taken from the machine's memory alone: inside a group
// of 1.5 GiB on a machine with far more, a quarter of the machine's memory
// is more than the group allows, and the kernel kills the process as
// decoding ahead fills it. In a child process inside a group made for the
// test (skipped where none can be made): the child opens a 1080p clip of
// 1.8 GiB of frames, lets decoding ahead fill, must live, and keeps its
// frames within a quarter of the group's limit; when the rest of the
// process then takes all but 256 MiB, the budget asked again falls and the
// frames beyond it are given back.
TEST(FrameAheadBudget, InsideAMemoryGroupTheBudgetKeepsTheProcessAlive) {
    constexpr uint64_t kLimit = 1536 * MiB;
    std::string why;
    fs::path groupPath;
    {
        MemoryGroup group(kLimit, why);
        if (!group) GTEST_SKIP() << "no memory cgroup can be made here: " << why;
        groupPath = group.path();
        testsupport::TempDir dir("ahead-group");
        // Frames kept as bitmaps (4:4:4 gains nothing kept compact): 6 MiB
        // each, 300 of them.
        const fs::path clip = dir / "testsrc.mp4";
        const std::string make =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
            "-i testsrc=size=1920x1080:rate=60:duration=5 -c:v libx264 -preset ultrafast "
            "-pix_fmt yuv444p " +
            testsupport::shellQuote(clip.string());
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const fs::path log = dir / "child.log";
        // The shell joins the group, then becomes the child: every byte the
        // child takes is counted there.
        testsupport::Child child(
            {"/bin/sh", "-c", "echo $$ > \"$1/cgroup.procs\" && exec \"$2\" \"$3\" 256", "sh",
             group.path().string(), BUDGET_CHILD, clip.string()},
            {.stderrFile = log});
        ASSERT_TRUE(child.started());
        const int status = child.wait();
        const std::string text = testsupport::readFile(log);
        ASSERT_EQ(status, 0) << "the child did not live (-1: killed by the kernel)\n" << text;
        std::map<std::string, uint64_t> told = Told(text);
        SCOPED_TRACE(text);
        const uint64_t frame = told["framebytes"];
        EXPECT_GE(frame, 1920u * 1080u * 3u);
        EXPECT_GT(told["budget"], 0u);
        EXPECT_LE(told["budget"], kLimit / 4);
        EXPECT_LE(told["ready"], told["frames"]);
        EXPECT_GE(told["ready"], told["budget"] / told["keptbytes"] / 2) << "it did not fill";
        EXPECT_LE(told["held"], told["budget"] + 2 * frame);
        EXPECT_LT(told["shortbudget"], told["budget"]);
        EXPECT_LT(told["shortframes"], told["frames"]);
        EXPECT_LE(told["shortready"], told["shortframes"]);
        EXPECT_LE(told["shortheld"], told["shortbudget"] + 2 * frame);
    }
    EXPECT_FALSE(fs::exists(groupPath)) << "the group was left behind";
}
