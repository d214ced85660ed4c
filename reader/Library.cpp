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
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videos.push_back(std::move(video));
    return m_videos.back().get();
}

void Library::close(const Video* video) {
    // Freed outside the lock: a video's decoder and frames take a while,
    // and another thread's open or close need not wait for that.
    std::list<std::unique_ptr<Video>> closed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_videos.begin(); it != m_videos.end(); ++it) {
            if (it->get() == video) {
                closed.splice(closed.end(), m_videos, it);
                break;
            }
        }
    }
}

}  // namespace movira
