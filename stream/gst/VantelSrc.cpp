// vantelsrc: a live source of the frames a Vantel sender sends, in the
// sender's own format (renegotiated when it changes), upright, stamped on the
// pipeline clock at a frame rate that is named or taken from the sender's
// pace (see FramePace.h); a sender measured faster than any standard rate
// (flat out) gets no grid: each frame is stamped when it is taken.
//
// The decoder lives on an owner thread (see OwnerThread.h). The streaming
// thread asks it for a frame. From a shared block the owner sleeps on the
// block until the sender wakes it (a millisecond at most, so stopping is
// prompt and a sender that does not wake is still followed); over the
// network, when none is waiting, the streaming thread sleeps a millisecond
// on a condition that unlock() signals. Frames from a shared block are
// handed downstream in place while no other is out (see takeFrame). While
// the rate is being measured, the first frames wait in a queue; none is
// lost; once it is known, a frame is taken only when its slot has come. A
// source that has had no frame two seconds after it started says so once on
// the bus, so that a pipeline waiting for a sender that is not there does
// not look hung.

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FramePace.h"
#include "OwnerThread.h"
#include "VantelElements.h"
#include "VantelFormats.h"
#include "vantel.h"

// Polls a Vantel decoder and pushes what it finds as GStreamer buffers. start() makes the decoder
// on the owner thread; create() then loops, running takeFrame() there until a frame has been
// copied, sets new caps if its format differs from the last one, and returns the buffer. unlock()
// sets a flag under the state's mutex to end that loop from another thread, and unlockStop()
// clears it before streaming goes on. stop() deletes the decoder on the owner thread and then
// joins the thread.
GST_DEBUG_CATEGORY_STATIC(vantel_src_debug);
#define GST_CAT_DEFAULT vantel_src_debug

using vantel::gst::FrameGrid;
using vantel::gst::OwnerThread;
using vantel::gst::Rate;

namespace {

enum { PROP_0, PROP_PROTOCOL, PROP_PORT, PROP_FRAMERATE };

constexpr auto kPollInterval = std::chrono::milliseconds(1);
// How long one wait for a shared block's sender lasts: the sender wakes the
// receiver when it hands a frame over, so this is only how soon a stop is
// seen, or a sender that does not wake.
constexpr uint32_t kWaitMs = 1;
// The sender's pace is measured over this many frames, or over what comes
// within the time after the first one.
constexpr size_t kMeasureFrames = 10;
constexpr uint64_t kMeasureNs = vantel::gst::kSecondNs;
// The rate of a sender that sent one or two frames in that time.
constexpr Rate kFallbackRate{30, 1};
// How long the source waits for a first frame before it says so.
constexpr auto kNoSenderWarning = std::chrono::seconds(2);

// One frame taken from the decoder, already in a GStreamer buffer.
struct TakenFrame {
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    zepVideoInfo format{0, 0, -1, 0};
    uint64_t arrival = 0;     // running time (ns) when taken
    bool wasWaiting = false;  // there already when the source came for it
};

// Buffers for copied frames, used again once downstream lets them go: a new
// allocation of a whole frame would be faulted in page by page each time.
class CopyPool {
public:
    CopyPool() = default;
    CopyPool(const CopyPool&) = delete;
    CopyPool& operator=(const CopyPool&) = delete;
    ~CopyPool() { reset(); }

    GstBuffer* acquire(size_t size) {
        if (m_pool == nullptr || size != m_size) {
            reset();
            m_pool = gst_buffer_pool_new();
            GstStructure* config = gst_buffer_pool_get_config(m_pool);
            gst_buffer_pool_config_set_params(config, nullptr, guint(size), 0, 0);
            if (!gst_buffer_pool_set_config(m_pool, config) ||
                !gst_buffer_pool_set_active(m_pool, TRUE)) {
                reset();
                return gst_buffer_new_allocate(nullptr, size, nullptr);
            }
            m_size = size;
        }
        GstBuffer* buffer = nullptr;
        if (gst_buffer_pool_acquire_buffer(m_pool, &buffer, nullptr) != GST_FLOW_OK) return nullptr;
        return buffer;
    }
    // Buffers still out go back to a pool that is no longer active: freed.
    void reset() {
        if (m_pool == nullptr) return;
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
        m_pool = nullptr;
        m_size = 0;
    }

private:
    GstBufferPool* m_pool = nullptr;
    size_t m_size = 0;
};

struct SrcState {
    std::mutex mutex;
    std::condition_variable wake;
    bool flushing = false;

