// The performance's edits of the current sequence and of the stores, each
// one recorded as a step of the undo history. Store edits are written to
// their file at once, and so are their undo and redo: what the user sees
// listed is what is on disk.
#include <cstring>
#include <random>

#include "KeyframePosition.h"
#include "Performance.h"
#include "SequenceShapes.h"
#include "WideUtf8.h"
#include "kestrine.h"

namespace {

constexpr int kNameLength = 50;  // wide characters, terminator included

// The name in UTF-8, as the window takes every label and message; a
// character that is no Unicode scalar (a store written by another program
// could hold one) as U+FFFD.
std::string Quoted(const std::wstring& name) {
    std::string text = "\"";
    for (wchar_t c : name) {
        const auto scalar = static_cast<char32_t>(c);
        tamber::appendUtf8(text, tamber::isUnicodeScalar(scalar) ? scalar : U'\uFFFD');
    }
    return text + "\"";
}

// The named sequence of store, read through its current buffer, which is
// left as it was.
std::optional<tbSequence> ReadSequence(void* store, const std::wstring& name) {
    tbSequence* current = tbGetCurrentSeqData(store);
    if (!current) return std::nullopt;
    // Loading delivers the sequence into the store's current buffer, so what plays or is being
    // edited there is copied first and put back after the load.
    const tbSequence kept = *current;
    if (!tbLoadSequence(store, name.c_str())) return std::nullopt;
    const tbSequence found = *current;
    *current = kept;
    return found;
}

// Stores sequence under name (at place index when given), through the
// current buffer, which is left as it was.
bool PutSequence(void* store, const std::wstring& name, const tbSequence& sequence,
                 std::optional<int> index) {
    tbSequence* current = tbGetCurrentSeqData(store);
    if (!current) return false;
    const tbSequence kept = *current;
    *current = sequence;
    const bool saved = tbSaveSequence(store, name.c_str());
    *current = kept;
    // Saving gives no say over the place, so the move follows it, and only when it succeeded.
    // Without an index the sequence stays where the save left it.
    if (saved && index) tbMoveSequence(store, name.c_str(), *index);
    return saved;
}

// Undo needs the place as well as the content, since a sequence put back elsewhere would shift the
// cues that count in store order. The comparison is exact, so case counts.
std::optional<int> SequenceIndex(void* store, const std::wstring& name) {
    wchar_t found[kNameLength];
    const int count = tbGetSequenceCount(store);
    for (int i = 0; i < count; ++i)
        if (tbGetSequenceName(store, i, found, kNameLength) && name == found) return i;
    return std::nullopt;
}

// Inactive steps follow the curve, as the drag editing keeps them, so a
// step made active later starts on it.
void FollowCurve(void* store, tbSequence& seq) {
    for (int k = 0; k < SequenceShapes::kSteps; ++k) {
        SequenceStep& step = seq.steps[k];
        if (step.active) continue;
        // The 32 steps split the phase 0..1 evenly: step 8 takes the curve at 0.25 and at 0.28125.
        // Active steps are skipped, as they make the curve being read here. seq has to be the
        // current buffer of store, or the positions would come from another curve.
        step.startPos = tbGetCurrentPos(store, k / 32.0);
        step.endPos = tbGetCurrentPos(store, (k + 1) / 32.0);
    }
}

}  // namespace

void Performance::Say(const std::string& text) {
    Tell([&](PerformanceListener& l) { l.EditMessage(text); });
}

void Performance::StoresEdited() {
    Tell([](PerformanceListener& l) { l.StoresEdited(); });
}

void Performance::WriteStore(void* store) {
    if (!tbSave(store)) Say("Could not write the sequence store to disk");
}

// A copy by value of the buffer together with the name it was loaded under, so later edits in the
// buffer leave the snapshot alone. None when there is no buffer to copy.
std::optional<Performance::CurrentState> Performance::CaptureCurrent() {
    const tbSequence* seq = tbGetCurrentSeqData(GetGlobalStore());
    if (!seq) return std::nullopt;
    return CurrentState{*seq, m_loaded};
}

