// The built program under a real window manager (openbox, run_with_wm.sh),
// driven only by what a desktop sends: EWMH requests to maximise, restore,
// move and resize, and WM_DELETE_WINDOW to close. Checks what the X server
// then holds (window geometry) and what the program prints on standard
// error (no GTK criticals or warnings).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "files.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace {

using namespace xwindows;

using Clock = std::chrono::steady_clock;

// Polls pred until it holds; false after a generous deadline (a stuck
// program or window manager, not a slow one).
bool WaitFor(const std::function<bool()>& pred, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The client window's size, and its position on the root window.
Geometry GeometryOf(Display* d, Window w) {
    Geometry g;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return g;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

// The client's size with the window manager's frame around it: what the
// program asks for as its window size.
Geometry OuterSize(Display* d, Window w) {
    Geometry g = GeometryOf(d, w);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 4) {
        const auto* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
        g.width += static_cast<int>(e[0] + e[1]);
        g.height += static_cast<int>(e[2] + e[3]);
    }
    if (data) XFree(data);
    return g;
}

bool HasState(Display* d, Window w, const char* stateName) {
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom wanted = XInternAtom(d, stateName, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

bool Maximised(Display* d, Window w) {
    return HasState(d, w, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           HasState(d, w, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

void SendRootMessage(Display* d, Window w, const char* type, long l0, long l1, long l2, long l3,
                     long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(d);
}

// The title bar's maximise and restore, as a pager or the user's click asks
// the window manager for them.
void SetMaximised(Display* d, Window w, bool on) {
    SendRootMessage(d, w, "_NET_WM_STATE", on ? 1 : 0,
                    static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                    static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1, 0);
}

// Moves and resizes the client window through the window manager; gravity
// static: x and y are the client's own position.
void MoveResize(Display* d, Window w, const Geometry& g) {
    const long flags = 10 /* static gravity */ | (0xF << 8) | (1 << 12) /* from an application */;
    SendRootMessage(d, w, "_NET_MOVERESIZE_WINDOW", flags, g.x, g.y, g.width, g.height);
}

// The lines of text that are GTK's complaints.
std::string GtkComplaints(const std::string& text) {
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("Gtk-CRITICAL") != std::string::npos ||
            line.find("Gtk-WARNING") != std::string::npos ||
            line.find("GLib-GObject-CRITICAL") != std::string::npos)
            found += line + "\n";
        start = end + 1;
    }
    return found;
}

class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        XSetErrorHandler(IgnoreXError);
        ASSERT_NE(m_display, nullptr) << "no X display";
        ASSERT_TRUE(WaitFor([&] { return WindowManagerRunning(m_display); }))
            << "no window manager on this display";
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
    }

    // Starts the program with this test's home and folder; its standard
    // error goes to a file of its own per run.
    Window Start() {
        const std::string errors = (m_home / ("stderr-" + std::to_string(++m_runs))).string();
        m_errorFiles.push_back(errors);
        m_pid = fork();
        if (m_pid == 0) {
            setenv("HOME", m_home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
            if (chdir(m_work.path().c_str()) != 0) _exit(126);
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(125);
            execl(TAMBER_PROGRAM, TAMBER_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        Window window = 0;
        WaitFor([&] {
            window =
                FindWindow(m_display, DefaultRootWindow(m_display), m_pid, "Tamber", Mapped::Only);
            return window != 0 && GeometryOf(m_display, window).width > 0;
        });
        return window;
    }

    // Closes through the window manager protocol and waits for the end.
    void Close(Window window) {
        int status = 0;
        pid_t ended = 0;
        auto nextRequest = Clock::now();
        WaitFor([&] {
            if (Clock::now() >= nextRequest) {
                SendDeleteWindow(m_display, window);
                nextRequest = Clock::now() + std::chrono::seconds(2);
            }
            ended = waitpid(m_pid, &status, WNOHANG);
            return ended == m_pid;
        });
        ASSERT_EQ(ended, m_pid) << "the program did not end after WM_DELETE_WINDOW";
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Every run so far printed nothing of GTK's complaints.
    void ExpectQuietRuns() {
        for (const std::string& file : m_errorFiles)
            EXPECT_EQ(GtkComplaints(testsupport::readFile(file)), "") << "in " << file;
    }

    // Waits for the window to settle in a state, then its geometry.
    Geometry Settled(Window w, bool maximised) {
        Geometry last{};
        int same = 0;
        WaitFor([&] {
            const Geometry now = GeometryOf(m_display, w);
            const bool stable = Maximised(m_display, w) == maximised && now.width == last.width &&
                                now.height == last.height && now.x == last.x && now.y == last.y;
            same = stable ? same + 1 : 0;
            last = now;
            return same >= 4;
        });
        return last;
    }

    Display* m_display = XOpenDisplay(nullptr);
    testsupport::TempDir m_home{"geometry-home"};
    testsupport::TempDir m_work{"geometry-work"};
    pid_t m_pid = -1;
    int m_runs = 0;
    std::vector<std::string> m_errorFiles;
};

// GTK guesses the window manager's frame until the frame's extents are
// reported, so a size it restores can differ by the frame's few pixels; a
// collapsed or forgotten window is far outside that.
constexpr int kFrameSlack = 8;

bool SameGeometry(const Geometry& a, const Geometry& b) {
    return std::abs(a.width - b.width) <= kFrameSlack &&
           std::abs(a.height - b.height) <= kFrameSlack && std::abs(a.x - b.x) <= kFrameSlack &&
           std::abs(a.y - b.y) <= kFrameSlack;
}

}  // namespace

// Catches a restore that collapses the window (to its menu bar) when it
// came up maximised or was maximised, a normal size and position that are
// forgotten across starts, and a first start at the fixed 400 x 300, which
// cuts off half the controls (the first window is as large as its controls
// need, and lies on the screen).
TEST_F(WindowGeometryTest, RestoreGivesTheRememberedNormalWindow) {
    Window w = Start();
    ASSERT_NE(w, 0u) << "no window titled Tamber";
    // The window manager frames and places a new window in steps: its
    // first size is judged once the frame is there.
    const int screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
    const int screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
    EXPECT_TRUE(WaitFor([&] {
        const Geometry outer = OuterSize(m_display, w);
        const Geometry inner = GeometryOf(m_display, w);
        return outer.width > 700 && outer.height > 400 && outer.width <= screenWidth &&
               outer.height <= screenHeight && inner.x >= 0 && inner.y >= 0 &&
               inner.x + inner.width <= screenWidth && inner.y + inner.height <= screenHeight;
    }))
        << "first start at " << GeometryOf(m_display, w);
    const Geometry first = Settled(w, false);

    SetMaximised(m_display, w, true);
    const Geometry maximised = Settled(w, true);
    EXPECT_GT(maximised.width, 1000) << maximised;
    SetMaximised(m_display, w, false);
    const Geometry restored = Settled(w, false);
    EXPECT_TRUE(SameGeometry(restored, first)) << "restored to " << restored << ", first " << first;

    // A size and place of the user's own, then closed while maximised.
    const Geometry chosen{120, 90, 760, 520};
    MoveResize(m_display, w, chosen);
    ASSERT_TRUE(WaitFor([&] {
        const Geometry g = GeometryOf(m_display, w);
        return g.width == chosen.width && g.height == chosen.height;
    })) << GeometryOf(m_display, w);
    const Geometry normal = Settled(w, false);
    SetMaximised(m_display, w, true);
    Settled(w, true);
    Close(w);

    // Comes back maximised; restore gives the size and place chosen.
    w = Start();
    ASSERT_NE(w, 0u);
    EXPECT_GT(Settled(w, true).width, 1000);
    SetMaximised(m_display, w, false);
    EXPECT_TRUE(SameGeometry(Settled(w, false), normal))
        << "restored to " << GeometryOf(m_display, w) << ", chosen " << normal;
    Close(w);

    // Closed in its normal state: comes back so.
    w = Start();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(SameGeometry(Settled(w, false), normal))
        << "opened at " << GeometryOf(m_display, w) << ", chosen " << normal;
    Close(w);
    // Starting maximised or at a remembered size lays nothing out too small.
    ExpectQuietRuns();
}

// Catches GTK's complaints about the window's widgets being given less room
// than they need: on the first layout of a new window, in a short or wide
// window, maximised and restored. The first start is where the menu bar
// used to be laid out in 2 px while the window manager reported the frame.
TEST_F(WindowGeometryTest, StartResizeMaximiseAndRestorePrintNoGtkComplaints) {
    const Window w = Start();
    ASSERT_NE(w, 0u) << "no window titled Tamber";
    const Geometry first = Settled(w, false);
    for (const Geometry& size :
         {Geometry{60, 60, 360, 240}, Geometry{80, 70, 900, 260}, Geometry{100, 80, 700, 560}}) {
        MoveResize(m_display, w, size);
        EXPECT_TRUE(WaitFor([&] {
            const Geometry g = GeometryOf(m_display, w);
            return g.width == size.width && g.height == size.height;
        }))
            << "wanted " << size << ", got " << GeometryOf(m_display, w);
        Settled(w, false);
    }
    MoveResize(m_display, w, first);
    Settled(w, false);
    SetMaximised(m_display, w, true);
    EXPECT_GT(Settled(w, true).width, 1000);
    SetMaximised(m_display, w, false);
    Settled(w, false);
    Close(w);
    ExpectQuietRuns();
}

// Catches a first window larger than the screen it opens on (run on a small
// screen too, where the controls want more room than there is): it must lie
// whole on the screen, frame and all.
TEST_F(WindowGeometryTest, FirstStartLiesWithinTheScreen) {
    const Window w = Start();
    ASSERT_NE(w, 0u) << "no window titled Tamber";
    const int screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
    const int screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
    const Geometry inner = Settled(w, false);
    const Geometry outer = OuterSize(m_display, w);
    EXPECT_LE(outer.width, screenWidth) << outer;
    EXPECT_LE(outer.height, screenHeight) << outer;
    EXPECT_GE(inner.x, 0) << inner;
    EXPECT_GE(inner.y, 0) << inner;
    EXPECT_LE(inner.x + inner.width, screenWidth) << inner;
    EXPECT_LE(inner.y + inner.height, screenHeight) << inner;
    Close(w);
}
