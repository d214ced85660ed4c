/*
 * Ties a uniquely named directory to an object's lifetime: the constructor stores its path, the
 * destructor deletes the tree.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir(const std::string& tag) {
    // mkdtemp picks a name no one else holds, even across processes.
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tamber-" + tag + "-XXXXXX")).string();
    // Fills in the six X's inside pattern's own buffer, so pattern holds the real name only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + pattern);
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_path))
        names.push_back(e.path().filename().string());
    return names;
}

}  // namespace testsupport
