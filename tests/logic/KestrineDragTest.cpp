// Drag edits on a real store's current sequence: the store's curve follows
// them at once, and the refreshed inactive steps lie on that curve.

#include <filesystem>

#include <gtest/gtest.h>

#include "DragEdit.h"
#include "TempDir.h"
#include "kestrine.hpp"

namespace {

using DragEdit::DragOptions;

class KestrineDrag : public ::testing::Test {
protected:
    void SetUp() override {
        // A store whose file does not exist yet maps phase straight to position.
        // Never saved: nothing written.
        m_owner = kestrine::Store::open((m_dir / "GLOBAL.xml").wstring().c_str(), 25.0, 0);
        m_store = m_owner.get();
        ASSERT_NE(m_store, nullptr);
        m_seq = tbGetCurrentSeqData(m_store);
        ASSERT_NE(m_seq, nullptr);
    }

    void Drag(DragEdit::Vec2 prev, DragEdit::Vec2 cur, const DragOptions& options) {
        void* store = m_store;
        DragEdit::EditFromDrag(*m_seq, prev, cur, options,
                               [store](double phase) { return tbGetCurrentPos(store, phase); });
    }

    double At(double phase) const { return tbGetCurrentPos(m_store, phase); }

    testsupport::TempDir m_dir{"logic_kestrine"};
    kestrine::Store m_owner;
    void* m_store = nullptr;
    tbSequence* m_seq = nullptr;
};

// A start drag splits the straight curve at step 8, an end drag bends its end.
TEST_F(KestrineDrag, StoreCurveFollowsTheEdits) {
    DragOptions start;          // the controls' defaults: Set Y, Linear, Set Len
    start.lengthSelection = 2;  // "4": a segment may start every 8 steps
    start.left = true;
    Drag({0.24, 0.5}, {0.26, 0.7}, start);  // crosses phase 0.25 at 0.6

    EXPECT_EQ(m_seq->steps[8].active, 1);
    EXPECT_NEAR(At(0.125), 0.5, 1e-9);  // step 0's segment now ends at 0.25 (still 0 .. 1)
    EXPECT_NEAR(At(0.25), 0.6, 1e-6);
    EXPECT_NEAR(At(0.625), 0.6 + (9.0 / 32 - 0.6) * 0.5, 1e-6);  // on to step 8's old end

    DragOptions end;
    end.right = true;
    Drag({0.99, 0.1}, {1.01, 0.3}, end);  // crosses phase 1 at 0.2
    EXPECT_NEAR(m_seq->steps[8].endPos, 0.2, 1e-6);
    EXPECT_NEAR(At(0.625), 0.4, 1e-6);

    for (const SequenceStep& s : m_seq->steps) {
        if (s.active == 0) {
            EXPECT_DOUBLE_EQ(s.startPos, At(s.start)) << s.start;
            EXPECT_DOUBLE_EQ(s.endPos, At(s.end)) << s.end;
        }
    }
}

}  // namespace
