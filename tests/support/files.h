#pragma once
// Whole files in and out, as bytes; fixtures made once for every test
// process.

#include <filesystem>
#include <string>
#include <system_error>

#include "UniqueFd.h"

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces the file's contents with bytes.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Holds an exclusive lock on the file at path (created when missing) for
// its lifetime; waits for it.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    tamber::UniqueFd m_fd;
};

// An empty folder of this process's own beside target, to build it in.
std::filesystem::path freshWorkFolder(const std::filesystem::path& target);

// The file or folder `target`, made by make(work) when it is missing: make
// builds it inside the empty private folder `work` and returns what it
// built, which is then renamed to target. Processes that run at once never
// see half a target, and only one of them makes it while the others wait
// (a lock beside target): a fixture built by every test process at once
// ran a many-core machine out of threads.
template <typename Make>
std::filesystem::path madeOnce(const std::filesystem::path& target, Make make) {
    if (std::filesystem::exists(target)) return target;
    const FileLock lock(target.string() + ".lock");
    if (std::filesystem::exists(target)) return target;  // made while this one waited
    const std::filesystem::path work = freshWorkFolder(target);
    const std::filesystem::path made = make(work);
    std::filesystem::rename(made, target);
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return target;
}

}  // namespace testsupport
