#pragma once
// The edits that can be taken back: each done edit is recorded as one step
// that knows how to undo and redo itself, the newest last. Free of any
// toolkit; the performance records a step for every change of the current
// sequence (a whole drag is one) and of the stores.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class UndoHistory {
public:
    // What a step touches, so that steps of a store that went can be let go.
    enum class Touches { CurrentSequence, GlobalStore, MediaStore };

    struct Step {
        std::string label;  // for the Edit menu: "Draw", "Delete Sequence \"a\""
        Touches touches = Touches::CurrentSequence;
        // Each gives false when the step can no longer be carried out (its
        // store is gone): the step is then dropped.
        std::function<bool()> undo;
        std::function<bool()> redo;
    };

    // Steps kept; older ones are forgotten.
    static constexpr std::size_t kDefaultLimit = 500;
    explicit UndoHistory(std::size_t limit = kDefaultLimit);

    // A step that has just been done: it becomes the newest, and what was
    // undone before can no longer be redone.
    void Record(Step step);

    bool CanUndo() const { return !m_done.empty(); }
    bool CanRedo() const { return !m_undone.empty(); }
    // The label of what Undo / Redo would do; empty when nothing.
    std::string UndoLabel() const { return m_done.empty() ? std::string() : m_done.back().label; }
    std::string RedoLabel() const {
        return m_undone.empty() ? std::string() : m_undone.back().label;
    }
    std::size_t UndoCount() const { return m_done.size(); }
    std::size_t RedoCount() const { return m_undone.size(); }

    // Undoes the newest step (it can then be redone) / redoes the newest
    // undone one. False when there was none or it could not be carried out.
    bool Undo();
    bool Redo();

    // Lets go of every step that touches what: its store was closed.
    void Drop(Touches what);

private:
    std::size_t m_limit;
    std::deque<Step> m_done;
    std::vector<Step> m_undone;
};
