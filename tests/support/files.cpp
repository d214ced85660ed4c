/*
 * Reads and writes whole files, and supplies what madeOnce builds on: a lock between processes and
 * a private work folder.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace testsupport {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A wait interrupted by a signal is resumed. Closing the descriptor frees the lock, and O_CLOEXEC
// keeps programs started meanwhile from holding it on.
FileLock::FileLock(const std::filesystem::path& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Without the lock file the fixture is still made, only maybe twice.
    if (m_fd)
        while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
}

std::filesystem::path freshWorkFolder(const std::filesystem::path& target) {
    // Sharing target's parent folder keeps the later rename within one file system; the process id
    // keeps concurrent processes apart.
    const std::filesystem::path work =
        target.parent_path() /
        ("work-" + std::to_string(::getpid()) + "-" + target.filename().string());
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    std::filesystem::create_directories(work);
    return work;
}

}  // namespace testsupport