    std::unique_ptr<OwnerThread> owner;
    void* decoder = nullptr;  // used on owner only
    bool haveCaps = false;
    zepVideoInfo current{0, 0, -1, 0};

    // Used by the streaming thread, and by start and stop while it is not
    // running.
    std::optional<FrameGrid> grid;  // once the rate is known (named or measured)
    bool flatOut = false;           // measured faster than any rate: stamped on arrival
    std::deque<TakenFrame> held;    // frames taken, not handed out yet
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
    bool sawFrame = false;
    bool missedSinceFrame = true;  // a look since the last frame found none
    bool warned = false;
    int protocol = 0, port = 0;

    std::atomic<uint64_t> frameDurationNs{0};  // for latency queries, 0 while unknown
    // Slots lent to downstream and not given back yet; outlives the source
    // when a buffer does.
    std::shared_ptr<std::atomic<int>> lent = std::make_shared<std::atomic<int>>(0);
    CopyPool copies;  // used on owner only

    void dropHeld() {
        for (TakenFrame& f : held) gst_buffer_unref(f.buffer);
        held.clear();
    }
};

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) " VANTEL_GST_SRC_FORMATS
                    ", width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) [ 0/1, MAX ]"));

// A slot of the shared block lent to downstream as a buffer's memory; given
// back to the sender when the buffer's last reference goes, whichever thread
// drops it, also after the source has stopped.
struct LentSlot {
    zepHeldFrame* frame;
    std::shared_ptr<std::atomic<int>> lent;  // slots out, of this source
};

void giveBack(gpointer data) {
    auto* slot = static_cast<LentSlot*>(data);
    zepReleaseHeldFrame(slot->frame);
    slot->lent->fetch_sub(1, std::memory_order_acq_rel);
    delete slot;
}

// The slot's bytes are a GStreamer frame as they are: rows top first, with
// GStreamer's own stride for the format.
bool isLendable(const zepVideoInfo& format, const GstVideoInfo& info, size_t rowBytes) {
    return format.orientation != vantel::gst::kOrientationBottomUp &&
           size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) == rowBytes &&
           info.size == rowBytes * size_t(format.height);
}

// On the owner thread: the waiting frame, or nothing. When mayLend (a shared
// block) it is lent (the buffer is the slot's memory) while no other slot is
// out, so that the sender always has a slot to write; otherwise it is copied
// upright into a buffer with GStreamer's row strides. Waits for a shared
// block's sender to wake it, up to waitMs (0: not at all).
void takeFrame(void* decoder, bool mayLend, const std::shared_ptr<std::atomic<int>>& lent,
               uint32_t waitMs, CopyPool& copies, TakenFrame& out) {
    out.wasWaiting = zepHasNewFrame(decoder);
    if (!out.wasWaiting && !(waitMs > 0 && zepAwaitNewFrame(decoder, waitMs))) return;
    const auto* frame = static_cast<const uint8_t*>(zepLockReadBuffer(decoder, 0));
    if (frame == nullptr) return;
    const zepVideoInfo format{int32_t(zepGetRecvWidth(decoder)), int32_t(zepGetRecvHeight(decoder)),
                              int32_t(zepGetRecvDepth(decoder)),
                              int32_t(zepGetRecvOrientation(decoder))};
    const GstVideoFormat videoFormat = vantel::gst::videoFormatOf(format.depth);
    GstVideoInfo info;
    gst_video_info_init(&info);
    if (videoFormat != GST_VIDEO_FORMAT_UNKNOWN && format.width > 0 && format.height > 0 &&
        gst_video_info_set_format(&info, videoFormat, guint(format.width), guint(format.height))) {
        const size_t rowBytes =
            size_t(format.width) * size_t(GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0));
        if (mayLend && lent->load(std::memory_order_acquire) == 0 &&
            isLendable(format, info, rowBytes)) {
            if (zepHeldFrame* held = zepKeepReadBuffer(decoder)) {
                lent->fetch_add(1, std::memory_order_acq_rel);
                out.buffer = gst_buffer_new_wrapped_full(
                    GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame), info.size, 0, info.size,
                    new LentSlot{held, lent}, giveBack);
                out.info = info;
                out.format = format;
                return;
            }
        }
        GstBuffer* buffer = copies.acquire(info.size);
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            vantel::gst::copyRows(frame, rowBytes, uint32_t(format.height), map.data,
                                  size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)),
                                  format.orientation == vantel::gst::kOrientationBottomUp);
            gst_buffer_unmap(buffer, &map);
            out.buffer = buffer;
            out.info = info;
            out.format = format;
        } else if (buffer != nullptr) {
            gst_buffer_unref(buffer);
        }
    }
    zepUnlockReadBuffer(decoder);
}

