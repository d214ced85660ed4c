// The undo history on its own: order, length, redo after a new edit, and
// steps that can no longer be carried out.

#include <gtest/gtest.h>

#include "UndoHistory.h"

namespace {

// A value edited in steps: each step sets it from `from` to `to`.
struct Edited {
    int value = 0;
    UndoHistory::Step Set(int to,
                          UndoHistory::Touches touches = UndoHistory::Touches::CurrentSequence) {
        const int from = value;
        value = to;
        return {"set " + std::to_string(to), touches,
                [this, from] {
                    value = from;
                    return true;
                },
                [this, to] {
                    value = to;
                    return true;
                }};
    }
};

}  // namespace

// Catches a history shorter than a performer's evening of edits, steps taken
// back in the wrong order, and a limit that drops the newest steps in place
// of the oldest.
TEST(UndoHistory, KeepsHundredsOfStepsInOrderAndForgetsTheOldest) {
    Edited edited;
    UndoHistory history;
    for (int i = 1; i <= 150; ++i) history.Record(edited.Set(i));
    for (int i = 149; i >= 0; --i) {
        ASSERT_TRUE(history.Undo());
        ASSERT_EQ(edited.value, i);
    }
    EXPECT_FALSE(history.Undo());
    for (int i = 1; i <= 150; ++i) {
        ASSERT_EQ(history.RedoLabel(), "set " + std::to_string(i));
        ASSERT_TRUE(history.Redo());
        ASSERT_EQ(edited.value, i);
    }
    EXPECT_FALSE(history.Redo());

    UndoHistory bounded(120);
    edited.value = 0;
    for (int i = 1; i <= 200; ++i) bounded.Record(edited.Set(i));
    EXPECT_EQ(bounded.UndoCount(), 120u);
    while (bounded.Undo()) {
    }
    EXPECT_EQ(edited.value, 80);  // the 80 oldest are gone
}

// Catches redo that survives a new edit (it would put back a value over the
// new one) and a new edit that loses the steps before it.
TEST(UndoHistory, ANewEditClearsWhatWasUndone) {
    Edited edited;
    UndoHistory history;
    for (int i = 1; i <= 3; ++i) history.Record(edited.Set(i));
    history.Undo();
    history.Undo();
    ASSERT_EQ(edited.value, 1);
    history.Record(edited.Set(7));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(edited.value, 7);
    EXPECT_EQ(history.UndoLabel(), "set 7");
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(edited.value, 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(edited.value, 0);
}

// Catches steps of a closed store kept (their undo would write into a store
// that is gone) and a failing step that blocks every step under it.
TEST(UndoHistory, StepsOfAStoreThatWentAreLetGo) {
    using T = UndoHistory::Touches;
    Edited current;
    Edited media;
    UndoHistory history;
    history.Record(current.Set(1));
    history.Record(media.Set(5, T::MediaStore));
    history.Record(current.Set(2));
    history.Record(media.Set(6, T::MediaStore));
    history.Undo();  // media back to 5, redoable
    history.Drop(T::MediaStore);
    EXPECT_FALSE(history.CanRedo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(current.value, 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(current.value, 0);
    EXPECT_EQ(media.value, 5);  // its step went with its store

    history.Record(current.Set(3));
    history.Record({"gone", T::GlobalStore, [] { return false; }, [] { return false; }});
    EXPECT_FALSE(history.Undo());  // it could not be undone: dropped
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(current.value, 0);
}
