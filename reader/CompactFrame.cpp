#include "CompactFrame.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <limits>

#include "BitmapConverter.h"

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
    const int size = av_image_fill_arrays(data, linesize, base, static_cast<AVPixelFormat>(g.format),
                                          g.width, g.height, kAlign);
    return size < 0 ? -1 : size;
}

}  // namespace

uint32_t compactBytes(const CompactGeometry& geometry) {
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
    if (total == 0) return false;
    const auto address = reinterpret_cast<uintptr_t>(buffer) + kHeaderBytes;
    const auto dataOffset =
        static_cast<uint32_t>(kHeaderBytes + (kAlign - address % kAlign) % kAlign);
    uint8_t* data[4] = {};
    int linesize[4] = {};
    const int64_t planes = layPlanes(geometry, buffer + dataOffset, data, linesize);
    if (planes < 0) return false;
    av_image_copy(data, linesize, const_cast<const uint8_t**>(frame.data), frame.linesize,
                  static_cast<AVPixelFormat>(frame.format), frame.width, frame.height);
    // Defined bytes for what the converter reads past the planes.
    const auto planesEnd = dataOffset + static_cast<uint32_t>(planes);
    std::memset(buffer + planesEnd, 0, total - planesEnd);
    CompactHeader header{};
    header.magic = kMagic;
    header.totalBytes = total;
    header.width = geometry.width;
    header.height = geometry.height;
    header.format = geometry.format;
    header.colorspace = frame.colorspace;
    header.colorRange = frame.color_range;
    header.bitmapWidth = geometry.width;
    header.bitmapHeight = geometry.height;
    header.dataOffset = dataOffset;
    std::memcpy(buffer, &header, sizeof header);
    return true;
}

bool expandCompact(const uint8_t* compact, uint32_t size, uint8_t* bitmap, uint32_t bitmapBytes) {
    if (!compact || !bitmap || size < kHeaderBytes) return false;
    // The bytes come from the caller: every field is checked against the
    // sizes given before a byte of the planes is read.
    CompactHeader header;
    std::memcpy(&header, compact, sizeof header);
    const CompactGeometry geometry{header.width, header.height, header.format};
    // A compact frame expands to a bitmap of its own picture's size (a
    // frame of another size has no compact form).
    if (header.magic != kMagic || !plausibleSize(header.width, header.height) ||
        header.bitmapWidth != header.width || header.bitmapHeight != header.height ||
        header.totalBytes != size ||
        compactBytes(geometry) != size || header.dataOffset < kHeaderBytes ||
        header.dataOffset >= kHeaderBytes + kAlign || header.colorspace < 0 ||
        header.colorspace >= AVCOL_SPC_NB || header.colorRange < 0 ||
        header.colorRange >= AVCOL_RANGE_NB)
        return false;
    const auto width = static_cast<uint32_t>(header.width);
    if (uint64_t{BitmapConverter::rowBytes(width)} * static_cast<uint32_t>(header.height) !=
        bitmapBytes)
        return false;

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

    thread_local BitmapConverter converter;
    converter.setSize(header.width, header.height);
    return converter.convert(frame, bitmap);
}

}  // namespace movira
