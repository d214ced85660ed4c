/*
 * Movira: frame-accurate access to the decoded frames of a video file.
 *
 * A video is opened by path and handed back as an opaque handle. Frame 0 is
 * decoded at open; qlSetPositionFrame decodes any other frame, exactly that
 * frame, into one buffer owned by the video. Frames are 24-bit pixels in
 * blue, green, red byte order, bottom row first, each row padded to a
 * multiple of 4 bytes (the bitmap layout): qlGetFrameByteSize() bytes in all.
 *
 * Any file FFmpeg can demux and decode opens (AVI, MP4, MOV, MKV, ...); its
 * first video stream is read. Only the named regular file is read: no URL
 * protocols, no further files that a playlist or list might name.
 *
 * The picture as filmed: by default frames are handed out as players show
 * them, exactly as the ffmpeg tool renders them with its defaults and, for
 * interlaced video, -vf bwdif=mode=send_frame:
 *   - upright: a display matrix (the container's, or one on the decoded
 *     frames, as phones write it) of a quarter, half or three-quarter turn,
 *     or a mirror image, is applied (other angles are left as stored);
 *     width, height and pixel aspect are then the upright picture's;
 *   - deinterlaced when the stream says it is interlaced (its field order,
 *     or frame 0's flags), with a field-aware filter (bwdif), one frame out
 *     per stored frame: frame numbers and the count stay those of the
 *     stored frames, and frame n is the same in any order of access (it is
 *     made from stored frames n - 1, n and n + 1);
 *   - in the colours the stream declares: its matrix (BT.601, BT.709,
 *     BT.2020; BT.601 when it declares none) and range (limited, or full as
 *     in MJPEG); HDR (a PQ or HLG transfer) tone-mapped to SDR BT.709
 *     (zscale and tonemap=hable, as the ffmpeg tool's usual recipe does).
 * Open with qlOpenWith(path, QL_OPEN_STORED) for the picture as stored: no
 * turn, no deinterlacing, no tone mapping (colours still as declared).
 *
 * Threads: use one video from one thread at a time. Calls on different
 * videos may run on different threads at once, qlOpen and qlClose among
 * them (they share the list of open videos under a lock); qlExpandFrame
 * and qlGetTime need no video and run on any thread. Nothing is ever
 * thrown across this interface and nothing is logged: the first qlOpen or
 * qlClose sets FFmpeg's log level to quiet for the whole process.
 *
 * Memory: each open video keeps recently decoded frames, up to about
 * 256 MB, so that stepping backwards or looping does not decode again;
 * all of it is freed by qlClose.
 */
#ifndef MOVIRA_H
#define MOVIRA_H

#include <wchar.h>

#if defined(__GNUC__)
#define MOVIRA_API __attribute__((visibility("default")))
#else
#define MOVIRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the video file at path (null or empty fails) and decodes frame 0.
 * The path's wide characters reach the file system as UTF-8, except that
 * U+DC80..U+DCFF each stand for one byte, U+DC00 + byte, so that a name
 * whose bytes are not UTF-8 can be given: decode its bytes as UTF-8 and
 * carry each byte that does not decode as U+DC00 + byte (as Python's
 * "surrogateescape" does). Any other surrogate fails. Reads the whole file
 * once to index its packets (up to the end of its data: a sparse tail of
 * zeros is not read). Returns the video's handle, or null when the
 * path is not a regular file, or the file cannot be opened, holds no video
 * stream or its first frame does not decode. Release it with qlClose. */
MOVIRA_API void* qlOpen(const wchar_t* path);

/* As qlOpen, with flags: QL_OPEN_STORED hands out the picture as stored (no
 * rotation, no deinterlacing); 0 is qlOpen. Nor is an HDR clip tone-mapped
 * then. Other bits are reserved: a flag this library does not know fails
 * the open (null). */
#define QL_OPEN_STORED 1u
MOVIRA_API void* qlOpenWith(const wchar_t* path, unsigned int flags);

/* Closes the video and frees its frame buffer and cached frames. Null, and
 * a handle already closed, are ignored. */
MOVIRA_API void qlClose(void* video);

/* Width and height of the frames in pixels (of the upright picture, unless
 * opened with QL_OPEN_STORED). */
