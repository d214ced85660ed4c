// "Stream:" through the window: the port locked while streaming, the
// encoder made at the first frame change and kept until the port or the
// video size changes, deleted when unticked and with the window; and a
// receiving program (vantel-recv, another process) that gets the played
// frames as packed R, G, B at the video's size, upright, on the default
// "Port:" 0; a phone clip, stored sideways, streamed upright; every kind
// of clip as filmed (turned, mirrored, deinterlaced, in its declared
// colours); anamorphic frames widened to square pixels. Shared blocks 43000
// to 43009 are this file's own; block 0 is waited for when something else
// holds it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "ExactClips.h"
#include "FilmedClips.h"
#include "PlaybackTestSupport.h"
#include "SharedBlocks.h"
#include "StreamOutput.h"
#include "clips.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTogglePort = 43000;
constexpr int kOtherPort = 43001;
constexpr int kPhonePort = 43002;
constexpr int kAspectPort = 43003;
constexpr int kFilmedPort = 43004;

// The number a received picture carries, read top row first: a picture
// upside down reads as another number or none.
int NumberOf(const std::vector<uint8_t>& picture, int w, int h) {
    return testsupport::readFrameNumberPacked(picture.data(), w, h, 3, 1);
}

}  // namespace

using StreamTest = AppTest;

// Catches a "Port:" left usable while streaming, an encoder made before a
// frame changes or remade at every frame, a port change or a new video
// size that keeps the old encoder (or a same-size video that drops it), and
// an encoder left alive when "Stream:" is unticked or the window goes (its
// shared block would stay).
TEST_F(StreamTest, EncoderLivesFromFirstFrameChangeUntilUntickedOrPortOrSizeChange) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, testsupport::makeClip(m_dir, "a", {160, 120, 12}));
    w->Model().SetPort(kTogglePort);
    Tick(w);
    const StreamOutput& output = w->m_engine->Stream();
    const int made = output.EncodersCreated();

    SetStreaming(w, true);
    EXPECT_FALSE(w->m_portSpin->IsEnabled());
    Tick(w);  // the same frame: nothing made, nothing sent
    EXPECT_EQ(w->m_engine->Encoder(), nullptr);
    EXPECT_FALSE(testsupport::blockExists(kTogglePort));

    for (int frame : {5, 6, 7}) {
        w->Model().SetFrame(frame);
        Tick(w);
    }
    EXPECT_NE(w->m_engine->Encoder(), nullptr);
    EXPECT_EQ(output.EncodersCreated(), made + 1);
    EXPECT_TRUE(testsupport::blockExists(kTogglePort));

    SetStreaming(w, false);
    EXPECT_EQ(w->m_engine->Encoder(), nullptr);
    EXPECT_TRUE(w->m_portSpin->IsEnabled());
    EXPECT_FALSE(testsupport::blockExists(kTogglePort));
    w->Model().SetFrame(8);
    Tick(w);
    EXPECT_EQ(w->m_engine->Encoder(), nullptr) << "sent while not streaming";

    // A port set while not streaming counts from the next start.
    w->Model().SetPort(kOtherPort);
    SetStreaming(w, true);
    w->Model().SetFrame(9);
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 2);
    EXPECT_TRUE(testsupport::blockExists(kOtherPort));
    EXPECT_FALSE(testsupport::blockExists(kTogglePort));

    OpenForTicking(w,
                   testsupport::makeClip(m_dir, "same-size", {160, 120, 4}));  // slider back at 0
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 2) << "same size: the encoder stays";
    OpenForTicking(w, testsupport::makeClip(m_dir, "other-size", {96, 64, 4}));
    w->Model().SetFrame(1);
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 3) << "another size: a new encoder";
    EXPECT_NE(w->m_engine->Encoder(), nullptr);

    DestroyWindow();
    EXPECT_FALSE(testsupport::blockExists(kOtherPort))
        << "the window's end must delete the encoder";
}

