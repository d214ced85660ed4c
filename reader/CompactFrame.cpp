#include "CompactFrame.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <limits>

#include "BitmapConverter.h"
#include "HapFrame.h"

namespace movira {

namespace {

constexpr uint32_t kMagic = 0x4643564d;  // "MVCF"
// Rows and planes start on this boundary, as in frames FFmpeg allocates,
// so the converter takes the same code paths as for the decoder's frames.
constexpr int kAlign = 64;
constexpr uint32_t kHeaderBytes = sizeof(CompactHeader);
// Bytes kept after the planes, wherever the buffer lies. The converter's
// SIMD paths may read a few bytes past a row's end (RGB24 to BGR24 reads 2;
// libswscale counts on the padding FFmpeg puts after the frames it
// allocates): past the last row of the last plane they must still be the
// buffer's own. One register of the widest kind, AVX-512.
constexpr uint32_t kTailBytes = 64;

// Checked here before FFmpeg sees a size: its own check logs.
bool plausibleSize(int width, int height) {
    return width > 0 && height > 0 && width <= 32768 && height <= 32768;
}

bool hasPlanes(int format) {
    if (format < 0 || format >= AV_PIX_FMT_NB) return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0;
}

// The planes laid out from base (null: offsets from 0); their total size,
// or -1.
int64_t layPlanes(const CompactGeometry& g, uint8_t* base, uint8_t* data[4], int linesize[4]) {
    if (!hasPlanes(g.format) || !plausibleSize(g.width, g.height)) return -1;
    const int size = av_image_fill_arrays(
        data, linesize, base, static_cast<AVPixelFormat>(g.format), g.width, g.height, kAlign);
    return size < 0 ? -1 : size;
}

// The texture's bytes, or -1 when the geometry has none this library
// reads.
int64_t textureSize(const CompactGeometry& g) {
    const auto texture = static_cast<hap::Texture>(g.texture);
    if (!plausibleSize(g.width, g.height) || texture == hap::Texture::None ||
        hap::textureForTag(g.codecTag) != texture)
        return -1;
    return static_cast<int64_t>(hap::textureBytes(texture, g.width, g.height));
}

// Where the data goes in a buffer at this address: the first 64-byte
// boundary after the header.
uint32_t dataOffsetAt(const uint8_t* buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer) + kHeaderBytes;
    return static_cast<uint32_t>(kHeaderBytes + (kAlign - address % kAlign) % kAlign);
}

// The header of a compact frame of size bytes, every field checked against
// that size; false when the bytes are not one.
bool readHeader(const uint8_t* compact, uint32_t size, CompactHeader& header,
                CompactGeometry& geometry) {
    if (!compact || size < kHeaderBytes) return false;
    std::memcpy(&header, compact, sizeof header);
    geometry = {header.width, header.height, header.format, header.texture, header.codecTag};
    // A compact frame expands to a bitmap of its own picture's size (a
    // frame of another size has no compact form).
    return header.magic == kMagic && plausibleSize(header.width, header.height) &&
           header.bitmapWidth == header.width && header.bitmapHeight == header.height &&
           header.totalBytes == size && compactBytes(geometry) == size &&
           header.dataOffset >= kHeaderBytes && header.dataOffset < kHeaderBytes + kAlign &&
           header.colorspace >= 0 && header.colorspace < AVCOL_SPC_NB && header.colorRange >= 0 &&
           header.colorRange < AVCOL_RANGE_NB &&
           (header.texture == 0 ? header.textureBytes == 0
                                : int64_t{header.textureBytes} == textureSize(geometry));
}

// FFmpeg's HAP decoder, one per thread, for the streams of one codec tag and
// size at a time.
class TextureDecoder {
public:
    const AVFrame* decode(const CompactHeader& header, const uint8_t* blocks) {
        if (!prepare(header)) return nullptr;
        // The blocks again as a frame whose second stage is none, in the
        // section's long form: a size of 0, the type, the 32-bit size.
        const uint32_t bytes = header.textureBytes;
        const size_t packetBytes = 8 + size_t{bytes};
        if (!m_buffer || m_buffer->size < packetBytes + AV_INPUT_BUFFER_PADDING_SIZE ||
            !av_buffer_is_writable(m_buffer)) {
            av_buffer_unref(&m_buffer);
            m_buffer = av_buffer_allocz(packetBytes + AV_INPUT_BUFFER_PADDING_SIZE);
            if (!m_buffer) return nullptr;
        }
        uint8_t* p = m_buffer->data;
        static constexpr uint8_t kTypes[] = {0, 0xAB, 0xAE, 0xAF};
        p[0] = p[1] = p[2] = 0;
        p[3] = kTypes[header.texture];
        for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(bytes >> (8 * i));
        std::memcpy(p + 8, blocks, bytes);
        std::memset(p + packetBytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        m_packet->buf = av_buffer_ref(m_buffer);
        if (!m_packet->buf) return nullptr;
        m_packet->data = p;
        m_packet->size = static_cast<int>(packetBytes);
        m_packet->flags = AV_PKT_FLAG_KEY;
        const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        av_frame_unref(m_frame.get());
        if (sent < 0 || avcodec_receive_frame(m_codec.get(), m_frame.get()) < 0) {
            m_codec.reset();  // its state is not to be trusted for the next one
            return nullptr;
        }
        m_frame->colorspace = static_cast<AVColorSpace>(header.colorspace);
        m_frame->color_range = static_cast<AVColorRange>(header.colorRange);
        return m_frame.get();
    }

    ~TextureDecoder() { av_buffer_unref(&m_buffer); }

private:
    bool prepare(const CompactHeader& header) {
        if (m_codec && header.codecTag == m_tag && header.width == m_width &&
            header.height == m_height)
            return true;
        m_codec.reset();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HAP);
        if (!codec) return false;
        CodecContextPtr context(avcodec_alloc_context3(codec));
        if (!context) return false;
        context->codec_tag = header.codecTag;
        context->width = header.width;
        context->height = header.height;
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
        if (!m_packet) m_packet.reset(av_packet_alloc());
        if (!m_frame) m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame) return false;
        m_codec = std::move(context);
        m_tag = header.codecTag;
        m_width = header.width;
        m_height = header.height;
        return true;
    }

    CodecContextPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame;
    AVBufferRef* m_buffer = nullptr;
    uint32_t m_tag = 0;
    int m_width = 0;
    int m_height = 0;
};

// The header of a compact frame of geometry, total bytes, its data at
// dataOffset; the texture fields are left for a texture's writer.
CompactHeader HeaderFor(const CompactGeometry& geometry, uint32_t total, uint32_t dataOffset,
                        int colorspace, int colorRange) {
    CompactHeader header{};
    header.magic = kMagic;
    header.totalBytes = total;
    header.width = geometry.width;
    header.height = geometry.height;
    header.format = geometry.format;
    header.colorspace = colorspace;
    header.colorRange = colorRange;
    header.bitmapWidth = geometry.width;
    header.bitmapHeight = geometry.height;
    header.dataOffset = dataOffset;
    return header;
}

}  // namespace

uint32_t compactBytes(const CompactGeometry& geometry) {
    if (geometry.texture != 0) {
        const int64_t texture = textureSize(geometry);
        if (texture <= 0) return 0;
        const int64_t total = int64_t{kHeaderBytes} + kAlign + texture + kTailBytes;
        return total > std::numeric_limits<int32_t>::max() ? 0 : static_cast<uint32_t>(total);
    }
    uint8_t* data[4] = {};
    int linesize[4] = {};
    const int64_t planes = layPlanes(geometry, nullptr, data, linesize);
    if (planes < 0) return 0;
    const int64_t total = int64_t{kHeaderBytes} + kAlign + planes + kTailBytes;
    return total > std::numeric_limits<int32_t>::max() ? 0 : static_cast<uint32_t>(total);
}

CompactGeometry geometryOf(const AVFrame& frame) {
    return {frame.width, frame.height, frame.format};
}

