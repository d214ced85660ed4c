// "Stream:" ticked and unticked with real clicks (xdotool under a window
// manager), as a performer does it, and the frames read out of the shared
// block at the offsets its layout documents, as a peer written from those
// bytes reads them. Block 43020 is this file's own.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include "AppTestSupport.h"
#include "Child.h"
#include "PlaybackTestSupport.h"
#include "SharedBlocks.h"
#include "clips.h"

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
        ASSERT_TRUE(PumpUntil([&] { return w->m_streamCheck->GetValue() == ticked; }, 10))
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
    w->m_portSpin->SetValue(kPort);
    w->Raise();
    PumpABit();

    ClickStream(w, true);
    EXPECT_FALSE(w->m_portSpin->IsEnabled()) << "the port stays usable while streaming";

    const size_t frameSize = size_t(kWidth) * kHeight * 3;
    for (int frame : {3, 7, 11}) {
        SCOPED_TRACE(frame);
        w->m_positionSlider->SetValue(frame);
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
        const std::vector<uint8_t> upright = testsupport::framePackedRgb(kWidth, kHeight, frame);
        std::vector<uint8_t> expected(upright.size());
        const size_t row = size_t(kWidth) * 3;
        for (size_t y = 0; y < size_t(kHeight); ++y)
            std::memcpy(expected.data() + y * row, upright.data() + (kHeight - 1 - y) * row, row);
        int found = 0;
        for (const std::vector<uint8_t>& sent : testsupport::blockFilledFrames(block, frameSize))
            found += sent == expected;
        EXPECT_EQ(found, 1) << "frame " << frame << " is not in a filled slot exactly";
    }

    ClickStream(w, false);
    EXPECT_TRUE(w->m_portSpin->IsEnabled());
    EXPECT_FALSE(testsupport::blockExists(kPort)) << "the block stays after unticking";
}
