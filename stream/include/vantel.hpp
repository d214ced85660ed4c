/*
 * Vantel for C++: vantel::Encoder owns one encoder (zepGetEncoder) and
 * deletes it with zepDeleteEncoder when it goes; vantel::Decoder likewise
 * with zepGetDecoder and zepDeleteDecoder. Neither converts to the other,
 * so no path of the caller deletes by hand or with the wrong function.
 * Move-only; a moved-from owner is empty. As with the handles themselves,
 * an owner is used and destroyed on the thread that created its handle.
 * Header-only: nothing to link but libvantel. Everything else is the C
 * interface of vantel.h, called with get().
 */
#ifndef VANTEL_HPP
#define VANTEL_HPP

#include <cstddef>
#include <utility>

#include "vantel.h"

namespace vantel {
// (The library's own classes share this namespace; the inline namespace
// keeps these symbols apart in a program that links both.)
inline namespace owner {

// One handle and the delete function of its kind.
template <void (*Delete)(void*)>
class Handle {
public:
    // No handle.
    Handle() noexcept = default;
    // Takes over handle (null: none).
    explicit Handle(void* handle) noexcept : m_handle(handle) {}
    ~Handle() { Delete(m_handle); }
    Handle(Handle&& other) noexcept : m_handle(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The handle, still owned here; null when empty.
    void* get() const noexcept { return m_handle; }
    // Gives up the handle without deleting it: the caller deletes it.
    void* release() noexcept { return std::exchange(m_handle, nullptr); }
    // Deletes the handle held, if any, and takes over handle.
    void reset(void* handle = nullptr) noexcept { Delete(std::exchange(m_handle, handle)); }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    // Empty or not, as with a pointer.
    friend bool operator==(const Handle& owner, std::nullptr_t) noexcept { return !owner; }
    friend bool operator==(std::nullptr_t, const Handle& owner) noexcept { return !owner; }
    friend bool operator!=(const Handle& owner, std::nullptr_t) noexcept { return bool(owner); }
    friend bool operator!=(std::nullptr_t, const Handle& owner) noexcept { return bool(owner); }

private:
    void* m_handle = nullptr;
};

class Encoder : public Handle<zepDeleteEncoder> {
public:
    using Handle::Handle;
    // zepGetEncoder(protocol, &format); empty for an unknown protocol.
    static Encoder create(zepStreamProtocol protocol, zepVideoInfo format) noexcept {
        return Encoder(zepGetEncoder(protocol, &format));
    }
};

class Decoder : public Handle<zepDeleteDecoder> {
public:
    using Handle::Handle;
    // zepGetDecoder(protocol, &format); empty for an unknown protocol.
    static Decoder create(zepStreamProtocol protocol, zepVideoInfo format) noexcept {
        return Decoder(zepGetDecoder(protocol, &format));
    }
};

}  // namespace owner
}  // namespace vantel

#endif /* VANTEL_HPP */
