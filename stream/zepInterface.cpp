// Every exported function of Vantel. Each one catches everything: nothing is
// thrown across the library boundary; failures become the null or false
// result of the interface.

#include <cstdint>
#include <cstring>

#include "StreamFactory.h"
#include "ThreadRegistry.h"
#include "vantel.h"

using vantel::StreamDecoder;
using vantel::StreamEncoder;
using vantel::ThreadRegistry;

namespace {

// A C caller may pass any 32-bit value in an enumeration parameter; read it as
// the integer it is rather than as an enumeration value C++ may not expect.
// (Taken by reference and copied as bytes: never loaded as the enumeration.)
template <class E>
int32_t rawValue(const E& e) {
    static_assert(sizeof(E) == sizeof(int32_t), "the enumerations are 32-bit");
    int32_t v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

StreamEncoder* encoderOf(void* handle) { return static_cast<StreamEncoder*>(handle); }
StreamDecoder* decoderOf(void* handle) { return static_cast<StreamDecoder*>(handle); }

// Library load and unload steps: the loading thread gets its record, and the
// unloading thread's handles are destroyed.
struct LibraryLifetime {
    LibraryLifetime() { ThreadRegistry::current(); }
    ~LibraryLifetime() { ThreadRegistry::endCurrentThread(); }
};
const LibraryLifetime s_libraryLifetime;

}  // namespace

extern "C" {

VANTEL_API void* zepGetEncoder(zepStreamProtocol protocol, zepVideoInfo* format) {
    try {
        if (format == nullptr) return nullptr;
        ThreadRegistry* registry = ThreadRegistry::current();
        if (registry == nullptr) return nullptr;
        auto encoder = vantel::makeEncoder(rawValue(protocol), *format);
        if (!encoder) return nullptr;
        return registry->add(std::move(encoder));
    } catch (...) {
        return nullptr;
    }
}

VANTEL_API void* zepGetDecoder(zepStreamProtocol protocol, zepVideoInfo* format) {
    try {
        if (format == nullptr) return nullptr;
        ThreadRegistry* registry = ThreadRegistry::current();
        if (registry == nullptr) return nullptr;
        auto decoder = vantel::makeDecoder(rawValue(protocol), *format);
        if (!decoder) return nullptr;
        return registry->add(std::move(decoder));
    } catch (...) {
        return nullptr;
    }
}

VANTEL_API void zepDeleteEncoder(void* encoder) {
    try {
        if (encoder == nullptr) return;
        if (ThreadRegistry* registry = ThreadRegistry::current())
            registry->destroyEncoder(encoder);
    } catch (...) {
    }
}

VANTEL_API void zepDeleteDecoder(void* decoder) {
    try {
        if (decoder == nullptr) return;
        if (ThreadRegistry* registry = ThreadRegistry::current())
            registry->destroyDecoder(decoder);
    } catch (...) {
    }
}

VANTEL_API void zepSetDestAddress(void* encoder, const char* host, unsigned short port) {
    try {
        if (encoder) encoderOf(encoder)->setDestAddress(host, port);
    } catch (...) {
    }
}

VANTEL_API void zepSetDestFormat(void* encoder, const zepVideoInfo* format,
                                 zepStreamCompression compression) {
    try {
        if (encoder && format)
            encoderOf(encoder)->setDestFormat(*format, uint32_t(rawValue(compression)));
    } catch (...) {
    }
}

VANTEL_API void zepEncode(void* encoder, void* data) {
    try {
        if (encoder) encoderOf(encoder)->encode(data);
    } catch (...) {
    }
}

VANTEL_API void zepSetSourceAddress(void* decoder, unsigned short port) {
    try {
        if (decoder) decoderOf(decoder)->setSourceAddress(port);
    } catch (...) {
    }
}

VANTEL_API void zepSetAdaptiveBuffer(void* decoder, bool adaptive) {
    try {
        if (decoder) decoderOf(decoder)->setAdaptiveBuffer(adaptive);
    } catch (...) {
    }
}

VANTEL_API bool zepHasNewFrame(void* decoder) {
    try {
        return decoder && decoderOf(decoder)->hasNewFrame();
    } catch (...) {
        return false;
    }
}

VANTEL_API bool zepWaitForNewFrame(void* decoder, unsigned long timeout) {
    try {
        return decoder && decoderOf(decoder)->waitForNewFrame(uint32_t(timeout));
    } catch (...) {
        return false;
    }
}

VANTEL_API unsigned char* zepLockReadBuffer(void* decoder, unsigned long timeout) {
    try {
        return decoder ? decoderOf(decoder)->lockReadBuffer(uint32_t(timeout)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

VANTEL_API void zepUnlockReadBuffer(void* decoder) {
    try {
        if (decoder) decoderOf(decoder)->unlockReadBuffer();
    } catch (...) {
    }
}

VANTEL_API unsigned int zepGetRecvWidth(void* decoder) {
    try {
        return decoder ? decoderOf(decoder)->getRecvWidth() : 0;
    } catch (...) {
        return 0;
    }
}

VANTEL_API unsigned int zepGetRecvHeight(void* decoder) {
    try {
        return decoder ? decoderOf(decoder)->getRecvHeight() : 0;
    } catch (...) {
        return 0;
    }
}

VANTEL_API unsigned int zepGetRecvDepth(void* decoder) {
    try {
        return decoder ? decoderOf(decoder)->getRecvDepth() : 0;
    } catch (...) {
        return 0;
    }
}

VANTEL_API unsigned int zepGetRecvOrientation(void* decoder) {
    try {
        return decoder ? decoderOf(decoder)->getRecvOrientation() : 0;
    } catch (...) {
        return 0;
    }
}

VANTEL_API unsigned int zepGetFrameNumber(void* decoder) {
    try {
        return decoder ? decoderOf(decoder)->getFrameNumber() : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
