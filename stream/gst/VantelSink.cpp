// vantelsink: sends every buffer through a Vantel encoder, upright, in the
// buffer's own format, straight into the shared block's free slot (the only
// copy of the frame on the sending side). Before each frame it waits, for a
// frame's time at most, until a receiver on the block has taken the last
// one: a faster upstream is paced by the receiver instead of making frames
// that the block would drop. With no receiver there is no wait, and frames
// the transport cannot take are dropped by the library.
//
// Over shared memory, upstream is offered a buffer pool whose buffers are the
// block's free slot: a frame written into one is handed over at render
// without a copy. The block has two slots and the receiver may hold one, so
// one slot is lent at a time; a buffer asked for while it is out (a queue
// upstream holding frames) is ordinary memory and copied at render as above.
//
// The encoder lives on an owner thread (see OwnerThread.h): GStreamer renders
// from a streaming thread but starts and stops from another.

#include <netdb.h>
#include <sys/socket.h>

#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "OwnerThread.h"
#include "VantelElements.h"
#include "VantelFormats.h"
#include "vantel.h"

// Takes raw video buffers from GStreamer and hands their pixels to a Vantel encoder as rows
// without padding. start() copies the properties into SinkState, checks them and starts the owner
// thread; setCaps() records the layout of the frames to come; render() maps a buffer, packs its
// rows if needed and runs a job on the owner thread that encodes them. The encoder is made by the
// first rendered frame, since its format is unknown before, and made again when size or depth
// changes. stop() deletes it on that same thread before ending the thread.
GST_DEBUG_CATEGORY_STATIC(vantel_sink_debug);
#define GST_CAT_DEFAULT vantel_sink_debug

using vantel::gst::OwnerThread;

namespace {

enum { PROP_0, PROP_PROTOCOL, PROP_HOST, PROP_PORT };

constexpr const char* kDefaultHost = "localhost";

struct SinkState;

// What the sink's pool reaches the sink through: upstream may keep the pool
// after the sink stopped.
struct PoolLink {
    std::mutex mutex;
    SinkState* state = nullptr;  // null while the sink is stopped
};

struct SinkState {
    std::shared_ptr<PoolLink> link = std::make_shared<PoolLink>();
    std::unique_ptr<OwnerThread> owner;
    void* encoder = nullptr;  // used on owner only
    zepVideoInfo encoderFormat{0, 0, -1, 0};
    int protocol = 0;
    std::string host;
    int port = 0;

    GstVideoInfo info;
    bool haveInfo = false;
    uint32_t waitMs = 0;  // for the receiver to take the last frame
};

// The longest wait for the receiver to take the last frame (frames without a
// rate).
constexpr gint64 kMaxWaitMs = 100;

// The network header keeps 16 bits of width and height.
constexpr int kMaxSide = 65535;

// The frame rate range begins at 0/1, GStreamer's value for a variable rate, so the caps vantelsrc
// produces are accepted too.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) " VANTEL_GST_FORMATS
                    ", width = (int) [ 1, 65535 ], height = (int) [ 1, 65535 ], "
                    "framerate = (fraction) [ 0/1, MAX ]"));

// On the owner thread: an encoder for frames of format (made anew when the
// format changed); false when none can be had.
bool ensureEncoder(SinkState& s, const zepVideoInfo& format) {
    const zepVideoInfo& f = s.encoderFormat;
    if (s.encoder != nullptr &&
        (f.width != format.width || f.height != format.height || f.depth != format.depth)) {
        zepDeleteEncoder(s.encoder);
        s.encoder = nullptr;
    }
    if (s.encoder == nullptr) {
        zepVideoInfo source = format;
        s.encoder = zepGetEncoder(zepStreamProtocol(s.protocol), &source);
        if (s.encoder == nullptr) return false;
        s.encoderFormat = format;
        zepSetDestAddress(s.encoder, s.host.c_str(), static_cast<unsigned short>(s.port));
    }
    return true;
}

// The upright Vantel format of frames in info.
zepVideoInfo vantelFormat(const GstVideoInfo& info) {
    return {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
            vantel::gst::depthOf(GST_VIDEO_INFO_FORMAT(&info)), vantel::gst::kOrientationUpright};
}

