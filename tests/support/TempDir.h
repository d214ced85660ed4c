#pragma once
// A scratch folder owned by one object: made fresh and empty, removed with
// its contents when the owner goes, however the test ends (a failed
// assertion returns early; hand-written removal after it never runs).

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    // A new folder named after tag under the system's temporary folder.
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    operator const std::filesystem::path&() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

    // Names of everything in the folder, to spot leftover files.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
