#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "Video.h"

namespace movira {

// The process-wide state of Movira: the open videos, in the order they
// were opened. Created on first use; videos still open when the library is
// unloaded are closed then. Videos are added and closed from any thread.
class Library {
public:
    static Library& instance();

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    virtual ~Library();

    // Takes the opened video into the list; returns its handle.
    Video* add(std::unique_ptr<Video> video);
    // Closes the video when it is in the list; a handle that is not (closed
    // already, or never opened) is ignored.
    void close(const Video* video);

private:
    Library();
    std::mutex m_mutex;  // guards m_videos
    std::list<std::unique_ptr<Video>> m_videos;
};

}  // namespace movira