// GStreamer's own layout of these frames is Vantel's: rows without padding.
bool isPacked(const GstVideoInfo& info) {
    const size_t rowBytes =
        size_t(GST_VIDEO_INFO_WIDTH(&info)) * size_t(GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0));
    return size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) == rowBytes &&
           info.size == rowBytes * size_t(GST_VIDEO_INFO_HEIGHT(&info));
}

GQuark slotQuark() {
    static const GQuark quark = g_quark_from_static_string("vantel-send-slot");
    return quark;
}

// The slot a buffer's memory is, or null: one memory, all of the slot.
zepSendSlot* slotOf(GstBuffer* buffer, size_t frameBytes) {
    if (gst_buffer_n_memory(buffer) != 1) return nullptr;
    GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    if (memory->offset != 0 || memory->size != frameBytes) return nullptr;
    return static_cast<zepSendSlot*>(
        gst_mini_object_get_qdata(GST_MINI_OBJECT(memory), slotQuark()));
}

}  // namespace

// The pool upstream is offered: each buffer is the free slot of the block,
// or ordinary memory while none is free.
struct VantelSlotPool {
    GstBufferPool parent;
    std::shared_ptr<PoolLink>* link;
    GstVideoInfo info;
};
struct VantelSlotPoolClass {
    GstBufferPoolClass parent_class;
};

G_DEFINE_TYPE(VantelSlotPool, vantel_slot_pool, GST_TYPE_BUFFER_POOL)

namespace {

GstFlowReturn acquireSlotBuffer(GstBufferPool* base, GstBuffer** out, GstBufferPoolAcquireParams*) {
    auto* pool = reinterpret_cast<VantelSlotPool*>(base);
    if (!gst_buffer_pool_is_active(base)) return GST_FLOW_FLUSHING;
    const size_t size = pool->info.size;
    {
        PoolLink& link = **pool->link;
        std::lock_guard<std::mutex> lock(link.mutex);
        if (link.state != nullptr && link.state->owner) {
            SinkState& s = *link.state;
            unsigned char* data = nullptr;
            zepSendSlot* slot = nullptr;
            const zepVideoInfo format = vantelFormat(pool->info);
            s.owner->call([&] {
                if (!ensureEncoder(s, format)) return;
                // Paced by the receiver as render is: see there.
                zepAwaitTaken(s.encoder, s.waitMs);
                slot = zepAcquireSendSlot(s.encoder, &data);
            });
            if (slot != nullptr) {
                GstBuffer* buffer = gst_buffer_new_wrapped_full(
                    GstMemoryFlags(0), data, size, 0, size, slot,
                    [](gpointer lent) { zepReleaseSendSlot(static_cast<zepSendSlot*>(lent)); });
                gst_mini_object_set_qdata(GST_MINI_OBJECT(gst_buffer_peek_memory(buffer, 0)),
                                          slotQuark(), slot, nullptr);
                *out = buffer;
                return GST_FLOW_OK;
            }
        }
    }
    *out = gst_buffer_new_allocate(nullptr, size, nullptr);
    return *out != nullptr ? GST_FLOW_OK : GST_FLOW_ERROR;
}

// Buffers are not kept for use again: a slot goes back to the sender as soon
// as its buffer does.
void releaseSlotBuffer(GstBufferPool*, GstBuffer* buffer) { gst_buffer_unref(buffer); }

void finalizeSlotPool(GObject* object) {
    delete reinterpret_cast<VantelSlotPool*>(object)->link;
    G_OBJECT_CLASS(vantel_slot_pool_parent_class)->finalize(object);
}

GstBufferPool* makeSlotPool(const std::shared_ptr<PoolLink>& link, const GstVideoInfo& info) {
    auto* pool = static_cast<VantelSlotPool*>(g_object_new(vantel_slot_pool_get_type(), nullptr));
    gst_object_ref_sink(pool);
    *pool->link = link;
    pool->info = info;
    return GST_BUFFER_POOL(pool);
}

}  // namespace

static void vantel_slot_pool_class_init(VantelSlotPoolClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalizeSlotPool;
    GST_BUFFER_POOL_CLASS(klass)->acquire_buffer = acquireSlotBuffer;
    GST_BUFFER_POOL_CLASS(klass)->release_buffer = releaseSlotBuffer;
}

static void vantel_slot_pool_init(VantelSlotPool* pool) {
    pool->link = new std::shared_ptr<PoolLink>;
    gst_video_info_init(&pool->info);
}

// parent has to stay first: GObject casts between this struct and its base types by address.
struct _GstVantelSink {
    GstBaseSink parent;
    gint protocol;
    gchar* host;
    gint port;
    SinkState* state;
};