// Orientation is left out on purpose: takeFrame() has already turned the rows upright, so a sender
// changing only that needs no new caps.
bool sameFormat(const zepVideoInfo& a, const zepVideoInfo& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

}  // namespace

struct _GstVantelSrc {
    GstPushSrc parent;
    gint protocol;
    gint port;
    gint fpsN, fpsD;  // 0/1: from the sender's pace
    SrcState* state;
};

// Stands after the struct, whose size it needs, and before query() and finalize(), which use the
// gst_vantel_src_parent_class it defines.
G_DEFINE_TYPE(GstVantelSrc, gst_vantel_src, GST_TYPE_PUSH_SRC)

namespace {

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstVantelSrc* self = GST_VANTEL_SRC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_PROTOCOL: self->protocol = g_value_get_enum(value); break;
    case PROP_PORT: self->port = g_value_get_int(value); break;
    case PROP_FRAMERATE:
        self->fpsN = gst_value_get_fraction_numerator(value);
        self->fpsD = gst_value_get_fraction_denominator(value);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstVantelSrc* self = GST_VANTEL_SRC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_PROTOCOL: g_value_set_enum(value, self->protocol); break;
    case PROP_PORT: g_value_set_int(value, self->port); break;
    case PROP_FRAMERATE: gst_value_set_fraction(value, self->fpsN, self->fpsD); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

gboolean start(GstBaseSrc* base) {
    GstVantelSrc* self = GST_VANTEL_SRC(base);
    GST_OBJECT_LOCK(self);
    const int protocol = self->protocol, port = self->port;
    const Rate named{self->fpsN, self->fpsD};
    GST_OBJECT_UNLOCK(self);
    if (!vantel::gst::portInRange(port)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Port %d is out of range: give a number from 0 to 65535.", port),
                          (nullptr));
        return FALSE;
    }
    SrcState& s = *self->state;
    s.owner = std::make_unique<OwnerThread>();
    s.owner->call([&] {
        zepVideoInfo want{0, 0, 1, 0};
        s.decoder = zepGetDecoder(zepStreamProtocol(protocol), &want);
        if (s.decoder == nullptr) return;
        zepSetSourceAddress(s.decoder, static_cast<unsigned short>(port));
        zepSetAdaptiveBuffer(s.decoder, true);
        // Opens the socket or looks for the block now, not at the first
        // buffer asked for.
        zepHasNewFrame(s.decoder);
    });
    if (s.decoder == nullptr) {
        s.owner.reset();
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Cannot make a Vantel receiver."),
                          ("protocol %d", protocol));
        return FALSE;
    }
    s.haveCaps = false;
    s.current = zepVideoInfo{0, 0, -1, 0};
    s.grid.reset();
    s.flatOut = false;
    if (named.known()) s.grid.emplace(named);
    s.frameDurationNs = s.grid ? s.grid->duration() : 0;
    s.waitingSince.reset();
    s.sawFrame = s.warned = false;
    s.missedSinceFrame = true;
    s.protocol = protocol;
    s.port = port;
    GST_DEBUG_OBJECT(self, "receiving on port %d, protocol %d", port, protocol);
    return TRUE;
}

// Lets go of the block or socket at once.
gboolean stop(GstBaseSrc* base) {
    SrcState& s = *GST_VANTEL_SRC(base)->state;
    if (s.owner) {
        s.owner->call([&] {
            zepDeleteDecoder(s.decoder);
            s.decoder = nullptr;
            s.copies.reset();
        });
        s.owner.reset();
    }
    s.dropHeld();
    s.haveCaps = false;
    return TRUE;
}

gboolean unlock(GstBaseSrc* base) {
    SrcState& s = *GST_VANTEL_SRC(base)->state;
    {
        // The flag has to change under the mutex. Otherwise it could be set between create()'s
        // test and its sleep, and the wake-up would be missed until the interval ran out.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.flushing = true;
    }
    s.wake.notify_all();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
    SrcState& s = *GST_VANTEL_SRC(base)->state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.flushing = false;
    return TRUE;
}

