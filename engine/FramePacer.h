#pragma once
// When the next frame change is due, and which frames are coming, from the
// frame clock's own arithmetic: the timer is set to wake at the moment the
// clock says the picture changes, rather than sampling it every 30 ms (which
// shows a 25 fps clip at 30 and 60 ms intervals in turn).
//
// Free of any toolkit; time enters as plain clip-clock seconds.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FramePacer {
public:
    // The frame due at clip time t, or nullopt when none can be computed.
    using DueAt = std::function<std::optional<uint32_t>(double t)>;

    // The earliest clip time after now at which the frame due differs from
    // the one due at now, found to within resolution seconds (never before
    // the change); nullopt when it does not change within horizon seconds.
    static std::optional<double> NextChange(const DueAt& dueAt, double now, double horizon,
                                            double resolution);

    // The frames due from now on, at now, now + step, ... up to now +
    // horizon, each once, in the order they fall due; at most maxFrames.
    static std::vector<uint32_t> Coming(const DueAt& dueAt, double now, double horizon, double step,
                                        std::size_t maxFrames);

    // How the ticks that show the changes come: no sooner than spacing
    // after the change before (a screen's rate), not while the GUI thread
    // is still drawing (the tick in hand until earliest, each later one for
    // drawing seconds after it comes), and each late after the moment its
    // timer is set for; the frame a tick shows is the one due when it comes.
    struct Ticks {
        double lastChange = 0.0;
        double spacing = 0.0;
        double earliest = 0.0;
        double drawing = 0.0;
        double late = 0.0;
    };
    // The next `count` frame changes from now: the moment to wake for each
    // and the frame its tick shows. Of a fast curve, the frames the ticks
    // do not pass over. Fewer when the frame due holds for horizon seconds.
    struct Change {
        double at = 0.0;
        uint32_t frame = 0;
    };
    static std::vector<Change> NextShown(const DueAt& dueAt, double now, const Ticks& ticks,
                                         double horizon, double resolution, std::size_t count);

    // Whole milliseconds from now until when, rounded up so that a timer
    // never wakes before it (at least 1).
    static int DelayMs(double now, double when);
};
