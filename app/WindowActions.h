#pragma once
// The performance actions carried out on the main window's controls and
// members, as a click on the control would: the play toggle's and the stream
// check box's own handlers run, the tempo goes through the frame clock's
// arithmetic, the stores are looked up through the window.

#include "PerformanceActions.h"

class EditorWindow;

class WindowActions : public PerformanceActions {
public:
    explicit WindowActions(EditorWindow& window) : m_window(window) {}

    void Play(bool playing) override;
    void Tap(double clipTime) override;
    void SetBpm(double bpm, double clipTime) override;
    void ClearBeat() override;
    void SetBeatCount(int count) override;
    void SetPosition(double position) override;
    void LoadSequence(const std::wstring& name) override;
    void JumpToKeyframe(const std::wstring& name) override;
    void SetStream(bool on, std::optional<int> port) override;

private:
    EditorWindow& m_window;
};
