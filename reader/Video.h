#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "BitmapConverter.h"
#include "CompactFrame.h"
#include "FilmedFrames.h"
#include "FrameSource.h"

namespace movira {

// One open video file: the frame buffer handed out to callers, the frame
// geometry, count and rate fixed at open, and the decoder behind them.
class Video {
public:
    // asStored: the frames as stored, not turned upright, deinterlaced nor
    // tone-mapped.
    Video(std::filesystem::path path, bool asStored);
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
    virtual ~Video();

    // Opens the file and decodes frame 0 into the frame buffer. False when
    // any step fails; the Video then holds nothing worth keeping.
    bool open();

    // Decodes frame n into the frame buffer, unless n was the last frame
    // asked for. A frame past the end, or one that does not decode, leaves
    // the buffer as it was.
    void setPosition(uint32_t n);

    // Decodes frame n into bitmap (frameByteSize() bytes), leaving the
    // frame buffer and the last position alone. False when n is past the
    // end or does not decode.
    bool copyFrame(uint32_t n, unsigned char* bitmap);

    // Decodes frame n into buffer (compactBytes() bytes) in the compact
    // form: 1 when written, 0 when n is past the end or does not decode, -1
    // when it decoded but has no compact form (it differs from frame 0's
    // picture, or the video has none).
    int copyCompact(uint32_t n, unsigned char* buffer);
    uint32_t compactBytes() const { return m_compactBytes; }
    // The texture the compact frames hold (hap::Texture); 0: planes.
    uint32_t compactKind() const { return m_compactBytes != 0 ? m_compact.texture : 0; }

    // The first frame of the stretch a decode of frame n goes through.
    uint32_t groupStart(uint32_t n) const { return m_source.groupStart(n); }
    bool isIntraOnly() const { return m_source.isIntraOnly(); }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    unsigned char* frame() const { return m_frame.get(); }
    uint32_t frameByteSize() const { return m_frameByteSize; }
    uint32_t frameCount() const { return m_frameCount; }
    double frameRate() const { return m_frameRate; }
    AVRational pixelAspect() const { return m_filmed.pixelAspect(); }

private:
    std::filesystem::path m_path;
    std::unique_ptr<unsigned char[]> m_frame;  // the current frame buffer
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameByteSize = 0;
    uint32_t m_lastPosition = 0;
    uint32_t m_frameCount = 0;
    double m_frameRate = 0.0;
    CompactGeometry m_compact;  // frame 0's picture
    uint32_t m_compactBytes = 0;
    PacketPtr m_packet;  // a HAP frame's packet, for its texture
    bool m_isStored = false;
    FrameSource m_source;
    FilmedFrames m_filmed{m_source};
    BitmapConverter m_converter;
};

}  // namespace movira
