/*
 * Kestrine for C++: kestrine::Store owns one open of a store (a result of
 * tbOpen) and closes it with tbClose when it goes, so no path of the caller
 * closes by hand and no other library's handle is taken for a store.
 * Closing does not save, as with tbClose: call save() first where the
 * store's edits are to be kept. Opens of one file give the same handle, one
 * open each (see tbOpen): two Stores may then hold that handle, each
 * closing its own open. Move-only; a moved-from Store is empty.
 * Header-only: nothing to link but libkestrine. Everything else is the C
 * interface of kestrine.h, called with get(); the thread rules there hold
 * for the owner too.
 */
#ifndef KESTRINE_HPP
#define KESTRINE_HPP

#include <cstddef>
#include <utility>

#include "kestrine.h"

namespace kestrine {
// (The library's own classes share these names; the inline namespace keeps
// their symbols apart in a program that links both.)
inline namespace owner {

class Store {
public:
    // No store.
    Store() noexcept = default;
    // Takes over handle, one open of tbOpen (null: no store).
    explicit Store(void* handle) noexcept : m_handle(handle) {}
    ~Store() { tbClose(m_handle); }
    Store(Store&& other) noexcept : m_handle(other.release()) {}
    Store& operator=(Store&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // tbOpen(path, frameRate, frameCount); empty when it does not open.
    static Store open(const wchar_t* path, double frameRate, unsigned int frameCount) noexcept {
        return Store(tbOpen(path, frameRate, frameCount));
    }

    // The handle, still owned here; null when empty.
    void* get() const noexcept { return m_handle; }
    // Gives up the handle without closing it: the caller closes it.
    void* release() noexcept { return std::exchange(m_handle, nullptr); }
    // Closes the open held, if any, without saving, and takes over handle.
    void reset(void* handle = nullptr) noexcept { tbClose(std::exchange(m_handle, handle)); }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    // Empty or not, as with a pointer.
    friend bool operator==(const Store& owner, std::nullptr_t) noexcept { return !owner; }
    friend bool operator==(std::nullptr_t, const Store& owner) noexcept { return !owner; }
    friend bool operator!=(const Store& owner, std::nullptr_t) noexcept { return bool(owner); }
    friend bool operator!=(std::nullptr_t, const Store& owner) noexcept { return bool(owner); }

    // tbSave: false when it could not be written (or the Store is empty).
    bool save() const noexcept { return tbSave(m_handle); }

private:
    void* m_handle = nullptr;
};

}  // namespace owner
}  // namespace kestrine

#endif /* KESTRINE_HPP */
