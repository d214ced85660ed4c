#include "store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "UniqueFd.h"

namespace kestrine {

namespace {

std::atomic<SaveFault> s_saveFault{SaveFault::None};
std::atomic<unsigned> s_tempCounter{0};

bool faultAt(SaveFault point) noexcept { return s_saveFault.load() == point; }

bool writeAll(int fd, std::string_view bytes) {
    if (faultAt(SaveFault::Write)) {
        // A disk that fills up part way: some bytes land, then the write fails.
        (void)::write(fd, bytes.data(), bytes.size() / 2);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The new file until it has been renamed into place; removed otherwise.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) {
        const std::string base =
            target.parent_path() / ("." + target.filename().string() + ".tmp-");
        for (int attempt = 0; attempt < 100 && !m_fd.isValid(); ++attempt) {
            m_path = base + std::to_string(::getpid()) + "-" + std::to_string(s_tempCounter++);
            m_fd = tamber::UniqueFd(
                ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!m_fd.isValid() && errno != EEXIST) break;
        }
        m_created = m_fd.isValid();
    }
    ~TempFile() {
        if (m_created && !m_committed) ::unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool isOpen() const { return m_fd.isValid(); }
    int fd() const { return m_fd.get(); }
    bool close() { return m_fd.close(); }
    bool renameOver(const std::filesystem::path& target) {
        if (faultAt(SaveFault::Rename) || ::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_committed = true;
        return true;
    }

private:
    std::string m_path;
    tamber::UniqueFd m_fd;
    bool m_created = false;
    bool m_committed = false;
};

void syncDirectory(const std::filesystem::path& dir) {
    tamber::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the rename has happened; a failure here only weakens
    // durability across a power cut, it does not lose the old data.
    if (fd.isValid()) (void)::fsync(fd.get());
}

}  // namespace

void setSaveFaultForTesting(SaveFault fault) noexcept { s_saveFault = fault; }

std::filesystem::path saveTarget(const std::filesystem::path& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path
    std::filesystem::path target = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::canonical(target, ec);
        if (!ec) return resolved;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)))
            return target;  // nothing there yet
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return {};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return {};
}

ReadResult readStoreFile(const std::filesystem::path& path, std::string& bytes) {
    // Non-blocking so that a FIFO placed at the path cannot hang the open.
    tamber::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isValid()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;

    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) return ReadResult::Read;
        bytes.append(buf, static_cast<size_t>(n));
    }
}

bool replaceStoreFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path target = saveTarget(path);
    if (target.empty()) return false;

    if (faultAt(SaveFault::Create)) return false;
    TempFile temp(target);
    if (!temp.isOpen()) return false;

    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(temp.fd(), old.st_mode & 07777) != 0) {
        return false;
    }
    if (!writeAll(temp.fd(), bytes)) return false;
    if (faultAt(SaveFault::Flush) || ::fsync(temp.fd()) != 0) return false;
    if (!temp.close()) return false;
    if (!temp.renameOver(target)) return false;
    syncDirectory(target.parent_path());
    return true;
}

}  // namespace kestrine
