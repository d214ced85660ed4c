/* The public header compiles alone as strict C11, with the exact
 * signatures and record layout the library is built with. */
#include <kestrine.h>

#include <stddef.h>

/* A caller compiled against this header reads these records straight from memory, so a changed
   size or offset must stop the build. 4352 bytes is exactly 32 steps of 136. */
_Static_assert(sizeof(SequenceStep) == 136, "step layout");
_Static_assert(sizeof(tbSequence) == 4352, "sequence layout");
/* The sizes alone would miss fields that trade places: swapping the neighbours at 48 and 52 leaves
   136 bytes but fails here. */
_Static_assert(offsetof(SequenceStep, active) == 32, "active offset");
_Static_assert(offsetof(SequenceStep, random) == 44, "random offset");
_Static_assert(offsetof(SequenceStep, interpIn) == 48, "interpIn offset");
_Static_assert(offsetof(SequenceStep, interpOut) == 52, "interpOut offset");
_Static_assert(offsetof(SequenceStep, unused2) == 56, "unused2 offset");

/* Declared first so that the external definition below has a prototype, which warnings such as
   -Wmissing-prototypes ask for. */
int header_check_kestrine(void);
int header_check_kestrine(void) {
    void* (*open)(const wchar_t*, double, unsigned int) = tbOpen;
    /* bool has to come from kestrine.h, since stddef.h does not define it in C11. */
    bool (*save)(void*) = tbSave;
    void (*close)(void*) = tbClose;
    int (*sequenceCount)(void*) = tbGetSequenceCount;
    bool (*sequenceName)(void*, int, wchar_t*, int) = tbGetSequenceName;
    int (*keyFrameCount)(void*) = tbGetKeyFrameCount;
    bool (*keyFrameName)(void*, int, wchar_t*, int) = tbGetKeyFrameName;
    bool (*keyFramePosition)(void*, int, double*) = tbGetKeyFramePosition;
    bool (*addKeyFrame)(void*, const wchar_t*, double) = tbAddKeyFrame;
    bool (*insertKeyFrame)(void*, int, const wchar_t*, double) = tbInsertKeyFrame;
    bool (*deleteKeyFrame)(void*, int) = tbDeleteKeyFrame;
    bool (*renameKeyFrame)(void*, int, const wchar_t*) = tbRenameKeyFrame;
    bool (*moveSequence)(void*, const wchar_t*, int) = tbMoveSequence;
    bool (*loadSequence)(void*, const wchar_t*) = tbLoadSequence;
    bool (*saveSequence)(void*, const wchar_t*) = tbSaveSequence;
    bool (*deleteSequence)(void*, const wchar_t*) = tbDeleteSequence;
    /* A void* result would not match: C converts between object pointers and void*, but not
       between function types that differ in their result. */
    tbSequence* (*currentSeqData)(void*) = tbGetCurrentSeqData;
    double (*currentPos)(void*, double) = tbGetCurrentPos;
    /* The sum has no meaning; it only makes the build fail if a TB_INTERP name goes missing. */
    int modes =
        TB_INTERP_NONE + TB_INTERP_LINEAR + TB_INTERP_COSINE + TB_INTERP_CUBIC + TB_INTERP_HERMITE;
    /* Reading every local avoids unused-variable warnings. A function's address is never null, so
       the 18 comparisons add 18 to modes. */
    return (open != 0) + (save != 0) + (close != 0) + (sequenceCount != 0) + (sequenceName != 0) +
           (keyFrameCount != 0) + (keyFrameName != 0) + (keyFramePosition != 0) +
           (addKeyFrame != 0) + (loadSequence != 0) + (saveSequence != 0) + (deleteSequence != 0) +
           (currentSeqData != 0) + (currentPos != 0) + (insertKeyFrame != 0) +
           (deleteKeyFrame != 0) + (renameKeyFrame != 0) + (moveSequence != 0) + modes;
}
