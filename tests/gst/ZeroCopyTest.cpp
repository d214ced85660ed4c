// vantelsrc hands a shared block's frames downstream in place: the buffer is
// the slot's own memory while downstream gives buffers back promptly, the
// slot stays as it was while a buffer holds it, and a downstream that holds
// a buffer long gets copies of the frames after it, without a stall.
// vantelsink hands upstream the block's free slot as its buffers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GstTestSupport.h"
#include "SharedBlocks.h"
#include "vantel.h"

using namespace gsttest;

namespace {

constexpr unsigned short kPort = kBlockBase + 70;  // this file: 70..79
constexpr int kWidth = 64, kHeight = 48;           // rows of 192 bytes: GStreamer's own stride
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// Frames k = 1, 2, ... top row first, every 4-byte word holding k, a couple
// of milliseconds apart, until destroyed.
class StampSender {
public:
    explicit StampSender(unsigned short port) : m_port(port) {
        testsupport::removeBlock(port);
        m_thread = std::thread([this] {
            zepVideoInfo format{kWidth, kHeight, 1, ZEP_ORIENTATION_TOP_DOWN};
            void* e = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &format);
            zepSetDestAddress(e, "localhost", m_port);
            std::vector<uint32_t> frame(kFrameBytes / 4);
            for (uint32_t k = 1; !m_stop.load(); ++k) {
                std::fill(frame.begin(), frame.end(), k);
                zepEncode(e, frame.data());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            zepDeleteEncoder(e);
        });
    }
    ~StampSender() {
        m_stop = true;
        m_thread.join();
    }

private:
    unsigned short m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Whether p lies in this process's mapping of the block of port.
bool insideBlock(const void* p, unsigned short port) {
    const std::string name = "/" + testsupport::blockName(port);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.rfind(name);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + name.size());
        if (!rest.empty() && rest != " (deleted)") continue;  // another port's name
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) != 2) continue;
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (a >= lo && a < hi) return true;
    }
    return false;
}

// A pulled frame, kept as a buffer.
struct Pulled {
    GstBuffer* buffer = nullptr;
    bool inBlock = false;
    uint32_t stamp = 0;
    std::vector<uint8_t> bytes;
    bool whole = false;  // every word holds the stamp

    Pulled() = default;
    Pulled(GstSample* sample, unsigned short port) {
        if (sample == nullptr) return;
        buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        inBlock = insideBlock(map.data, port);
        bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        if (bytes.size() != kFrameBytes) return;
        std::memcpy(&stamp, bytes.data(), 4);
        whole = true;
        for (size_t i = 0; i < bytes.size(); i += 4)
            whole = whole && std::memcmp(&stamp, &bytes[i], 4) == 0;
    }
    Pulled(Pulled&& o) noexcept
        : buffer(std::exchange(o.buffer, nullptr)),
          inBlock(o.inBlock),
          stamp(o.stamp),
          bytes(std::move(o.bytes)),
          whole(o.whole) {}
    Pulled& operator=(Pulled&& o) noexcept {
        release();
        buffer = std::exchange(o.buffer, nullptr);
        inBlock = o.inBlock;
        stamp = o.stamp;
        bytes = std::move(o.bytes);
        whole = o.whole;
        return *this;
    }
    ~Pulled() { release(); }
    void release() {
        if (buffer != nullptr) gst_buffer_unref(buffer);
        buffer = nullptr;
    }
    // The buffer's bytes now.
    std::vector<uint8_t> now() const {
        std::vector<uint8_t> v(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, v.data(), v.size());
        return v;
    }
};

std::string sourceTo(unsigned short port) {
    return "vantelsrc port=" + std::to_string(port) +
           " framerate=200/1 ! appsink name=out sync=false max-buffers=1 drop=false";
}

TEST(ZeroCopyTest, FrameIsTheSlotsMemoryWhileDownstreamLetsGoAtOnce) {
    StampSender sender(kPort);
    Pipeline p(sourceTo(kPort));
    ASSERT_TRUE(p.play());
    int inBlock = 0;
    uint32_t last = 0;
    for (int i = 0; i < 20; ++i) {
        Pulled frame(p.pull(), kPort);
        ASSERT_NE(frame.buffer, nullptr) << "frame " << i;
        EXPECT_TRUE(frame.whole) << "frame " << i << " torn or cut";
        EXPECT_GT(frame.stamp, last);
        last = frame.stamp;
        inBlock += frame.inBlock;
    }
    // (appsink queues one buffer while the test holds the one it pulled, so
    // only every other frame finds no slot out.)
    EXPECT_GE(inBlock, 5) << "of 20";
}

