// The built program under X: it starts (ignoring its arguments), shows its
// window titled "Tamber", and closing it through the window manager protocol
// ends it cleanly with the pane layout saved.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "files.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// The program's window may be gone by the time a request reaches it; Xlib's
// default handler would end the test on that error.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Closes the display connection with the scope.
struct DisplayHandle {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle() {
        if (display) XCloseDisplay(display);
    }
};

long WindowPid(Display* d, Window w) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

bool TitleIs(Display* d, Window w, const char* title) {
    char* name = nullptr;
    const bool same = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return same;
}

// The window of process pid titled title, searched through the whole tree
// (a window manager may have reparented it).
Window FindWindow(Display* d, Window under, pid_t pid, const char* title) {
    if (WindowPid(d, under) == pid && TitleIs(d, under, title)) return under;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindWindow(d, children[i], pid, title);
        if (children) XFree(children);
    }
    return found;
}

void SendDeleteWindow(Display* d, Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XFlush(d);
}

}  // namespace

// Catches a program that does not come up under X, parses its command line,
// ignores the close request, or exits without saving the layout and stores.
TEST(EndToEnd, ProgramStartsAndClosesThroughTheWindowManagerProtocol) {
    DisplayHandle x;
    ASSERT_NE(x.display, nullptr) << "no X display";
    XSetErrorHandler(IgnoreXError);
    // Removed however the test ends (it used to leave both on a failure).
    const testsupport::TempDir home("e2e-home");
    const testsupport::TempDir work("e2e-work");

    // The shared test display now and then refuses a connection while it is
    // busy, and the toolkit then gives up at once; such a start is tried
    // again (a program that ends for another reason fails below).
    pid_t pid = -1;
    Window window = 0;
    int status = 0;
    pid_t ended = 0;
    for (int attempt = 0; attempt < 5 && !window; ++attempt) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            if (chdir(work.path().c_str()) != 0) _exit(126);
            execl(TAMBER_PROGRAM, TAMBER_PROGRAM, "--no-such-option", "some-video.avi",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ended = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!window && Clock::now() < deadline) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid) break;
            window = FindWindow(x.display, DefaultRootWindow(x.display), pid, "Tamber");
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!window && ended != pid) break;  // alive but windowless: no retry
    }
    if (!window) {
        if (ended != pid) kill(pid, SIGKILL), waitpid(pid, &status, 0);
        FAIL() << "no window titled Tamber appeared (program ended: " << (ended == pid) << ")";
    }

    // Closed as a window manager would; asked again now and then in case
    // the first request came before the window was ready for it.
    const auto stop = Clock::now() + std::chrono::seconds(60);
    auto nextRequest = Clock::now();
    while (ended != pid && Clock::now() < stop) {
        if (Clock::now() >= nextRequest) {
            SendDeleteWindow(x.display, window);
            nextRequest = Clock::now() + std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end after WM_DELETE_WINDOW";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string settings =
        testsupport::readFile(home / ".config" / "Quillon" / "Editor.conf");
    EXPECT_NE(settings.find("AUI="), std::string::npos) << settings;
    EXPECT_NE(settings.find("Pane1"), std::string::npos) << settings;
}
