/*
 * Holds one store's data in memory and edits it there; changes reach the disk only when save
 * writes the whole of it out. Opening parses the file, or starts from defaults when there is none,
 * then puts the caller's frame rate and count over the parsed ones. Callers shape a curve in the
 * current buffer: saveSequence copies a tidied form of it into the named list, and loadSequence
 * copies a named one back. Edits that refuse an index or a name return false and leave the data as
 * it was.
 */
#include "store.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "curve.h"
#include "store_file.h"
#include "store_xml.h"
#include "text.h"

namespace kestrine {

Store::Store(Key, std::filesystem::path path, StoreData data)
    : m_path(std::move(path)), m_data(std::move(data)) {}

std::unique_ptr<Store> Store::open(const std::filesystem::path& path, double frameRate,
                                   unsigned frameCount) {
    if (path.empty()) return nullptr;
    // Saves go to the file that was read, even if the working directory changes.
    std::filesystem::path absolute = std::filesystem::absolute(path);

    StoreData data;
    std::string bytes;
    // A missing file leaves the defaults in place and makes a new store. One that cannot be read
    // or parsed gives null, so no later save can replace it with an empty store.
    switch (readStoreFile(absolute, bytes)) {
    case ReadResult::Missing: break;
    case ReadResult::Failed: return nullptr;
    case ReadResult::Read: {
        std::optional<StoreData> parsed = parseStore(bytes);
        if (!parsed) return nullptr;
        data = std::move(*parsed);
        break;
    }
    }
    auto store = std::make_unique<Store>(Key(), std::move(absolute), std::move(data));
    // The caller knows the video now; the file only remembers it.
    store->setVideo(frameRate, frameCount);
    return store;
}

void Store::setVideo(double frameRate, unsigned frameCount) noexcept {
    // NaN, infinity, zero and negative rates all become 0, which keeps the field finite and not
    // negative.
    m_data.frameRate = std::isfinite(frameRate) && frameRate > 0.0 ? frameRate : 0.0;
    m_data.frameCount = frameCount;
}

// The current buffer goes into the file as well, so a curve not yet saved under a name is kept.
bool Store::save() const { return replaceStoreFile(m_path, writeStore(m_data)); }

int Store::sequenceCount() const noexcept { return static_cast<int>(m_data.sequences.size()); }

const std::wstring* Store::sequenceName(int i) const noexcept {
    if (i < 0 || i >= sequenceCount()) return nullptr;
    // Points into the list: adding, moving or deleting a sequence can invalidate it or leave it at
    // another entry.
    return &m_data.sequences[static_cast<size_t>(i)].name;
}

int Store::keyFrameCount() const noexcept { return static_cast<int>(m_data.keyFrames.size()); }

const KeyFrame* Store::keyFrame(int i) const noexcept {
    if (i < 0 || i >= keyFrameCount()) return nullptr;
    return &m_data.keyFrames[static_cast<size_t>(i)];
}

bool Store::addKeyFrame(const std::wstring& name, double position) {
    // Only a position that is not finite is refused; a finite one is clamped, so 1.5 is stored as
    // 1.
    if (!isValidName(name) || !std::isfinite(position)) return false;
    m_data.keyFrames.push_back({name, clampPosition(position)});
    return true;
}

bool Store::insertKeyFrame(int i, const std::wstring& name, double position) {
    // i may equal the count, which appends: with 3 key frames, 0 to 3 are accepted.
    if (i < 0 || i > keyFrameCount() || !isValidName(name) || !std::isfinite(position))
        return false;
    m_data.keyFrames.insert(m_data.keyFrames.begin() + i, {name, clampPosition(position)});
    return true;
}

bool Store::deleteKeyFrame(int i) noexcept {
    if (i < 0 || i >= keyFrameCount()) return false;
    m_data.keyFrames.erase(m_data.keyFrames.begin() + i);
    return true;
}

bool Store::renameKeyFrame(int i, const std::wstring& name) {
    if (i < 0 || i >= keyFrameCount() || !isValidName(name)) return false;
    m_data.keyFrames[static_cast<size_t>(i)].name = name;
    return true;
}

bool Store::moveSequence(std::wstring_view name, int i) noexcept {
    if (i < 0 || i >= sequenceCount()) return false;
    const auto it = std::find_if(m_data.sequences.begin(), m_data.sequences.end(),
                                 [&](const NamedSequence& s) { return s.name == name; });
    if (it == m_data.sequences.end()) return false;
    const auto to = m_data.sequences.begin() + i;
    // One rotation either way keeps the order of the others.
    if (to < it)
        std::rotate(to, it, it + 1);
    else
        std::rotate(it, it + 1, to + 1);
    return true;
}

NamedSequence* Store::findSequence(std::wstring_view name) noexcept {
    auto it = std::find_if(m_data.sequences.begin(), m_data.sequences.end(),
                           [&](const NamedSequence& s) { return s.name == name; });
    return it == m_data.sequences.end() ? nullptr : &*it;
}

bool Store::loadSequence(std::wstring_view name) noexcept {
    const NamedSequence* found = findSequence(name);
    if (found == nullptr) return false;
    m_data.current = found->sequence;  // copied into the same buffer
    return true;
}

bool Store::saveSequence(const std::wstring& name) {
    if (!isValidName(name)) return false;
    const tbSequence tidy = tidySequence(m_data.current);
    // A known name is overwritten in place, which keeps names unique and the entry's position in
    // the list. The current buffer itself is not tidied.
    if (NamedSequence* found = findSequence(name)) {
        found->sequence = tidy;
    } else {
        m_data.sequences.push_back({name, tidy});
    }
    return true;
}

bool Store::deleteSequence(std::wstring_view name) noexcept {
    const auto removed =
        std::erase_if(m_data.sequences, [&](const NamedSequence& s) { return s.name == name; });
    return removed > 0;
}

double Store::currentPos(double phase) const noexcept {
    // Reads the live buffer, so what a caller wrote through current() counts at once, saved or
    // not.
    return evaluateCurve(m_data.current, phase);
}

}  // namespace kestrine
