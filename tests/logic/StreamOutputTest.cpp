// The stream output end to end: frames go through Vantel's shared-memory
// transport to a decoder in this process. Blocks 41000 and up are this
// suite's own.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "StreamOutput.h"
#include "StretchRows.h"
#include "vantel.hpp"

namespace {

// One block (or two) per test: ctest runs the tests side by side.
constexpr int kReceivePort = 41000;
constexpr int kPort = 41001;
constexpr int kOtherPort = 41002;
constexpr int kTogglePort = 41003;
constexpr int kShortPort = 41004;
constexpr int kAspectPort = 41005;

// A Movira frame (B, G, R, padded rows) whose bytes depend on seed.
std::vector<unsigned char> MoviraFrame(unsigned w, unsigned h, int seed) {
    std::vector<unsigned char> frame(StreamOutput::SourceRowBytes(w) * h);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<unsigned char>(i * 13 + seed * 29 + i / 7);
    }
    return frame;
}

std::vector<unsigned char> Repacked(const std::vector<unsigned char>& frame, unsigned w,
                                    unsigned h) {
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 3);
    StreamOutput::Repack(frame.data(), w, h, out.data(), StreamOutput::RepackPath::Portable);
    return out;
}

// A receiving program's decoder on one block, deleted with the test.
class Receiver {
public:
    Receiver(int port, unsigned w, unsigned h)
        : m_decoder(vantel::Decoder::create(
              ZEP_PROTOCOL_MEMORY, {static_cast<int32_t>(w), static_cast<int32_t>(h), 1, 2})) {
        zepSetSourceAddress(m_decoder.get(), static_cast<unsigned short>(port));
    }

    void* Decoder() const { return m_decoder.get(); }

    // The waiting frame, or empty when none is waiting.
    std::vector<unsigned char> Take(std::size_t bytes) {
        if (!zepHasNewFrame(m_decoder.get())) {
            return {};
        }
        const unsigned char* data = zepLockReadBuffer(m_decoder.get(), 0);
        std::vector<unsigned char> frame;
        if (data != nullptr) {
            frame.assign(data, data + bytes);
        }
        zepUnlockReadBuffer(m_decoder.get());
        return frame;
    }

private:
    vantel::Decoder m_decoder;
};

// The encoder owned by the test as the model owns m_encoder.
struct Window {
    vantel::Encoder encoder;
};

// A receiver gets exactly the repacked frame, at the video's size, in 24 bits.
TEST(StreamOutput, ReceiverGetsTheRepackedFrame) {
    const unsigned w = 101;
    const unsigned h = 7;
    StreamOutput output;
    Window window;
    Receiver receiver(kReceivePort, w, h);
    const std::vector<unsigned char> frame = MoviraFrame(w, h, 1);

    ASSERT_TRUE(output.Send(window.encoder, kReceivePort, w, h, frame.data(), frame.size()));
    ASSERT_NE(window.encoder, nullptr);
    EXPECT_EQ(receiver.Take(w * h * 3), Repacked(frame, w, h));
    EXPECT_EQ(zepGetRecvWidth(receiver.Decoder()), w);
    EXPECT_EQ(zepGetRecvHeight(receiver.Decoder()), h);
    EXPECT_EQ(zepGetRecvDepth(receiver.Decoder()), 1u);
    EXPECT_EQ(zepGetRecvOrientation(receiver.Decoder()), 2u);
}

// The encoder is kept from frame to frame and replaced when the port or the
// video size changes; every frame arrives where the receiver listens.
TEST(StreamOutput, EncoderReplacedOnlyOnPortOrSizeChange) {
    StreamOutput output;
    Window window;
    struct Step {
        int port;
        unsigned w, h;
        int encodersAfter;
    };
    const Step steps[] = {
        {kPort, 64, 48, 1},      {kPort, 64, 48, 1},       // same: kept
        {kOtherPort, 64, 48, 2},                           // port changed
        {kOtherPort, 65, 48, 3}, {kOtherPort, 65, 49, 4},  // width, then height changed
        {kOtherPort, 65, 49, 4},
    };
    int seed = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(seed));
        Receiver receiver(s.port, s.w, s.h);
        const std::vector<unsigned char> frame = MoviraFrame(s.w, s.h, ++seed);
        ASSERT_TRUE(output.Send(window.encoder, s.port, s.w, s.h, frame.data(), frame.size()));
        EXPECT_EQ(output.EncodersCreated(), s.encodersAfter);
        EXPECT_EQ(receiver.Take(s.w * s.h * 3), Repacked(frame, s.w, s.h));
    }
}

