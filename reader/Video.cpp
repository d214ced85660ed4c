#include "Video.h"

#include <limits>
#include <system_error>

namespace movira {

namespace {

double rateOf(AVRational rate) {
    // The stream states no rate: the common European one keeps callers that
    // divide by it working.
    if (rate.num <= 0 || rate.den <= 0) return 25.0;
    return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

}  // namespace

Video::Video(std::filesystem::path path, bool asStored)
    : m_path(std::move(path)), m_isStored(asStored) {}

Video::~Video() = default;

bool Video::open() {
    std::error_code error;
    // Anything but a regular file (a folder, a FIFO, a device) could block
    // or never end; it is not a video file.
    if (m_path.empty() || !std::filesystem::is_regular_file(m_path, error)) return false;
    if (!m_source.open(m_path)) return false;
    const AVFrame* stored = m_source.frameAt(0);
    if (!stored) return false;
    m_filmed.open(*stored, m_isStored);
    const AVFrame* first = m_filmed.frameAt(0);
    if (!first) {
        // The filters fail where the decoder does not: show what it made.
        stored = m_source.frameAt(0);
        if (!stored) return false;
        m_filmed.open(*stored, true);
        first = m_filmed.frameAt(0);
    }
    if (!first || first->width <= 0 || first->height <= 0) return false;
    const auto width = static_cast<uint32_t>(first->width);
    const auto height = static_cast<uint32_t>(first->height);
    const uint64_t bytes = uint64_t{BitmapConverter::rowBytes(width)} * height;
    if (bytes > std::numeric_limits<int32_t>::max()) return false;
    m_frame = std::make_unique<unsigned char[]>(bytes);
    m_width = width;
    m_height = height;
    m_frameByteSize = static_cast<uint32_t>(bytes);
    m_converter.setSize(first->width, first->height);
    if (!m_converter.convert(*first, m_frame.get())) return false;
    m_compact = geometryOf(*first);
    // A HAP stream's frames are their textures: handed out as the packets
    // hold them when nothing is done to the decoder's picture (the texture
    // is the stored picture) and frame n is packet n.
    if (m_filmed.passesThrough() && m_source.isIntraOnly() &&
        first->width == m_source.stream()->codecpar->width &&
        first->height == m_source.stream()->codecpar->height) {
        m_packet.reset(av_packet_alloc());
        if (m_packet) m_compact = textureGeometry(*first, m_source.stream()->codecpar->codec_tag);
    }
    m_compactBytes = movira::compactBytes(m_compact);
    m_lastPosition = 0;
    m_frameCount = m_source.frameCount();
    m_frameRate = rateOf(m_source.frameRate());
    return true;
}

void Video::setPosition(uint32_t n) {
    if (n == m_lastPosition) return;
    m_lastPosition = n;
    copyFrame(n, m_frame.get());
}

bool Video::copyFrame(uint32_t n, unsigned char* bitmap) {
    const AVFrame* frame = m_filmed.frameAt(n);
    return frame && m_converter.convert(*frame, bitmap);
}

int Video::copyCompact(uint32_t n, unsigned char* buffer) {
    if (m_compact.texture != 0) {
        if (n >= m_frameCount) return 0;
        const bool isWritten =
            m_source.packetAt(n, m_packet.get()) && writeTexture(*m_packet, m_compact, buffer);
        av_packet_unref(m_packet.get());
        if (isWritten) return 1;
        // Sections this library does not read (or a damaged frame): the
        // decoder tells whether the frame is there at all.
        return m_filmed.frameAt(n) ? -1 : 0;
    }
    const AVFrame* frame = m_filmed.frameAt(n);
    if (!frame) return 0;
    return m_compactBytes != 0 && writeCompact(*frame, m_compact, buffer) ? 1 : -1;
}

}  // namespace movira
