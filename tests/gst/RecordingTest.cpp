// vantelsrc's frame rate and time stamps: a recording made with the
// README's mp4mux recipe has the sender's rate and every frame it sent; the
// rate guessed from a sender's pace and the grid of stamps hold up to lost,
// late and early frames; and a source with no sender says so on the bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FramePace.h"
#include "GstTestSupport.h"
#include "SharedBlocks.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "vantel.h"

using namespace gsttest;
using vantel::gst::FrameGrid;
using vantel::gst::kSecondNs;
using vantel::gst::Rate;

namespace {

// The README's gst-launch-1.0 line that contains text, without the command
// and its options: what gst_parse_launch takes.
std::string readmeRecipe(const std::string& text) {
    std::ifstream in(VANTEL_README);
    for (std::string line; std::getline(in, line);) {
        const std::string command = "gst-launch-1.0 ";
        if (line.rfind(command, 0) != 0 || line.find(text) == std::string::npos) continue;
        line.erase(0, command.size());
        while (line.rfind("-", 0) == 0) line.erase(0, line.find(' ') + 1);
        return line;
    }
    ADD_FAILURE() << "README has no gst-launch-1.0 line with " << text;
    return "";
}

void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << "\"" << from << "\" not in " << s;
    s.replace(at, from.size(), to);
}

// ffprobe's key=value lines for the first video stream.
std::map<std::string, std::string> probe(const std::filesystem::path& file) {
    std::map<std::string, std::string> fields;
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=r_frame_rate,avg_frame_rate,nb_frames,width,height "
        "-of default=noprint_wrappers=1 '" +
        file.string() + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return fields;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const size_t eq = l.find('=');
        if (eq != std::string::npos) fields[l.substr(0, eq)] = l.substr(eq + 1);
    }
    ::pclose(out);
    return fields;
}

uint32_t readerCount(unsigned short port) {
    const std::vector<uint8_t> block = testsupport::readBlockFile(port);
    return block.size() >= 44 ? testsupport::blockU32At(block, 40) : 0;
}

// Sends frames Tamber's way (24-bit, bottom-up, on the library's
// interface) at an even pace from the moment a receiver has the first, and
// keeps the block until received() holds (so the last frame is not taken
// away). False when no receiver came or received() never held.
bool sendAtRate(unsigned short port, Rate rate, int frames, const std::function<bool()>& received) {
    zepVideoInfo info{64, 48, 1, 2};
    void* encoder = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &info);
    if (encoder == nullptr) return false;
    zepSetDestAddress(encoder, "localhost", port);
    std::vector<uint8_t> frame(64 * 48 * 3);
    zepEncode(encoder, frame.data());
    const bool attached = testsupport::waitUntil([&] { return readerCount(port) > 0; });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; attached && i < frames; ++i) {
        std::this_thread::sleep_until(
            start + std::chrono::nanoseconds(uint64_t(i) * kSecondNs * uint64_t(rate.den) /
                                             uint64_t(rate.num)));
        frame[0] = uint8_t(i);
        zepEncode(encoder, frame.data());
    }
    const bool done = attached && testsupport::waitUntil(received);
    zepDeleteEncoder(encoder);
    return done;
}

struct RecordingCase {
    const char* name;
    unsigned short port;
    Rate sent;
    int frames;
    const char* property;  // added to vantelsrc
    const char* expectedRate;
};

void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.name; }

class RecordingTest : public testing::TestWithParam<RecordingCase> {};

