/*
 * Kestrine: sequence stores.
 *
 * A store is one XML file holding named sequences, named keyframes and the
 * current sequence. The current sequence is a writable buffer owned by the
 * store (tbGetCurrentSeqData); its address never changes while the store is
 * open, and tbGetCurrentPos reads it live, so edits made in place take
 * effect at once.
 *
 * Handles are opaque; null means no store, and every function accepts a
 * null handle (it then returns false, 0 or null). Names are wide strings.
 * Threads: a store is used from one thread at a time; different stores may
 * be used from different threads. Nothing is ever thrown across this
 * interface.
 *
 * Names: 1 to 49 wide characters (so that every stored name fits a buffer
 * of 50 with its terminator), each one a character XML 1.0 can hold: tab,
 * line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD,
 * U+10000..U+10FFFF. Other names are refused by tbSaveSequence and
 * tbAddKeyFrame (false). Sequence names are unique within a store; keyframe
 * names need not be (adding one twice lists it twice).
 *
 * The exact curve of tbGetCurrentPos is described at that function below.
 */
#ifndef KESTRINE_H
#define KESTRINE_H

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#if defined(__GNUC__)
#define KESTRINE_API __attribute__((visibility("default")))
#else
#define KESTRINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Interpolation modes of interpIn and interpOut. */
enum {
    TB_INTERP_NONE = 0,
    TB_INTERP_LINEAR = 1,
    TB_INTERP_COSINE = 2,
    TB_INTERP_CUBIC = 3,
    TB_INTERP_HERMITE = 4
};

/* One of the 32 steps of a sequence: 136 bytes. Step k covers the phases
 * k/32 .. (k+1)/32. */
typedef struct SequenceStep {
    double start;        /* k/32, set by the store; the curve does not read it */
    double startPos;     /* clip position 0..1 where a segment begins here */
    double end;          /* (k+1)/32, set by the store; the curve does not read it */
    double endPos;       /* clip position 0..1 at the end of the segment begun here */
    int32_t active;      /* not 0: a segment begins at this step */
    uint8_t unused1[8];  /* not kept: stored sequences hold zeros here */
    int32_t random;      /* 0 or 1; kept and saved, does not change the curve */
    int32_t interpIn;    /* TB_INTERP_* shaping the start of the segment */
    int32_t interpOut;   /* TB_INTERP_* shaping the end of the segment */
    uint8_t unused2[80]; /* not kept: stored sequences hold zeros here */
} SequenceStep;

/* A whole sequence: 32 steps, 4352 bytes, copied between stores as a block. */
typedef struct tbSequence {
    SequenceStep steps[32];
} tbSequence;

/* Opens the store kept in the file at path (relative paths resolve against
 * the current directory now; later saves go to that same file). The path's
 * wide characters reach the file system as UTF-8, except that U+DC80..U+DCFF
 * each stand for one byte, U+DC00 + byte: a name whose bytes are not UTF-8
 * is given with each byte that does not decode as UTF-8 carried so (as
 * Python's "surrogateescape" does); any other surrogate gives null. A file that
 * does not exist yet gives an empty store (written at the first tbSave)
 * whose current sequence maps phase straight to position: step 0 active,
 * startPos 0, endPos 1, both modes linear, the other steps inactive.
 * A file that exists but cannot be read as a store gives null and is left
 * untouched: not well-formed XML, another root element or version, a
 * missing field, a number that is not a finite number, a sequence without
 * exactly 32 steps, a name that breaks the name rule, two sequences of the
 * same name. Numbers out of range in an otherwise good store are clamped:
 * positions and keyframe positions to 0..1, modes to 0..4, active and
 * random to 1 when not 0, frame count to 0..UINT_MAX. Unknown elements are
 * ignored (and not written back).
 * frameRate and frameCount describe the video the store belongs to (0 when
 * none); they replace the values in the file at the next save. Release
 * with tbClose.
 * One file is one store: while a store is open, opening the same file again
 * by any path (the same path, a symbolic link, "..", a hard link; for a
 * file not yet written, a path that leads to the same place) gives the same
 * handle, with everything it holds unsaved, and nothing is read from the
 * file. Each tbOpen needs its tbClose; the store is released at the last.
 * Such an open with frameCount not 0 sets the store's frame rate and count;
 * with frameCount 0 it keeps them. The handles are one store for the thread
 * rule above. */
KESTRINE_API void* tbOpen(const wchar_t* path, double frameRate, unsigned int frameCount);

/* Writes the store to its file: a new file beside it, flushed to disk and
 * renamed over the old one (a symbolic link is followed, not replaced), so
 * a crash leaves either the old or the new file whole. False when it could
 * not be written; the old file is then kept and the store stays as it is. */
KESTRINE_API bool tbSave(void* h);

/* Releases the store without saving (when another tbOpen of its file is
 * still open, only that open is left). Null is ignored. */
KESTRINE_API void tbClose(void* h);

/* Named sequences: count, and the name of sequence i copied into buf
 * (bufLen wide characters including the terminator). False when i is out of
 * range, buf is null or the name does not fit; nothing is written past
 * bufLen, and on false buf holds an empty string when bufLen > 0. */
KESTRINE_API int tbGetSequenceCount(void* h);
KESTRINE_API bool tbGetSequenceName(void* h, int i, wchar_t* buf, int bufLen);

/* Keyframes, in the order they were added: count, name (as above) and clip
 * position 0..1 of keyframe i (false when i is out of range or pos null). */
