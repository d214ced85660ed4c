/*
 * Makes files under hidden names in the target's folder and gives them their real names at the
 * end. PendingFile keeps such a file open for writing; commit() syncs, closes and renames it, and
 * the destructor unlinks one that was not committed. CopySequenceStore starts from the same
 * createBeside but ends with link(), and tells its result as a sentence.
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "Prepare.h"

namespace prepare {

namespace fs = std::filesystem;

namespace {

// A name of our own beside target, hidden, that no other run picks.
fs::path scratchName(const fs::path& target) {
    // The process id separates runs, the counter separates calls within one run, and the random
    // part avoids files left by an earlier process with the same id.
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::string name = "." + target.filename().string() + ".part-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(random() % 1000000);
    return target.parent_path() / name;
}

// A new file beside target; the descriptor (invalid, errno set, when none
// could be made) and its path.
tamber::UniqueFd createBeside(const fs::path& target, fs::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = scratchName(target);
        // O_EXCL refuses a name that exists, so no file is ever truncated here. Only EEXIST is
        // worth another name; other errors, such as a folder without write permission, return at
        // once.
        tamber::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST) return fd;
    }
    return tamber::UniqueFd();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

PendingFile::PendingFile(const fs::path& target) : m_target(target) {
    m_fd = createBeside(target, m_path);
    if (!m_fd)
        m_error =
            "cannot create a file in " + quoted(target.parent_path()) + ": " + std::strerror(errno);
}

PendingFile::~PendingFile() {
    if (m_isCommitted || m_path.empty()) return;
    m_fd.reset();
    ::unlink(m_path.c_str());
}

bool PendingFile::commit() {
    if (!m_fd) return false;
    // Synced before the rename, so that the final name does not come to stand for data still on
    // its way to the disk. Closing can report an error too and is checked likewise.
    if (::fsync(m_fd.get()) != 0 || !m_fd.close()) {
        m_error = std::string("cannot write the file: ") + std::strerror(errno);
        return false;
    }
    // Both names are in one folder, so this replaces a file of that name in one step, without
    // copying.
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        m_error =
            "cannot rename the finished file to " + quoted(m_target) + ": " + std::strerror(errno);
        return false;
    }
    m_isCommitted = true;
    return true;
}

std::string CopySequenceStore(const fs::path& input, const fs::path& output) {
    const fs::path from = WithExtension(input, "xml");
    const fs::path to = WithExtension(output, "xml");
    std::error_code error;
    if (!fs::is_regular_file(from, error)) return {};
    // symlink_status does not follow links, so even a link that leads nowhere counts as a file to
    // be kept.
    if (fs::exists(fs::symlink_status(to, error)))
        return "sequence store " + quoted(to) + " exists already and was kept (not replaced by " +
               quoted(from) + ")";
    // Copied under a name of our own, then linked to its name: link()
    // refuses a name that appeared meanwhile, where a rename would replace it.
    fs::path scratch;
    tamber::UniqueFd fd = createBeside(to, scratch);
    if (!fd) return "sequence store not copied: cannot create a file beside " + quoted(to);
    // Only the reserved name is needed. copy_file opens it anew and must overwrite the empty file,
    // hence its option.
    fd.reset();
    // Whatever the branches below decide, the scratch name is unlinked after them; once linked,
    // the data lives on under its real name.
    std::string note;
    if (!fs::copy_file(from, scratch, fs::copy_options::overwrite_existing, error))
        note = "sequence store not copied: " + error.message();
    else if (::link(scratch.c_str(), to.c_str()) != 0)
        note = errno == EEXIST ? "sequence store " + quoted(to) + " exists already and was kept"
                               : "sequence store not copied: " + std::string(std::strerror(errno));
    else
        note = "sequence store copied to " + quoted(to);
    ::unlink(scratch.c_str());
    return note;
}

}  // namespace prepare
