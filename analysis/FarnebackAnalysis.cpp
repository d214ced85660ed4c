#include "FarnebackAnalysis.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "BitmapRows.h"
#include "movira.h"

namespace {

// The flow settings of the motion view: up to seven pyramid levels (OpenCV
// stops before a level narrower than 32 pixels) and twenty iterations each,
// Gaussian window, no initial flow.
constexpr double kPyramidScale = 0.5;
constexpr int kLevels = 7;
constexpr int kWindowSize = 5;
constexpr int kIterations = 20;
constexpr int kPolyNeighbourhood = 5;
constexpr double kPolySigma = 1.1;
constexpr int kFlowFlags = cv::OPTFLOW_FARNEBACK_GAUSSIAN;
static_assert(kFlowFlags == 256);

// Frames are B, G, R, yet they are greyed with RGB's weights on purpose:
// blue gets 0.299 and red 0.114, as the motion view always had it.
constexpr int kGreyCode = cv::COLOR_RGB2GRAY;
static_assert(kGreyCode == 7);

// One pixel, value 255 in channel 0 (blue), 8-connected, whole pixels.
const cv::Scalar kVectorColour(255, 0, 0);
constexpr int kVectorThickness = 1;
constexpr int kVectorLineType = cv::LINE_8;
constexpr int kVectorShift = 0;

// What the run reads once and relies on for every frame.
struct Geometry {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row: 3 x width rounded up to 4
    unsigned frameCount = 0;
    unsigned byteSize = 0;
    bool operator==(const Geometry&) const = default;
};

// The video's geometry, or nothing when its buffer cannot hold 24-bit rows
// of its size (then a view on it would read past its end).
std::optional<Geometry> GeometryOf(void* video) {
    if (!video) return std::nullopt;
    const unsigned width = qlGetWidth(video);
    const unsigned height = qlGetHeight(video);
    if (width == 0 || height == 0 || width > INT_MAX / 3 || height > INT_MAX) return std::nullopt;
    Geometry g;
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    g.stride = BitmapRowBytes(width);
    g.frameCount = qlGetFrameCount(video);
    g.byteSize = qlGetFrameByteSize(video);
    if (g.byteSize < g.stride * height) return std::nullopt;
    return g;
}

// trunc(v) as an int. The flow never gets near the limits; they only keep
// the conversion defined, and are far enough out that the line is clipped
// at the image's edge all the same.
int DropFraction(float v, int fallback) {
    constexpr float kLimit = 1 << 24;
    if (std::isnan(v)) return fallback;
    if (v <= -kLimit) return -(1 << 24);
    if (v >= kLimit) return 1 << 24;
    return static_cast<int>(v);
}

FarnebackAnalysis::FlowHook s_launchedHook;
FarnebackAnalysis::FlowHook s_computingHook;

cv::Mat ComputeFlow(unsigned frame, const cv::Mat& previous, const cv::Mat& grey) {
    if (s_computingHook) s_computingHook(frame);
    cv::Mat flow;
    cv::calcOpticalFlowFarneback(previous, grey, flow, kPyramidScale, kLevels, kWindowSize,
                                 kIterations, kPolyNeighbourhood, kPolySigma, kFlowFlags);
    return flow;
}

// One flow being computed: on a thread of its own, or (thread not joinable)
// on the calling thread when its result is asked for.
struct FlowJob {
    std::thread thread;
    std::future<cv::Mat> result;
    unsigned frame = 0;
    cv::Mat previous;  // only for a flow computed on the calling thread
    cv::Mat grey;

    bool Ready() const {
        return !thread.joinable() ||
               result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Waits for the result (or computes it here); rethrows OpenCV's failure.
    cv::Mat Get() {
        if (!thread.joinable()) return ComputeFlow(frame, previous, grey);
        cv::Mat flow = result.get();
        thread.join();
        return flow;
    }
};

// Threads of flows whose runs stopped before they ended: their results are
// dropped, and they are joined before the next run and at the end.
class AbandonedFlows {
public:
    ~AbandonedFlows() { JoinAll(); }
    void Add(std::thread thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.push_back(std::move(thread));
    }
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads) t.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

AbandonedFlows& Abandoned() {
    static AbandonedFlows abandoned;
    return abandoned;
}

// Hands the unfinished jobs' threads over to be joined later.
void Abandon(std::deque<FlowJob>& jobs) {
    for (FlowJob& job : jobs)
        if (job.thread.joinable()) Abandoned().Add(std::move(job.thread));
    jobs.clear();
}

// How often the caller is asked while a flow is not ready: often enough for
// a click to be taken at once, seldom enough to cost nothing.
constexpr auto kWaitPoll = std::chrono::milliseconds(20);

}  // namespace

void FarnebackAnalysis::FinishAbandonedFlows() { Abandoned().JoinAll(); }

void FarnebackAnalysis::SetFlowHooks(FlowHook launched, FlowHook computing) {
    s_launchedHook = std::move(launched);
    s_computingHook = std::move(computing);
}

void FarnebackAnalysis::DrawFlow(cv::Mat& frame, const cv::Mat& flow) {
    if (frame.type() != CV_8UC3 || flow.type() != CV_32FC2 || flow.size() != frame.size()) return;
    for (int y = 0; y < frame.rows; y += kGridStep) {
        const auto* row = flow.ptr<cv::Vec2f>(y);
        for (int x = 0; x < frame.cols; x += kGridStep) {
            const cv::Vec2f d = row[x];
            // The sum is taken in float, then its fraction dropped.
            const cv::Point end(DropFraction(static_cast<float>(x) + d[0], x),
                                DropFraction(static_cast<float>(y) + d[1], y));
            cv::line(frame, cv::Point(x, y), end, kVectorColour, kVectorThickness, kVectorLineType,
                     kVectorShift);
        }
    }
}

unsigned FarnebackAnalysis::DefaultFlowsInFlight() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxFlowsInFlight);
}

