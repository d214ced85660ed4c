/*
 * Vantel: raw video frames between programs over UDP, TCP or a named
 * shared-memory block.
 *
 * A sender creates an encoder, gives it a destination and optionally a
 * format, and hands it one frame at a time. A receiver creates a decoder,
 * gives it a port, polls for a complete frame and reads it in place.
 *
 * Handles: every encoder and decoder is an opaque pointer owned by the
 * thread that created it. Delete it on that thread with the delete function
 * of its kind; handles a thread leaves behind are destroyed when the thread
 * ends.
 *
 * Frames: width x height pixels, rows packed without padding; bytes per
 * pixel by depth: 0 = 16-bit RGB565 (2), 1 = 24-bit B,G,R (3),
 * 2 = 32-bit B,G,R,A (4), 3 = 8-bit grey (1).
 *
 * No function reports errors other than the null results stated below:
 * a frame that cannot be delivered is dropped, a poll with no frame is false.
 * Nothing is ever thrown across this interface.
 *
 * Shared memory: the first block mapped installs a process-wide SIGBUS
 * handler. A peer that shrinks a block costs frames (the frame being read
 * in place reads as zeros), not the process; faults elsewhere go on to the
 * handler that was installed before.
 */
#ifndef VANTEL_H
#define VANTEL_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VANTEL_API __attribute__((visibility("default")))
#else
#define VANTEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Format of the frames: four signed 32-bit fields. orientation is a tag
 * carried along and compared, never interpreted by the library (it does not
 * turn frames over; the shared-memory transport carries it, the network
 * transports deliver 0). What it means to the programs at both ends:
 *   ZEP_ORIENTATION_BOTTOM_UP (2): rows come bottom row first, as in a
 *     bitmap; Tamber sends its frames so.
 *   any other value, ZEP_ORIENTATION_TOP_DOWN (0) or 1: top row first.
 * vantel-recv and vantel-send honour it. */
typedef struct zepVideoInfo {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t orientation;
} zepVideoInfo;

#define ZEP_ORIENTATION_TOP_DOWN 0
#define ZEP_ORIENTATION_BOTTOM_UP 2

typedef enum zepStreamProtocol {
    ZEP_PROTOCOL_UDP = 1,
    ZEP_PROTOCOL_TCP = 2,
    ZEP_PROTOCOL_MEMORY = 3
} zepStreamProtocol;

/* There is no codec: the value travels with the frames. */
typedef enum zepStreamCompression { ZEP_COMPRESSION_NONE = 0 } zepStreamCompression;

/* Creates an encoder for protocol; *format is the format of the frames that
 * will be passed to zepEncode (copied). Nothing is opened yet. Null for an
 * unknown protocol. Release with zepDeleteEncoder on the same thread, or
 * leave it to the end of that thread. */
VANTEL_API void* zepGetEncoder(zepStreamProtocol protocol, zepVideoInfo* format);

/* Creates a decoder for protocol; *format is the format in which frames are
 * to be read (copied). Nothing is opened yet. Null for an unknown
 * protocol. Release with zepDeleteDecoder on the same thread, or leave it to
 * the end of that thread. */
VANTEL_API void* zepGetDecoder(zepStreamProtocol protocol, zepVideoInfo* format);

/* Destroy an encoder or decoder created on this thread (closing its
 * transport; a memory sender removes its shared block). Null is ignored. */
VANTEL_API void zepDeleteEncoder(void* encoder);
VANTEL_API void zepDeleteDecoder(void* decoder);

/* Destination: host name or numeric address and port (UDP, TCP), or the
 * number of the shared block (memory; host unused). Takes effect at the next
 * frame sent. */
VANTEL_API void zepSetDestAddress(void* encoder, const char* host, unsigned short port);

/* Format in which frames travel; frames are converted to it when it differs
 * from the encoder's source format. */
VANTEL_API void zepSetDestFormat(void* encoder, const zepVideoInfo* format,
                                 zepStreamCompression compression);

/* Sends one frame in the encoder's source format. The bytes are borrowed for
 * the call only. Never blocks waiting for a receiver: an undeliverable frame
 * is dropped. */
VANTEL_API void zepEncode(void* encoder, void* data);

/* Writes one whole frame in the encoder's source format into frame: every
 * one of its width x height x bytes-per-pixel bytes (they hold anything
 * before the call). */
typedef void (*zepFrameWriter)(void* context, unsigned char* frame);

/* zepEncode for a sender that makes each frame as it sends it: write is
 * called at most once, during this call and on this thread, with context
 * and the memory the frame is sent from. The shared-memory transport passes
 * a slot of its block when no conversion is needed, so the frame is written
 * once and never copied; otherwise the memory is a buffer of the encoder's.
 * A frame the shared-memory transport has no free slot for is dropped
 * without being written. write must not call this library. A null write
 * sends nothing. */
VANTEL_API void zepEncodeWith(void* encoder, zepFrameWriter write, void* context);

/* A slot of the shared block lent to the sender, for a frame written in it
 * later or on another thread (such as the buffers of a pipeline's pool). */
typedef struct zepSendSlot zepSendSlot;

