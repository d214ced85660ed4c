#pragma once
// Every shown frame, handed live to another program through Vantel's
// shared-memory transport: the block numbered by "Port:", 24-bit R, G, B
// pixels in packed rows at the video's display size with square pixels (a
// receiver knows no pixel aspect): frames with square pixels leave at their
// own size as they are, anamorphic ones widened at their stored height.
//
// The playback engine owns the encoder and passes it in by reference, and
// holds the rest of the stream state (port and size of the current encoder)
// in its StreamOutput. Frames are repacked straight into the encoder's
// shared block.
// Everything runs on the GUI thread: Vantel ties an encoder to the thread
// that made it.

#include <cstddef>
#include <optional>
#include <string>

#include "PixelAspect.h"
#include "StretchRows.h"
#include "vantel.hpp"

class StreamOutput {
public:
    // Sends the frame just shown: frame is the video's current frame in
    // Movira's layout (B, G, R; rows of width x 3 bytes padded to a multiple
    // of 4; frameBytes long), its pixels of the given aspect. It is sent
    // DisplayWidth(width, aspect) x height. Creates the encoder when there
    // is none, and replaces it when the port or the sent size changed.
    // Returns whether the frame went out: false when no encoder could be
    // made or its transport could not be opened (both tried again at the
    // next frame), and for a frame shorter than its size says (not sent).
    bool Send(vantel::Encoder& encoder, int port, unsigned width, unsigned height,
              const unsigned char* frame, std::size_t frameBytes, PixelAspect aspect = {});

    // "Stream:" clicked. Ticking creates nothing yet (the next frame does);
    // unticking deletes the encoder and leaves the owner empty.
    static void StreamToggled(bool ticked, vantel::Encoder& encoder);

    // The line the status bar shows for the stream: "Stream: cannot send on
    // port N: why" while frames cannot go out, empty while they do, before
    // the first frame and after Stopped().
    const std::string& StatusLine() const { return m_status; }
    // The line, once each time it changed since the last call: a stream
    // that keeps failing says so once, and once more when it works again
    // (an empty line).
    std::optional<std::string> TakeStatusChange();
    // The stream was switched off: nothing is failing any more.
    void Stopped() { m_status.clear(); }

    // Length of one row of a Movira frame: width x 3 rounded up to 4.
    static std::size_t SourceRowBytes(unsigned width);

    // Which row routine Repack uses: the fastest this CPU runs, or the
    // portable one every CPU falls back to (so both can be checked).
    enum class RepackPath { Fastest, Portable };

    // One pass from Movira's layout to packed R, G, B rows in the same row
    // order: dst receives width x height x 3 bytes.
    static void Repack(const unsigned char* src, unsigned width, unsigned height,
                       unsigned char* dst, RepackPath path = RepackPath::Fastest);

    // Encoders made so far: lets a caller see a reuse from a replacement.
    int EncodersCreated() const { return m_encodersCreated; }

private:
    int m_lastPort = -1;
    unsigned m_lastWidth = 0;  // the sent width
    unsigned m_lastHeight = 0;
    int m_encodersCreated = 0;
    std::string m_status;
    std::string m_statusTaken;  // the line last handed out by TakeStatusChange
    StretchRows m_stretch;
};
