/*
 * Draws numbered pictures, pipes them raw into an ffmpeg child process to make clips, and reads
 * the numbers back from pixels. Drawing and reading share kGrid and one bit order, cell (cx, cy)
 * holding bit cy * 4 + cx, so the two must change together. Pictures start as packed top-down B,
 * G, R rows, and the other layouts are converted from that. A phone clip has its pictures turned
 * before encoding and its finished file patched with a display matrix.
 */
#include "clips.h"

#include "files.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

constexpr int kGrid = 4;  // 4 x 4 cells: 16 bits of frame number

bool bitSet(int n, int cellX, int cellY) { return ((n >> (cellY * kGrid + cellX)) & 1) != 0; }

// Mean green of a box around the centre of cell (cx, cy); pixel(x, y) gives
// the address of the top-down pixel (x, y).
template <typename PixelAt>
int cellBit(int width, int height, int cx, int cy, int greenOffset, PixelAt pixel) {
    // The box covers about the middle third of a cell, away from edges that lossy codecs blur. At
    // width 160, cell 1 spans columns 40 to 79; x0 is 60 and rx is 6, so columns 54 to 66 are
    // averaged.
    const int x0 = (2 * cx + 1) * width / (2 * kGrid);
    const int y0 = (2 * cy + 1) * height / (2 * kGrid);
    const int rx = std::max(1, width / (kGrid * 6));
    const int ry = std::max(1, height / (kGrid * 6));
    long sum = 0;
    long count = 0;
    for (int y = y0 - ry; y <= y0 + ry; ++y)
        for (int x = x0 - rx; x <= x0 + rx; ++x) {
            sum += pixel(x, y)[greenOffset];
            ++count;
        }
    const long mean = sum / count;
    // White cells are drawn with green 255 and dark ones with 40, so both limits leave room for
    // codec error; a mean from 110 to 190 counts as unreadable.
    if (mean > 190) return 1;
    if (mean < 110) return 0;
    return -1;
}

template <typename PixelAt>
int readNumber(int width, int height, int greenOffset, PixelAt pixel) {
    int n = 0;
    for (int cy = 0; cy < kGrid; ++cy)
        for (int cx = 0; cx < kGrid; ++cx) {
            const int bit = cellBit(width, height, cx, cy, greenOffset, pixel);
            // One unclear cell voids the whole number, since a guessed bit would name a different
            // frame.
            if (bit < 0) return -1;
            n |= bit << (cy * kGrid + cx);
        }
    return n;
}

uint32_t bigEndian32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// Writes m into every track header ('tkhd' in moov/trak) of the boxes in
// b[from, end); the number of headers written.
int writeMatrixInBoxes(std::string& b, size_t from, size_t end, const DisplayMatrix& m) {
    int written = 0;
    // Each box starts with a 4-byte size, which counts its own 8-byte header, and a 4-byte type.
    // Sizes below 8 end the walk, including the special values 0 (to the end of the file) and 1 (a
    // 64-bit size follows).
    while (from + 8 <= end) {
        const uint32_t size = bigEndian32(b, from);
        const std::string type = b.substr(from + 4, 4);
        if (size < 8 || from + size > end) break;
        if (type == "moov" || type == "trak")
            written += writeMatrixInBoxes(b, from + 8, from + size, m);
        if (type == "tkhd") {
            // After version and flags: times, track, duration (64-bit ones
            // in version 1), reserved, layer, group, volume.
            const size_t at = from + (b[from + 8] == 1 ? 60 : 48);
            // Entries are stored high byte first: 1 << 16 becomes the bytes 0, 1, 0, 0. The cast
            // to unsigned lets negative entries shift as plain bit patterns.
            for (size_t i = 0; i < m.size(); ++i)
                for (size_t k = 0; k < 4; ++k)
                    b[at + 4 * i + k] =
                        static_cast<char>(static_cast<uint32_t>(m[i]) >> (24 - 8 * k));
            ++written;
        }
        from += size;
    }
    return written;
}

}  // namespace

void writeDisplayMatrix(const std::filesystem::path& file, const DisplayMatrix& matrix) {
    std::string bytes = readFile(file);
    // Checked before anything is written, so a file with no track header, or with several, stays
    // as it was. The matrix overwrites bytes in place; the length and every offset within the file
    // are unchanged.
    if (writeMatrixInBoxes(bytes, 0, bytes.size(), matrix) != 1)
        throw std::runtime_error("not one track header in " + file.string());
    writeFile(file, bytes);
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added, and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void rampColour(double u, double v, int& r, int& g, int& b) {
    r = static_cast<int>(u * 160);
    // Must stay well under the dark limit in cellBit, which tells cells apart by green alone.
    g = 40;
    b = static_cast<int>(v * 160);
}

void drawFrame(std::vector<uint8_t>& img, int width, int height, int n) {
    img.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int cy = y * kGrid / height;
        for (int x = 0; x < width; ++x) {
            const int cx = x * kGrid / width;
            uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
            // Only the low 16 bits of n are drawn, so frame 65536 looks like frame 0.
            if (bitSet(n, cx, cy)) {
                p[0] = p[1] = p[2] = 255;
            } else {
                int r, g, b;
                rampColour(static_cast<double>(x) / width, static_cast<double>(y) / height, r, g,
                           b);
                p[0] = static_cast<uint8_t>(b);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(r);
            }
        }
    }
}

