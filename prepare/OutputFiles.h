#pragma once
// The files a run leaves: the output, written under a temporary name in its
// own folder and renamed into place once complete, and the copy of the
// sequence store.

#include <filesystem>
#include <string>

#include "UniqueFd.h"

namespace prepare {

// A new file beside target, removed again unless commit() renames it to
// target.
class PendingFile {
public:
    // Creates the file (mode 0666 less the umask, as the output will have);
    // check isValid() and error().
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool isValid() const { return m_fd.isValid(); }
    int fd() const { return m_fd.get(); }
    // Why it could not be made, or why commit() failed.
    const std::string& error() const { return m_error; }
    // Flushes to disk, closes and renames to target (replacing a file of
    // that name); false (the file removed) when any step fails.
    bool commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    tamber::UniqueFd m_fd;
    std::string m_error;
    bool m_isCommitted = false;
};

// Copies the sequence store of input (its name with the extension "xml")
// beside output, unless a file is there already; never replaces one.
// Returns the line for the user, empty when input has no store.
std::string CopySequenceStore(const std::filesystem::path& input,
                              const std::filesystem::path& output);

}  // namespace prepare