// Catches frames that leave in the wrong byte order, with their row fill,
// at the wrong size or format, upside down, or not at all, when a
// 101-pixel-wide clip (rows of 303 bytes, 304 with fill) plays with
// "Stream:" ticked on the default "Port:" 0 and vantel-recv (told
// "--port 0", as the README says) takes them in another process.
TEST_F(StreamTest, ReceiverInAnotherProcessGetsThePlayedFramesAsPackedRgb) {
    constexpr int kWidth = 101;
    constexpr int kHeight = 75;
    constexpr int kFrames = 16;
    const fs::path clip = testsupport::makeClip(m_dir, "odd", {kWidth, kHeight, kFrames});
    // Block 0 is also everybody's default: take it only when it is free.
    ASSERT_TRUE(PumpUntil([] { return !testsupport::blockExists(0); }, 60)) << "block 0 is taken";

    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, clip);
    ASSERT_EQ(w->Model().Port(), 0) << "the default port";
    SetStreaming(w, true);
    SetPlaying(w, true);
    // vantel-recv on the block, its frames read from a pipe.
    testsupport::Child receiver({VANTEL_RECV, "--port", "0", "--timeout", "60"},
                                {.pipeStdout = true, .stderrFile = m_dir / "recv.log"});
    ASSERT_TRUE(receiver.started());

    // Each tick moves the clip clock on by one frame (the middle of it).
    std::vector<int> played;
    const auto playNext = [&] {
        const int frame = static_cast<int>(played.size()) % kFrames;
        clocks.SetClipTime(kFrames / 25.0 * 1000 + (frame + 0.5) / 25.0);
        Tick(w);
        played.push_back(frame);
    };

    std::vector<int> received;
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * 3);
    const auto check = [&] {
        const int n = NumberOf(bytes, kWidth, kHeight);
        ASSERT_GE(n, 0) << "a received frame carries no number";
        ASSERT_LT(n, kFrames);
        const std::vector<uint8_t> expected = testsupport::framePackedRgb(kWidth, kHeight, n);
        ASSERT_EQ(bytes.size(), expected.size());
        int wrong = 0;
        for (size_t i = 0; i < bytes.size(); ++i) wrong += bytes[i] != expected[i];
        EXPECT_EQ(wrong, 0) << "frame " << n << ": bytes that differ from the clip's picture";
        received.push_back(n);
    };
    // Until the receiver has attached: a new frame every tenth of a second.
    while (received.empty() && played.size() < 600) {
        playNext();
        if (receiver.read(bytes, 0.1)) check();
    }
    ASSERT_FALSE(received.empty()) << "vantel-recv received nothing";
    while (receiver.read(bytes, 0.5)) check();  // what was queued before
    // Then one frame at a time, each waited for: two whole loops of the clip.
    for (int i = 0; i < 2 * kFrames; ++i) {
        playNext();
        ASSERT_TRUE(receiver.read(bytes, 30)) << "frame " << played.back() << " never came";
        check();
    }
    while (receiver.read(bytes, 0.5)) check();  // one late from before, at most
    EXPECT_EQ(received.back(), played.back());
    // Received in the order played, each at most once per play.
    size_t at = 0;
    for (int n : received) {
        while (at < played.size() && played[at] != n) ++at;
        ASSERT_LT(at, played.size()) << "frame " << n << " came out of order";
        ++at;
    }

    const std::string log = testsupport::readFile(m_dir / "recv.log");
    EXPECT_NE(log.find("format 101x75 depth 1 orientation 2"), std::string::npos) << log;
}

