// The child process of the memory-group test (FrameAheadBudgetTest.cpp),
// started inside the group: opens the clip, lets decoding ahead fill the
// budget the program would choose, then takes all the memory there is but
// LEFT_MIB, as another part of the process growing would, and asks for the
// budget again, as the window does every second. Tells what it saw on standard
// error, one "name=value" a line; exits 0 once done (killed, it tells
// nothing more).
//
//   frame_ahead_budget_child CLIP LEFT_MIB
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "FrameAhead.h"
#include "MemoryLimit.h"
#include "MoviraVideo.h"
#include "WaitUntil.h"
#include "movira.h"

namespace {

void Tell(const char* name, std::size_t value) {
    std::fprintf(stderr, "%s=%zu\n", name, value);
    std::fflush(stderr);
}

// What the decoder holds now, against the budget it was given.
void TellHeld(const FrameAhead& ahead, std::size_t budget, const char* round) {
    const std::string r(round);
    Tell((r + "budget").c_str(), budget);
    Tell((r + "frames").c_str(), ahead.BudgetFrames());
    Tell((r + "ready").c_str(), ahead.ReadyCount());
    Tell((r + "held").c_str(), ahead.BytesHeld());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::filesystem::path clip = argv[1];
    const uint64_t leftBytes = std::strtoull(argv[2], nullptr, 10) << 20;
    const testsupport::MoviraVideo video = testsupport::openVideo(clip);
    if (!video) return 3;
    Tell("framebytes", qlGetFrameByteSize(video.get()));
    Tell("keptbytes", FrameAhead::KeptFrameBytes(video.get()));
    const std::size_t budget = FrameAhead::Budget(std::nullopt);
    auto ahead = FrameAhead::Start(clip.wstring().c_str(), video, budget);
    if (!ahead) return 4;
    // Every frame wished for, from the playhead on, as playing asks.
    std::vector<uint32_t> all(ahead->FrameCount());
    std::iota(all.begin(), all.end(), 0u);
    ahead->Want(all, {});
    if (!testsupport::waitUntil([&] { return ahead->IsIdle(); }, std::chrono::seconds(60)))
        return 5;
    TellHeld(*ahead, budget, "");

    // Memory runs short: the rest of the process takes the ballast.
    const uint64_t available = memorylimit::Read().availableBytes;
    const std::size_t ballastBytes = available > leftBytes ? available - leftBytes : 0;
    Tell("ballast", ballastBytes);
    if (ballastBytes == 0) return 6;
    void* ballast = mmap(nullptr, ballastBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (ballast == MAP_FAILED) return 7;
    const std::size_t after = FrameAhead::Budget(std::nullopt);
    ahead->SetBudget(after);
    TellHeld(*ahead, after, "short");
    ahead.reset();
    FrameAhead::ReapRetired(true);
    munmap(ballast, ballastBytes);
    return 0;
}
