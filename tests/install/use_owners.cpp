// The installed C++ owners' headers, found beside the C headers through
// pkg-config alone, build and run against the installed libraries.
#include <kestrine.hpp>
#include <movira.hpp>
#include <vantel.hpp>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::wstring clip(argv[1], argv[1] + std::strlen(argv[1]));  // an ASCII scratch path
    const movira::Video video = movira::Video::open(clip.c_str());
    const kestrine::Store store =
        kestrine::Store::open(L"/nonexistent-dir/never-saved.xml", 25.0, 0);
    const vantel::Decoder decoder = vantel::Decoder::create(ZEP_PROTOCOL_MEMORY, {64, 48, 1, 0});
    const vantel::Encoder none =
        vantel::Encoder::create(static_cast<zepStreamProtocol>(0), {64, 48, 1, 0});
    const bool ok = video && video.frameCount() == 12 && qlGetWidth(video.get()) == 66 && store &&
                    tbGetCurrentSeqData(store.get()) != nullptr && decoder && !none;
    if (!ok) std::puts("the owners misbehave");
    return ok ? 0 : 1;
}
