#pragma once
// The frame rate and time stamps of vantelsrc. A Vantel sender says nothing
// of its rate, yet muxers need one (without it mp4mux writes 10000/1) and
// want stamps on an even grid. The rate is either named (the framerate
// property) or taken from the sender's pace over its first frames, rounded
// to a standard rate. Each frame is then stamped at the next slot of that
// grid: a recording keeps every frame at an even pace, a sender that pauses
// leaves a gap, and a sender faster than the rate loses frames instead of
// running ahead of the clock. Plain code, times in nanoseconds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantel::gst {

struct Rate {
    int num = 0;  // 0: not known
    int den = 1;
    bool known() const { return num > 0 && den > 0; }
    bool operator==(const Rate&) const = default;
};

constexpr uint64_t kSecondNs = 1000000000;
// Slot times of long recordings overflow 64 bits in the middle of the sums.
__extension__ typedef unsigned __int128 WideTime;

// The rate of frames that arrived at these times (rising), or an unknown
// rate when there are too few. Intervals are counted in whole multiples of
// the median one (a frame lost on the way does not halve the rate), and the
// rate is the median of the slopes between every two frames, which one frame
// out of step hardly moves (such as a receiver's first, which may have
// waited for it since before it started).
// The nearest standard rate when it is within 3% (the nearest two, such as
// 24 and 25, are 4% apart); otherwise the nearest whole number of frames a
// second (at least 1).
inline Rate rateOfArrivals(const std::vector<uint64_t>& arrivals) {
    if (arrivals.size() < 3) return {};
    std::vector<double> intervals;
    for (size_t i = 1; i < arrivals.size(); ++i)
        intervals.push_back(double(arrivals[i] - arrivals[i - 1]));
    std::vector<double> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = std::max(sorted[sorted.size() / 2], 1.0);
    std::vector<double> slots{0};
    for (double interval : intervals)
        slots.push_back(slots.back() + std::max(1.0, std::round(interval / median)));
    std::vector<double> slopes;  // ns per slot
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t j = i + 1; j < slots.size(); ++j)
            slopes.push_back(double(arrivals[j] - arrivals[i]) / (slots[j] - slots[i]));
    std::nth_element(slopes.begin(), slopes.begin() + long(slopes.size() / 2), slopes.end());
    const double fps = double(kSecondNs) / std::max(slopes[slopes.size() / 2], 1.0);
    static constexpr int standard[] = {1,  2,  5,  10, 12, 15, 20,  24,  25,  30,
                                       48, 50, 60, 72, 75, 90, 100, 120, 144, 240};
    int nearest = standard[0];
    for (int s : standard)
        if (std::abs(std::log(fps / s)) < std::abs(std::log(fps / nearest))) nearest = s;
    if (std::abs(fps / nearest - 1.0) <= 0.03) return {nearest, 1};
    return {int(std::clamp(std::round(fps), 1.0, 1000.0)), 1};
}

// A sender that keeps no rate of its own sends as fast as frames are taken
// (flat out); a grid would only cap it, so its frames are stamped at their
// arrival instead, none dropped. It shows as a measured rate above the
// fastest standard one, or as frames that were nearly all there already
// when the receiver came for them (waiting, by arrival; the first, which
// may have waited since before the receiver started, does not count): the
// measured rate is then the receiver's own, which is slow while it copies
// the frames it holds for measuring.
inline constexpr int kFastestPacedRate = 240;
inline bool isFlatOut(Rate measured, const std::vector<bool>& waiting) {
    if (measured.known() && int64_t(measured.num) > int64_t(kFastestPacedRate) * measured.den)
        return true;
    if (waiting.size() < 3) return false;
    const size_t found = size_t(std::count(waiting.begin() + 1, waiting.end(), true));
    return 5 * found >= 4 * (waiting.size() - 1);
}

// Slots of a known rate from the first frame on.
class FrameGrid {
public:
    explicit FrameGrid(Rate rate) : m_rate(rate) {}

    Rate rate() const { return m_rate; }
    uint64_t duration() const { return slotTime(1); }

    // The stamp of a frame that arrived at this time (rising from call to
    // call), or nothing when it is to be dropped. A frame belongs to the slot
    // after the last one unless it came much later (the sender paused: the
    // slot it came in) or a frame earlier (the sender is faster than the
    // rate: dropped). The lateness allowed is wide, so that a frame held up
    // on a busy machine and the ones that catch up after it keep their
    // slots.
    std::optional<uint64_t> stamp(uint64_t arrival) {
        if (!m_started) {
            m_started = true;
            m_base = arrival;
            m_slot = 0;
            return m_base;
        }
        const uint64_t next = m_slot + 1;
        const uint64_t due = m_base + slotTime(next);
        const uint64_t allowedLate = std::max(2 * duration(), kSecondNs / 10);
        if (arrival + duration() < due) return std::nullopt;
        if (arrival > due + allowedLate) {
            m_slot = std::max(next, nearestSlot(arrival));
        } else {
            m_slot = next;
        }
        return m_base + slotTime(m_slot);
    }

    // The earliest arrival that stamp() takes rather than drops (0 before
    // the first frame): a receiver that waits for it before it takes a
    // frame gets the newest one instead of taking frames to drop them.
    uint64_t earliestArrival() const {
        if (!m_started) return 0;
        const uint64_t due = m_base + slotTime(m_slot + 1);
        return due > duration() ? due - duration() : 0;
    }

private:
    uint64_t nearestSlot(uint64_t arrival) const {
        const WideTime perSlot = WideTime(kSecondNs) * uint64_t(m_rate.den);
        return uint64_t((WideTime(arrival - m_base) * uint64_t(m_rate.num) + perSlot / 2) /
                        perSlot);
    }
    // Slot n's time after the first, exact for rates such as 30000/1001.
    uint64_t slotTime(uint64_t n) const {
        return uint64_t(WideTime(n) * kSecondNs * uint64_t(m_rate.den) / uint64_t(m_rate.num));
    }

    Rate m_rate;
    bool m_started = false;
    uint64_t m_base = 0;
    uint64_t m_slot = 0;
};

}  // namespace vantel::gst