// Catches a phone clip (stored sideways, a display matrix saying a quarter
// turn) streamed as stored, at the stored size or turned the wrong way: the
// block must carry the upright picture, byte for byte.
TEST_F(StreamTest, PhoneClipStoredSidewaysIsStreamedUpright) {
    constexpr int kWidth = 75;  // upright
    constexpr int kHeight = 101;
    testsupport::ClipSpec spec{kWidth, kHeight, 8};
    spec.container = "mp4";
    spec.codecArgs = "-c:v libx264rgb -qp 0";  // lossless: every byte is known
    const fs::path clip = testsupport::makePhoneClip(m_dir, "phone", spec);
    testsupport::removeBlock(kPhonePort);

    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, clip);
    w->Model().SetPort(kPhonePort);
    SetStreaming(w, true);
    for (int frame : {3, 6}) {
        SCOPED_TRACE(frame);
        w->Model().SetFrame(frame);
        Tick(w);
        const std::vector<uint8_t> block = testsupport::readBlockFile(kPhonePort);
        ASSERT_FALSE(block.empty()) << "nothing streamed";
        EXPECT_EQ(testsupport::blockU32At(block, 4), uint32_t(kWidth));
        EXPECT_EQ(testsupport::blockU32At(block, 8), uint32_t(kHeight));
        // Bottom row first, as Movira's rows come (orientation 2).
        const std::vector<uint8_t> expected = testsupport::rowsTurnedOver(
            testsupport::framePackedRgb(kWidth, kHeight, frame), size_t(kWidth) * 3);
        EXPECT_EQ(testsupport::filledSlotsHolding(block, expected), 1)
            << "frame " << frame << " is not in a filled slot, upright";
    }
    SetStreaming(w, false);
}

