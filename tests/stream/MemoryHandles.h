#pragma once
// Memory-transport senders and receivers for the tests, through the exported
// functions, and the stamped frames they pass: each frame carries its stamp
// in its first four bytes, so a receiver can tell which frame it got.

#include <cstdint>
#include <cstring>
#include <vector>

#include "VideoInfo.h"
#include "vantel.h"

namespace memtest {

inline size_t bytesOf(const zepVideoInfo& f) { return vantel::frameByteSize(f); }

inline std::vector<uint8_t> stamped(const zepVideoInfo& f, uint32_t stamp) {
    std::vector<uint8_t> v(bytesOf(f));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 13 + stamp);
    std::memcpy(v.data(), &stamp, 4);
    return v;
}

inline uint32_t stampOf(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A sender of stamped frames in `format` to block `port`.
struct Encoder {
    void* h;
    zepVideoInfo format;
    uint32_t last = 0;  // stamp sent last
    Encoder(zepVideoInfo f, unsigned short port)
        : h(zepGetEncoder(ZEP_PROTOCOL_MEMORY, &f)), format(f) {
        zepSetDestAddress(h, "localhost", port);
    }
    ~Encoder() { zepDeleteEncoder(h); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // True: frames are written in place by zepEncodeWith rather than
    // copied by zepEncode.
    bool inPlace = false;
    uint32_t send(uint32_t stamp) {
        auto frame = stamped(format, stamp);
        if (inPlace) {
            zepEncodeWith(
                h,
                [](void* context, unsigned char* slot) {
                    const auto& f = *static_cast<const std::vector<uint8_t>*>(context);
                    std::memcpy(slot, f.data(), f.size());
                },
                &frame);
        } else {
            zepEncode(h, frame.data());
        }
        return last = stamp;
    }
    // The next stamp after the last one sent.
    uint32_t send() { return send(last + 1); }
};

// A receiver of block `port` whose frames come in `format` (or as sent, when
// adaptive).
struct Decoder {
    void* h;
    Decoder(zepVideoInfo f, unsigned short port, bool adaptive = false)
        : h(zepGetDecoder(ZEP_PROTOCOL_MEMORY, &f)) {
        zepSetSourceAddress(h, port);
        zepSetAdaptiveBuffer(h, adaptive);
    }
    ~Decoder() { zepDeleteDecoder(h); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Locks the waiting frame and returns its stamp (the frame stays held).
    uint32_t lockStamp() {
        const uint8_t* p = zepLockReadBuffer(h, 0);
        return p ? stampOf(p) : 0xFFFFFFFFu;
    }
    // Takes one frame if there is one and gives it back; its stamp through
    // *stamp.
    bool take(uint32_t* stamp = nullptr) {
        if (!zepHasNewFrame(h)) return false;
        const uint8_t* p = zepLockReadBuffer(h, 0);
        if (p && stamp) *stamp = stampOf(p);
        zepUnlockReadBuffer(h);
        return p != nullptr;
    }
};

// Sends one frame and takes it; true when the receiver got exactly that one.
inline bool sendsThrough(Encoder& e, Decoder& d, uint32_t stamp) {
    e.send(stamp);
    uint32_t got = 0;
    return d.take(&got) && got == stamp;
}
// The same with the sender's next stamp.
inline bool sendsThrough(Encoder& e, Decoder& d) { return sendsThrough(e, d, e.last + 1); }

}  // namespace memtest
