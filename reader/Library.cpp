#include "Library.h"

extern "C" {
#include <libavutil/log.h>
}

namespace movira {

Library& Library::instance() {
    static Library library;
    return library;
}

Library::Library() {
    // The library logs nothing; FFmpeg would otherwise write to stderr about
    // every damaged packet.
    av_log_set_level(AV_LOG_QUIET);
}

Library::~Library() = default;

Video* Library::add(std::unique_ptr<Video> video) {
    m_videos.push_back(std::move(video));
    return m_videos.back().get();
}

void Library::close(const Video* video) {
    m_videos.remove_if([video](const std::unique_ptr<Video>& v) { return v.get() == video; });
}

}  // namespace movira