std::vector<uint8_t> toBitmap(const uint8_t* topDown, int width, int height) {
    const int stride = paddedRowBytes(width);
    // Zero filling leaves the padding bytes at 0. At width 5 a row has 15 bytes of pixels in a
    // stride of 16.
    std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        std::copy_n(topDown + static_cast<size_t>(y) * width * 3, width * 3,
                    out.begin() + static_cast<ptrdiff_t>(height - 1 - y) * stride);
    return out;
}

std::vector<uint8_t> frameBitmap(int width, int height, int n) {
    std::vector<uint8_t> topDown;
    drawFrame(topDown, width, height, n);
    return toBitmap(topDown.data(), width, height);
}

std::vector<uint8_t> framePackedRgb(int width, int height, int n) {
    std::vector<uint8_t> rgb;
    drawFrame(rgb, width, height, n);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

std::filesystem::path makeClip(const std::filesystem::path& dir, const std::string& name,
                               const ClipSpec& spec) {
    return makeClipWith(dir, name, spec, [&spec](std::vector<uint8_t>& frame, int n) {
        drawFrame(frame, spec.width, spec.height, n);
    });
}

std::filesystem::path makeClipWith(const std::filesystem::path& dir, const std::string& name,
                                   const ClipSpec& spec, const FramePainter& paint) {
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + "." + spec.container);
    // codecArgs goes in unquoted so that the shell splits it into separate options; the path is
    // quoted to remain one argument.
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgr24 -s " +
        std::to_string(spec.width) + "x" + std::to_string(spec.height) + " -framerate " +
        std::to_string(spec.rateNum) + "/" + std::to_string(spec.rateDen) + " -i - " +
        spec.codecArgs + " " + shellQuote(path.string());
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) throw std::runtime_error("cannot start ffmpeg");
    std::vector<uint8_t> frame;
    bool ok = true;
    for (int n = 0; n < spec.frames && ok; ++n) {
        // Painters get a black frame each time, not the previous picture. Raw video has no frame
        // markers, so a painter that changed the size would shift all later frames.
        frame.assign(static_cast<size_t>(spec.width) * spec.height * 3, 0);
        paint(frame, n);
        ok = std::fwrite(frame.data(), 1, frame.size(), pipe) == frame.size();
    }
    // pclose waits for ffmpeg to finish the file, and runs after a short write too, so the child
    // is always reaped.
    const int status = pclose(pipe);
    if (!ok || status != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    return path;
}

std::filesystem::path makePhoneClip(const std::filesystem::path& dir, const std::string& name,
                                    const ClipSpec& upright) {
    // An upright 120 x 160 picture is stored as 160 x 120, and its top right pixel (119, 0)
    // becomes the stored top left one.
    ClipSpec stored = upright;
    std::swap(stored.width, stored.height);
    std::vector<uint8_t> picture;
    const int w = upright.width;
    const auto path = makeClipWith(dir, name, stored, [&](std::vector<uint8_t>& sideways, int n) {
        // Stored row y is the upright picture's column w - 1 - y, top down.
        drawFrame(picture, w, upright.height, n);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < upright.height; ++x)
                std::copy_n(&picture[(size_t(x) * w + (w - 1 - y)) * 3], 3,
                            &sideways[(size_t(y) * upright.height + x) * 3]);
    });
    // Has to follow the encoding, as the track header exists only once ffmpeg has finished.
    writeDisplayMatrix(path, kPhoneQuarterTurn);
    return path;
}

int readFrameNumber(const uint8_t* data, int width, int height) {
    const int stride = paddedRowBytes(width);
    return readNumber(width, height, 1, [&](int x, int y) {
        // Row y from the top is stored row height - 1 - y, undoing the flip in toBitmap.
        return data + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
    });
}

int readFrameNumberPacked(const uint8_t* data, int width, int height, int bytesPerPixel,
                          int greenOffset) {
    return readNumber(width, height, greenOffset, [&](int x, int y) {
        return data + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
    });
}

}  // namespace testsupport
