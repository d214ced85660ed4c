#include <movira.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a frame as the header describes it: B, G, R bytes, bottom row
 * first, rows padded to a multiple of 4. The clip (argv[1], made by the
 * install check) is 66 x 50, red below and blue above: a 198-byte row
 * padded to 200, and a picture upside down if the rows were taken the
 * other way round. */
static int near(int value, int wanted) { return abs(value - wanted) <= 48; }

static int pixel_is(const unsigned char* frame, unsigned stride, unsigned x, unsigned row, int b,
                    int g, int r) {
    const unsigned char* p = frame + (size_t)row * stride + (size_t)x * 3;
    return near(p[0], b) && near(p[1], g) && near(p[2], r);
}

static int check_clip(const char* path) {
    wchar_t wide[4096];
    if (mbstowcs(wide, path, sizeof wide / sizeof wide[0]) == (size_t)-1) return 0;
    void* video = qlOpen(wide);
    if (!video) return 0;
    const unsigned width = qlGetWidth(video);
    const unsigned height = qlGetHeight(video);
    const unsigned bytes = qlGetFrameByteSize(video);
    const unsigned stride = (width * 3 + 3) / 4 * 4;
    const unsigned count = qlGetFrameCount(video);
    int ok = width == 66 && height == 50 && bytes == stride * height && count == 12;
    unsigned char* copy = malloc(bytes);
    ok = ok && copy != NULL;
    if (ok) {
        /* A copy is the frame qlSetPositionFrame gives, pixel for pixel. */
        ok = qlCopyFrame(video, 7, copy) == 1;
        qlSetPositionFrame(video, 7);
        const unsigned char* frame = qlGetFrame(video);
        for (unsigned row = 0; ok && row < height; ++row)
            ok = memcmp(copy + (size_t)row * stride, frame + (size_t)row * stride, width * 3) == 0;
        /* Bottom row first: red below, blue above, at both ends of a row. */
        for (unsigned x = 0; ok && x < width; x += width - 1)
            ok = pixel_is(copy, stride, x, 0, 0, 0, 255) &&
                 pixel_is(copy, stride, x, height - 1, 255, 0, 0);
        /* Past the end, and the largest frame number: nothing decoded, the
         * buffer untouched. */
        memset(copy, 0xa5, bytes);
        ok = ok && qlCopyFrame(video, count, copy) == 0 &&
             qlCopyFrame(video, 0xffffffffu, copy) == 0;
        for (unsigned i = 0; ok && i < bytes; ++i) ok = copy[i] == 0xa5;
        /* A group start lies at or below its frame. */
        ok = ok && qlGetGroupStart(video, 7) <= 7 && qlGetGroupStart(video, 0) == 0;
    }
    /* The compact form of frame 7, expanded, is qlCopyFrame's bytes. */
    const unsigned compact_bytes = qlGetCompactByteSize(video);
    unsigned char* compact = malloc(compact_bytes ? compact_bytes : 1);
    unsigned char* expanded = malloc(bytes);
    ok = ok && compact_bytes > 0 && compact != NULL && expanded != NULL;
    if (ok) {
        ok = qlCopyFrame(video, 7, copy) == 1 && qlCopyCompactFrame(video, 7, compact) == 1 &&
             qlExpandFrame(compact, compact_bytes, expanded, bytes) == 1 &&
             memcmp(expanded, copy, bytes) == 0;
        /* Past the end: nothing written. */
        memset(compact, 0xa5, compact_bytes);
        ok = ok && qlCopyCompactFrame(video, count, compact) == 0;
        for (unsigned i = 0; ok && i < compact_bytes; ++i) ok = compact[i] == 0xa5;
    }
    free(expanded);
    free(compact);
    free(copy);
    qlClose(video);
    return ok;
}

int main(int argc, char** argv) {
    /* A missing file gives null, closing null is harmless, nothing is
     * copied from no video nor expanded from nothing, the clock runs. */
    void* video = qlOpen(L"/nonexistent/clip.avi");
    qlClose(video);
    unsigned char pixel[3] = {0, 0, 0};
    int copied = qlCopyFrame(video, 0, pixel) + (int)qlGetGroupStart(video, 3) +
                 (int)qlGetCompactByteSize(video) + qlCopyCompactFrame(video, 0, pixel) +
                 qlExpandFrame(NULL, 0, NULL, 0) + qlExpandFrame(pixel, 3, pixel, 3);
    double t0 = qlGetTime();
    double t1 = qlGetTime();
    if (video != NULL || copied != 0 || t1 < t0) {
        puts("movira misbehaves");
        return 1;
    }
    if (argc > 1 && !check_clip(argv[1])) {
        puts("movira's frames are not as its header describes them");
        return 1;
    }
    return 0;
}