// Stands after the struct, whose size it needs, and before finalize(), which uses the
// gst_vantel_sink_parent_class it defines.
G_DEFINE_TYPE(GstVantelSink, gst_vantel_sink, GST_TYPE_BASE_SINK)

namespace {

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstVantelSink* self = GST_VANTEL_SINK(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_PROTOCOL: self->protocol = g_value_get_enum(value); break;
    case PROP_HOST:
        g_free(self->host);
        self->host = g_value_dup_string(value);
        break;
    case PROP_PORT: self->port = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstVantelSink* self = GST_VANTEL_SINK(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_PROTOCOL: g_value_set_enum(value, self->protocol); break;
    case PROP_HOST: g_value_set_string(value, self->host); break;
    case PROP_PORT: g_value_set_int(value, self->port); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// The library would only drop every frame for a host it cannot resolve; say
// so before the pipeline runs instead.
bool resolves(const std::string& host, std::string& why) {
    addrinfo hints{};
    // Either address family will do: the question is whether the name resolves at all, and the
    // list found is freed unread.
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        why = gai_strerror(rc);
        return false;
    }
    freeaddrinfo(found);
    return true;
}

gboolean start(GstBaseSink* base) {
    GstVantelSink* self = GST_VANTEL_SINK(base);
    SinkState& s = *self->state;
    GST_OBJECT_LOCK(self);
    s.protocol = self->protocol;
    s.host = self->host != nullptr ? self->host : "";
    s.port = self->port;
    GST_OBJECT_UNLOCK(self);
    if (!vantel::gst::portInRange(s.port)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Port %d is out of range: give a number from 0 to 65535.", s.port),
                          (nullptr));
        return FALSE;
    }
    if (s.protocol != ZEP_PROTOCOL_MEMORY) {
        std::string why;
        if (s.port == 0) {
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                              ("Port 0 cannot be sent to: give the receiver's port."), (nullptr));
            return FALSE;
        }
        if (s.host.empty() || !resolves(s.host, why)) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                              ("Host \"%s\" does not resolve.", s.host.c_str()),
                              ("%s", why.c_str()));
            return FALSE;
        }
    }
    s.owner = std::make_unique<OwnerThread>();
    s.haveInfo = false;
    std::lock_guard<std::mutex> lock(s.link->mutex);
    s.link->state = &s;
    return TRUE;
}

// Closes the socket or removes the block at once.
gboolean stop(GstBaseSink* base) {
    SinkState& s = *GST_VANTEL_SINK(base)->state;
    {
        // (A slot lent out stays mapped until its buffer goes.)
        std::lock_guard<std::mutex> lock(s.link->mutex);
        s.link->state = nullptr;
    }
    if (s.owner) {
        s.owner->call([&] {
            zepDeleteEncoder(s.encoder);
            s.encoder = nullptr;
        });
        s.owner.reset();
    }
    s.haveInfo = false;
    return TRUE;
}

gboolean setCaps(GstBaseSink* base, GstCaps* caps) {
    GstVantelSink* self = GST_VANTEL_SINK(base);
    SinkState& s = *self->state;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) ||
        vantel::gst::depthOf(GST_VIDEO_INFO_FORMAT(&info)) < 0 ||
        GST_VIDEO_INFO_WIDTH(&info) > kMaxSide || GST_VIDEO_INFO_HEIGHT(&info) > kMaxSide) {
        gchar* text = gst_caps_to_string(caps);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Vantel cannot carry these frames."),
                          ("%s", text));
        g_free(text);
        return FALSE;
    }
    s.info = info;
    s.haveInfo = true;
    // At most a frame at the stream's rate: a receiver that is slower paces
    // the pipeline instead of costing it frames made for nothing, and one
    // that stopped taking frames holds it up no more than the rate allows.
    const int num = GST_VIDEO_INFO_FPS_N(&info), den = GST_VIDEO_INFO_FPS_D(&info);
    s.waitMs =
        uint32_t(num > 0 && den > 0 ? std::clamp<gint64>(gint64(1000) * den / num, 1, kMaxWaitMs)
                                    : kMaxWaitMs);
    return TRUE;
}