void Performance::RestoreCurrent(const CurrentState& state) {
    tbSequence* seq = tbGetCurrentSeqData(GetGlobalStore());
    if (!seq) return;
    *seq = state.sequence;
    // Compared before m_loaded is overwritten. The lists mark the sequence playing, so they are
    // told only when that mark moves; the redraw is needed either way.
    const bool marked = m_loaded.name != state.loaded.name || m_loaded.media != state.loaded.media;
    m_loaded = state.loaded;
    SequenceChanged();
    if (marked) StoresEdited();
}

// Called after the change, with the state from before it. The name counts as well as the bytes:
// loading a sequence equal to the current one but stored under another name is still a step,
// because undo has to bring the old name back.
void Performance::RecordCurrent(const std::string& label, const CurrentState& before) {
    const std::optional<CurrentState> after = CaptureCurrent();
    if (!after) return;
    if (std::memcmp(&after->sequence, &before.sequence, sizeof(tbSequence)) == 0 &&
        after->loaded.name == before.loaded.name && after->loaded.media == before.loaded.media)
        return;  // nothing changed: no step
    UndoHistory::Step step;
    step.label = label;
    step.touches = UndoHistory::Touches::CurrentSequence;
    // The global store stays open once opened: its buffer is always there.
    step.undo = [this, before] {
        RestoreCurrent(before);
        return true;
    };
    // Redo puts back the resulting state instead of running the edit again, so a random shape
    // comes back as the same draw.
    step.redo = [this, state = *after] {
        RestoreCurrent(state);
        return true;
    };
    m_history.Record(std::move(step));
}

// The frame around each edit of the current sequence. A drag still open is closed first, so that
// it becomes a step of its own and the snapshot taken next already holds it. Listeners are told
// last, when the buffer and the history agree.
void Performance::EditCurrent(const std::string& label,
                              const std::function<bool(tbSequence&)>& edit, bool follow) {
    EndDrawing();
    void* global = GetGlobalStore();
    tbSequence* seq = tbGetCurrentSeqData(global);
    const std::optional<CurrentState> before = CaptureCurrent();
    if (!seq || !before) return;
    // A refused edit may already have written part of its change, so both the buffer and the
    // loaded name go back. Nothing is recorded and no redraw is asked for.
    if (!edit(*seq)) {
        *seq = before->sequence;
        m_loaded = before->loaded;
        return;
    }
    // Must come before the recording: the state kept for redo then includes the inactive steps as
    // they follow the new curve.
    if (follow) FollowCurve(global, *seq);
    RecordCurrent(label, *before);
    SequenceChanged();
}

void Performance::DrawStroke(DragEdit::Vec2 prev, DragEdit::Vec2 cur,
                             const DragEdit::DragOptions& options) {
    void* global = GetGlobalStore();
    tbSequence* seq = tbGetCurrentSeqData(global);
    if (!seq) return;
    // Only the first stroke of a drag takes the snapshot, and before the stroke changes the
    // buffer. Later strokes find it set, so undo goes back to the curve from before the whole
    // drag.
    if (!m_drawnFrom) m_drawnFrom = CaptureCurrent();
    DragEdit::EditFromDrag(*seq, prev, cur, options,
                           [global](double phase) { return tbGetCurrentPos(global, phase); });
    SequenceChanged();
}

void Performance::Draw(double x0, double y0, double x1, double y1, int buttons) {
    DragEdit::DragOptions options;
    options.setY = m_options.setY;
    options.interpolation = m_options.interpolation;
    options.lengthSelection = m_options.lengthSelection;
    options.setLength = m_options.setLength;
    options.loop = m_options.loop;
    options.random = m_options.random;
    // The buttons are bits that may be combined: 9 is 8 + 1, the left button with shift.
    options.left = (buttons & kDrawLeft) != 0;
    options.middle = (buttons & kDrawMiddle) != 0;
    options.right = (buttons & kDrawRight) != 0;
    options.shift = (buttons & kDrawShift) != 0;
    // The frame count is 0 when no clip is open.
    options.snapFrameCount = m_video ? m_video.frameCount() : 0;
    DrawStroke(DragEdit::Vec2{x0, y0}, DragEdit::Vec2{x1, y1}, options);
}

