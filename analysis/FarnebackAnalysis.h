#pragma once

#include <cstddef>
#include <functional>

#include <opencv2/core/mat.hpp>

// The motion view: dense optical flow (Farnebäck) between each frame of a
// Movira video and the one before it, drawn into the frame as a grid of
// short segments and handed out frame by frame.
//
// Plain code with no toolkit types: the window supplies drawing on screen,
// yielding to its event loop and cancelling through two callbacks. The video
// and both callbacks are used on the calling thread only; the flows of the
// next frames are computed meanwhile on other cores, from grey images of
// their own, so every shown frame is exactly what one frame after the other
// would give.
class FarnebackAnalysis {
public:
    // Shows an image of width x height pixels in the frame layout (B, G, R,
    // rows as the buffer holds them, each padded to 4 bytes): byteCount
    // bytes each. pixels is the video's own frame buffer, vectors drawn in;
    // clean is the same frame as decoded, without them (for views that show
    // the picture, not the analysis). Both are only borrowed for the call.
    using ShowFrame = std::function<void(int width, int height, const unsigned char* pixels,
                                         const unsigned char* clean, std::size_t byteCount)>;
    // Asked after each shown frame (its number, and the clip's frame count):
    // true goes on with the next frame. It must answer false when the video
    // has been closed meanwhile; the run then touches the handle no more.
    using KeepGoing = std::function<bool(unsigned frame, unsigned frameCount)>;

    // Asked on the calling thread, again and again, while the flow of the
    // next frame to show is still being computed on another thread (so the
    // caller's windows can paint and take a click on Cancel meanwhile).
    enum class Wait {
        kGoOn,       // keep waiting
        kStop,       // stop now; the frame last shown stays in the buffer
        kVideoGone,  // stop now and touch the video no more (it was closed)
    };
    using Waiting = std::function<Wait()>;

    struct Result {
        unsigned framesShown = 0;  // frames 1 .. framesShown were shown
        bool stopped = false;      // KeepGoing said no before the last frame
    };

    // Grid spacing of the drawn vectors, in pixels, from (0, 0).
    static constexpr int kGridStep = 10;
    // Most flows computed at the same time (each holds a few frames' worth
    // of memory).
    static constexpr unsigned kMaxFlowsInFlight = 4;

    // One flow per hardware thread, at least 1, at most kMaxFlowsInFlight.
    static unsigned DefaultFlowsInFlight();

    // Walks the video from frame 0 to the last: converts each frame to grey,
    // computes the flow from the frame before, draws it into the video's
    // frame buffer, shows it and asks whether to go on. Frame 0 is only
    // converted. Afterwards the video's last requested frame is the last one
    // shown, and its buffer keeps the vectors until another frame is
    // requested. No video (null), no frames or a frame buffer that does not
    // hold 24-bit rows: nothing happens.
    //
    // flowsInFlight flows are computed at a time (1: all on this thread, in
    // turn); to have them ready, the video is moved ahead to convert frames
    // and back to each frame before it is drawn. A run that stops returns at
    // once, without starting another flow: flows still being computed on
    // other threads are left to end on their own, their results unused (see
    // FinishAbandonedFlows). While the next flow is not ready, waiting (when
    // given) is asked whether to go on; a stop there leaves the video on the
    // frame last shown, with its vectors, as a stop after showing does.
    static Result Run(void* video, const ShowFrame& show, const KeepGoing& keepGoing,
                      unsigned flowsInFlight = DefaultFlowsInFlight(), const Waiting& waiting = {});

    // Waits until the flows that stopped runs left behind have ended. A run
    // calls it before it starts, and it runs when the program ends.
    static void FinishAbandonedFlows();

    // For the tests: called with the frame whose flow it is, on the calling
    // thread each time a flow is handed out to be computed, and on the
    // computing thread just before it is computed. Empty functions, the
    // default, call nothing. Set them only while no run is going on.
    using FlowHook = std::function<void(unsigned frame)>;
    static void SetFlowHooks(FlowHook launched, FlowHook computing);

    // Draws the flow field (CV_32FC2, same size as the frame) into frame
    // (CV_8UC3): for every grid point (x, y), a one-pixel, 8-connected
    // segment in colour (255, 0, 0) (blue in the frame layout) from (x, y) to
    // (x + dx, y + dy), fractions dropped towards zero, clipped at the
    // edges. A vector shorter than a pixel leaves a single point. A field of
    // another size or type draws nothing.
    static void DrawFlow(cv::Mat& frame, const cv::Mat& flow);
};