gboolean proposeAllocation(GstBaseSink* base, GstQuery* query) {
    SinkState& s = *GST_VANTEL_SINK(base)->state;
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo info;
    if (s.protocol != ZEP_PROTOCOL_MEMORY || caps == nullptr ||
        !gst_video_info_from_caps(&info, caps) ||
        vantel::gst::depthOf(GST_VIDEO_INFO_FORMAT(&info)) < 0 || !isPacked(info))
        return TRUE;
    GstBufferPool* pool = makeSlotPool(s.link, info);
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(info.size), 0, 0);
    if (gst_buffer_pool_set_config(pool, config))
        gst_query_add_allocation_pool(query, pool, guint(info.size), 0, 0);
    gst_object_unref(pool);
    return TRUE;
}

GstFlowReturn render(GstBaseSink* base, GstBuffer* buffer) {
    GstVantelSink* self = GST_VANTEL_SINK(base);
    SinkState& s = *self->state;
    if (!s.haveInfo || !s.owner) return GST_FLOW_NOT_NEGOTIATED;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &s.info, buffer, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Cannot read a video frame."), (nullptr));
        return GST_FLOW_ERROR;
    }
    const int32_t width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const zepVideoInfo format{width, height, vantel::gst::depthOf(GST_VIDEO_FRAME_FORMAT(&frame)),
                              vantel::gst::kOrientationUpright};
    // The frame is written straight into the block's free slot (once),
    // row by row: Vantel rows carry no padding.
    struct Rows {
        const uint8_t* pixels;
        size_t rowBytes, stride;
        int32_t height;
    } rows{static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
           size_t(width) * size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0)),
           size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), height};
    const zepFrameWriter write = [](void* context, unsigned char* out) {
        const Rows& r = *static_cast<const Rows*>(context);
        if (r.stride == r.rowBytes) {
            std::memcpy(out, r.pixels, r.rowBytes * size_t(r.height));
            return;
        }
        for (int32_t y = 0; y < r.height; ++y)
            std::memcpy(out + size_t(y) * r.rowBytes, r.pixels + size_t(y) * r.stride, r.rowBytes);
    };
    // A buffer of the pool is the slot itself: written already, handed over
    // here (the receiver was waited for when it was acquired). One that the
    // encoder no longer takes (a new format since) is copied as any other.
    zepSendSlot* slot = isPacked(s.info) ? slotOf(buffer, s.info.size) : nullptr;
    s.owner->call([&] {
        if (!ensureEncoder(s, format)) return;
        if (slot != nullptr && zepCommitSendSlot(s.encoder, slot)) return;
        zepAwaitTaken(s.encoder, s.waitMs);
        zepEncodeWith(s.encoder, write, &rows);
    });
    gst_video_frame_unmap(&frame);
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    GstVantelSink* self = GST_VANTEL_SINK(object);
    // Ends the owner thread if the element goes away without a stop. It needs state, so state is
    // deleted after it, and the parent's finalize comes last.
    stop(GST_BASE_SINK(self));
    delete self->state;
    g_free(self->host);
    G_OBJECT_CLASS(gst_vantel_sink_parent_class)->finalize(object);
}

}  // namespace

static void gst_vantel_sink_class_init(GstVantelSinkClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vantel_sink_debug, "vantelsink", 0, "Vantel sink");

    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    vantel::gst::installProtocolAndPort(
        object, PROP_PROTOCOL, PROP_PORT,
        "Receiver's UDP or TCP port, or number of the shared block (0 to 65535)");
    g_object_class_install_property(
        object, PROP_HOST,
        g_param_spec_string(
            "host", "Host", "Receiver's host name or address (UDP, TCP)", kDefaultHost,
            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));

    gst_element_class_set_static_metadata(
        element, "Vantel sink", "Sink/Video",
        "Sends raw video frames to a Vantel receiver over shared memory, UDP or TCP", "Tamber");
    gst_element_class_add_static_pad_template(element, &sinkTemplate);

    base->start = start;
    base->stop = stop;
    base->set_caps = setCaps;
    base->propose_allocation = proposeAllocation;
    base->render = render;
}

static void gst_vantel_sink_init(GstVantelSink* self) {
    self->protocol = vantel::gst::kDefaultProtocol;
    self->host = g_strdup(kDefaultHost);
    self->port = vantel::gst::kDefaultPort;
    self->state = new SinkState;
    // The last buffer kept as the last sample would hold the slot it is,
    // and every other frame would find none free.
    gst_base_sink_set_last_sample_enabled(GST_BASE_SINK(self), FALSE);
}