FarnebackAnalysis::Result FarnebackAnalysis::Run(void* video, const ShowFrame& show,
                                                 const KeepGoing& keepGoing, unsigned flowsInFlight,
                                                 const Waiting& waiting) {
    Result result;
    const std::optional<Geometry> geometry = GeometryOf(video);
    if (!geometry) return result;
    const Geometry& g = *geometry;
    const std::size_t showBytes = g.stride * static_cast<std::size_t>(g.height);
    const unsigned depth = std::clamp(flowsInFlight, 1u, kMaxFlowsInFlight);
    FinishAbandonedFlows();

    // A view, not a copy, of the video's frame buffer: the vectors go
    // straight into it. Rows stay in the buffer's order (bottom row first).
    const auto viewAt = [&](unsigned i) -> cv::Mat {
        qlSetPositionFrame(video, i);
        unsigned char* pixels = qlGetFrame(video);
        if (!pixels) return {};
        return cv::Mat(g.height, g.width, CV_8UC3, pixels, g.stride);
    };

    // Flows of the frames after the last shown one, oldest first. Each owns
    // its two grey images (fresh ones per frame, never written again), so
    // they run on other cores while this thread shows. Whatever way the run
    // ends, the ones not taken are left to end on their own.
    std::deque<FlowJob> flows;
    struct AbandonOnExit {
        std::deque<FlowJob>& jobs;
        ~AbandonOnExit() { Abandon(jobs); }
    } abandonOnExit{flows};

    // A failure inside OpenCV (out of memory on a huge clip) ends the run
    // quietly, as an interrupted one; it must not unwind through the
    // toolkit's event loop.
    try {
        cv::Mat lastGrey;   // grey image of frame `next` - 1
        unsigned next = 0;  // first frame not yet converted
        // Converts frames ahead of the one shown and starts their flows.
        const auto convertAhead = [&]() -> bool {
            while (next < g.frameCount && flows.size() < depth) {
                const cv::Mat frame = viewAt(next);
                if (frame.empty()) return false;
                cv::Mat grey;
                cv::cvtColor(frame, grey, kGreyCode);
                if (next > 0) {
                    if (s_launchedHook) s_launchedHook(next);
                    FlowJob job;
                    job.frame = next;
                    if (depth > 1) {
                        std::promise<cv::Mat> promise;
                        job.result = promise.get_future();
                        job.thread = std::thread([promise = std::move(promise), frame = next,
                                                  previous = lastGrey, grey]() mutable {
                            try {
                                promise.set_value(ComputeFlow(frame, previous, grey));
                            } catch (...) {
                                promise.set_exception(std::current_exception());
                            }
                        });
                    } else {
                        job.previous = lastGrey;
                        job.grey = grey;
                    }
                    flows.push_back(std::move(job));
                }
                lastGrey = grey;
                ++next;
            }
            return true;
        };

        cv::Mat lastFlow;                  // flow drawn into the frame last shown
        std::vector<unsigned char> clean;  // the frame being shown, before its vectors
        // Puts the frame last shown, with its vectors, back into the buffer:
        // the conversions ahead have moved the video on since.
        const auto backToLastShown = [&] {
            if (result.framesShown == 0 || GeometryOf(video) != geometry) return;
            cv::Mat frame = viewAt(result.framesShown);
            if (!frame.empty()) DrawFlow(frame, lastFlow);
        };

        if (!convertAhead()) return result;
        for (unsigned i = 1; i < g.frameCount; ++i) {
            if (waiting) {
                bool gone = false;
                while (!flows.front().Ready() && !gone) {
                    flows.front().result.wait_for(kWaitPoll);
                    if (flows.front().Ready()) break;
                    const Wait answer = waiting();
                    if (answer == Wait::kGoOn) continue;
                    result.stopped = true;
                    if (answer == Wait::kStop) backToLastShown();
                    gone = true;
                }
                if (gone) return result;
            }
            const cv::Mat flow = flows.front().Get();
            flows.pop_front();
            // Back to frame i (the conversions ahead moved the video on):
            // it is drawn into, shown and left behind in the buffer.
            cv::Mat frame = viewAt(i);
            if (frame.empty()) break;
            clean.assign(frame.data, frame.data + showBytes);
            DrawFlow(frame, flow);
            lastFlow = flow;
            show(g.width, g.height, frame.data, clean.data(), showBytes);
            result.framesShown = i;
            if (!keepGoing(i, g.frameCount)) {
                result.stopped = i + 1 < g.frameCount;
                break;
            }
            // Same handle, yet another video behind it (closed and reopened
            // at the same address meanwhile): the view would no longer fit
            // its buffer.
            if (GeometryOf(video) != geometry) {
                result.stopped = i + 1 < g.frameCount;
                break;
            }
            if (!convertAhead()) break;
        }
    } catch (const std::exception&) {
        result.stopped = true;
    }
    return result;
}