bool writeCompact(const AVFrame& frame, const CompactGeometry& geometry, uint8_t* buffer) {
    if (frame.width != geometry.width || frame.height != geometry.height ||
        frame.format != geometry.format)
        return false;
    const uint32_t total = compactBytes(geometry);
    if (total == 0 || geometry.texture != 0) return false;
    const uint32_t dataOffset = dataOffsetAt(buffer);
    uint8_t* data[4] = {};
    int linesize[4] = {};
    const int64_t planes = layPlanes(geometry, buffer + dataOffset, data, linesize);
    if (planes < 0) return false;
    av_image_copy(data, linesize, const_cast<const uint8_t**>(frame.data), frame.linesize,
                  static_cast<AVPixelFormat>(frame.format), frame.width, frame.height);
    // Defined bytes for what the converter reads past the planes.
    const auto planesEnd = dataOffset + static_cast<uint32_t>(planes);
    std::memset(buffer + planesEnd, 0, total - planesEnd);
    const CompactHeader header =
        HeaderFor(geometry, total, dataOffset, frame.colorspace, frame.color_range);
    std::memcpy(buffer, &header, sizeof header);
    return true;
}

CompactGeometry textureGeometry(const AVFrame& first, uint32_t codecTag) {
    CompactGeometry g = geometryOf(first);
    g.texture = static_cast<uint32_t>(hap::textureForTag(codecTag));
    g.codecTag = codecTag;
    g.colorspace = first.colorspace;
    g.colorRange = first.color_range;
    if (textureSize(g) <= 0) return geometryOf(first);
    return g;
}

bool writeTexture(const AVPacket& packet, const CompactGeometry& geometry, uint8_t* buffer) {
    const uint32_t total = compactBytes(geometry);
    if (total == 0 || geometry.texture == 0 || !packet.data || packet.size <= 0) return false;
    const auto bytes = static_cast<uint32_t>(textureSize(geometry));
    const uint32_t dataOffset = dataOffsetAt(buffer);
    if (hap::unpack(packet.data, static_cast<size_t>(packet.size),
                    static_cast<hap::Texture>(geometry.texture), buffer + dataOffset,
                    bytes) != hap::Error::None)
        return false;
    std::memset(buffer + dataOffset + bytes, 0, total - dataOffset - bytes);
    CompactHeader header =
        HeaderFor(geometry, total, dataOffset, geometry.colorspace, geometry.colorRange);
    header.texture = geometry.texture;
    header.codecTag = geometry.codecTag;
    header.textureBytes = bytes;
    std::memcpy(buffer, &header, sizeof header);
    return true;
}

bool textureOf(const uint8_t* compact, uint32_t size, TextureView& view) {
    CompactHeader header;
    CompactGeometry geometry;
    if (!readHeader(compact, size, header, geometry)) return false;
    view.texture = header.texture;
    view.width = header.width;
    view.height = header.height;
    view.blocks = header.texture != 0 ? compact + header.dataOffset : nullptr;
    view.bytes = header.textureBytes;
    return true;
}

bool expandCompact(const uint8_t* compact, uint32_t size, uint8_t* bitmap, uint32_t bitmapBytes) {
    // The bytes come from the caller: every field is checked against the
    // sizes given before a byte of the planes is read.
    CompactHeader header;
    CompactGeometry geometry;
    if (!bitmap || !readHeader(compact, size, header, geometry)) return false;
    const auto width = static_cast<uint32_t>(header.width);
    if (uint64_t{BitmapConverter::rowBytes(width)} * static_cast<uint32_t>(header.height) !=
        bitmapBytes)
        return false;

    thread_local BitmapConverter converter;
    if (header.texture != 0) {
        thread_local TextureDecoder decoder;
        const AVFrame* decoded = decoder.decode(header, compact + header.dataOffset);
        if (!decoded || decoded->width != header.width || decoded->height != header.height ||
            decoded->format != header.format)
            return false;
        converter.setSize(header.width, header.height);
        return converter.convert(*decoded, bitmap);
    }

    // The planes fit: compactBytes() counts them from the largest offset.
    AVFrame frame{};
    if (layPlanes(geometry, const_cast<uint8_t*>(compact) + header.dataOffset, frame.data,
                  frame.linesize) < 0)
        return false;
    frame.width = header.width;
    frame.height = header.height;
    frame.format = header.format;
    frame.colorspace = static_cast<AVColorSpace>(header.colorspace);
    frame.color_range = static_cast<AVColorRange>(header.colorRange);

    converter.setSize(header.width, header.height);
    return converter.convert(frame, bitmap);
}

}  // namespace movira
