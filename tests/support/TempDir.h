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

// The process's current folder is dir while this lives (the global store,
// "GLOBAL.xml", lives there), and the old one again afterwards.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(m_old); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path m_old;
};

}  // namespace testsupport
