// What the window tests ask the X server directly: which window belongs to
// which process, whether a window manager runs, and the close request a
// desktop sends. Include it after GoogleTest and wx: Xlib's macros (None,
// Status, ...) clash with them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xwindows {

// The program's window may be gone by the time a request reaches it; Xlib's
// default handler would end the test on that error.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

inline long WindowPid(Display* d, Window w) {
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

// A title ending in '*' matches every title that begins with the rest.
inline bool TitleIs(Display* d, Window w, const char* title) {
    char* name = nullptr;
    const std::size_t length = std::strlen(title);
    const bool prefix = length > 0 && title[length - 1] == '*';
    const bool same =
        XFetchName(d, w, &name) && name &&
        (prefix ? std::strncmp(name, title, length - 1) == 0 : std::strcmp(name, title) == 0);
    if (name) XFree(name);
    return same;
}

inline bool Viewable(Display* d, Window w) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

enum class Mapped { Any, Only };

// The window of process pid titled title, searched through the whole tree
// (a window manager may have reparented it). Mapped::Only skips the unmapped
// helper windows the toolkit keeps under the same name.
inline Window FindWindow(Display* d, Window under, pid_t pid, const char* title,
                         Mapped mapped = Mapped::Any) {
    if (WindowPid(d, under) == pid && TitleIs(d, under, title) &&
        (mapped == Mapped::Any || Viewable(d, under)))
        return under;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindWindow(d, children[i], pid, title, mapped);
        if (children) XFree(children);
    }
    return found;
}

// WM_DELETE_WINDOW, as the title bar's close button has the window manager
// send it.
inline void SendDeleteWindow(Display* d, Window w) {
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

// The window manager announces itself on the root window once it runs.
inline bool WindowManagerRunning(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
}

// The same, on a connection of its own to the default display.
inline bool WindowManagerRunning() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool found = WindowManagerRunning(display);
    XCloseDisplay(display);
    return found;
}

// Waits for the window manager that run_with_wm.sh starts beside the test;
// false after a generous deadline (one that never came up, not a slow one).
inline bool WaitForWindowManager(int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!WindowManagerRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return WindowManagerRunning();
}

}  // namespace xwindows