// Every other edit calls this first, as do undo and redo, so it has to be harmless without a drag.
// The snapshot is copied out and cleared before recording, which ends the drag even when
// RecordCurrent finds nothing changed and adds no step.
void Performance::EndDrawing() {
    if (!m_drawnFrom) return;
    const CurrentState before = *m_drawnFrom;
    m_drawnFrom.reset();
    RecordCurrent("Draw", before);
}

// Closing the drag first makes an unfinished drawing the newest step, so it is the drawing that is
// taken back. The empty history is asked about separately, to tell it apart from a step that could
// not be carried out.
void Performance::Undo() {
    EndDrawing();
    if (!m_history.CanUndo())
        Say("Nothing to undo");
    else if (!m_history.Undo())
        Say("Could not undo: the store it changed is closed");
}

// Closing a drag that changed something records a new step before the history is asked what it can
// do again.
void Performance::Redo() {
    EndDrawing();
    if (!m_history.CanRedo())
        Say("Nothing to redo");
    else if (!m_history.Redo())
        Say("Could not redo: the store it changed is closed");
}

void Performance::RecordStoreEdit(const std::string& label, bool media,
                                  std::function<bool(void*)> undo,
                                  std::function<bool(void*)> redo) {
    UndoHistory::Step step;
    step.label = label;
    step.touches = media ? UndoHistory::Touches::MediaStore : UndoHistory::Touches::GlobalStore;
    // Shared by undo and redo: fetch the store, apply the change, then write the file and tell the
    // listeners. When the store is missing or the change fails, it returns false before anything
    // is written or told, and the history passes that on to Undo or Redo for the message.
    const auto run = [this, media](const std::function<bool(void*)>& change) {
        void* store = StoreOf(media);
        if (!store || !change(store)) return false;
        WriteStore(store);
        StoresEdited();
        SequenceChanged();  // the overlay draws the keyframes
        return true;
    };
    // Each function holds its own copy of run, and with it a pointer to this object; the history
    // is a member, so its steps go when the object goes.
    step.undo = [run, undo = std::move(undo)] { return run(undo); };
    step.redo = [run, redo = std::move(redo)] { return run(redo); };
    m_history.Record(std::move(step));
}

// The sequence is loaded into the buffer of its own store and copied from there to the current
// sequence, which is the global store's. For a global load the two are the same buffer.
void Performance::LoadStored(bool media, const std::wstring& name) {
    EditCurrent(
        "Load " + Quoted(name),
        [&](tbSequence& current) {
            void* store = StoreOf(media);
            tbSequence* stored = tbGetCurrentSeqData(store);
            if (!stored || !tbLoadSequence(store, name.c_str())) {
                Say("No sequence " + Quoted(name) + (media ? " in the clip's store" : ""));
                return false;
            }
            // Playback follows the global store's current sequence.
            CopySequence(&current, stored);
            // Set inside the edit, so that the state recorded afterwards carries the new name and
            // undo and redo move the playing mark along with the curve.
            m_loaded = Loaded{name, media};
            return true;
        },
        false);
    StoresEdited();
}