// Unticking deletes the encoder; ticking creates nothing; the next frame
// makes a new one for the same port and size.
TEST(StreamOutput, UntickDeletesAndTheNextFrameRecreates) {
    const unsigned w = 32;
    const unsigned h = 16;
    StreamOutput output;
    Window window;
    const std::vector<unsigned char> frame = MoviraFrame(w, h, 3);
    ASSERT_TRUE(output.Send(window.encoder, kTogglePort, w, h, frame.data(), frame.size()));

    StreamOutput::StreamToggled(false, window.encoder);
    EXPECT_EQ(window.encoder, nullptr);
    StreamOutput::StreamToggled(true, window.encoder);
    EXPECT_EQ(window.encoder, nullptr);
    EXPECT_EQ(output.EncodersCreated(), 1);

    Receiver receiver(kTogglePort, w, h);
    ASSERT_TRUE(output.Send(window.encoder, kTogglePort, w, h, frame.data(), frame.size()));
    EXPECT_NE(window.encoder, nullptr);
    EXPECT_EQ(output.EncodersCreated(), 2);
    EXPECT_EQ(receiver.Take(w * h * 3), Repacked(frame, w, h));
}

// A frame shorter than its size says, or none at all, is not read or sent.
TEST(StreamOutput, ShortOrMissingFrameIsNotSent) {
    const unsigned w = 10;
    const unsigned h = 4;
    StreamOutput output;
    Window window;
    Receiver receiver(kShortPort, w, h);
    const std::vector<unsigned char> frame = MoviraFrame(w, h, 4);
    EXPECT_FALSE(output.Send(window.encoder, kShortPort, w, h, frame.data(), frame.size() - 1));
    EXPECT_FALSE(output.Send(window.encoder, kShortPort, w, h, nullptr, frame.size()));
    EXPECT_TRUE(receiver.Take(w * h * 3).empty());
    EXPECT_TRUE(output.Send(window.encoder, kShortPort, w, h, frame.data(), frame.size()));
    EXPECT_EQ(receiver.Take(w * h * 3), Repacked(frame, w, h));
}

// Anamorphic frames leave with square pixels: widened to their display
// width at their stored height, in the stretch's bytes; the encoder follows
// the sent size, so a change of pixel aspect alone replaces it. Square
// pixels, however stated, leave as they are.
TEST(StreamOutput, AnamorphicFramesLeaveWidenedToSquarePixels) {
    const unsigned w = 96;
    const unsigned h = 6;
    StreamOutput output;
    Window window;
    struct Step {
        PixelAspect aspect;
        unsigned sentW;
        int encodersAfter;
    };
    const Step steps[] = {
        {{4, 3}, 128, 1},   {{4, 3}, 128, 1},  // kept
        {{16, 15}, 102, 2},                    // the aspect alone changed the sent size
        {{1, 1}, 96, 3},    {{5, 5}, 96, 3},   // square: the frame as it is
    };
    int seed = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(seed));
        Receiver receiver(kAspectPort, s.sentW, h);
        const std::vector<unsigned char> frame = MoviraFrame(w, h, ++seed);
        ASSERT_TRUE(
            output.Send(window.encoder, kAspectPort, w, h, frame.data(), frame.size(), s.aspect));
        EXPECT_EQ(output.EncodersCreated(), s.encodersAfter);
        std::vector<unsigned char> want = Repacked(frame, w, h);
        if (s.sentW != w) {
            StretchRows stretch;
            stretch.Prepare(w, s.sentW);
            want.assign(std::size_t{s.sentW} * h * 3, 0);
            stretch.Run(frame.data(), h, want.data(), StretchRows::Path::Portable);
        }
        EXPECT_EQ(receiver.Take(s.sentW * h * 3), want);
        EXPECT_EQ(zepGetRecvWidth(receiver.Decoder()), s.sentW);
        EXPECT_EQ(zepGetRecvHeight(receiver.Decoder()), h);
    }
}

}  // namespace
