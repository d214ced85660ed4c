// Encoder and decoder bases, driven through small in-test transports: format
// and address state, conversion on send and on read, and who holds the
// transport's frame when.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "StreamDecoder.h"
#include "StreamEncoder.h"
#include "VideoInfo.h"

using vantel::frameByteSize;
using vantel::sameFormat;

namespace {

class FakeEncoder : public vantel::StreamEncoder {
public:
    using StreamEncoder::StreamEncoder;
    using StreamEncoder::compression;
    using StreamEncoder::destFormat;
    using StreamEncoder::hasAddressChanged;
    using StreamEncoder::hasFormatChanged;
    using StreamEncoder::host;
    using StreamEncoder::isFormatReady;
    using StreamEncoder::port;
    using StreamEncoder::takeChangeFlags;

    struct Sent {
        const uint8_t* data;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
    int reopens = 0;

protected:
    void sendFrame(const uint8_t* data, uint32_t size) override {
        if (takeChangeFlags()) ++reopens;
        sent.push_back({data, std::vector<uint8_t>(data, data + size)});
    }
};

// A transport with memory of its own to send from (as the shared block's
// slots): frames made in the library are written there, never copied in.
class SlotEncoder : public FakeEncoder {
public:
    using FakeEncoder::FakeEncoder;
    std::vector<uint8_t> slot;
    int written = 0;

protected:
    void sendWrittenFrame(const vantel::FrameWriter& write, uint32_t size) override {
        slot.assign(size, 0);
        write(slot.data());
        ++written;
    }
};

class FakeDecoder : public vantel::StreamDecoder {
public:
    using StreamDecoder::isAddressSet;
    using StreamDecoder::isFormatKnown;
    using StreamDecoder::StreamDecoder;
    using StreamDecoder::takeAddressChanged;

    // What the "wire" holds: one frame with its format.
    std::vector<uint8_t> frame;
    zepVideoInfo format{};
    uint32_t sizeOverride = 0;  // a transport that reports a shorter frame
    bool present = false;
    int unlocks = 0;

