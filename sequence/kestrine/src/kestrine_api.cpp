// Every exported function of the library. Each one turns a null handle
// into its null result and runs inside guarded(): nothing is thrown across
// the C interface.

#include <cwchar>
#include <optional>
#include <string>

#include "Guarded.h"
#include "kestrine.h"
#include "open_stores.h"
#include "store.h"
#include "text.h"
#include "WideUtf8.h"

using kestrine::KeyFrame;
using kestrine::Store;
using tamber::guarded;

namespace {

// An unchecked cast: h must be null or a handle from tbOpen that is still open. Callers here test
// for null before they dereference the result.
Store* store(void* h) noexcept { return static_cast<Store*>(h); }

// A null name stands for "no such item" and gives an empty string and false. The buffer test comes
// first because buf[0] is written on failure, and because a negative bufLen would turn into a huge
// size_t in the next comparison.
bool copyName(const std::wstring* name, wchar_t* buf, int bufLen) noexcept {
    if (buf == nullptr || bufLen <= 0) return false;
    // size() leaves out the terminator, hence >=: a 49-character name needs bufLen 50, and with 49
    // it is refused whole rather than cut short.
    if (name == nullptr || name->size() >= static_cast<size_t>(bufLen)) {
        buf[0] = L'\0';
        return false;
    }
    // The extra character copied is the terminator.
    std::wmemcpy(buf, name->c_str(), name->size() + 1);
    return true;
}

// A call naming a sequence or keyframe: false for a null handle or name.
template <class F>
bool withName(void* h, const wchar_t* name, F&& body) noexcept {
    return guarded(false, [&] {
        const std::optional<std::wstring> n = kestrine::nameFromCaller(name);
        // The order matters: body gets references made from h and n, so both must be known to
        // exist before it runs.
        return h != nullptr && n && body(*store(h), *n);
    });
}

}  // namespace

extern "C" {

void* tbOpen(const wchar_t* path, double frameRate, unsigned int frameCount) {
    return guarded<void*>(nullptr, [&]() -> void* {
        if (path == nullptr) return nullptr;
        const std::optional<std::string> bytes = tamber::pathBytesFromWide(path);
        if (!bytes) return nullptr;
        // The handle may be one that an earlier open already returned, so it must be given back
        // through closeShared and not deleted directly.
        return kestrine::openShared(*bytes, frameRate, frameCount);
    });
}

bool tbSave(void* h) {
    return guarded(false, [&] { return h != nullptr && store(h)->save(); });
}

void tbClose(void* h) {
    guarded([&] { kestrine::closeShared(store(h)); });
}

int tbGetSequenceCount(void* h) {
    // A result of 0 can mean an empty store, a null handle or a failure caught by guarded(); the
    // caller cannot tell them apart.
    return guarded(0, [&] { return h != nullptr ? store(h)->sequenceCount() : 0; });
}

bool tbGetSequenceName(void* h, int i, wchar_t* buf, int bufLen) {
    return guarded(false, [&] {
        // A null handle becomes a null name instead of an early return, so copyName still empties
        // the caller's buffer.
        return copyName(h != nullptr ? store(h)->sequenceName(i) : nullptr, buf, bufLen);
    });
}

int tbGetKeyFrameCount(void* h) {
    return guarded(0, [&] { return h != nullptr ? store(h)->keyFrameCount() : 0; });
}

bool tbGetKeyFrameName(void* h, int i, wchar_t* buf, int bufLen) {
    return guarded(false, [&] {
        const KeyFrame* kf = h != nullptr ? store(h)->keyFrame(i) : nullptr;
        // kf is tested before the address of its name is taken; a missing keyframe then takes
        // copyName's null path.
        return copyName(kf != nullptr ? &kf->name : nullptr, buf, bufLen);
    });
}

bool tbGetKeyFramePosition(void* h, int i, double* pos) {
    return guarded(false, [&] {
        const KeyFrame* kf = h != nullptr ? store(h)->keyFrame(i) : nullptr;
        // On false, *pos keeps whatever the caller had in it.
        if (kf == nullptr || pos == nullptr) return false;
        *pos = kf->position;
        return true;
    });
}

bool tbAddKeyFrame(void* h, const wchar_t* name, double pos) {
    return withName(h, name,
                    [&](Store& s, const std::wstring& n) { return s.addKeyFrame(n, pos); });
}

bool tbInsertKeyFrame(void* h, int i, const wchar_t* name, double pos) {
    return withName(h, name,
                    [&](Store& s, const std::wstring& n) { return s.insertKeyFrame(i, n, pos); });
}

bool tbDeleteKeyFrame(void* h, int i) {
    return guarded(false, [&] { return h != nullptr && store(h)->deleteKeyFrame(i); });
}

bool tbRenameKeyFrame(void* h, int i, const wchar_t* name) {
    return withName(h, name,
                    [&](Store& s, const std::wstring& n) { return s.renameKeyFrame(i, n); });
}

bool tbMoveSequence(void* h, const wchar_t* name, int i) {
    // moveSequence takes the name before the index, the reverse of insertKeyFrame and
    // renameKeyFrame.
    return withName(h, name, [&](Store& s, const std::wstring& n) { return s.moveSequence(n, i); });
}

bool tbLoadSequence(void* h, const wchar_t* name) {
    return withName(h, name, [](Store& s, const std::wstring& n) { return s.loadSequence(n); });
}

bool tbSaveSequence(void* h, const wchar_t* name) {
    return withName(h, name, [](Store& s, const std::wstring& n) { return s.saveSequence(n); });
}

bool tbDeleteSequence(void* h, const wchar_t* name) {
    return withName(h, name, [](Store& s, const std::wstring& n) { return s.deleteSequence(n); });
}

tbSequence* tbGetCurrentSeqData(void* h) {
    return guarded<tbSequence*>(nullptr,
                                [&] { return h != nullptr ? store(h)->current() : nullptr; });
}

double tbGetCurrentPos(void* h, double phase) {
    // No store, no curve: the start of the clip.
    return guarded(0.0, [&] { return h != nullptr ? store(h)->currentPos(phase) : 0.0; });
}

}  // extern "C"
