/*
 * Loads the regular files directly inside a folder into memory, each with its name.
 */
#include "Corpus.h"

#include <algorithm>
#include <system_error>

#include "files.h"

namespace testsupport {

std::vector<CorpusInput> readCorpus(const std::filesystem::path& dir) {
    std::vector<CorpusInput> inputs;
    std::error_code missing;
    // With the error code, a missing folder gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, missing)) {
        if (!entry.is_regular_file()) continue;
        inputs.push_back({entry.path().filename().string(), readFile(entry.path())});
    }
    // Directory iteration has no specified order.
    std::sort(inputs.begin(), inputs.end(),
              [](const CorpusInput& a, const CorpusInput& b) { return a.name < b.name; });
    return inputs;
}

}  // namespace testsupport