    void deliver(const zepVideoInfo& f, std::vector<uint8_t> bytes) {
        format = f;
        frame = std::move(bytes);
        present = true;
    }
    bool hasNewFrame() override { return present; }
    bool waitForNewFrame(uint32_t) override { return present; }

protected:
    uint8_t* lockFrame(uint32_t, uint32_t& size) override {
        size = 0;
        if (!present) return nullptr;
        if (needsRecvFormat(format, 0, 0)) setRecvFormat(format, 0, 0);
        if (!isFormatKnown()) return nullptr;
        size = sizeOverride ? sizeOverride : uint32_t(frame.size());
        return frame.data();
    }
    void unlockFrame() override {
        ++unlocks;
        present = false;
    }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

bool operator==(const zepVideoInfo& a, const zepVideoInfo& b) { return sameFormat(a, b); }

// A fresh encoder sends frames untouched (no copy, no converter) and asks the
// transport to open once.
TEST(StreamEncoderTest, NewEncoderSendsSourceFramesAsTheyAre) {
    const zepVideoInfo src{320, 240, 1, 2};
    FakeEncoder enc(src);
    EXPECT_TRUE(enc.destFormat() == src);
    EXPECT_TRUE(enc.isFormatReady());
    EXPECT_TRUE(enc.hasFormatChanged());
    EXPECT_FALSE(enc.hasAddressChanged());
    auto frame = pattern(frameByteSize(src));
    enc.encode(frame.data());
    enc.encode(frame.data());
    ASSERT_EQ(enc.sent.size(), 2u);
    EXPECT_EQ(enc.sent[0].data, frame.data());
    EXPECT_EQ(enc.sent[0].bytes.size(), 230400u);
    EXPECT_EQ(enc.reopens, 1);
}

struct DestCase {
    const char* name;
    zepVideoInfo src, dest;
    uint32_t compression;
    zepVideoInfo expectedDest;
    bool converted;  // frames pass through the converter
    bool ready;
};

TEST(StreamEncoderTest, SetDestFormatDecidesConversion) {
    // Rows of cases as laid out by hand: clang-format would put the
    // fields of any row that wraps one to a line.
    // clang-format off
    const DestCase cases[] = {
        {"16-bit with compression travels as 24-bit", {8, 4, 0, 0}, {8, 4, 0, 0}, 1,
         {8, 4, 1, 0}, true, true},
        {"24-bit with compression is sent unchanged", {8, 4, 1, 0}, {8, 4, 1, 0}, 1,
         {8, 4, 1, 0}, false, true},
        {"16-bit without compression is unchanged", {8, 4, 0, 0}, {8, 4, 0, 0}, 0,
         {8, 4, 0, 0}, false, true},
        {"other size converts", {8, 4, 1, 0}, {4, 2, 1, 0}, 0, {4, 2, 1, 0}, true, true},
        {"other depth converts", {8, 4, 1, 0}, {8, 4, 3, 0}, 0, {8, 4, 3, 0}, true, true},
        {"orientation alone converts", {8, 4, 1, 0}, {8, 4, 1, 1}, 0, {8, 4, 1, 1}, true, true},
        {"unknown depth leaves it not ready", {8, 4, 1, 0}, {8, 4, 9, 0}, 0, {8, 4, 9, 0},
         false, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        FakeEncoder enc(c.src);
        enc.setDestFormat(c.dest, c.compression);
        EXPECT_TRUE(enc.destFormat() == c.expectedDest) << c.name;
        EXPECT_EQ(enc.isFormatReady(), c.ready) << c.name;
        EXPECT_EQ(enc.compression(), c.compression) << c.name;
        auto frame = pattern(frameByteSize(c.src));
        enc.encode(frame.data());
        // The same frame written in place by a writer goes out the same.
        FakeEncoder written(c.src);
        written.setDestFormat(c.dest, c.compression);
        auto copyFrame = [&](uint8_t* into) { std::copy(frame.begin(), frame.end(), into); };
        written.encodeWith(vantel::FrameWriter::of(copyFrame));
        ASSERT_EQ(written.sent.size(), enc.sent.size()) << c.name;
        if (!enc.sent.empty()) {
            EXPECT_EQ(written.sent[0].bytes, enc.sent[0].bytes) << c.name;
        }
        // Into a transport's own memory, a converted frame is converted
        // there: it is not made in a buffer and then copied.
        SlotEncoder slotted(c.src);
        slotted.setDestFormat(c.dest, c.compression);
        slotted.encode(frame.data());
        if (c.ready && c.converted) {
            EXPECT_TRUE(slotted.sent.empty()) << c.name;
            EXPECT_EQ(slotted.written, 1) << c.name;
            EXPECT_EQ(slotted.slot, enc.sent[0].bytes) << c.name;
        }
        if (!c.ready) {
            EXPECT_TRUE(enc.sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(enc.sent.size(), 1u) << c.name;
        EXPECT_EQ(enc.sent[0].bytes.size(), frameByteSize(c.expectedDest)) << c.name;
        EXPECT_EQ(enc.sent[0].data != frame.data(), c.converted) << c.name;
    }
}

// Repeating setDestFormat must not make the transport reopen, except after a
// 16-bit destination was turned into 24-bit (then the stored destination
// differs from the arguments and the change is made again).
TEST(StreamEncoderTest, RepeatedSetDestFormatChangesNothing) {
    FakeEncoder enc({8, 4, 1, 0});
    enc.takeChangeFlags();
    enc.setDestFormat({4, 4, 1, 0}, 0);
    EXPECT_TRUE(enc.takeChangeFlags());
    enc.setDestFormat({4, 4, 1, 0}, 0);
    EXPECT_FALSE(enc.hasFormatChanged());

    FakeEncoder enc16({8, 4, 0, 0});
    enc16.setDestFormat({8, 4, 0, 0}, 1);
    EXPECT_TRUE(enc16.takeChangeFlags());
    enc16.setDestFormat({8, 4, 0, 0}, 1);
    EXPECT_TRUE(enc16.hasFormatChanged());
    EXPECT_TRUE(enc16.destFormat() == (zepVideoInfo{8, 4, 1, 0}));
}

TEST(StreamEncoderTest, AddressChangeRaisesFlagOnlyOnChange) {
    FakeEncoder enc({8, 4, 1, 0});
    enc.takeChangeFlags();
    enc.setDestAddress("localhost", 5);
    EXPECT_TRUE(enc.hasAddressChanged());
    EXPECT_EQ(enc.host(), "localhost");
    EXPECT_EQ(enc.port(), 5);
    EXPECT_TRUE(enc.takeChangeFlags());
    EXPECT_FALSE(enc.hasAddressChanged());
    enc.setDestAddress("localhost", 5);
    EXPECT_FALSE(enc.hasAddressChanged());
    enc.setDestAddress("localhost", 6);
    EXPECT_TRUE(enc.takeChangeFlags());
    enc.setDestAddress(nullptr, 6);  // null host counts as empty: a change
    EXPECT_TRUE(enc.hasAddressChanged());
    EXPECT_EQ(enc.host(), "");
}

// Grey frames are width x height bytes.
TEST(StreamEncoderTest, GreyFramesAreOneBytePerPixel) {
    FakeEncoder enc({7, 5, 3, 0});
    auto frame = pattern(35);
    enc.encode(frame.data());
    ASSERT_EQ(enc.sent.size(), 1u);
    EXPECT_EQ(enc.sent[0].bytes.size(), 35u);
    enc.encode(nullptr);  // nothing to send
    EXPECT_EQ(enc.sent.size(), 1u);
}

TEST(StreamDecoderTest, NewDecoderKnowsNothing) {
    FakeDecoder dec({16, 8, 1, 0});
    EXPECT_EQ(dec.getRecvWidth(), 0u);
    EXPECT_EQ(dec.getRecvHeight(), 0u);
    EXPECT_EQ(dec.getRecvDepth(), 0u);
    EXPECT_EQ(dec.getRecvOrientation(), 0u);
    EXPECT_EQ(dec.getFrameNumber(), 0u);
    EXPECT_FALSE(dec.isAddressSet());
    EXPECT_EQ(dec.lockReadBuffer(0), nullptr);
    dec.unlockReadBuffer();  // nothing held: must not reach the transport
    EXPECT_EQ(dec.unlocks, 0);
}

// Equal formats: the caller reads the transport's own frame, which stays held
// until unlockReadBuffer, exactly once.
TEST(StreamDecoderTest, EqualFormatHandsOutTransportFrameUntilUnlock) {
    const zepVideoInfo f{16, 8, 1, 2};
    FakeDecoder dec(f);
    dec.deliver(f, pattern(frameByteSize(f)));
    uint8_t* p = dec.lockReadBuffer(0);
    EXPECT_EQ(p, dec.frame.data());
    EXPECT_EQ(dec.unlocks, 0);
    EXPECT_EQ(dec.getRecvWidth(), 16u);
    EXPECT_EQ(dec.getRecvOrientation(), 2u);
    dec.unlockReadBuffer();
    EXPECT_EQ(dec.unlocks, 1);
    dec.unlockReadBuffer();
    EXPECT_EQ(dec.unlocks, 1);
}

// Different formats: the caller gets the converted copy, the transport's frame
// is already given back, and unlockReadBuffer has nothing left to do.
TEST(StreamDecoderTest, OtherFormatHandsOutConvertedCopy) {
    FakeDecoder dec({2, 1, 2, 0});
    dec.deliver({2, 1, 1, 0}, {1, 2, 3, 4, 5, 6});
    uint8_t* p = dec.lockReadBuffer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, dec.frame.data());
    EXPECT_EQ(dec.unlocks, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    dec.unlockReadBuffer();
    EXPECT_EQ(dec.unlocks, 1);
}

TEST(StreamDecoderTest, AdaptiveTakesTheReceivedFormat) {
    FakeDecoder dec({16, 8, 1, 0});
    dec.setAdaptiveBuffer(true);
    const zepVideoInfo sent{640, 480, 2, 0};
    dec.deliver(sent, pattern(frameByteSize(sent)));
    EXPECT_EQ(dec.lockReadBuffer(0), dec.frame.data());
    EXPECT_EQ(dec.getRecvWidth(), 640u);
    EXPECT_EQ(dec.getRecvDepth(), 2u);
    dec.unlockReadBuffer();
    EXPECT_EQ(dec.unlocks, 1);
}

// After a port change the old format no longer counts: getters answer 0 and
// the next frame adopts its format again.
TEST(StreamDecoderTest, PortChangeForgetsTheFormat) {
    const zepVideoInfo f{4, 4, 1, 0};
    FakeDecoder dec(f);
    dec.setSourceAddress(0);  // 0 is the initial port: nothing changes
    EXPECT_FALSE(dec.isAddressSet());
    dec.setSourceAddress(7);
    EXPECT_TRUE(dec.isAddressSet());
    EXPECT_TRUE(dec.takeAddressChanged());
    EXPECT_FALSE(dec.takeAddressChanged());
    dec.deliver(f, pattern(48));
    ASSERT_NE(dec.lockReadBuffer(0), nullptr);
    dec.unlockReadBuffer();
    EXPECT_EQ(dec.getRecvWidth(), 4u);
    dec.setSourceAddress(7);
    EXPECT_EQ(dec.getRecvWidth(), 4u);
    dec.setSourceAddress(8);
    EXPECT_EQ(dec.getRecvWidth(), 0u);
    EXPECT_EQ(dec.getRecvDepth(), 0u);
    EXPECT_TRUE(dec.takeAddressChanged());
    dec.deliver(f, pattern(48));
    ASSERT_NE(dec.lockReadBuffer(0), nullptr);
    EXPECT_EQ(dec.getRecvWidth(), 4u);
}

// A transport frame shorter than its format must not reach a caller who reads
// the format's byte count (or the converter): it is given back instead.
TEST(StreamDecoderTest, ShortTransportFrameIsRefused) {
    for (bool convert : {false, true}) {
        const zepVideoInfo f{4, 4, 1, 0};
        FakeDecoder dec(convert ? zepVideoInfo{4, 4, 2, 0} : f);
        dec.deliver(f, pattern(48));
        dec.sizeOverride = 47;
        EXPECT_EQ(dec.lockReadBuffer(0), nullptr) << convert;
        EXPECT_EQ(dec.unlocks, 1) << convert;
    }
}

// A format that cannot be converted leaves the decoder without a format:
// nothing is handed out and the getters answer 0.
TEST(StreamDecoderTest, UnconvertibleFormatDeliversNothing) {
    FakeDecoder dec({4, 4, 1, 0});
    dec.deliver({4, 4, 9, 0}, pattern(64));
    EXPECT_EQ(dec.lockReadBuffer(0), nullptr);
    EXPECT_FALSE(dec.isFormatKnown());
    EXPECT_EQ(dec.getRecvWidth(), 0u);
}

}  // namespace
