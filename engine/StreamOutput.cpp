#include "StreamOutput.h"

#include <cstdint>
#include <cstring>

#include "BitmapRows.h"
#include "vantel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMBER_REPACK_SSSE3 1
#endif

namespace {

using RowRepack = void (*)(const unsigned char* src, unsigned width, unsigned char* dst);

// The pixels after a row's last whole block, one at a time.
inline void RepackTail(const unsigned char* src, unsigned count, unsigned char* dst) {
    for (unsigned x = 0; x < count; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Four pixels (three little-endian words) at a time, for any CPU:
// B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3  ->  R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
// (a big-endian CPU takes the pixels one at a time).
void RepackRowWords(const unsigned char* src, unsigned width, unsigned char* dst) {
    unsigned x = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= width; x += 4, src += 12, dst += 12) {
        const uint32_t a = Load32(src);
        const uint32_t b = Load32(src + 4);
        const uint32_t c = Load32(src + 8);
        Store32(dst,
                ((a >> 16) & 0xffu) | (a & 0xff00u) | ((a & 0xffu) << 16) | ((b & 0xff00u) << 16));
        Store32(dst + 4, (b & 0xffu) | ((a >> 24) << 8) | ((c & 0xffu) << 16) | (b & 0xff000000u));
        Store32(dst + 8,
                ((b >> 16) & 0xffu) | ((c >> 24) << 8) | (c & 0xff0000u) | ((c & 0xff00u) << 16));
    }
#endif
    RepackTail(src, width - x, dst);
}

#ifdef TAMBER_REPACK_SSSE3
// Five pixels per byte shuffle. Each 16-byte load and store reaches one
// byte into the next pixel, so the loop stops while a sixth pixel remains in
// the row: nothing outside the row is read, and the stray byte written is
// rewritten by the next step.
__attribute__((target("ssse3"))) void RepackRowSsse3(const unsigned char* src, unsigned width,
                                                     unsigned char* dst) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    unsigned x = 0;
    for (; x + 6 <= width; x += 5, src += 15, dst += 15) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(pixels, order));
    }
    RepackTail(src, width - x, dst);
}
#endif

// zepEncodeWith with a callable that writes the frame.
template <class Write>
void EncodeWith(void* encoder, Write& write) {
    zepEncodeWith(
        encoder, [](void* context, unsigned char* sent) { (*static_cast<Write*>(context))(sent); },
        &write);
}

RowRepack ChooseRowRepack() {
#ifdef TAMBER_REPACK_SSSE3
    if (__builtin_cpu_supports("ssse3")) {
        return RepackRowSsse3;
    }
#endif
    return RepackRowWords;
}

}  // namespace

bool StreamOutput::Send(vantel::Encoder& encoder, int port, unsigned width, unsigned height,
                        const unsigned char* frame, std::size_t frameBytes, PixelAspect aspect) {
    const unsigned sentWidth = DisplayWidth(width, aspect);
    if (port != m_lastPort || sentWidth != m_lastWidth || height != m_lastHeight) {
        encoder.reset();
        m_lastPort = port;
        m_lastWidth = sentWidth;
        m_lastHeight = height;
    }
    const auto cannotSend = [&](const std::string& why) {
        m_status = "Stream: cannot send on port " + std::to_string(port) + ": " + why;
        return false;
    };
    if (!encoder) {
        // Source and destination formats are equal, so Vantel sends the bytes as they are.
        zepVideoInfo format{static_cast<int32_t>(sentWidth), static_cast<int32_t>(height), 1, 2};
        encoder = vantel::Encoder::create(ZEP_PROTOCOL_MEMORY, format);
        if (!encoder) {
            return cannotSend("no encoder for this picture size");  // tried again at the next frame
        }
        ++m_encodersCreated;
        zepSetDestAddress(encoder.get(), "localhost", static_cast<unsigned short>(port));
        zepSetDestFormat(encoder.get(), &format, ZEP_COMPRESSION_NONE);
    }
    // Never read past the frame the caller has, whatever its size claims.
    if (frame == nullptr || width == 0 || height == 0 ||
        frameBytes < SourceRowBytes(width) * height) {
        return false;
    }
    // Made straight into the shared block: one pass over the frame, and no
    // copy of it after. Square pixels leave as they are.
    if (sentWidth == width) {
        auto repack = [&](unsigned char* sent) { Repack(frame, width, height, sent); };
        EncodeWith(encoder.get(), repack);
    } else {
        m_stretch.Prepare(width, sentWidth);
        auto stretch = [&](unsigned char* sent) { m_stretch.Run(frame, height, sent); };
        EncodeWith(encoder.get(), stretch);
    }
    // The encoder keeps trying to open its block at every frame; until it
    // can, the frames are lost, and the user is told why.
    char why[256];
    if (zepGetSendError(encoder.get(), why, sizeof why)) return cannotSend(why);
    m_status.clear();
    return true;
}

std::optional<std::string> StreamOutput::TakeStatusChange() {
    if (m_status == m_statusTaken) return std::nullopt;
    m_statusTaken = m_status;
    return m_status;
}

void StreamOutput::StreamToggled(bool ticked, vantel::Encoder& encoder) {
    if (!ticked) encoder.reset();
}

std::size_t StreamOutput::SourceRowBytes(unsigned width) { return BitmapRowBytes(width); }

void StreamOutput::Repack(const unsigned char* src, unsigned width, unsigned height,
                          unsigned char* dst, RepackPath path) {
    static const RowRepack fastest = ChooseRowRepack();
    const RowRepack repackRow = path == RepackPath::Fastest ? fastest : RepackRowWords;
    const std::size_t srcRow = SourceRowBytes(width);
    const std::size_t dstRow = static_cast<std::size_t>(width) * 3;
    for (unsigned y = 0; y < height; ++y) {
        repackRow(src + y * srcRow, width, dst + y * dstRow);
    }
}