// Catches a kind of clip that reaches a peer other than as filmed: one with
// a quarter turn or a mirror in its display matrix sent as stored, an
// interlaced one (H.264 top field first, MPEG-2 bottom field first) sent
// combed, with its fields taken in the other order or a frame off, and
// full-range MJPEG, BT.601 or 10-bit BT.2020 converted in other colours.
// Each frame stepped to, read from the shared block as a peer reads it, is
// byte for byte the ffmpeg tool's rendering of it as filmed (its default
// -autorotate, bwdif in send_frame mode for the interlaced ones). That
// rendering is taken as bgr24 and put in R, G, B order: Movira's frames
// equal bgr24 exactly, and the tool's own rgb24 of a 10-bit clip is
// another conversion (up to 5 off it).
TEST_F(StreamTest, EachKindOfClipIsStreamedAsFilmed) {
    struct Case {
        const char* clip;  // a clip of the filmed table
        // ffmpeg's -vf for the colours a reader gets when it ignores those
        // the clip declares; null: the clip's picture as stored is the
        // wrong one.
        const char* otherColours;
    };
    const Case cases[] = {
        {"turned_90", nullptr},
        {"mirrored", nullptr},
        {"h264_interlaced_tff", nullptr},
        {"mpeg2_interlaced_bff", nullptr},
        {"mjpeg_full_range", "scale=in_range=limited"},
        {"h264_bt2020_10bit", "scale=in_color_matrix=bt709"},
        {"h264_bt601_sd", "scale=in_color_matrix=bt709"},
    };
    constexpr int kFrames = 10;
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    testsupport::removeBlock(kFilmedPort);
    w->Model().SetPort(kFilmedPort);
    SetStreaming(w, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        testsupport::FilmedClip clip = testsupport::filmedClipNamed(c.clip);
        clip.stored.frames = kFrames;
        const fs::path file = testsupport::filmedClipPath(clip);
        const int width = clip.width();
        const int height = clip.height();
        const auto filmed =
            testsupport::decodeToBgr(file, width, height, testsupport::filmedOptions(clip));
        ASSERT_EQ(filmed.size(), size_t(kFrames));
        // The clip takes the path under test: as stored, or in other
        // colours, its frames differ.
        const auto wrong =
            c.otherColours ? testsupport::decodeToBgr(file, width, height,
                                                      {"", std::string("-vf ") + c.otherColours})
                           : testsupport::decodeToBgr(file, clip.stored.width, clip.stored.height,
                                                      testsupport::storedOptions());
        ASSERT_EQ(wrong.size(), size_t(kFrames));
        // ffmpeg's rows top first, B, G, R; the block's bottom first
        // (orientation 2), R, G, B.
        const auto asSent = [&](std::vector<uint8_t> bgr) {
            for (size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
            return testsupport::rowsTurnedOver(bgr, size_t(width) * 3);
        };

        OpenForTicking(w, file);
        for (int frame : {7, 3}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(wrong[frame] != filmed[frame]) << "the clip cannot tell";
            w->Model().SetFrame(frame);
            Tick(w);
            const std::vector<uint8_t> block = testsupport::readBlockFile(kFilmedPort);
            ASSERT_FALSE(block.empty()) << "nothing streamed";
            EXPECT_EQ(testsupport::blockU32At(block, 4), uint32_t(width));
            EXPECT_EQ(testsupport::blockU32At(block, 8), uint32_t(height));
            const char* instead =
                c.otherColours ? ": it is there in other colours" : ": it is there as stored";
            EXPECT_EQ(testsupport::filledSlotsHolding(block, asSent(filmed[frame])), 1)
                << "frame " << frame << " is not in a filled slot as filmed"
                << (testsupport::filledSlotsHolding(block, asSent(wrong[frame])) > 0 ? instead
                                                                                     : "");
        }
    }
    SetStreaming(w, false);
}

// Catches anamorphic and DV frames sent squeezed (at their stored width),
// widened wrongly (another filter, off by a column, channels or rows mixed
// up), or an encoder kept at the old size when only the pixel aspect
// changed: each played frame, read from the shared block as a peer reads
// it, is the clip's picture at square pixels and its stored height, within
// 2 of ffmpeg's own bilinear widening (scale=iw*sar:ih) of the same frame
// (each is within 1 of the exact linear mix).
TEST_F(StreamTest, AnamorphicFramesAreSentWidenedToSquarePixels) {
    struct Case {
        const char* name;
        int w, h;
        const char* sar;
        int sentW;
    };
    const Case cases[] = {
        {"sar43", 96, 72, "4/3", 128},
        {"sar1615", 90, 72, "16/15", 96},
        {"sar6445", 90, 72, "64/45", 128},
    };
    constexpr int kFrames = 6;
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    testsupport::removeBlock(kAspectPort);
    w->Model().SetPort(kAspectPort);
    SetStreaming(w, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClipSpec spec{c.w, c.h, kFrames};
        spec.codecArgs = std::string("-vf setsar=") + c.sar + " -c:v rawvideo -pix_fmt bgr24";
        const fs::path clip = testsupport::makeClip(m_dir, c.name, spec);
        const fs::path wide = m_dir / (std::string(c.name) + ".rgb");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i " +
                               testsupport::shellQuote(clip.string()) +
                               " -vf scale=iw*sar:ih:flags=bilinear,setsar=1 -f rawvideo"
                               " -pix_fmt rgb24 " +
                               testsupport::shellQuote(wide.string()))
                                  .c_str()),
                  0);
        const std::string reference = testsupport::readFile(wide);
        const size_t frameBytes = size_t(c.sentW) * c.h * 3;
        ASSERT_EQ(reference.size(), frameBytes * kFrames) << "ffmpeg widened to another size";

        OpenForTicking(w, clip);
        for (int frame : {2, 4}) {
            SCOPED_TRACE(frame);
            w->Model().SetFrame(frame);
            Tick(w);
            const std::vector<uint8_t> block = testsupport::readBlockFile(kAspectPort);
            ASSERT_EQ(block.size(), 2 * frameBytes + 60) << "no block, or one of another size";
            EXPECT_EQ(testsupport::blockU32At(block, 4), uint32_t(c.sentW));
            EXPECT_EQ(testsupport::blockU32At(block, 8), uint32_t(c.h));
            // ffmpeg's rows top first; the block's bottom first (orientation 2).
            const auto first = reference.begin() + static_cast<std::ptrdiff_t>(frame * frameBytes);
            const std::vector<uint8_t> expected = testsupport::rowsTurnedOver(
                std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(frameBytes)),
                size_t(c.sentW) * 3);
            int best = -1;
            for (const std::vector<uint8_t>& sent :
                 testsupport::blockFilledFrames(block, frameBytes)) {
                int worst = 0;
                for (size_t i = 0; i < frameBytes; ++i)
                    worst = std::max(worst, std::abs(sent[i] - expected[i]));
                if (best < 0 || worst < best) best = worst;
            }
            ASSERT_GE(best, 0) << "no filled slot";
            EXPECT_LE(best, 2) << "the sent frame is off ffmpeg's widening by " << best;
        }
    }
}
