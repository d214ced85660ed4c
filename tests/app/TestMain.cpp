// Entry of the GUI test programs: the toolkit runs with a test application
// object whose settings live in a private folder, and the tests run inside
// its event loop so that dialogs, paints and timers behave as in the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "AppTestSupport.h"
#include "TempDir.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include <X11/Xlib.h>

namespace {

// A toolkit assert is a test failure, never a modal dialog that blocks the run.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

// The shared test display (one Xvfb for the whole run) now and then refuses
// a connection while it is busy: connect() answers EAGAIN or the connection
// is reset. The toolkit does not retry, so the test program starts itself
// afresh a bounded number of times instead of failing every test it holds.
// (exec and exit skip main's destructors: the settings folder goes here.)
[[noreturn]] void StartAgainOrGiveUp(char** argv, std::optional<testsupport::TempDir>& home) {
    home.reset();
    const char* previous = std::getenv("TAMBER_TEST_DISPLAY_RETRIES");
    const int attempts = previous ? std::atoi(previous) : 0;
    if (attempts >= 20) {
        std::fprintf(stderr, "cannot start the toolkit (no display?)\n");
        std::exit(1);
    }
    setenv("TAMBER_TEST_DISPLAY_RETRIES", std::to_string(attempts + 1).c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(1);
}

bool DisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (display) XCloseDisplay(display);
    return display != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // GoogleTest takes its flags out of argv; a fresh start needs them all.
    std::vector<char*> originalArgv(argv, argv + argc + 1);
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // Never touch the real settings of whoever runs the tests.
    std::optional<testsupport::TempDir> home;
    if (!DisplayAnswers()) StartAgainOrGiveUp(originalArgv.data(), home);
    home.emplace("app-home");
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*home / ".config").c_str(), 1);

    // Log messages go to stderr rather than into message boxes (also the
    // toolkit's own reason when it cannot start).
    std::unique_ptr<wxLog> previousLog(wxLog::SetActiveTarget(new wxLogStderr));
    wxApp::SetInstance(new TestApp);  // owned and deleted by the toolkit
    if (!wxEntryStart(argc, argv)) StartAgainOrGiveUp(originalArgv.data(), home);
    wxSetAssertHandler(FailOnAssert);
    wxTheApp->CallOnInit();

    int result = 1;
    wxTheApp->CallAfter([&result] {
        result = RUN_ALL_TESTS();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
