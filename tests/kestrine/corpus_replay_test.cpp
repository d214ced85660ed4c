// Runs the fuzz entry over the committed corpus in every build, so the
// loader's promises are checked even where libFuzzer is not available.

#include <cstdint>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "fuzz_entry.h"

TEST(KestrineCorpus, EveryFileKeepsTheLoadersPromises) {
    const auto inputs = testsupport::readCorpus(KESTRINE_CORPUS_DIR);
    for (const auto& [name, bytes] : inputs) {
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
    }
    EXPECT_FALSE(inputs.empty()) << "the corpus folder is empty or missing";
}
