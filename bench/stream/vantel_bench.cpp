// vantel_bench: 1920x1080 frames through the shared block between two
// processes against memcpy of the frame, and the converter against OpenCV.
//
//   vantel_bench [--seconds S]       both parts, ratios printed
//   vantel_bench --converter         the converter part alone
//   vantel_bench --receiver PORT S   (internal: the receiving process)

#include <cstdlib>
#include <cstring>

#include "Bench.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--receiver") == 0)
        return bench::runBlockReceiver((unsigned short)std::atoi(argv[2]), std::atof(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "--converter") == 0) return bench::runConverterBench();
    double seconds = 3;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atof(argv[2]);
    const int a = bench::runBlockBench(argv[0], seconds);
    const int b = bench::runConverterBench();
    return a != 0 ? a : b;
}