// Live, and each frame is a buffer of its own: downstream may hold on to
// frames as long as it likes (a lent slot stays the sender's to leave alone
// until then; the next frames come as copies meanwhile). A frame is stamped up to a frame before it
// was taken (the slot it belongs to), hence a latency of one frame.
gboolean query(GstBaseSrc* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        gst_query_set_latency(query, TRUE, GST_VANTEL_SRC(base)->state->frameDurationNs.load(),
                              GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_vantel_src_parent_class)->query(base, query);
}

// Caps follow the frames (set in create); there is nothing to choose before.
gboolean negotiate(GstBaseSrc*) { return TRUE; }

// The pipeline's running time now; the monotonic clock in a pipeline
// without a clock.
uint64_t arrivalNow(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (clock == nullptr) return uint64_t(g_get_monotonic_time()) * 1000;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    return now > base ? now - base : 0;
}

// The rate once the frames held so far (or the time since the first of
// them) are enough to measure it.
void measureRate(GstVantelSrc* self, uint64_t now) {
    SrcState& s = *self->state;
    if (s.grid || s.flatOut || s.held.empty()) return;
    if (s.held.size() < kMeasureFrames && now - s.held.front().arrival < kMeasureNs) return;
    std::vector<uint64_t> arrivals;
    std::vector<bool> waiting;
    for (const TakenFrame& f : s.held) {
        arrivals.push_back(f.arrival);
        waiting.push_back(f.wasWaiting);
    }
    Rate rate = vantel::gst::rateOfArrivals(arrivals);
    if (!rate.known()) rate = kFallbackRate;
    GST_DEBUG_OBJECT(self, "sender's pace over %zu frames (%zu there already): %d/%d",
                     arrivals.size(), size_t(std::count(waiting.begin(), waiting.end(), true)),
                     rate.num, rate.den);
    if (vantel::gst::isFlatOut(rate, waiting)) {
        s.flatOut = true;
        s.frameDurationNs = 0;
    } else {
        s.grid.emplace(rate);
        s.frameDurationNs = s.grid->duration();
    }
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

void warnWhileNoSender(GstVantelSrc* self) {
    SrcState& s = *self->state;
    const auto now = std::chrono::steady_clock::now();
    if (!s.waitingSince) s.waitingSince = now;
    if (s.sawFrame || s.warned || now - *s.waitingSince < kNoSenderWarning) return;
    s.warned = true;
    const char* where = s.protocol == ZEP_PROTOCOL_UDP   ? "UDP port"
                        : s.protocol == ZEP_PROTOCOL_TCP ? "TCP port"
                                                         : "shared block";
    GST_ELEMENT_WARNING(
        self, RESOURCE, READ,
        ("No frames yet from a Vantel sender on %s %d; waiting for one.", where, s.port),
        ("nothing received since the source started"));
}

// Announces the frame's format when it differs from the last one.
bool setCaps(GstVantelSrc* self, TakenFrame& frame) {
    SrcState& s = *self->state;
    if (s.haveCaps && sameFormat(frame.format, s.current)) return true;
    // A flat-out sender has no rate: 0/1, GStreamer's variable rate.
    GST_VIDEO_INFO_FPS_N(&frame.info) = s.grid ? s.grid->rate().num : 0;
    GST_VIDEO_INFO_FPS_D(&frame.info) = s.grid ? s.grid->rate().den : 1;
    GstCaps* caps = gst_video_info_to_caps(&frame.info);
    if (gst_debug_category_get_threshold(vantel_src_debug) >= GST_LEVEL_DEBUG) {
        gchar* text = gst_caps_to_string(caps);
        GST_DEBUG_OBJECT(self, "frames now %s", text);
        g_free(text);
    }
    const gboolean ok = gst_base_src_set_caps(GST_BASE_SRC(self), caps);
    gst_caps_unref(caps);
    if (!ok) {
        GST_ELEMENT_ERROR(
            self, STREAM, FORMAT,
            ("Downstream does not take the sender's format %dx%d (%s).", frame.format.width,
             frame.format.height, gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&frame.info))),
            (nullptr));
        return false;
    }
    s.haveCaps = true;
    s.current = frame.format;
    return true;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    GstVantelSrc* self = GST_VANTEL_SRC(push);
    SrcState& s = *self->state;
    for (;;) {
        if ((s.grid || s.flatOut) && !s.held.empty()) {
            TakenFrame frame = s.held.front();
            s.held.pop_front();
            const std::optional<uint64_t> pts =
                s.flatOut ? std::optional<uint64_t>(frame.arrival) : s.grid->stamp(frame.arrival);
            if (!pts) {
                GST_LOG_OBJECT(self,
                               "frame before its slot dropped: the sender is faster than %d/%d",
                               s.grid->rate().num, s.grid->rate().den);
                gst_buffer_unref(frame.buffer);
                continue;
            }
            if (!setCaps(self, frame)) {
                gst_buffer_unref(frame.buffer);
                return GST_FLOW_NOT_NEGOTIATED;
            }
            GST_BUFFER_PTS(frame.buffer) = *pts;
            GST_BUFFER_DURATION(frame.buffer) = s.grid ? s.grid->duration() : GST_CLOCK_TIME_NONE;
            *out = frame.buffer;
            return GST_FLOW_OK;
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.flushing) return GST_FLOW_FLUSHING;
        }
        if (s.grid && s.held.empty()) {
            // Not before the next slot opens: a frame taken earlier would be
            // dropped, and the block keeps the newest one meanwhile.
            const uint64_t earliest = s.grid->earliestArrival();
            const uint64_t now = arrivalNow(GST_ELEMENT(self));
            if (now < earliest) {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.wake.wait_for(lock, std::chrono::nanoseconds(earliest - now),
                                [&] { return s.flushing; });
                continue;
            }
        }
        TakenFrame frame;
        const bool fromBlock = s.protocol == ZEP_PROTOCOL_MEMORY;
        // While the rate is measured the frames are held here, so they are
        // copies: a lent one would leave the sender one slot, and it would
        // have to wait for every copy, which is not its own pace.
        const bool mayLend = fromBlock && (s.grid || s.flatOut);
        s.owner->call([&] {
            takeFrame(s.decoder, mayLend, s.lent, fromBlock ? kWaitMs : 0, s.copies, frame);
        });
        const uint64_t now = arrivalNow(GST_ELEMENT(self));
        if (frame.buffer != nullptr) {
            frame.arrival = now;
            frame.wasWaiting = frame.wasWaiting && !s.missedSinceFrame;
            s.missedSinceFrame = false;
            s.held.push_back(frame);
            s.sawFrame = true;
        }
        measureRate(self, now);
        if (frame.buffer != nullptr) continue;
        s.missedSinceFrame = true;
        warnWhileNoSender(self);
        if (fromBlock) continue;  // waited for the sender's wake already
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait_for(lock, kPollInterval, [&] { return s.flushing; });
    }
}

