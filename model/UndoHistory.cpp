/*
 * Two stacks of steps, each with its newest at the back: Undo moves a step from the done to the
 * undone stack, Redo moves it back, and Record empties the undone one.
 */
#include "UndoHistory.h"

#include <algorithm>
#include <utility>

// A limit of 0 is raised to 1, so Record's trim leaves at least the newest step.
UndoHistory::UndoHistory(std::size_t limit) : m_limit(std::max<std::size_t>(limit, 1)) {}

void UndoHistory::Record(Step step) {
    m_undone.clear();
    m_done.push_back(std::move(step));
    while (m_done.size() > m_limit) m_done.pop_front();
}

bool UndoHistory::Undo() {
    if (m_done.empty()) return false;
    // Taken off the stack before its callback runs, so a step that fails is already gone.
    Step step = std::move(m_done.back());
    m_done.pop_back();
    if (!step.undo || !step.undo()) return false;
    m_undone.push_back(std::move(step));
    return true;
}

bool UndoHistory::Redo() {
    if (m_undone.empty()) return false;
    Step step = std::move(m_undone.back());
    m_undone.pop_back();
    if (!step.redo || !step.redo()) return false;
    m_done.push_back(std::move(step));
    return true;
}

void UndoHistory::Drop(Touches what) {
    const auto touches = [what](const Step& step) { return step.touches == what; };
    std::erase_if(m_done, touches);
    std::erase_if(m_undone, touches);
}
