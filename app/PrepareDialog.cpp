/*
 * Runs a conversion to HAP on a worker thread behind a dialog with a gauge and a Cancel button.
 * The worker touches no widget: it stores its progress, outcome and finished flag in members,
 * which a timer polls on the GUI thread. Once the flag is seen, Finish joins the worker, reports
 * one line and destroys the dialog. Cancelling only asks the run to stop; the window then waits
 * for that same end.
 */
#include "PrepareDialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "FileNames.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kGaugeRange = 1000;

// Text with file names in it (their bytes need not be UTF-8), for the eye.
wxString Shown(const std::filesystem::path& path) {
    return DisplayFileName(wxString(path.c_str(), *wxConvFileName));
}

}  // namespace

PrepareDialog::PrepareDialog(wxWindow* parent, const std::filesystem::path& input,
                             std::function<void(const wxString&)> report)
    : wxDialog(parent, wxID_ANY, _("Prepare for Performance"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, kName),
      m_input(input),
      m_report(std::move(report)),
      m_timer(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxStaticText(this, wxID_ANY,
                              wxString::Format(_("Writing \"%s\" as HAP to \"%s\"..."),
                                               Shown(input), Shown(prepare::DefaultOutput(input))));
    m_gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxSize(360, -1));
    m_cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    sizer->Add(m_text, 0, wxALL, 10);
    sizer->Add(m_gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(m_cancel, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(sizer);

    Bind(wxEVT_TIMER, &PrepareDialog::OnTimer, this);
    Bind(wxEVT_BUTTON, &PrepareDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &PrepareDialog::OnClose, this);

    prepare::Request request;
    request.input = input;
    m_worker = std::thread([this, request] {
        m_outcome = prepare::Prepare(request, m_cancelled, [this](int64_t done, int64_t total) {
            m_done = done;
            m_total = total;
        });
        // Set last, so that a timer tick that sees it finds the outcome already stored.
        m_isFinished = true;
    });
    m_timer.Start(kPollMs);
}

// The worker uses this object's members, so it must have ended before they go. The cancel request
// keeps the join from waiting for the whole conversion.
PrepareDialog::~PrepareDialog() {
    m_timer.Stop();
    m_cancelled = true;
    if (m_worker.joinable()) m_worker.join();
}

void PrepareDialog::OnTimer(wxTimerEvent&) {
    const int64_t total = m_total.load();
    // The total stays 0 until the first progress call, which also guards the division. Then 50 of
    // 200 gives 50 * 1000 / 200 = 250; the cap at total keeps the gauge within its range.
    if (total > 0)
        m_gauge->SetValue(
            static_cast<int>(std::min<int64_t>(m_done.load(), total) * kGaugeRange / total));
    if (m_isFinished.load()) Finish();
}

void PrepareDialog::OnCancel(wxCommandEvent&) {
    // The run removes what it wrote; the window goes once it has.
    m_cancelled = true;
    m_cancel->Disable();
    m_text->SetLabel(_("Cancelling..."));
}

void PrepareDialog::OnClose(wxCloseEvent& event) {
    // While the run goes on, a close counts as Cancel. One that cannot be vetoed goes straight to
    // Destroy, and the destructor then cancels and joins.
    if (event.CanVeto() && !m_isFinished.load()) {
        event.Veto();
        wxCommandEvent cancel;
        OnCancel(cancel);
        return;
    }
    Destroy();
}

void PrepareDialog::Finish() {
    if (m_isReported) return;
    m_isReported = true;
    m_timer.Stop();
    m_worker.join();
    if (m_report) m_report(OutcomeLine());
    Destroy();
}

wxString PrepareDialog::OutcomeLine() const {
    const prepare::Outcome& o = m_outcome;
    // Tested before isDone, so a run the user stopped is not worded as a failure.
    if (o.isCancelled)
        return wxString::Format(_("Prepare for Performance cancelled: \"%s\" not written"),
                                Shown(o.output));
    if (!o.isDone)
        return wxString::Format(_("Cannot prepare \"%s\": %s"), Shown(m_input), Shown(o.error));
    wxString line =
        wxString::Format(_("Prepared \"%s\" (%s, %dx%d%s)"), Shown(o.output), o.format, o.width,
                         o.height, o.isPadded ? _(", edges added to multiples of 4") : wxString());
    if (!o.storeNote.empty()) line += "; " + Shown(o.storeNote);
    return line;
}
