// Replays the committed fuzz corpus through the fuzz target in every build,
// so the inputs that once mattered keep running where libFuzzer is absent.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A parser that crashes, overruns or breaks an invariant on a corpus input
// aborts this test.
TEST(FuzzReplayTest, EveryCorpusInputRunsClean) {
    const std::filesystem::path dir = VANTEL_NET_CORPUS_DIR;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 0u) << "corpus missing: " << dir;
}

}  // namespace
