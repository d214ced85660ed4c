// "Stream:" ticked and unticked with real clicks (xdotool under a window
// manager), as a performer does it, and the frames read out of the shared
// block at the offsets its layout documents, as a peer written from those
// bytes reads them. Blocks 43020 to 43022 are this file's own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "PlaybackTestSupport.h"
#include "SharedBlocks.h"
#include "clips.h"
#include "vantel.h"

namespace {

constexpr int kPort = 43020;
constexpr int kWidth = 101;  // rows of 303 bytes sent, 304 in the clip's frames
constexpr int kHeight = 75;

}  // namespace

class StreamClickTest : public AppTest {
protected:
    // A real click in the middle of the "Stream:" check box, and the
    // toolkit's answer to it.
    void ClickStream(EditorWindow* w, bool ticked) {
        const wxRect box = w->m_streamCheck->GetScreenRect();
        ASSERT_EQ(RunPumping({XDOTOOL, "mousemove", std::to_string(box.x + box.width / 2),
                              std::to_string(box.y + box.height / 2), "click", "1"}),
                  0);
        ASSERT_TRUE(PumpUntil([&] { return w->Model().IsStreaming() == ticked; }, 10))
            << "the click did not reach \"Stream:\" at " << box.x << "," << box.y;
    }
};

// Catches a click that ticks the box without starting the stream (or
// locks no port), frames missing from the block, sent in the wrong order
// of bytes, with their row fill or rows turned over, and a block left
// behind when the box is unticked by hand.
TEST_F(StreamClickTest, ClickedStreamSendsEachShownFrameIntoTheDocumentedSlots) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    OpenForTicking(w, testsupport::makeClip(m_dir, "odd", {kWidth, kHeight, 12}));
    testsupport::removeBlock(kPort);
    w->Model().SetPort(kPort);
    w->Raise();
    PumpABit();

    ClickStream(w, true);
    EXPECT_FALSE(w->m_portSpin->IsEnabled()) << "the port stays usable while streaming";

    const size_t frameSize = size_t(kWidth) * kHeight * 3;
    for (int frame : {3, 7, 11}) {
        SCOPED_TRACE(frame);
        w->Model().SetFrame(frame);
        Tick(w);
        const std::vector<uint8_t> block = testsupport::readBlockFile(kPort);
        ASSERT_EQ(block.size(), 2 * frameSize + 60) << "no block, or one of another size";
        EXPECT_EQ(testsupport::blockU32At(block, 4), uint32_t(kWidth));
        EXPECT_EQ(testsupport::blockU32At(block, 8), uint32_t(kHeight));
        EXPECT_EQ(testsupport::blockU32At(block, 12), 1u);  // depth: 24-bit
        EXPECT_EQ(testsupport::blockU32At(block, 16), 2u);  // orientation
        ASSERT_EQ(testsupport::blockU32At(block, 20), frameSize);
        // The frame just shown is in a filled slot, byte for byte: packed
        // R, G, B in the rows' order as Movira delivers them, bottom row
        // first (which orientation 2 tells peers).
        const std::vector<uint8_t> expected = testsupport::rowsTurnedOver(
            testsupport::framePackedRgb(kWidth, kHeight, frame), size_t(kWidth) * 3);
        EXPECT_EQ(testsupport::filledSlotsHolding(block, expected), 1)
            << "frame " << frame << " is not in a filled slot exactly";
    }

    ClickStream(w, false);
    EXPECT_TRUE(w->m_portSpin->IsEnabled());
    EXPECT_FALSE(testsupport::blockExists(kPort)) << "the block stays after unticking";
}

// Catches a stream that cannot be sent and says nothing (or says it at
// every frame, or unticks itself), and one that gives up: while its block is
// held by another sender, or its name taken by a directory, the status bar
// says once why nothing is sent and the box stays ticked; once the cause is
// gone the next frame is in the block and the line is gone.
TEST_F(StreamClickTest, StreamThatCannotBeSentSaysSoOnceAndSendsOnceItCan) {
    struct Case {
        const char* what;
        int port;
        bool held;           // by another sender, else a directory has the name
        const char* reason;  // how the line ends
    };
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    OpenForTicking(w, testsupport::makeClip(m_dir, "odd", {kWidth, kHeight, 12}));
    wxStatusBar* bar = w->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    const size_t frameSize = size_t(kWidth) * kHeight * 3;
    for (const Case& c :
         {Case{"held by another sender", 43021, true, "another sender is sending on it"},
          Case{"a directory in its place", 43022, false, "cannot be opened"}}) {
        SCOPED_TRACE(c.what);
        testsupport::removeBlock(static_cast<unsigned short>(c.port));
        zepVideoInfo format{kWidth, kHeight, 1, 2};
        void* other = zepGetEncoder(ZEP_PROTOCOL_MEMORY, &format);
        ASSERT_NE(other, nullptr);
        if (c.held) {
            zepSetDestAddress(other, "localhost", static_cast<unsigned short>(c.port));
            const std::vector<uint8_t> theirs(frameSize, 0x5a);
            zepEncode(other, const_cast<uint8_t*>(theirs.data()));
            ASSERT_TRUE(testsupport::blockExists(static_cast<unsigned short>(c.port)));
        } else {
            ASSERT_EQ(
                ::mkdir(testsupport::blockPath(static_cast<unsigned short>(c.port)).c_str(), 0700),
                0);
        }
        w->Model().SetPort(c.port);
        w->Raise();
        PumpABit();
        ClickStream(w, true);

        const std::string line = "Stream: cannot send on port " + std::to_string(c.port) +
                                 ": block ZEP_MEM_DATA_" + std::to_string(c.port) + ": ";
        w->Model().SetFrame(3);
        Tick(w);
        const std::string said = bar->GetStatusText(2).ToStdString();
        EXPECT_EQ(said.rfind(line, 0), 0u) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_TRUE(w->Model().IsStreaming()) << "the wish to stream is forgotten";
        if (c.held) {
            EXPECT_EQ(testsupport::filledSlotsHolding(
                          testsupport::readBlockFile(static_cast<unsigned short>(c.port)),
                          testsupport::rowsTurnedOver(
                              testsupport::framePackedRgb(kWidth, kHeight, 3), size_t(kWidth) * 3)),
                      0)
                << "written into another sender's block";
        }

        // Said once: the frames after it that fail too leave the bar alone.
        bar->SetStatusText("something else", 2);
        w->Model().SetFrame(5);
        Tick(w);
        EXPECT_EQ(bar->GetStatusText(2).ToStdString(), "something else")
            << "said again at the next frame";

        // The cause goes: the next frame change sends, and the line goes.
        zepDeleteEncoder(other);
        ::rmdir(testsupport::blockPath(static_cast<unsigned short>(c.port)).c_str());
        w->Model().SetFrame(7);
        Tick(w);
        EXPECT_EQ(bar->GetStatusText(2).ToStdString(), "");
        const std::vector<uint8_t> expected = testsupport::rowsTurnedOver(
            testsupport::framePackedRgb(kWidth, kHeight, 7), size_t(kWidth) * 3);
        EXPECT_EQ(testsupport::filledSlotsHolding(
                      testsupport::readBlockFile(static_cast<unsigned short>(c.port)), expected),
                  1)
            << "frame 7 is not in the block";

        ClickStream(w, false);
    }
}
