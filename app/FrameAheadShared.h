#pragma once
// What the GUI thread and the decode-ahead worker share, under one lock:
// the kept frames, the wishes, and the worker's choice of what to decode
// next. Apart from FrameAhead's own code, only tests include this, to put
// the choice through made-up states.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "FrameAhead.h"

namespace frameahead {

enum : uint8_t { kMissing = 0, kReady = 1, kFailed = 2 };

constexpr uint32_t kUnranked = std::numeric_limits<uint32_t>::max();

}  // namespace frameahead

struct FrameAhead::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool idle = false;
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};    // the file did not open a second time
    std::atomic<std::size_t> moves{0};  // frames the worker asked its handle for

    uint32_t frameCount = 0;
    std::size_t frameBytes = 0;
    std::size_t budgetFrames = 2;

    std::map<uint32_t, Pixels> frames;
    std::vector<uint8_t> state;      // per frame: kMissing, kReady, kFailed
    std::vector<uint32_t> rank;      // per frame: place in the wishes, kUnranked if none
    std::vector<uint8_t> skip;       // not kept for these wishes (no room, or no memory)
    std::vector<uint32_t> coming;    // most urgent first
    std::vector<uint32_t> around;
    uint32_t anchor = 0;             // the frame due now
    // Where the worker's decode stretches begin (each from a key frame),
    // ascending; empty until its handle is open.
    std::vector<uint32_t> groupStarts;

    bool Missing(uint32_t n) const { return state[n] == frameahead::kMissing && !skip[n]; }
    // Under the lock: keeps a decoded frame when the budget allows, making
    // room by dropping the frame least wanted when this one is wanted more.
    void Keep(uint32_t n, Pixels pixels);
    // Under the lock: replaces the wishes (most urgent first; a frame
    // wished twice counts where it comes first).
    void SetWishes(const std::vector<uint32_t>& coming, const std::vector<uint32_t>& around);
    // Under the lock: the frame the worker decodes next, its handle holding
    // frame pos, or nothing to do.
    std::optional<uint32_t> Next(uint32_t pos) const;
};