void Performance::SaveStored(bool media, const std::wstring& name) {
    EndDrawing();
    void* store = StoreOf(media);
    void* global = GetGlobalStore();
    if (!store || !global) {
        Say(media ? "No clip open: the sequence is not saved" : "No sequence store");
        return;
    }
    // The media store keeps a copy of what plays.
    if (media) CopySequence(tbGetCurrentSeqData(store), tbGetCurrentSeqData(global));
    // The old content and place must be read before the save replaces them. Both are empty when
    // the name is new, and that is how undo later knows to delete the sequence instead of
    // restoring it.
    const std::optional<tbSequence> old = ReadSequence(store, name);
    const std::optional<int> oldIndex = SequenceIndex(store, name);
    if (!tbSaveSequence(store, name.c_str())) {
        Say("Not saved: a name is 1..49 characters");
        return;
    }
    // Read back from the store, so redo puts back what was really stored under the name, whatever
    // the current sequence has become by then. If it cannot be read, the save stands but gets no
    // undo step.
    const std::optional<tbSequence> saved = ReadSequence(store, name);
    WriteStore(store);
    if (saved)
        RecordStoreEdit(
            "Save Sequence " + Quoted(name), media,
            [name, old, oldIndex](void* s) {
                return old ? PutSequence(s, name, *old, oldIndex)
                           : tbDeleteSequence(s, name.c_str());
            },
            [name, saved = *saved, oldIndex](void* s) {
                return PutSequence(s, name, saved, oldIndex);
            });
    StoresEdited();
}

void Performance::DeleteStored(bool media, const std::wstring& name) {
    EndDrawing();
    void* store = StoreOf(media);
    // Content and place are both taken while the sequence still exists; undo needs them to put it
    // back where it was in the list.
    const std::optional<tbSequence> old = store ? ReadSequence(store, name) : std::nullopt;
    const std::optional<int> index = store ? SequenceIndex(store, name) : std::nullopt;
    // The deletion is the last condition, so it is tried only once everything undo needs is in
    // hand.
    if (!old || !index || !tbDeleteSequence(store, name.c_str())) {
        Say("No sequence " + Quoted(name) + " to delete");
        return;
    }
    WriteStore(store);
    RecordStoreEdit(
        "Delete Sequence " + Quoted(name), media,
        [name, old = *old, index](void* s) { return PutSequence(s, name, old, index); },
        [name](void* s) { return tbDeleteSequence(s, name.c_str()); });
    StoresEdited();
}

void Performance::AddKeyframe(const std::optional<std::wstring>& name) {
    EndDrawing();
    void* media = GetMediaStore();
    if (!media || !m_video) {
        Say("No clip open: no keyframe added");
        return;
    }
    // Kept from going below 0 because the cast to an unsigned number below would turn -1 into a
    // huge frame. Without a name, frame 240 is named "240".
    const int frame = std::max(m_frame, 0);
    const std::wstring named = name ? *name : std::to_wstring(frame);
    // The store takes a position worked out from the frame and the clip's frame count. Redo uses
    // this same value, so moving the slider in between does not shift the keyframe.
    const double position = KeyframePosition(static_cast<uint32_t>(frame), m_video.frameCount());
    if (!tbAddKeyFrame(media, named.c_str(), position)) {
        Say("No keyframe added: a name is 1..49 characters");
        return;
    }
    // A new keyframe goes to the end: with 5 after the addition its index is 4. Undo deletes by
    // this index, which fits because edits made later are taken back first.
    const int index = tbGetKeyFrameCount(media) - 1;
    WriteStore(media);
    RecordStoreEdit(
        "Add Keyframe " + Quoted(named), true,
        [index](void* s) { return tbDeleteKeyFrame(s, index); },
        [index, named, position](void* s) {
            return tbInsertKeyFrame(s, index, named.c_str(), position);
        });
    StoresEdited();
    SequenceChanged();  // the new keyframe's line
}

