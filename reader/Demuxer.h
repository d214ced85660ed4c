#pragma once

#include <filesystem>
#include <memory>

#include "FfmpegPtr.h"
#include "FileInput.h"

namespace movira {

// The container of one video file and its first video stream, read through
// libavformat. Only the named regular file is ever read: no URL protocols,
// and containers that would open further files or URLs (playlists, concat
// lists, external references) fail to open.
class Demuxer {
public:
    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer();

    // False when the file cannot be opened or holds no video stream.
    bool open(const std::filesystem::path& path);

    // Opens the file afresh, positioned at its start: the way back to the
    // first packet when the container cannot seek there. On failure the
    // demuxer stays as it was.
    bool reopen();

    // Reads the next packet of the video stream into pkt (other streams are
    // skipped). Returns false at the end of the file or on a read error.
    bool read(AVPacket* pkt);

    // Seeks to the last key frame at or before ts (stream time base).
    bool seek(int64_t ts);

    const AVStream* stream() const { return m_format->streams[m_streamIndex]; }

    // Frames per second as the container states them: an AVI's rate and
    // scale from its stream header, otherwise the stream's average rate
    // (or libavformat's estimate). {0, 1} when none is known.
    AVRational frameRate() const;

private:
    // Opens m_path into the two contexts given (replacing what they held)
    // only when all of it succeeds.
    bool openFile(std::unique_ptr<FileInput>& input, FormatContextPtr& format) const;
    void discardOtherStreams();
    void close();

    std::filesystem::path m_path;
    // Declared before the format context: the file is closed after it.
    std::unique_ptr<FileInput> m_input;
    FormatContextPtr m_format;
    int m_streamIndex = -1;
};

}  // namespace movira
