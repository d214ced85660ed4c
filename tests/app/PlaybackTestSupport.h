#pragma once
// Helpers of the playback, streaming and drag-editing tests: the window's
// clocks moved by hand, timer ticks delivered by hand, the controls clicked
// as a user clicks them, and the frame number read back from the video and
// from the view.

#include <cstdint>
#include <filesystem>
#include <functional>

#include <wx/log.h>

#include "AppTestSupport.h"

// The clip the playback and drag tests share: 64 x 48, 100 frames at 25 per
// second (it lasts 4 s), in dir.
std::filesystem::path HundredFrameClip(const std::filesystem::path& dir);

// Replaces the window's clocks while it lives. The clip clock stands where
// SetClipTime puts it; the tick counter starts at the real counter's value
// and only moves forward, by AdvanceMs (the frames-per-second count keeps
// the start of its second for the whole process).
class FakeClocks {
public:
    FakeClocks();
    ~FakeClocks();
    FakeClocks(const FakeClocks&) = delete;
    FakeClocks& operator=(const FakeClocks&) = delete;

    void SetClipTime(double seconds) { m_clipTime = seconds; }
    void AdvanceMs(uint32_t ms) { m_tickMs += ms; }
    // Runs hook once, when the clip clock is next read (before the reading).
    void OnNextClipRead(std::function<void()> hook) { m_onClipRead = std::move(hook); }

private:
    double ReadClip();

    double m_clipTime = 1000.0;
    uint32_t m_tickMs = 0;
    std::function<void()> m_onClipRead;
};

// Status messages go to the status bar as the program's own log target
// puts them there; everything else to standard error (never a message box).
class StatusBarLog {
public:
    StatusBarLog();
    ~StatusBarLog();
    StatusBarLog(const StatusBarLog&) = delete;
    StatusBarLog& operator=(const StatusBarLog&) = delete;

private:
    wxLog* m_previous;
};

// Opens path in the window and stops its timer, so that only Tick moves
// the clock; returns once the whole clip has been decoded ahead, so that
// every tick finds the frame it is due.
void OpenForTicking(EditorWindow* window, const std::filesystem::path& path);
// Waits (with a generous deadline) until the open clip is decoded whole.
void WaitUntilDecoded(EditorWindow* window);

// One timer tick of the window, delivered as the toolkit delivers it.
void Tick(EditorWindow* window);

// ">" pressed (playing) or released; "Stream:" ticked or not; "BEAT"
// pressed (returns whether the press was passed on to the button).
void SetPlaying(EditorWindow* window, bool playing);
void SetStreaming(EditorWindow* window, bool streaming);
bool TapBeat(EditorWindow* window);

// Number of the frame the window shows (the frame it last put on the
// canvas and into the stream); -1 when no video is open or the picture
// does not carry a number.
int FrameInVideo(EditorWindow* window);

// Number of the frame the view shows, read back from the canvas (the
// picture must fit the view, and no overlay may cover it: BlockGlobalStore).
int FrameOnCanvas(EditorWindow* window);

// Ticks with the tick counter moved one millisecond at a time until the
// frames-per-second line is due and has been logged (then cleared): afterwards the counting
// second began one millisecond ago and no frame change is counted in it.
void StartCountingSecond(EditorWindow* window, FakeClocks& clocks);