void Performance::RenameKeyframe(int index, const std::wstring& name) {
    EndDrawing();
    void* media = GetMediaStore();
    wchar_t old[kNameLength];
    if (!media || !tbGetKeyFrameName(media, index, old, kNameLength)) {
        Say("No such keyframe");
        return;
    }
    // The old name is copied before the rename, as undo has no other source for it.
    const std::wstring oldName = old;
    if (!tbRenameKeyFrame(media, index, name.c_str())) {
        Say("Not renamed: a name is 1..49 characters");
        return;
    }
    WriteStore(media);
    RecordStoreEdit(
        "Rename Keyframe " + Quoted(oldName), true,
        [index, oldName](void* s) { return tbRenameKeyFrame(s, index, oldName.c_str()); },
        [index, name](void* s) { return tbRenameKeyFrame(s, index, name.c_str()); });
    StoresEdited();
}

void Performance::DeleteKeyframe(int index) {
    EndDrawing();
    void* media = GetMediaStore();
    wchar_t found[kNameLength];
    double position = 0.0;
    // The order matters: name and position are read first, and the keyframe is deleted only when
    // both were found. Undo inserts it again at the same index, so the keyframes after it get
    // their old numbers back.
    if (!media || !tbGetKeyFrameName(media, index, found, kNameLength) ||
        !tbGetKeyFramePosition(media, index, &position) || !tbDeleteKeyFrame(media, index)) {
        Say("No such keyframe");
        return;
    }
    const std::wstring name = found;
    WriteStore(media);
    RecordStoreEdit(
        "Delete Keyframe " + Quoted(name), true,
        [index, name, position](void* s) {
            return tbInsertKeyFrame(s, index, name.c_str(), position);
        },
        [index](void* s) { return tbDeleteKeyFrame(s, index); });
    StoresEdited();
    SequenceChanged();
}

// The labels are looked up by the shape's value, so they must stay in the order of SequenceShape;
// a shape added there needs its label at the same place here.
void Performance::ApplyShape(SequenceShape shape, std::optional<int> count) {
    static const char* const kLabels[] = {"Ramp Up", "Ramp Down", "Ping-Pong",      "Hold",
                                          "Steps",   "Random",    "Reset to Linear"};
    void* global = GetGlobalStore();
    // Hold keeps the clip where the curve has it now.
    const double here = tbGetCurrentPos(global, m_clock.position);
    // The position for Hold was read before this call, since the edit overwrites the curve it
    // comes from.
    EditCurrent(kLabels[static_cast<int>(shape)], [&](tbSequence& seq) {
        switch (shape) {
        case SequenceShape::RampUp: SequenceShapes::RampUp(seq); break;
        case SequenceShape::RampDown: SequenceShapes::RampDown(seq); break;
        case SequenceShape::PingPong: SequenceShapes::PingPong(seq); break;
        case SequenceShape::Hold: SequenceShapes::Hold(seq, here); break;
        // Four steps when no count is given.
        case SequenceShape::Steps: SequenceShapes::Steps(seq, count.value_or(4)); break;
        case SequenceShape::Random:
            // For this shape count is the seed: the same number gives the same draw, and without
            // one a fresh seed is taken.
            SequenceShapes::Random(
                seq, count ? static_cast<std::uint32_t>(*count) : std::random_device()());
            break;
        case SequenceShape::Linear: SequenceShapes::ResetToLinear(seq); break;
        }
        return true;
    });
}

void Performance::SetSegmentValue(int segment, SegmentField field, double value) {
    // Named as the property panel's columns and rows are.
    static const char* const kFields[] = {"Start", "End", "Start Pos", "End Pos", "Interpolation"};
    // Segments count from 0 in the code and from 1 in the label: segment 0 with Start reads "Start
    // of Segment 1". The field names are looked up by value and must keep the order of
    // SegmentField.
    const std::string label = std::string(kFields[static_cast<int>(field)]) + " of Segment " +
                              std::to_string(segment + 1);
    EditCurrent(label, [&](tbSequence& seq) {
        // A returned text is the reason for refusing the value; none means it was set. Returning
        // false makes EditCurrent put the sequence back and record nothing.
        if (const std::optional<std::string> why =
                SequenceShapes::SetSegmentValue(seq, segment, field, value)) {
            Say("Not changed: " + *why);
            return false;
        }
        return true;
    });
}
