#pragma once
// Checks shared by the end-to-end and decoder tests (GoogleTest assertions).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "NetTestSupport.h"
#include "NetworkDecoder.h"
#include "StreamEncoder.h"

namespace nettest {

// Sets the port and makes the first poll, which opens the socket and
// reports no frame.
inline void openOn(vantel::NetworkDecoder& decoder, uint16_t port) {
    decoder.setSourceAddress(port);
    EXPECT_FALSE(decoder.hasNewFrame());
    ASSERT_EQ(decoder.boundPort(), port);
}

// Waits for a frame, compares it byte for byte, gives it back.
inline void expectFrame(vantel::StreamDecoder& decoder, const std::vector<uint8_t>& expected) {
    ASSERT_TRUE(waitUntil([&] { return decoder.hasNewFrame(); }));
    const uint8_t* p = decoder.lockReadBuffer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, expected.data(), expected.size()), 0);
    decoder.unlockReadBuffer();
}

// A sender and a receiver as the end-to-end tests drive them.
struct FrameLink {
    std::function<void(const uint8_t*)> send;
    std::function<const uint8_t*()> take;  // the waiting frame, or null
    std::function<void()> giveBack;
};

inline FrameLink linkOf(vantel::StreamEncoder& encoder, vantel::StreamDecoder& decoder) {
    return {[&encoder](const uint8_t* frame) { encoder.encode(frame); },
            [&decoder]() -> const uint8_t* {
                return decoder.hasNewFrame() ? decoder.lockReadBuffer(0) : nullptr;
            },
            [&decoder] { decoder.unlockReadBuffer(); }};
}

// Sends pattern frames (seeds 1, 2, ...) until count frames were taken:
// every frame taken must be exactly the one its seed names, in sending
// order.
inline void expectPatternFramesArrive(
    const FrameLink& link, const zepVideoInfo& format, uint32_t count,
    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    uint32_t seed = 1, delivered = 0, lastSeed = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            link.send(patternFrame(format, seed++).data());
            const uint8_t* p = link.take();
            if (p == nullptr) return false;
            const uint32_t s = seedOf(p);
            const auto expected = patternFrame(format, s);
            EXPECT_GT(s, lastSeed);
            EXPECT_EQ(std::memcmp(p, expected.data(), expected.size()), 0) << "seed " << s;
            lastSeed = s;
            link.giveBack();
            return ++delivered >= count;
        },
        deadline));
}

}  // namespace nettest
