#pragma once
// Pipelines for the Vantel element tests: built from gst-launch text, always
// torn down, with an appsink called "out" to pull frames from and the bus
// to read errors from. Waits have generous deadlines and never measure
// speed.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vantel.h"

namespace gsttest {

// Each test of this suite uses its own block number or port.
inline constexpr unsigned short kBlockBase = 46000;  // shared blocks 46000..46099
inline constexpr unsigned short kNetBase = 46100;    // UDP and TCP 46100..46199

class Pipeline {
public:
    explicit Pipeline(const std::string& description);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool ok() const { return m_pipeline != nullptr; }
    bool play();
    void stop();
    // The next sample of the appsink "out" (null when none came in time).
    GstSample* pull(double seconds = 30);
    // The text of the first error on the bus ("" when none came in time).
    std::string error(double seconds = 30);
    // The same for a warning.
    std::string warning(double seconds = 30);
    // True once the stream has ended (EOS on the bus); false on an error or
    // when it did not end in time.
    bool ended(double seconds = 30);
    // True while no error is waiting on the bus.
    bool noError();

private:
    std::string messageText(GstMessageType type, double seconds);

    GstElement* m_pipeline = nullptr;
};

// A received frame: caps fields and its rows packed without padding.
struct Frame {
    std::string format;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
};

// Takes the sample (unrefs it). An empty format when there was none.
Frame frameOf(GstSample* sample);

// Pulls until a frame of the given size and format comes (other frames, such
// as those of an earlier sender, are skipped) or the deadline passes.
Frame pullFrame(Pipeline& pipeline, const std::string& format, int width, int height,
                double seconds = 30);

// videotestsrc's colour spectrum (the same in every frame, every byte different
// from its neighbours) in this format and size, rows packed.
Frame referencePicture(const std::string& format, int width, int height);

}  // namespace gsttest
