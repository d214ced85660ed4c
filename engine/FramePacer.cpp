/*
 * Predicts frame changes by probing the caller's clock function at chosen clip times, so the
 * results are only as fine as the probes. NextChange searches for a single change, and NextShown
 * chains such searches, starting each one where the previous tick came. Coming samples at a fixed
 * step instead. Nothing is kept between calls.
 */
#include "FramePacer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

std::optional<double> FramePacer::NextChange(const DueAt& dueAt, double now, double horizon,
                                             double resolution) {
    const std::optional<uint32_t> current = dueAt(now);
    // Written as negated comparisons so that NaN is refused too.
    if (!current || !(horizon > 0.0) || !(resolution > 0.0)) return std::nullopt;
    // Coarse steps find the first change, halving pins it down: a frame
    // shorter than one step may be passed over, and is then shown late.
    const double step = std::max(resolution, std::min(horizon / 8.0, 0.002));
    double before = now;
    for (double t = now + step;; t += step) {
        const double at = std::min(t, now + horizon);
        // An empty result differs from a frame, so the clock running out counts as a change.
        if (dueAt(at) != current) {
            double after = at;
            // The old frame is due at before and another result at after; returning after
            // therefore never wakes early.
            while (after - before > resolution) {
                const double mid = before + (after - before) / 2.0;
                if (dueAt(mid) != current)
                    after = mid;
                else
                    before = mid;
            }
            return after;
        }
        before = at;
        if (at >= now + horizon) return std::nullopt;
    }
}

std::vector<uint32_t> FramePacer::Coming(const DueAt& dueAt, double now, double horizon,
                                         double step, std::size_t maxFrames) {
    std::vector<uint32_t> frames;
    std::unordered_set<uint32_t> seen;
    if (!(step > 0.0)) return frames;
    // Multiplying k avoids the rounding drift of a running sum.
    for (double k = 0.0; k * step <= horizon && frames.size() < maxFrames; k += 1.0) {
        const std::optional<uint32_t> f = dueAt(now + k * step);
        if (f && seen.insert(*f).second) frames.push_back(*f);
    }
    return frames;
}

std::vector<FramePacer::Change> FramePacer::NextShown(const DueAt& dueAt, double now,
                                                      const Ticks& ticks, double horizon,
                                                      double resolution, std::size_t count) {
    std::vector<Change> changes;
    double t = now;
    double last = ticks.lastChange;
    double earliest = ticks.earliest;
    while (changes.size() < count) {
        const std::optional<double> change = NextChange(dueAt, t, horizon, resolution);
        if (!change) break;
        // With a change at 1.000, last 0.990 and spacing 0.016, the wake moves to 1.006.
        const double wake = std::max({*change, last + ticks.spacing, earliest});
        const double shownAt = wake + ticks.late;
        const std::optional<uint32_t> frame = dueAt(shownAt);
        if (!frame) break;
        changes.push_back({wake, *frame});
        // Changes falling before this tick came are skipped.
        t = last = shownAt;
        earliest = shownAt + ticks.drawing;
    }
    return changes;
}

int FramePacer::DelayMs(double now, double when) {
    const double ms = std::ceil((when - now) * 1000.0);
    // Catches past moments and NaN; the cap below keeps the cast within int.
    if (!(ms >= 1.0)) return 1;
    return ms > 1e6 ? 1000000 : static_cast<int>(ms);
}
