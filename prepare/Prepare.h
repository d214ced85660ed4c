#pragma once
// "Prepare for Performance": a clip rewritten as HAP in a MOV, the picture as
// filmed (upright, square pixels, deinterlaced, HDR tone-mapped), frame for
// frame at the clip's rate, so the stage machine plays it without decoding
// groups of pictures. Toolkit-free: the command line runs it before any
// display exists, the window runs it on a thread of its own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace prepare {

enum class Quality {
    Standard,  // HAP (DXT1); HAP Alpha when the source has alpha
    High,      // HAP Q (YCoCg DXT5); HAP Alpha when the source has alpha
};

struct Request {
    std::filesystem::path input;
    // Empty: DefaultOutput(input).
    std::filesystem::path output;
    Quality quality = Quality::Standard;
    // Threads for decoding, filtering and encoding each; 0: every core this
    // process may run on.
    unsigned threads = 0;
};

struct Outcome {
    bool isDone = false;       // the output file is complete and in place
    bool isCancelled = false;  // cancel was seen; nothing was written
    std::string error;         // when neither: one line saying what failed
    std::filesystem::path output;
    std::string format;  // "HAP", "HAP Q" or "HAP Alpha"
    int width = 0;       // of the frames written
    int height = 0;
    int64_t frames = 0;     // frames written
    bool isPadded = false;  // edges added to reach multiples of 4
    bool isDeinterlaced = false;
    // What became of the sequence store, in one line for the user ("copied
    // to ...", "... exists already and was kept", empty when IN has none).
    std::string storeNote;
};

// Called from the calling thread after each frame written: frames done and
// the expected total (0 when the file does not say).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Converts request.input. Blocks until done, failed or cancelled (cancel is
// read after every frame, from the calling thread; it may be set from any
// thread). Writes a temporary file beside the output and renames it into
// place only when complete: a cancelled or failed run leaves no file behind
// (an existing output stays as it was). Never writes over the input. Then
// copies the input's sequence store beside the output unless one is there.
// Never throws.
Outcome Prepare(const Request& request, const std::atomic<bool>& cancel,
                const ProgressFn& progress = {});

// The path with the part after the last dot of its file name replaced by ext
// (appended after a dot when there is none; a leading dot starts no
// extension): the rule that names a video's sequence store.
std::filesystem::path WithExtension(const std::filesystem::path& path, const std::string& ext);

// Where the prepared clip goes by default: beside the input, its extension
// replaced by "hap.mov" (clip.mp4 -> clip.hap.mov).
std::filesystem::path DefaultOutput(const std::filesystem::path& input);

}  // namespace prepare
