/* The public header compiles alone as strict C11, and every function has
 * exactly the signature callers are built against: each assignment below
 * fails to compile when a parameter or result type drifts. */
#include <vantel.h>

/* No header declares this function, so the prototype stands here. The (void) says it takes no
   arguments; empty parentheses in C11 would leave a caller's arguments unchecked. */
int header_check_vantel(void);
int header_check_vantel(void) {
    /* A function pointer's type holds the result and each parameter, so a lost const or a wider
       integer counts as drift too. Only addresses are taken: no encoder or decoder is made. */
    void* (*getEncoder)(zepStreamProtocol, zepVideoInfo*) = zepGetEncoder;
    void* (*getDecoder)(zepStreamProtocol, zepVideoInfo*) = zepGetDecoder;
    void (*deleteEncoder)(void*) = zepDeleteEncoder;
    void (*deleteDecoder)(void*) = zepDeleteDecoder;
    void (*setDestAddress)(void*, const char*, unsigned short) = zepSetDestAddress;
    void (*setDestFormat)(void*, const zepVideoInfo*, zepStreamCompression) = zepSetDestFormat;
    void (*encode)(void*, void*) = zepEncode;
    /* The callback's own type is part of the check: a change to its parameters breaks this line as
       well. */
    void (*encodeWith)(void*, void (*)(void*, unsigned char*), void*) = zepEncodeWith;
    bool (*getSendError)(void*, char*, unsigned int) = zepGetSendError;
    /* The width of unsigned long follows the platform, 4 bytes on 64-bit Windows and 8 on 64-bit
       Linux, so no size is asserted for it below. */
    void (*awaitTaken)(void*, unsigned long) = zepAwaitTaken;
    void (*setSourceAddress)(void*, unsigned short) = zepSetSourceAddress;
    void (*setAdaptiveBuffer)(void*, bool) = zepSetAdaptiveBuffer;
    bool (*hasNewFrame)(void*) = zepHasNewFrame;
    bool (*waitForNewFrame)(void*, unsigned long) = zepWaitForNewFrame;
    bool (*awaitNewFrame)(void*, unsigned long) = zepAwaitNewFrame;
    zepHeldFrame* (*keepReadBuffer)(void*) = zepKeepReadBuffer;
    void (*releaseHeldFrame)(zepHeldFrame*) = zepReleaseHeldFrame;
    zepSendSlot* (*acquireSendSlot)(void*, unsigned char**) = zepAcquireSendSlot;
    bool (*commitSendSlot)(void*, zepSendSlot*) = zepCommitSendSlot;
    void (*releaseSendSlot)(zepSendSlot*) = zepReleaseSendSlot;
    unsigned char* (*lockReadBuffer)(void*, unsigned long) = zepLockReadBuffer;
    void (*unlockReadBuffer)(void*) = zepUnlockReadBuffer;
    unsigned int (*getRecvWidth)(void*) = zepGetRecvWidth;
    unsigned int (*getRecvHeight)(void*) = zepGetRecvHeight;
    unsigned int (*getRecvDepth)(void*) = zepGetRecvDepth;
    unsigned int (*getRecvOrientation)(void*) = zepGetRecvOrientation;
    unsigned int (*getFrameNumber)(void*) = zepGetFrameNumber;

    /* The records and enumerations at their fixed sizes. */
    _Static_assert(sizeof(zepVideoInfo) == 16, "four 32-bit fields");
    /* C leaves the size of an enumeration to the compiler; a build with short enums could make
       this one byte, and callers and library would disagree about it. */
    _Static_assert(sizeof(zepStreamProtocol) == 4, "32-bit enumeration");
    _Static_assert(sizeof(zepStreamCompression) == 4, "32-bit enumeration");
    /* Callers compile these numbers in, so renumbering would make an already built caller ask for
       another protocol. */
    _Static_assert(ZEP_PROTOCOL_UDP == 1 && ZEP_PROTOCOL_TCP == 2 && ZEP_PROTOCOL_MEMORY == 3,
                   "protocol values");
    _Static_assert(ZEP_COMPRESSION_NONE == 0, "compression value");
    _Static_assert(sizeof(bool) == 1, "a truth value is one byte");
    _Static_assert(sizeof(unsigned short) == 2, "16-bit port");
    _Static_assert(sizeof(unsigned int) == 4, "32-bit results");

    /* A function's address is never null in C, so the result is 1; naming each pointer here keeps
       every variable used. */
    return getEncoder != 0 && getDecoder != 0 && deleteEncoder != 0 && deleteDecoder != 0 &&
           setDestAddress != 0 && setDestFormat != 0 && encode != 0 && encodeWith != 0 &&
           getSendError != 0 && awaitTaken != 0 && awaitNewFrame != 0 && keepReadBuffer != 0 &&
           releaseHeldFrame != 0 && acquireSendSlot != 0 && commitSendSlot != 0 &&
           releaseSendSlot != 0 && setSourceAddress != 0 && setAdaptiveBuffer != 0 &&
           hasNewFrame != 0 && waitForNewFrame != 0 && lockReadBuffer != 0 &&
           unlockReadBuffer != 0 && getRecvWidth != 0 && getRecvHeight != 0 && getRecvDepth != 0 &&
           getRecvOrientation != 0 && getFrameNumber != 0;
}
