// Every exported function of Vantel. Each one runs inside guarded(): nothing
// is thrown across the library boundary; failures become the null or false
// result of the interface.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Guarded.h"
#include "StreamFactory.h"
#include "ThreadRegistry.h"
#include "vantel.h"

using tamber::guarded;
using vantel::StreamDecoder;
using vantel::StreamEncoder;
using vantel::ThreadRegistry;

namespace {

// A C caller may pass any 32-bit value in an enumeration parameter; read it as
// the integer it is rather than as an enumeration value C++ may not expect.
// (Taken by reference and copied as bytes: never loaded as the enumeration.)
template <class E>
int32_t rawValue(const E& e) {
    // The copy below moves sizeof v bytes, so an enumeration of another size would be read past
    // its end or copied only in part. The build stops here instead.
    static_assert(sizeof(E) == sizeof(int32_t), "the enumerations are 32-bit");
    int32_t v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

// The cast checks nothing at run time, so the handle must stand for a StreamEncoder. A decoder's
// handle passed here would compile just as well.
StreamEncoder* encoderOf(void* handle) { return static_cast<StreamEncoder*>(handle); }
StreamDecoder* decoderOf(void* handle) { return static_cast<StreamDecoder*>(handle); }

// Library load and unload steps: the loading thread gets its record, and the
// unloading thread's handles are destroyed.
struct LibraryLifetime {
    LibraryLifetime() { ThreadRegistry::current(); }
    ~LibraryLifetime() { ThreadRegistry::endCurrentThread(); }
};
// No code reads this object. It exists so that its constructor runs during static initialisation
// and its destructor during static destruction, so removing it as unused would drop both steps.
const LibraryLifetime s_libraryLifetime;

}  // namespace

extern "C" {

VANTEL_API void* zepGetEncoder(zepStreamProtocol protocol, zepVideoInfo* format) {
    // The result type is spelled out because a bare nullptr would make guarded deduce
    // std::nullptr_t. The lambda names its return type for a like reason: its return statements
    // have different types.
    return guarded<void*>(nullptr, [&]() -> void* {
        if (format == nullptr) return nullptr;
        ThreadRegistry* registry = ThreadRegistry::current();
        // The registry is fetched before the encoder is built, so no encoder is made without a
        // registry to take it.
        if (registry == nullptr) return nullptr;
        auto encoder = vantel::makeEncoder(rawValue(protocol), *format);
        if (!encoder) return nullptr;
        // Ownership moves into the calling thread's registry. The caller holds only a handle and
        // gives it up through zepDeleteEncoder, not with delete.
        return registry->add(std::move(encoder));
    });
}

VANTEL_API void* zepGetDecoder(zepStreamProtocol protocol, zepVideoInfo* format) {
    return guarded<void*>(nullptr, [&]() -> void* {
        if (format == nullptr) return nullptr;
        ThreadRegistry* registry = ThreadRegistry::current();
        if (registry == nullptr) return nullptr;
        auto decoder = vantel::makeDecoder(rawValue(protocol), *format);
        if (!decoder) return nullptr;
        return registry->add(std::move(decoder));
    });
}

VANTEL_API void zepDeleteEncoder(void* encoder) {
    guarded([&] {
        if (encoder == nullptr) return;
        // Destruction goes through the registry of the thread making this call, and without a
        // registry nothing is destroyed.
        if (ThreadRegistry* registry = ThreadRegistry::current()) registry->destroyEncoder(encoder);
    });
}

VANTEL_API void zepDeleteDecoder(void* decoder) {
    guarded([&] {
        if (decoder == nullptr) return;
        if (ThreadRegistry* registry = ThreadRegistry::current()) registry->destroyDecoder(decoder);
    });
}

VANTEL_API void zepSetDestAddress(void* encoder, const char* host, unsigned short port) {
    guarded([&] {
        // Only the handle is tested here; host is passed on as it came, null included.
        if (encoder) encoderOf(encoder)->setDestAddress(host, port);
    });
}

VANTEL_API void zepSetDestFormat(void* encoder, const zepVideoInfo* format,
                                 zepStreamCompression compression) {
    guarded([&] {
        // The format is dereferenced in this call, so it must be tested along with the handle.
        if (encoder && format)
            encoderOf(encoder)->setDestFormat(*format, uint32_t(rawValue(compression)));
    });
}

VANTEL_API void zepEncode(void* encoder, void* data) {
    guarded([&] {
        if (encoder) encoderOf(encoder)->encode(data);
    });
}

VANTEL_API void zepEncodeWith(void* encoder, zepFrameWriter write, void* context) {
    guarded([&] {
        // A null context is passed on to the writer, since only the function pointer is required.
        if (encoder && write) encoderOf(encoder)->encodeWith({write, context});
    });
}

VANTEL_API zepSendSlot* zepAcquireSendSlot(void* encoder, unsigned char** frame) {
    return guarded<zepSendSlot*>(nullptr, [&]() -> zepSendSlot* {
        // Cleared before any other step, so that a refused call or an exception from acquireSlot
        // leaves the caller with null rather than a stale pointer.
        if (frame != nullptr) *frame = nullptr;
        if (!encoder || !frame) return nullptr;
        uint8_t* data = nullptr;
        zepSendSlot* slot = encoderOf(encoder)->acquireSlot(data);
        *frame = data;
        return slot;
    });
}

VANTEL_API bool zepCommitSendSlot(void* encoder, zepSendSlot* slot) {
    return guarded(false, [&] { return encoder && slot && encoderOf(encoder)->commitSlot(slot); });
}

VANTEL_API void zepReleaseSendSlot(zepSendSlot* slot) {
    // The slot itself is deleted, so the pointer must not be used or released again. Null does
    // nothing.
    guarded([&] { delete slot; });
}

VANTEL_API bool zepGetSendError(void* encoder, char* text, unsigned int size) {
    return guarded(false, [&] {
        if (!encoder) return false;
        std::string why;
        if (!encoderOf(encoder)->sendError(why)) return false;
        // Without a buffer the function still returns true, so a caller can ask just whether there
        // is an error. The size test also keeps size - 1 from wrapping round at zero.
        if (text && size > 0) {
            // Cuts the message to leave room for the terminator: with size 8 and 20 characters, n
            // is 7 and the zero goes to text[7].
            const std::size_t n = std::min<std::size_t>(why.size(), size - 1);
            std::memcpy(text, why.data(), n);
            text[n] = '\0';
        }
        return true;
    });
}

VANTEL_API void zepAwaitTaken(void* encoder, unsigned long timeout) {
    guarded([&] {
        // The cap is applied before narrowing to 32 bits. Where unsigned long has 64 bits,
        // 4294967296 thus becomes 60000 and not 0.
        if (encoder) encoderOf(encoder)->awaitTaken(uint32_t(std::min(timeout, 60000ul)));
    });
}

VANTEL_API void zepSetSourceAddress(void* decoder, unsigned short port) {
    guarded([&] {
        if (decoder) decoderOf(decoder)->setSourceAddress(port);
    });
}

VANTEL_API void zepSetAdaptiveBuffer(void* decoder, bool adaptive) {
    guarded([&] {
        if (decoder) decoderOf(decoder)->setAdaptiveBuffer(adaptive);
    });
}

VANTEL_API bool zepHasNewFrame(void* decoder) {
    // False has three causes that the caller cannot tell apart: no new frame, a null handle or a
    // failure inside the call.
    return guarded(false, [&] { return decoder && decoderOf(decoder)->hasNewFrame(); });
}

VANTEL_API bool zepWaitForNewFrame(void* decoder, unsigned long timeout) {
    return guarded(
        false, [&] { return decoder && decoderOf(decoder)->waitForNewFrame(uint32_t(timeout)); });
}

VANTEL_API unsigned char* zepLockReadBuffer(void* decoder, unsigned long timeout) {
    return guarded<unsigned char*>(nullptr, [&]() -> unsigned char* {
        return decoder ? decoderOf(decoder)->lockReadBuffer(uint32_t(timeout)) : nullptr;
    });
}

VANTEL_API void zepUnlockReadBuffer(void* decoder) {
    guarded([&] {
        if (decoder) decoderOf(decoder)->unlockReadBuffer();
    });
}

VANTEL_API bool zepAwaitNewFrame(void* decoder, unsigned long timeout) {
    return guarded(false, [&] {
        // Capped at 60000 before narrowing, as in zepAwaitTaken; zepWaitForNewFrame and
        // zepLockReadBuffer pass their timeout on without this cap.
        return decoder && decoderOf(decoder)->awaitNewFrame(uint32_t(std::min(timeout, 60000ul)));
    });
}

VANTEL_API zepHeldFrame* zepKeepReadBuffer(void* decoder) {
    return guarded<zepHeldFrame*>(nullptr, [&]() -> zepHeldFrame* {
        return decoder ? decoderOf(decoder)->keepReadBuffer() : nullptr;
    });
}

VANTEL_API void zepReleaseHeldFrame(zepHeldFrame* frame) {
    // Needs no decoder handle, as the frame object is deleted directly. It may be released once
    // only.
    guarded([&] { delete frame; });
}

VANTEL_API unsigned int zepGetRecvWidth(void* decoder) {
    // The fallback is written 0u so that guarded returns unsigned int. Zero also stands for a null
    // handle or a failure.
    return guarded(0u, [&] { return decoder ? decoderOf(decoder)->getRecvWidth() : 0u; });
}

VANTEL_API unsigned int zepGetRecvHeight(void* decoder) {
    return guarded(0u, [&] { return decoder ? decoderOf(decoder)->getRecvHeight() : 0u; });
}

VANTEL_API unsigned int zepGetRecvDepth(void* decoder) {
    return guarded(0u, [&] { return decoder ? decoderOf(decoder)->getRecvDepth() : 0u; });
}

VANTEL_API unsigned int zepGetRecvOrientation(void* decoder) {
    // Zero is ambiguous here: it may be the decoder's own answer or the result for a null handle.
    return guarded(0u, [&] { return decoder ? decoderOf(decoder)->getRecvOrientation() : 0u; });
}

VANTEL_API unsigned int zepGetFrameNumber(void* decoder) {
    return guarded(0u, [&] { return decoder ? decoderOf(decoder)->getFrameNumber() : 0u; });
}

}  // extern "C"
