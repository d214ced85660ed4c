/*
 * Builds GStreamer pipelines from text for the tests and turns what comes out of them into plain
 * values. Data goes from the appsink named "out" through pull to frameOf, which copies the pixels
 * and releases the sample, so a Frame outlives its pipeline. Errors, warnings and end of stream
 * are read from the pipeline's bus, and reading takes messages off it, so the order of those calls
 * matters. A pipeline that failed to parse is held as null, and each method then returns its
 * failure value.
 */
#include "GstTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace gsttest {

namespace {

// GStreamer is set up once for the whole test program.
class GstEnvironment : public testing::Environment {
public:
    // The variables must be set before gst_init, which reads them while it loads the registry.
    void SetUp() override {
        // The plugin of this build, through a registry of the tests' own.
        g_setenv("GST_PLUGIN_PATH", VANTEL_GST_PLUGIN_DIR, TRUE);
        g_setenv("GST_REGISTRY", VANTEL_GST_REGISTRY, TRUE);
#ifdef VANTEL_GST_NO_FORK
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
#endif
#ifdef VANTEL_GST_SYSTEM_PLUGINS
        g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", VANTEL_GST_SYSTEM_PLUGINS, TRUE);
#endif
        gst_init(nullptr, nullptr);
    }
};
// Registered during static initialisation, so SetUp runs before the first test. GoogleTest owns
// the object and deletes it.
const testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace

Pipeline::Pipeline(const std::string& description) {
    GError* error = nullptr;
    m_pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can report an error and still return a partly built pipeline, so that is
    // released too and never played.
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        if (m_pipeline != nullptr) gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
}

Pipeline::~Pipeline() {
    if (m_pipeline == nullptr) return;
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
}

// A change still in progress counts as success; a failure after that shows only on the bus.
bool Pipeline::play() {
    return m_pipeline != nullptr &&
           gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void Pipeline::stop() {
    if (m_pipeline != nullptr) gst_element_set_state(m_pipeline, GST_STATE_NULL);
}

GstSample* Pipeline::pull(double seconds) {
    if (m_pipeline == nullptr) return nullptr;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "out");
    if (sink == nullptr) return nullptr;
    // Seconds become nanoseconds, so 0.5 waits up to 500000000. The result is also null at end of
    // stream, without the full wait.
    GstSample* sample =
        gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GstClockTime(seconds * GST_SECOND));
    gst_object_unref(sink);
    return sample;
}

std::string Pipeline::error(double seconds) { return messageText(GST_MESSAGE_ERROR, seconds); }

std::string Pipeline::warning(double seconds) { return messageText(GST_MESSAGE_WARNING, seconds); }

std::string Pipeline::messageText(GstMessageType type, double seconds) {
    if (m_pipeline == nullptr) return "";
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Messages of other types queued ahead of the match are discarded: with a warning before an
    // error, error() drops the warning and a later warning() misses it.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GstClockTime(seconds * GST_SECOND), type);
    gst_object_unref(bus);
    if (message == nullptr) return "";
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (type == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    else
        gst_message_parse_error(message, &error, &debug);
    // "?" keeps a message without text apart from "", which means none came.
    std::string text = error != nullptr ? error->message : "?";
    if (error != nullptr) g_error_free(error);
    g_free(debug);
    gst_message_unref(message);
    return text;
}

bool Pipeline::ended(double seconds) {
    if (m_pipeline == nullptr) return false;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Waiting for errors as well ends the wait early when the stream fails.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GstClockTime(seconds * GST_SECOND),
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    const bool eos = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) gst_message_unref(message);
    return eos;
}

bool Pipeline::noError() {
    if (m_pipeline == nullptr) return false;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Does not wait, and removes the error it finds.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (message == nullptr) return true;
    gst_message_unref(message);
    return false;
}

Frame frameOf(GstSample* sample) {
    Frame frame;
    if (sample == nullptr) return frame;
    GstVideoInfo info;
    GstVideoFrame video;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&video, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        frame.format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
        frame.pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        // Bytes of real pixels in a row, without padding: RGB 45 wide gives 45 * 3 = 135, while
        // GStreamer's default stride is 136. Only plane 0 is copied, which suits packed formats.
        const size_t rowBytes = size_t(frame.width) * size_t(GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0));
        const size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0));
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        for (int y = 0; y < frame.height; ++y)
            frame.rows.insert(frame.rows.end(), data + size_t(y) * stride,
                              data + size_t(y) * stride + rowBytes);
        gst_video_frame_unmap(&video);
    }
    // Runs when mapping failed too; the frame then keeps its empty format.
    gst_sample_unref(sample);
    return frame;
}

Frame pullFrame(Pipeline& pipeline, const std::string& format, int width, int height,
                double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Short pulls let the deadline be checked between frames, so the wait can overrun by up to
        // a second.
        Frame frame = frameOf(pipeline.pull(1));
        if (frame.format == format && frame.width == width && frame.height == height) return frame;
    }
    return Frame{};
}

Frame referencePicture(const std::string& format, int width, int height) {
    Pipeline p("videotestsrc pattern=colors num-buffers=1 ! video/x-raw,format=" + format +
               ",width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               " ! appsink name=out");
    p.play();
    return frameOf(p.pull());
}

}  // namespace gsttest
