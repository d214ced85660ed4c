// Runs the fuzz entry over the committed corpus in every build, so the
// loader's promises are checked even where libFuzzer is not available.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz_entry.h"
#include "test_files.h"

TEST(KestrineCorpus, EveryFileKeepsTheLoadersPromises) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KESTRINE_CORPUS_DIR)) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = kestrine_test::readFile(entry.path());
        SCOPED_TRACE(name);
        const bool isStore = kestrine_test::checkStoreBytes(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Files named by what they are must read that way; others (found
        // by the fuzzer) only must not break a promise.
        if (name.rfind("store-", 0) == 0) {
            EXPECT_TRUE(isStore);
        } else if (name.rfind("bad-", 0) == 0) {
            EXPECT_FALSE(isStore);
        }
        ++files;
    }
    EXPECT_GT(files, 0) << "the corpus folder is empty or missing";
}