KESTRINE_API int tbGetKeyFrameCount(void* h);
KESTRINE_API bool tbGetKeyFrameName(void* h, int i, wchar_t* buf, int bufLen);
KESTRINE_API bool tbGetKeyFramePosition(void* h, int i, double* pos);

/* Adds a keyframe at the end of the list. The name must follow the name
 * rule above and pos must be a finite number (clamped to 0..1); otherwise
 * nothing is added and the result is false. */
KESTRINE_API bool tbAddKeyFrame(void* h, const wchar_t* name, double pos);

/* Inserts a keyframe before keyframe i (i = count: at the end), by the
 * rules of tbAddKeyFrame; false when i is out of 0..count. */
KESTRINE_API bool tbInsertKeyFrame(void* h, int i, const wchar_t* name, double pos);

/* Removes keyframe i; the later ones move down one. False when i is out of
 * range. */
KESTRINE_API bool tbDeleteKeyFrame(void* h, int i);

/* Gives keyframe i another name (the name rule above); its place and
 * position stay. False when i is out of range or the name is refused. */
KESTRINE_API bool tbRenameKeyFrame(void* h, int i, const wchar_t* name);

/* Moves the named sequence to place i of the list (0..count - 1), the
 * others keeping their order. False when there is no such sequence or i is
 * out of range (nothing moves). */
KESTRINE_API bool tbMoveSequence(void* h, const wchar_t* name, int i);

/* Copies the named sequence into the current-sequence buffer (same
 * address). False when there is no sequence of that name (the buffer is
 * then unchanged). */
KESTRINE_API bool tbLoadSequence(void* h, const wchar_t* name);

/* Stores a copy of the current sequence under name, replacing a sequence of
 * the same name in its place in the list, or adding it at the end. The copy
 * is tidied as the file will hold it (start and end set, positions clamped
 * to 0..1 with NaN as 0, active and random 1 when not 0, modes clamped to
 * 0..4, unused bytes zero); its curve is the same. Names as for
 * tbAddKeyFrame. */
KESTRINE_API bool tbSaveSequence(void* h, const wchar_t* name);

/* Removes the named sequence. True when it was there and is gone. */
KESTRINE_API bool tbDeleteSequence(void* h, const wchar_t* name);

/* The current sequence, owned by the store, writable; null for a null
 * handle. The address stays the same until tbClose. Any bit pattern written
 * here is safe: tbGetCurrentPos, tbSaveSequence and tbSave read it as the
 * rule of tbGetCurrentPos says (the buffer itself is left as written). */
KESTRINE_API tbSequence* tbGetCurrentSeqData(void* h);

/* Clip position of the current sequence at phase: always in 0..1, never
 * NaN. Reads the buffer live, allocates nothing. The rule, exactly:
 *
 * 1. Phase: p = phase when 0 <= phase <= 1, otherwise phase - floor(phase)
 *    (which may round to 1); NaN or infinite gives p = 0. Step k =
 *    floor(32 p), but at most 31: p = 1 is the end of the last segment.
 * 2. Values read: a position below 0 or NaN counts as 0, above 1 as 1; a
 *    mode below 0 counts as None, above 4 as Hermite; active counts when it
 *    is not 0. start and end are not read: step k always begins at k/32.
 * 3. No active step at all: the result is p (straight through).
 * 4. Segments: each active step a begins a segment running from a/32 to
 *    b/32, where b is the next active step after a, or 32 when there is
 *    none, so every segment is at least 1/32 long. p in it gives
 *    t = (p - a/32) / (b/32 - a/32), 0 <= t <= 1, and the result is v(t)
 *    of that segment (below), clamped to 0..1.
 * 5. Before the first active step (steps 0 .. f-1 inactive): the curve
 *    holds the value the last segment reaches at its end, v(1) of the last
 *    segment, so it runs on without a jump from phase 1 to phase 0.
 *
 * v(t) of the segment of step a, with y0 = startPos, y1 = endPos of step a;
 * yp = startPos of the previous segment's step and yn = endPos of the next
 * segment's step (taken cyclically: the last segment precedes the first,
 * the first follows the last; a lone segment is its own neighbour):
 *   None:    if interpIn or interpOut is None, v(t) = y0 (the segment holds
 *            startPos and jumps at its end).
 *   Otherwise each mode m gives a curve C_m from y0 (t = 0) to y1 (t = 1):
 *   Linear:  C = y0 + (y1 - y0) t
 *   Cosine:  C = y0 + (y1 - y0) (1 - cos(pi t)) / 2
 *   Cubic:   C = c3 t^3 + c2 t^2 + c1 t + y0, with c3 = yn - y1 - yp + y0,
 *            c2 = yp - y0 - c3, c1 = y1 - yp
 *   Hermite: C = (2t^3 - 3t^2 + 1) y0 + (t^3 - 2t^2 + t) m0
 *              + (-2t^3 + 3t^2) y1 + (t^3 - t^2) m1,
 *            with m0 = (y1 - yp) / 2, m1 = (yn - y0) / 2 (Catmull-Rom:
 *            tension 0, bias 0)
 *   If interpIn equals interpOut, v(t) = C_in(t) (so Linear/Linear is a
 *   straight line). Otherwise v(t) = (1 - w) C_in(t) + w C_out(t) with
 *   w = 3t^2 - 2t^3: the start of the segment has the slope of interpIn's
 *   curve, its end the slope of interpOut's.
 *
 * The random flag does not enter the curve. */
KESTRINE_API double tbGetCurrentPos(void* h, double phase);

#ifdef __cplusplus
}
#endif

#endif /* KESTRINE_H */
