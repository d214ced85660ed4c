#include "Demuxer.h"

#include <string>
#include <string_view>

namespace movira {

namespace {

// Every further file or URL a container asks for is refused: a video file
// must not make the reader open other files (which could block, like a FIFO
// or a device) or reach the network.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

bool isVideoStream(const AVStream* st) {
    return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

}  // namespace

Demuxer::~Demuxer() { close(); }

void Demuxer::close() {
    m_format.reset();
    m_input.reset();
}

bool Demuxer::open(const std::filesystem::path& path) {
    m_path = path;
    if (!openFile(m_input, m_format)) return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (isVideoStream(m_format->streams[i])) {
            m_streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (m_streamIndex < 0) return false;
    discardOtherStreams();
    return true;
}

bool Demuxer::reopen() {
    // The file may have been emptied or overwritten since it was opened:
    // the new contexts replace the old ones only once they hold the same
    // video stream, so that a failure leaves a demuxer that still works
    // (its reads then simply end).
    std::unique_ptr<FileInput> input;
    FormatContextPtr format;
    if (!openFile(input, format)) return false;
    if (m_streamIndex >= static_cast<int>(format->nb_streams) ||
        !isVideoStream(format->streams[m_streamIndex]) ||
        format->streams[m_streamIndex]->codecpar->codec_id != stream()->codecpar->codec_id)
        return false;
    // The old format context reads through the old file context: it goes
    // first.
    m_format = std::move(format);
    m_input = std::move(input);
    discardOtherStreams();
    return true;
}

void Demuxer::discardOtherStreams() {
    // The demuxer then skips their packets instead of handing them out.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (static_cast<int>(i) != m_streamIndex) m_format->streams[i]->discard = AVDISCARD_ALL;
}

bool Demuxer::openFile(std::unique_ptr<FileInput>& inputOut, FormatContextPtr& formatOut) const {
    // Read through a context of our own: a name such as "pipe:0" or
    // "http://..." stays a plain file name, and a sparse tail is not read.
    std::unique_ptr<FileInput> input = FileInput::open(m_path);
    if (!input) return false;

    AVFormatContext* format = avformat_alloc_context();
    if (!format) return false;
    format->pb = input->io();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseNestedOpen;
    // Containers that open further files through a context of their own
    // (a concat list) inherit this list, which allows no protocol at all.
    AVDictionary* formatOptions = nullptr;
    av_dict_set(&formatOptions, "protocol_whitelist", "none", 0);
    // The name only guides probing by extension; the bytes come from input.
    const int formatOpened = avformat_open_input(&format, m_path.c_str(), nullptr, &formatOptions);
    av_dict_free(&formatOptions);
    if (formatOpened < 0) return false;  // avformat_open_input freed the context
    FormatContextPtr formatOwner(format);
    if (avformat_find_stream_info(formatOwner.get(), nullptr) < 0) return false;
    // The format context reads through the file context: it is freed first.
    formatOut.reset();
    inputOut = std::move(input);
    formatOut = std::move(formatOwner);
    return true;
}

bool Demuxer::read(AVPacket* pkt) {
    // A demuxer that keeps failing without reaching the end (a damaged file)
    // must not keep the caller here: any error ends the stream.
    while (av_read_frame(m_format.get(), pkt) >= 0) {
        if (pkt->stream_index == m_streamIndex) return true;
        av_packet_unref(pkt);
    }
    return false;
}

AVRational Demuxer::frameRate() const {
    const AVStream* st = stream();
    // An AVI counts time in frames: its time base is scale / rate.
    const bool isAvi = std::string_view(m_format->iformat->name) == "avi";
    const AVRational header = av_inv_q(st->time_base);
    for (const AVRational r :
         {isAvi ? header : st->avg_frame_rate, st->avg_frame_rate, st->r_frame_rate})
        if (r.num > 0 && r.den > 0) return r;
    return {0, 1};
}

bool Demuxer::seek(int64_t ts) {
    return av_seek_frame(m_format.get(), m_streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace movira
