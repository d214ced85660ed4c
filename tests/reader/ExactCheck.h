#pragma once
// Exactly frame n, in an order of access: each frame a video hands out is
// compared with the ffmpeg tool's decode of the same file, and so is the
// same frame copied in the compact form and expanded, every byte of it
// (row padding included).

#include "ExactClips.h"

namespace readertest {

// Asks the video for the frames of `order`, then for every frame forwards
// (whatever the reader learned on the way must not make a later answer
// wrong), each checked against ref. Adds a failure, naming the frame handed
// out instead, and stops at the first wrong frame.
void expectExactInOrder(void* video, const testsupport::ReferenceDecode& ref,
                        const testsupport::AccessOrder& order);

}  // namespace readertest
