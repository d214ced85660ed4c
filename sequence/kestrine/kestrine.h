/*
 * Kestrine: sequence stores.
 *
 * A store is one XML file holding named sequences, named keyframes and the
 * current sequence. The current sequence is a writable buffer owned by the
 * store (tbGetCurrentSeqData); its address never changes while the store is
 * open, and tbGetCurrentPos reads it live, so edits made in place take
 * effect at once.
 *
 * Handles are opaque; null means no store. Names are wide strings.
 * Threads: a store is used from one thread at a time.
 * Nothing is ever thrown across this interface.
 *
 * (The exact interpolation rule of tbGetCurrentPos is documented at that
 * function below.)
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

/* One of the 32 steps of a sequence: 136 bytes. */
typedef struct SequenceStep {
    double start;     /* phase where the step begins (set by the store) */
    double startPos;  /* clip position 0..1 at start */
    double end;       /* phase where the step ends; step 31's closes the last segment */
    double endPos;    /* clip position 0..1 at the segment's end */
    int32_t active;   /* 1: a segment begins at this step */
    uint8_t unused1[8];
    int32_t random;   /* 0 or 1 */
    int32_t interpIn; /* TB_INTERP_* shaping the start of the segment */
    int32_t interpOut;/* TB_INTERP_* shaping the end of the segment */
    uint8_t unused2[80];
} SequenceStep;

/* A whole sequence: 32 steps, 4352 bytes, copied between stores as a block. */
typedef struct tbSequence {
    SequenceStep steps[32];
} tbSequence;

/* Opens the store kept in the file at path. A file that does not exist yet
 * gives an empty store (written at the first tbSave) whose current sequence
 * maps phase straight to position. A file that exists but cannot be read as
 * a store gives null and is left untouched. frameRate and frameCount
 * describe the video the store belongs to (0 when none). Release with
 * tbClose. */
KESTRINE_API void* tbOpen(const wchar_t* path, double frameRate, unsigned int frameCount);

/* Writes the store to its file (atomically: a new file renamed over the
 * old one). False when it could not be written; the old file is then kept. */
KESTRINE_API bool tbSave(void* h);

/* Releases the store without saving. Null is ignored. */
KESTRINE_API void tbClose(void* h);

/* Named sequences: count, and the name of sequence i copied into buf
 * (bufLen wide characters including the terminator). False when i is out of
 * range, or the name does not fit. */
KESTRINE_API int tbGetSequenceCount(void* h);
KESTRINE_API bool tbGetSequenceName(void* h, int i, wchar_t* buf, int bufLen);

/* Keyframes: count, name (as above) and clip position 0..1 of keyframe i. */
KESTRINE_API int tbGetKeyFrameCount(void* h);
KESTRINE_API bool tbGetKeyFrameName(void* h, int i, wchar_t* buf, int bufLen);
KESTRINE_API bool tbGetKeyFramePosition(void* h, int i, double* pos);

/* Adds a keyframe. Names must be 1 to 49 wide characters (so they fit a
 * buffer of 50 with the terminator); others are refused with false. */
KESTRINE_API bool tbAddKeyFrame(void* h, const wchar_t* name, double pos);

/* Copies the named sequence into the current-sequence buffer. False when
 * there is no sequence of that name (the buffer is then unchanged). */
KESTRINE_API bool tbLoadSequence(void* h, const wchar_t* name);

/* Stores a copy of the current sequence under name, replacing a sequence of
 * the same name. Names as for tbAddKeyFrame. */
KESTRINE_API bool tbSaveSequence(void* h, const wchar_t* name);

/* Removes the named sequence. True when it was there and is gone. */
KESTRINE_API bool tbDeleteSequence(void* h, const wchar_t* name);

/* The current sequence, owned by the store, writable; null for a null
 * handle. The address stays the same until tbClose. */
KESTRINE_API tbSequence* tbGetCurrentSeqData(void* h);

/* Clip position 0..1 of the current sequence at phase (wrapped into 0..1).
 * See the implementation's header for the exact curve rule. */
KESTRINE_API double tbGetCurrentPos(void* h, double phase);

#ifdef __cplusplus
}
#endif

#endif /* KESTRINE_H */