void finalize(GObject* object) {
    GstVantelSrc* self = GST_VANTEL_SRC(object);
    // Comes before the delete because it works on state and has to end the owner thread first.
    stop(GST_BASE_SRC(self));
    delete self->state;
    G_OBJECT_CLASS(gst_vantel_src_parent_class)->finalize(object);
}

}  // namespace

static void gst_vantel_src_class_init(GstVantelSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vantel_src_debug, "vantelsrc", 0, "Vantel source");

    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    vantel::gst::installProtocolAndPort(
        object, PROP_PROTOCOL, PROP_PORT,
        "UDP or TCP port to listen on, or number of the shared block (0 to 65535)");
    g_object_class_install_property(
        object, PROP_FRAMERATE,
        gst_param_spec_fraction(
            "framerate", "Frame rate",
            "Frames per second the sender sends; 0/1: measured from its first frames and "
            "rounded to a standard rate",
            0, 1, G_MAXINT, 1, 0, 1,
            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));

    gst_element_class_set_static_metadata(
        element, "Vantel source", "Source/Video",
        "Receives raw video frames from a Vantel sender (such as Tamber's stream output)",
        "Tamber");
    gst_element_class_add_static_pad_template(element, &srcTemplate);

    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    base->negotiate = negotiate;
    base->query = query;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}

static void gst_vantel_src_init(GstVantelSrc* self) {
    self->protocol = vantel::gst::kDefaultProtocol;
    self->port = vantel::gst::kDefaultPort;
    self->fpsN = 0;
    self->fpsD = 1;
    self->state = new SrcState;
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
