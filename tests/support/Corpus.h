#pragma once
// The committed inputs of a fuzz target, for tests that run them in every
// build (libFuzzer is only in the clang one).

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CorpusInput {
    std::string name;  // file name
    std::string bytes;
};

// Every regular file of the folder, in name order; empty when it is missing.
std::vector<CorpusInput> readCorpus(const std::filesystem::path& dir);

}  // namespace testsupport
