// Entry of the GUI test programs: the toolkit runs with a test application
// object whose settings live in a private folder, and the tests run inside
// its event loop so that dialogs, paints and timers behave as in the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "AppTestSupport.h"
#include "clips.h"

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

// The shared test display may refuse a connection for a moment while other
// test programs start up; wait for it instead of failing every test.
bool WaitForDisplay() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // Never touch the real settings of whoever runs the tests.
    const auto home = testsupport::freshTempDir("app-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    if (!WaitForDisplay()) {
        std::fprintf(stderr, "no X display to run on\n");
        return 1;
    }
    wxApp::SetInstance(new TestApp);  // owned and deleted by the toolkit
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (no display?)\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // Log messages go to stderr rather than into message boxes.
    std::unique_ptr<wxLog> previousLog(wxLog::SetActiveTarget(new wxLogStderr));
    wxTheApp->CallOnInit();

    int result = 1;
    wxTheApp->CallAfter([&result] {
        result = RUN_ALL_TESTS();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