/* zepEncodeWith in two steps. Takes the shared block's free slot for one
 * frame in the encoder's source format and points *frame at its
 * width x height x bytes-per-pixel bytes (making the block first when
 * needed). The slot is the caller's until zepReleaseSendSlot: the receiver
 * does not see it before zepCommitSendSlot, and the sender writes no other
 * frame into it even after the commit; its memory stays mapped also after
 * zepDeleteEncoder. Only one slot is lent at a time (the receiver may hold
 * the other). Null, and *frame null, when there is none to lend: not the
 * shared-memory transport, a conversion is needed, a slot is lent already,
 * the receiver holds the other one, or the block cannot be made (see
 * zepGetSendError); send with zepEncode then. */
VANTEL_API zepSendSlot* zepAcquireSendSlot(void* encoder, unsigned char** frame);

/* Hands the frame written into slot over to the receiver, as zepEncodeWith
 * does; true then. False, and nothing sent, when slot did not come from
 * this encoder, was committed before, or the encoder has made a new block
 * since (new port or format): send the bytes with zepEncode instead if they
 * are still wanted. The slot stays the caller's until zepReleaseSendSlot.
 * False for null. */
VANTEL_API bool zepCommitSendSlot(void* encoder, zepSendSlot* slot);

/* Gives a slot back to its sender, committed or not; any thread, also after
 * zepDeleteEncoder. Null is ignored. */
VANTEL_API void zepReleaseSendSlot(zepSendSlot* slot);

/* Why the last frame given to zepEncode or zepEncodeWith did not go out.
 * True when the transport could not be opened for it (the shared-memory
 * transport could not make its block); then a short English text saying why
 * is copied into text (cut to size - 1 bytes and terminated; nothing is
 * written when text is null or size 0). False when the frame went out, was
 * dropped as the transport does in normal running (no free slot, a receiver
 * holding the lock), or nothing was sent yet; also for a null encoder. The
 * network transports report nothing here. */
VANTEL_API bool zepGetSendError(void* encoder, char* text, unsigned int size);

/* Waits at most timeout milliseconds until the receiver has taken the last
 * frame handed over to it, so that a sender that makes frames faster than
 * the receiver takes them need not make the ones that would be dropped. The
 * memory transport waits only while a living receiver is attached and has
 * not taken the frame (it wakes the sender when it does; one that does not
 * is seen within a millisecond); the network transports return at once. */
VANTEL_API void zepAwaitTaken(void* encoder, unsigned long timeout);

/* Port to listen on (UDP, TCP) or number of the shared block (memory). */
VANTEL_API void zepSetSourceAddress(void* decoder, unsigned short port);

/* True: hand frames out in the format the sender sends instead of
 * converting them to the decoder's format. Takes effect at the next format
 * received. */
VANTEL_API void zepSetAdaptiveBuffer(void* decoder, bool adaptive);

/* True when a complete frame is waiting. Never blocks: poll it, with a short
 * sleep between polls (or sleep in zepAwaitNewFrame). zepWaitForNewFrame answers the same at once;
 * the timeout (milliseconds) is not used. */
VANTEL_API bool zepHasNewFrame(void* decoder);
VANTEL_API bool zepWaitForNewFrame(void* decoder, unsigned long timeout);

/* The waiting frame (in the decoder's format, or the received one when
 * adaptive), or null when none is complete. Its byte size follows from the
 * format: width x height x bytes per pixel. Valid until zepUnlockReadBuffer,
 * the next zepLockReadBuffer or zepDeleteDecoder; the memory transport hands
 * out the frame inside the shared block, without a copy. timeout is not
 * used. */
VANTEL_API unsigned char* zepLockReadBuffer(void* decoder, unsigned long timeout);

/* Gives the frame back so the next one can come in. */
VANTEL_API void zepUnlockReadBuffer(void* decoder);

/* zepHasNewFrame that sleeps until a frame comes, at most timeout
 * milliseconds. The memory transport sleeps on the block and is woken by the
 * sender when it hands a frame over (a sender that does not wake is seen at
 * the end of the timeout); the network transports answer at once. */
VANTEL_API bool zepAwaitNewFrame(void* decoder, unsigned long timeout);

/* A frame taken away from its decoder. */
typedef struct zepHeldFrame zepHeldFrame;

/* Takes the frame that zepLockReadBuffer handed out in place away from the
 * decoder: the pointer stays valid, and the sender leaves the frame alone,
 * until zepReleaseHeldFrame, also after zepDeleteDecoder and after the
 * sender has left. The decoder meanwhile goes on to the next frame, which the
 * sender writes into the block's other slot; while two frames are held, the
 * sender has no slot and drops its frames, so hold one at a time. Null when
 * the frame cannot be kept (the network transports, a converted frame, or
 * nothing locked): the frame then stays locked as before. */
VANTEL_API zepHeldFrame* zepKeepReadBuffer(void* decoder);

/* Gives a kept frame back to the sender; any thread. Null is ignored. */
VANTEL_API void zepReleaseHeldFrame(zepHeldFrame* frame);

/* Fields of the format last received; 0 while none is known. */
VANTEL_API unsigned int zepGetRecvWidth(void* decoder);
VANTEL_API unsigned int zepGetRecvHeight(void* decoder);
VANTEL_API unsigned int zepGetRecvDepth(void* decoder);
VANTEL_API unsigned int zepGetRecvOrientation(void* decoder);

/* 8-bit frame counter of the decoder (shared memory: frames given back,
 * wrapping from 255 to 0; the network transports leave it at 0). */
VANTEL_API unsigned int zepGetFrameNumber(void* decoder);

#ifdef __cplusplus
}
#endif

#endif /* VANTEL_H */
