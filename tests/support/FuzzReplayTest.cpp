// Runs a fuzz target over its committed corpus in every build, so the inputs
// that once mattered keep running where libFuzzer is absent. Built by
// tamber_add_fuzz with the target's sources and FUZZ_CORPUS_DIR.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "Corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A parser that crashes, overruns or breaks an invariant on a corpus input
// aborts or fails this test.
TEST(FuzzReplay, EveryCorpusInputRunsClean) {
    const auto inputs = testsupport::readCorpus(FUZZ_CORPUS_DIR);
    ASSERT_FALSE(inputs.empty()) << "corpus missing: " << FUZZ_CORPUS_DIR;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.bytes.data()),
                                         input.bytes.size()),
                  0);
    }
}

}  // namespace
