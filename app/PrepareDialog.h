#pragma once
// File > Prepare for Performance...: the open clip written as HAP beside it
// (prepare/), on a thread of its own with every core, while this small
// window shows how far it got and offers Cancel. Modeless: the performance
// goes on meanwhile. When the run ends the window closes itself and hands
// its one-line outcome to the caller (the status bar).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "Prepare.h"

class wxButton;
class wxGauge;
class wxStaticText;

class PrepareDialog : public wxDialog {
public:
    // The window's name, to find a run already going.
    static constexpr const char* kName = "prepare-for-performance";

    // Starts converting input (the file system's bytes of its name) to
    // prepare::DefaultOutput(input); report gets the outcome's line, on the
    // GUI thread, once the run has ended (not when the window is destroyed
    // with its parent first: the run is then cancelled).
    PrepareDialog(wxWindow* parent, const std::filesystem::path& input,
                  std::function<void(const wxString&)> report);
    // Cancels a run still going and waits for its end (a moment: the run
    // looks at the cancel after every frame).
    ~PrepareDialog() override;

    wxButton* CancelButton() const { return m_cancel; }

private:
    void OnTimer(wxTimerEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Finish();
    wxString OutcomeLine() const;

    std::filesystem::path m_input;
    std::function<void(const wxString&)> m_report;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_text = nullptr;
    wxButton* m_cancel = nullptr;
    wxTimer m_timer;

    // Shared with the run's thread.
    std::atomic<bool> m_cancelled{false};
    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_total{0};
    std::atomic<bool> m_isFinished{false};
    prepare::Outcome m_outcome;  // written by the run, read once m_isFinished
    std::thread m_worker;
    bool m_isReported = false;
};