MOVIRA_API unsigned int qlGetWidth(void* video);
MOVIRA_API unsigned int qlGetHeight(void* video);

/* The sample (pixel) aspect of the frames handed out, as width over height of one pixel in lowest
 * terms (the upright picture's: a rotation by 90 or 270 degrees swaps it); 1:1 when the file states
 * none. Returns 1, or 0 for a null video (num and den then untouched). */
MOVIRA_API int qlGetPixelAspect(void* video, unsigned int* num, unsigned int* den);

/* The current frame's pixels: qlGetFrameByteSize() bytes. The address stays
 * the same for the life of the video (until qlClose); its contents change at
 * each qlSetPositionFrame that decodes. Callers may write into it; the next
 * decode overwrites it. */
MOVIRA_API unsigned char* qlGetFrame(void* video);

/* Number of frames; equals the number of frames a full decode yields. */
MOVIRA_API unsigned int qlGetFrameCount(void* video);

/* Padded row length (3 x width rounded up to a multiple of 4) x height. */
MOVIRA_API unsigned int qlGetFrameByteSize(void* video);

/* Frames per second of the video stream as its container states it (an
 * AVI's rate / scale: 30000/1001 gives 29.97002997...); 25 when it states
 * none. */
MOVIRA_API double qlGetFrameRate(void* video);

/* Decodes frame `frame` (0 .. count - 1) into the frame buffer: exactly the
 * frame-th frame a decode of the whole stream yields, in any order of calls.
 * Asking for the frame already requested last does nothing (a caller's
 * drawing in the buffer stays). A frame at or past the end, or one that
 * fails to decode, leaves the previous pixels in the buffer. */
MOVIRA_API void qlSetPositionFrame(void* video, unsigned int frame);

/* Decodes frame `frame` (0 .. count - 1) straight into the caller's
 * buffer of qlGetFrameByteSize() bytes, in the same layout: exactly the
 * frame qlSetPositionFrame gives for it. The video's own frame buffer, and
 * which frame it holds, stay as they were. Returns 1 when the frame was
 * decoded into buffer; 0 when video or buffer is null, the frame is at or
 * past the end, or it does not decode (the buffer is then left untouched
 * or, should the conversion itself fail, partly written). For a caller
 * that keeps many frames: no copy out of the frame buffer, and a frame that
 * fails is told apart from one that decoded. */
MOVIRA_API int qlCopyFrame(void* video, unsigned int frame, unsigned char* buffer);

/* The first frame of the stretch that decoding frame `frame` goes through:
 * a decode starts at a key frame, and every frame from the one returned up
 * to `frame`, asked for in that order (qlSetPositionFrame or qlCopyFrame),
 * comes from that one stretch; a frame below it needs a stretch of its
 * own, from an earlier key frame. For a caller that decodes ahead and wants
 * the frames due first to come first. Decodes nothing. A frame past the
 * end counts as the last one; 0 when video is null. */
MOVIRA_API unsigned int qlGetGroupStart(void* video, unsigned int frame);

/* Whether every frame of the video is a key frame that decodes alone:
 * HAP, HAP Q, HAP Alpha, ProRes, DNxHD, MJPEG and other intra-only codecs,
 * and any clip whose every packet is flagged a key frame. For such a video
 * a seek decodes exactly the one frame asked for (nothing before it, nothing
 * after it) and qlGetGroupStart(video, frame) is frame. Returns 1 or 0; 0
 * when video is null. */
MOVIRA_API int qlIsIntraOnly(void* video);

/* The compact form: for a caller that keeps many frames, each frame as the
 * decoder made it (for most video, planes of luma and subsampled chroma:
 * half the bytes of the bitmap layout at 4:2:0), turned into the bitmap
 * layout only when it is needed, by qlExpandFrame. Its bytes are this
 * library's own: only qlExpandFrame of the same library reads them, in the
 * process that made them; they may be copied or moved in memory.
 *
 * A HAP video's compact frames hold its texture instead (HAP: DXT1, HAP
 * Alpha: DXT5, HAP Q: DXT5 holding scaled YCoCg), as the file stores it
 * with the Snappy stage undone: qlGetCompactTexture finds the blocks, for a
 * GL texture, and qlExpandFrame still gives the exact bitmap. (HAP Q Alpha,
 * and HAP in a clip that is turned upright, keep the planes.) */