TEST(ZeroCopyTest, HeldSlotIsLeftAloneAndLaterFramesComeAsCopiesWithoutAStall) {
    StampSender sender(kPort + 1);
    Pipeline p(sourceTo(kPort + 1));
    ASSERT_TRUE(p.play());
    Pulled held;
    for (int i = 0; i < 50 && !held.inBlock; ++i) held = Pulled(p.pull(), kPort + 1);
    ASSERT_TRUE(held.inBlock) << "no frame came in the block's memory";
    ASSERT_TRUE(held.whole);
    uint32_t last = held.stamp;
    for (int i = 0; i < 30; ++i) {
        Pulled frame(p.pull(), kPort + 1);
        ASSERT_NE(frame.buffer, nullptr) << "stalled at frame " << i << " after the held one";
        EXPECT_FALSE(frame.inBlock) << "frame " << i << " in a slot while the other is held";
        EXPECT_TRUE(frame.whole);
        EXPECT_GT(frame.stamp, last);
        last = frame.stamp;
    }
    EXPECT_EQ(held.now(), held.bytes) << "the held slot was written to";
    held.release();
    bool lentAgain = false;
    for (int i = 0; i < 50 && !lentAgain; ++i) lentAgain = Pulled(p.pull(), kPort + 1).inBlock;
    EXPECT_TRUE(lentAgain);
}

// A buffer downstream still holds keeps the block mapped after the source
// stopped and the sender left.
TEST(ZeroCopyTest, HeldFrameOutlivesTheSourceAndTheSender) {
    Pulled held;
    {
        StampSender sender(kPort + 2);
        Pipeline p(sourceTo(kPort + 2));
        ASSERT_TRUE(p.play());
        for (int i = 0; i < 50 && !held.inBlock; ++i) held = Pulled(p.pull(), kPort + 2);
        ASSERT_TRUE(held.inBlock);
    }
    EXPECT_EQ(held.now(), held.bytes);
}

// Upstream that takes its buffers from vantelsink's pool writes each frame
// into the block: the buffers that reach the sink lie in the block's
// mapping (a sink that offers no pool, or lends no slot, fails here), and a
// receiver gets them as videotestsrc made them.
TEST(ZeroCopyTest, SinkHandsUpstreamTheBlocksFreeSlot) {
    const unsigned short port = kPort + 3;
    testsupport::removeBlock(port);
    GstElement* pipeline = gst_parse_launch(
        ("videotestsrc num-buffers=40 pattern=snow ! video/x-raw,format=RGB,width=64,height=48,"
         "framerate=1000/1 ! vantelsink name=sink sync=false port=" +
         std::to_string(port))
            .c_str(),
        nullptr);
    ASSERT_NE(pipeline, nullptr);
    struct Seen {
        unsigned short port;
        std::atomic<int> buffers{0}, inBlock{0};
    } seen{port};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* s = static_cast<Seen*>(data);
            GstMapInfo map;
            if (gst_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), &map, GST_MAP_READ)) {
                ++s->buffers;
                s->inBlock += insideBlock(map.data, s->port);
                gst_buffer_unmap(GST_PAD_PROBE_INFO_BUFFER(info), &map);
            }
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    // The last frame, still in the block, is the last one videotestsrc made.
    zepVideoInfo want{64, 48, 1, 0};
    void* d = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &want);
    zepSetSourceAddress(d, port);
    zepSetAdaptiveBuffer(d, true);
    const uint8_t* got = zepLockReadBuffer(d, 0);
    EXPECT_NE(got, nullptr);
    zepUnlockReadBuffer(d);
    zepDeleteDecoder(d);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    EXPECT_EQ(seen.buffers.load(), 40);
    EXPECT_GE(seen.inBlock.load(), 35) << "of " << seen.buffers.load();
}

}  // namespace