// Frames stamped with the moment they were taken (mp4mux then writes
// r_frame_rate=10000/1), caps without a rate, a rate rounded wrongly or not
// taken from the property, or frames lost on the way fail here.
TEST_P(RecordingTest, Mp4RecipeKeepsTheSendersRateAndEveryFrame) {
    const RecordingCase c = GetParam();
    testsupport::TempDir dir("vantel-recording");
    std::string recipe = readmeRecipe("mp4mux");
    // The block and file are the test's; num-buffers ends the stream (as -e
    // and Ctrl+C do) once every frame sent is in.
    replaceOnce(recipe, "vantelsrc port=0",
                "vantelsrc port=" + std::to_string(c.port) +
                    " num-buffers=" + std::to_string(c.frames) + " " + c.property);
    replaceOnce(recipe, "tamber.mp4", (dir / "tamber.mp4").string());
    Pipeline recorder(recipe);
    ASSERT_TRUE(recorder.play()) << recipe;
    bool ended = false;
    ASSERT_TRUE(
        sendAtRate(c.port, c.sent, c.frames, [&] { return ended = ended || recorder.ended(0.1); }))
        << "no stream end after " << c.frames << " frames: " << recipe;
    recorder.stop();

    auto info = probe(dir / "tamber.mp4");
    EXPECT_EQ(info["width"], "64");
    EXPECT_EQ(info["height"], "48");
    EXPECT_EQ(info["r_frame_rate"], c.expectedRate);
    EXPECT_EQ(info["avg_frame_rate"], c.expectedRate);
    EXPECT_EQ(info["nb_frames"], std::to_string(c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RecordingTest,
    testing::Values(
        RecordingCase{"Measured25", kBlockBase + 70, {25, 1}, 50, "", "25/1"},
        RecordingCase{"Measured60", kBlockBase + 71, {60, 1}, 90, "", "60/1"},
        RecordingCase{
            "Named", kBlockBase + 72, {30000, 1001}, 45, "framerate=30000/1001", "30000/1001"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The rate guessed from a pace, and the grid of stamps.

constexpr uint64_t kMs = 1000000;

// Arrival times of frames at ms apart, with the given offsets (ms) added.
std::vector<uint64_t> arrivals(double ms, std::vector<double> jitter) {
    std::vector<uint64_t> times;
    for (size_t i = 0; i < jitter.size(); ++i)
        times.push_back(uint64_t((1000.0 + double(i) * ms + jitter[i]) * double(kMs)));
    return times;
}

// A rate from the mean interval alone (halved by a lost frame), from the
// first interval alone, or rounded to a whole number where a standard rate
// is meant fails here.
TEST(FramePaceTest, RateOfArrivalsRoundsToAStandardRate) {
    struct Case {
        const char* name;
        std::vector<uint64_t> times;
        Rate expected;
    } cases[] = {
        {"steady 25", arrivals(40, std::vector<double>(10)), {25, 1}},
        {"25 with a millisecond of jitter",
         arrivals(40, {0, 1, -1, 0.5, 1, -0.8, 0, 1, -1, 0}),
         {25, 1}},
        {"24 is not 25", arrivals(1000.0 / 24, {0, 1, -1, 0.5, 1, -0.8, 0, 1, -1, 0}), {24, 1}},
        {"30 with frame 3 lost",
         [] {
             auto t = arrivals(1000.0 / 30, std::vector<double>(10));
             t.erase(t.begin() + 3);
             return t;
         }(),
         {30, 1}},
        // (A first frame that waited in the block since before the receiver
        // started, a frame held up on the way.)
        {"60 with a stale first frame",
         arrivals(1000.0 / 60, {-12, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         {60, 1}},
        {"60 with one late frame", arrivals(1000.0 / 60, {0, 0, 0, 0, 0, 6, 0, 0, 0, 0}), {60, 1}},
        {"60 polled every millisecond",
         arrivals(1000.0 / 60, {0, 0.3, 0.7, 0, 0.3, 0.7, 0, 0.3, 0.7, 0}),
         {60, 1}},
        {"60 with the last frame held up",
         arrivals(1000.0 / 60, {0, 0, 0, 0, 0, 0, 0, 0, 0, 10}),
         {60, 1}},
        {"a sender's own 59.4 is 60", arrivals(1000.0 / 59.4, std::vector<double>(10)), {60, 1}},
        {"23.976 is 24", arrivals(1001.0 / 24, std::vector<double>(10)), {24, 1}},
        // (There, a millisecond is more than 0.5 frames a second.)
        {"120 with a millisecond of jitter",
         arrivals(1000.0 / 120, {0, 1, -1, 0.5, 1, -0.8, 0, 1, -1, 0}),
         {120, 1}},
        {"no standard rate near 200", arrivals(5, {0, 0, 0, 0, 0}), {200, 1}},
        {"three frames a second apart", arrivals(1000, {0, 0, 0}), {1, 1}},
        {"two frames", arrivals(40, {0, 0}), {}},
    };
    for (const Case& c : cases) {
        const Rate got = vantel::gst::rateOfArrivals(c.times);
        EXPECT_TRUE(got == c.expected) << c.name << ": " << got.num << "/" << got.den;
    }
}

// A flat-out sender (measured above 240, or nearly every frame there when
// the source came for it) gets no grid; a paced one keeps it.
TEST(FramePaceTest, FlatOutSenderIsToldFromAPacedOne) {
    struct Case {
        const char* name;
        Rate rate;
        std::vector<bool> waiting;
        bool flatOut;
    } cases[] = {
        {"measured 1000", {1000, 1}, std::vector<bool>(10, false), true},
        {"60, waited for each", {60, 1}, std::vector<bool>(10, false), false},
        {"240 is a rate", {240, 1}, std::vector<bool>(10, false), false},
        {"180, every frame there", {180, 1}, std::vector<bool>(10, true), true},
        {"the first there only", {60, 1}, {true, false, false, false, false, false}, false},
        {"8 of 9 there",
         {200, 1},
         {false, true, true, true, true, true, true, true, true, false},
         true},
        {"two frames", {30, 1}, {true, true}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vantel::gst::isFlatOut(c.rate, c.waiting), c.flatOut) << c.name;
}

// Stamps that follow each arrival off the grid, a late frame and those that
// catch up after it moved to later slots or dropped, a pause not left as a
// gap, or a sender faster than the rate running ahead of the clock fail
// here.
TEST(FramePaceTest, GridKeepsFramesOnSlotsThroughJitterAndPauses) {
    struct Case {
        const char* name;
        std::vector<double> arrivalMs;  // arrivals at 25 fps: slot n at 40 n
        std::vector<int> slots;         // -1: dropped
    } cases[] = {
        {"jitter", {0, 41, 79, 121, 160}, {0, 1, 2, 3, 4}},
        {"held up 90 ms, then caught up", {0, 40, 170, 171, 172, 200}, {0, 1, 2, 3, 4, 5}},
        {"paused half a second", {0, 40, 80, 600, 640}, {0, 1, 2, 15, 16}},
        {"faster than the rate", {0, 30, 60, 90, 120, 150, 180}, {0, 1, 2, 3, 4, -1, 5}},
    };
    for (const Case& c : cases) {
        FrameGrid grid({25, 1});
        const uint64_t base = 5000 * kMs;
        for (size_t i = 0; i < c.arrivalMs.size(); ++i) {
            const auto stamp = grid.stamp(base + uint64_t(c.arrivalMs[i] * double(kMs)));
            const int slot = stamp ? int((*stamp - base) / (40 * kMs)) : -1;
            EXPECT_EQ(slot, c.slots[i]) << c.name << ", frame " << i;
            if (stamp) {
                EXPECT_EQ((*stamp - base) % (40 * kMs), 0u) << c.name << ", frame " << i;
            }
        }
    }
    // 30000/1001 keeps exact slots over an hour.
    FrameGrid ntsc({30000, 1001});
    const uint64_t hour = 3600 * kSecondNs;
    ntsc.stamp(0);
    EXPECT_EQ(*ntsc.stamp(hour), uint64_t(107892) * 1001 * kSecondNs / 30000);
}

// ---------------------------------------------------------------------------

// A source that waits for a sender without a word (a pipeline that looks
// hung), or one that warns while frames come, fails here.
TEST(NoSenderTest, SourceWithoutSenderSaysSoOnTheBus) {
    const unsigned short port = kBlockBase + 75;
    Pipeline waiting("vantelsrc port=" + std::to_string(port) + " ! fakesink");
    ASSERT_TRUE(waiting.play());
    const std::string warning = waiting.warning(20);
    EXPECT_NE(warning.find("No frames yet"), std::string::npos) << ""
                                                                   " << warning << "
                                                                   "";
    EXPECT_NE(warning.find("shared block " + std::to_string(port)), std::string::npos) << warning;

    // With a sender, frames and no warning.
    const unsigned short sent = kBlockBase + 76;
    zepVideoInfo info{16, 8, 3, 0};
    void* encoder = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &info);
    ASSERT_NE(encoder, nullptr);
    zepSetDestAddress(encoder, "localhost", sent);
    std::vector<uint8_t> frame(16 * 8);
    zepEncode(encoder, frame.data());
    Pipeline receiving("vantelsrc port=" + std::to_string(sent) +
                       " ! appsink name=out sync=false max-buffers=2 drop=true");
    ASSERT_TRUE(receiving.play());
    for (int i = 0; i < 20; ++i) {
        zepEncode(encoder, frame.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pullFrame(receiving, "GRAY8", 16, 8).format, "GRAY8");
    EXPECT_EQ(receiving.warning(0), "");
    receiving.stop();
    zepDeleteEncoder(encoder);
}

}  // namespace