/* What a compact frame holds. */
#define QL_TEXTURE_NONE 0 /* planes, for qlExpandFrame alone */
#define QL_TEXTURE_DXT1 1 /* GL_COMPRESSED_RGB_S3TC_DXT1_EXT blocks */
#define QL_TEXTURE_DXT5 2 /* GL_COMPRESSED_RGBA_S3TC_DXT5_EXT blocks */
#define QL_TEXTURE_DXT5_YCOCG                           \
    3 /* DXT5 blocks of scaled YCoCg: red Co and green  \
       * Cg, each (value - 128) times the scale, blue   \
       * the scale (blue / 8 + 1, out of 0..255), alpha \
       * luma Y; R = Y + Co - Cg, G = Y + Cg,           \
       * B = Y - Co - Cg */

/* What every compact frame of this video holds: QL_TEXTURE_NONE (planes),
 * or the kind of texture of a HAP video. Decodes nothing; 0 when video is
 * null. */
MOVIRA_API unsigned int qlGetCompactKind(void* video);

/* The texture in a compact frame (compactBytes bytes, as qlCopyCompactFrame
 * wrote them). Sets *kind to one of QL_TEXTURE_*; with a texture, *blocks to
 * its first block inside compact (rows of 4x4 blocks from the top row of the
 * picture; the last column and row of blocks padded where width or height is
 * not a multiple of 4), *blockBytes to its bytes and *width, *height to the
 * picture's size (the texture has width and height rounded up to multiples
 * of 4). Pointers may be null for what is not wanted. Returns 1, or 0 when
 * compact is null or the bytes are not a compact frame (nothing is set). */
MOVIRA_API int qlGetCompactTexture(const unsigned char* compact, unsigned int compactBytes,
                                   unsigned int* kind, unsigned int* width, unsigned int* height,
                                   const unsigned char** blocks, unsigned int* blockBytes);

/* Bytes of one frame of this video in the compact form: a short header and
 * the planes of its pictures at the size and pixel format of frame 0. 0
 * when video is null. It can be larger than qlGetFrameByteSize (video
 * that is not subsampled gains nothing from it). */
MOVIRA_API unsigned int qlGetCompactByteSize(void* video);

/* Decodes frame `frame` (0 .. count - 1), exactly as qlCopyFrame does, into
 * the caller's buffer of qlGetCompactByteSize() bytes in the compact form,
 * unconverted. The video's own frame buffer, and which frame it holds, stay
 * as they were. Returns 1 when the frame was written into buffer; 0 when
 * video or buffer is null, the frame is at or past the end, or it does not
 * decode; -1 when it decoded but has no compact form (its picture has
 * another size or pixel format than frame 0's, in a stream that changes
 * mid-way, or the video has none: qlGetCompactByteSize 0): qlCopyFrame
 * then hands it out without decoding it again. The
 * buffer is left untouched unless 1 is returned (but for a HAP frame whose
 * sections turn out malformed, which may leave it partly written). */
MOVIRA_API int qlCopyCompactFrame(void* video, unsigned int frame, unsigned char* buffer);

/* Turns a compact frame (compactBytes bytes, as qlCopyCompactFrame wrote
 * them) into the bitmap layout at bitmap (bitmapBytes bytes, the video's
 * qlGetFrameByteSize): exactly the bytes qlCopyFrame gives for that frame.
 * Needs no video, and may run on any thread, several at once, also while
 * the video that made the frame decodes on another thread or is closed.
 * Returns 1 when bitmap was written; 0 when a pointer is null, the sizes
 * are not the ones the frame was made for, or the bytes are not a compact
 * frame (bitmap is then left untouched or, should the conversion itself
 * fail, partly written). Each calling thread keeps a converter of its own,
 * freed when the thread ends. */
MOVIRA_API int qlExpandFrame(const unsigned char* compact, unsigned int compactBytes,
                             unsigned char* bitmap, unsigned int bitmapBytes);

/* Seconds on a monotonic clock (CLOCK_MONOTONIC); only differences between
 * two results mean something. Needs no open video. */
MOVIRA_API double qlGetTime(void);

#ifdef __cplusplus
}
#endif

#endif /* MOVIRA_H */
