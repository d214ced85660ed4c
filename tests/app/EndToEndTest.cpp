// The built program under X: it starts, shows its window titled "Tamber",
// opens the video named on its command line, and closing it through the
// window manager protocol ends it cleanly with the pane layout saved. Its
// --help and --version answer without any display.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "UniqueFd.h"
#include "clips.h"
#include "files.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"
#include <X11/Xutil.h>

namespace {

using namespace xwindows;

using Clock = std::chrono::steady_clock;

// Closes the display connection with the scope.
// (The shared test display now and then refuses a connection while it is
// busy, as Launch says: asked again for a few seconds.)
struct DisplayHandle {
    Display* display = nullptr;
    DisplayHandle() {
        for (int attempt = 0; attempt < 50 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~DisplayHandle() {
        if (display) XCloseDisplay(display);
    }
};

// Reads everything left on fd (closed by the writer at its end).
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// The program started with args in work, its settings under home, its
// standard error into a pipe; its window found on the display.
struct Launched {
    pid_t pid = -1;
    Window window = 0;
    tamber::UniqueFd errFd;
    bool ended = false;
    int status = 0;
};

Launched Launch(Display* d, const std::vector<std::string>& args, const testsupport::TempDir& home,
                const testsupport::TempDir& work) {
    // The shared test display now and then refuses a connection while it is
    // busy, and the toolkit then gives up at once; such a start is tried
    // again (a program that ends for another reason fails in the caller).
    // Programs of other tests run at the same time: none of them may hold the
    // remote control's port, which would put a failure line on stderr.
    const std::filesystem::path settings = home / ".config" / "Quillon" / "Editor.conf";
    if (!std::filesystem::exists(settings)) {
        std::filesystem::create_directories(settings.parent_path());
        testsupport::writeFile(settings, "OscPort=0\n");
    }
    Launched run;
    for (int attempt = 0; attempt < 5 && !run.window; ++attempt) {
        // (The pipe's own ends close at exec; the previous try's with the
        // assignment below.)
        tamber::Pipe err = tamber::makePipe(O_CLOEXEC);
        if (!err.readEnd) return run;
        run.pid = fork();
        if (run.pid == 0) {
            dup2(err.writeEnd.get(), STDERR_FILENO);
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            if (chdir(work.path().c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(TAMBER_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TAMBER_PROGRAM, argv.data());
            _exit(127);
        }
        err.writeEnd.reset();
        run.errFd = std::move(err.readEnd);
        run.ended = false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!run.window && Clock::now() < deadline) {
            run.ended = waitpid(run.pid, &run.status, WNOHANG) == run.pid;
            if (run.ended) break;
            // "Tamber", or "Tamber - clip" once a clip named on the command
            // line is open.
            run.window = FindWindow(d, DefaultRootWindow(d), run.pid, "Tamber*");
            if (!run.window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!run.window && !run.ended) break;  // alive but windowless: no retry
    }
    return run;
}

// What the running program wrote on standard error until `wanted` appeared
// there (or a generous deadline passed); the rest is read once it has ended.
std::string ErrorsUntil(const Launched& run, const std::string& wanted) {
    fcntl(run.errFd.get(), F_SETFL, O_NONBLOCK);
    std::string err;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (err.find(wanted) == std::string::npos && Clock::now() < deadline) {
        err += ReadAll(run.errFd.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fcntl(run.errFd.get(), F_SETFL, 0);
    return err;
}

// Closes the program as a window manager would (asked again now and then in
// case the first request came before the window was ready for it) and
// waits for its end; false when it does not end.
bool CloseAndWait(Display* d, Launched& run) {
    const auto stop = Clock::now() + std::chrono::seconds(60);
    auto nextRequest = Clock::now();
    while (!run.ended && Clock::now() < stop) {
        if (Clock::now() >= nextRequest) {
            SendDeleteWindow(d, run.window);
            nextRequest = Clock::now() + std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run.ended = waitpid(run.pid, &run.status, WNOHANG) == run.pid;
    }
    if (!run.ended) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &run.status, 0);
        return false;
    }
    return true;
}

// A picture in four flat quarters, so that where each lands on screen shows
// the clip whole and the right way up.
struct Quarter {
    const char* name;
    int r, g, b;
};
constexpr Quarter kQuarters[] = {{"top left", 230, 60, 30},
                                 {"top right", 30, 190, 230},
                                 {"bottom left", 240, 220, 40},
                                 {"bottom right", 130, 40, 210}};

std::filesystem::path MakeQuarterClip(const std::filesystem::path& dir) {
    const testsupport::ClipSpec spec{160, 120, 4};
    return testsupport::makeClipWith(dir, "quarters", spec, [&](std::vector<uint8_t>& bgr, int) {
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                const Quarter& q =
                    kQuarters[(y >= spec.height / 2 ? 2 : 0) + (x >= spec.width / 2)];
                uint8_t* px = &bgr[(static_cast<size_t>(y) * spec.width + x) * 3];
                px[0] = static_cast<uint8_t>(q.b);
                px[1] = static_cast<uint8_t>(q.g);
                px[2] = static_cast<uint8_t>(q.r);
            }
    });
}

// Where on screen the window shows each quarter's colour: pixel count and
// centre, read back from the screen (the root window holds what is shown).
struct Seen {
    long count = 0;
    double x = 0, y = 0;
};

bool ReadQuarters(Display* d, Window w, Seen (&seen)[4]) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
    const int screenW = DisplayWidth(d, DefaultScreen(d));
    const int screenH = DisplayHeight(d, DefaultScreen(d));
    const int x0 = std::max(rootX, 0), y0 = std::max(rootY, 0);
    const int width = std::min(rootX + attributes.width, screenW) - x0;
    const int height = std::min(rootY + attributes.height, screenH) - y0;
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x0, y0, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    for (Seen& s : seen) s = Seen{};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = static_cast<int>((pixel >> 16) & 0xff);
            const int g = static_cast<int>((pixel >> 8) & 0xff);
            const int b = static_cast<int>(pixel & 0xff);
            for (int q = 0; q < 4; ++q)
                if (std::abs(r - kQuarters[q].r) < 16 && std::abs(g - kQuarters[q].g) < 16 &&
                    std::abs(b - kQuarters[q].b) < 16) {
                    ++seen[q].count;
                    seen[q].x += x;
                    seen[q].y += y;
                }
        }
    XDestroyImage(image);
    for (Seen& s : seen)
        if (s.count) s.x /= static_cast<double>(s.count), s.y /= static_cast<double>(s.count);
    return true;
}

// The four quarters are each shown over a fair area, in their places.
bool QuartersInPlace(const Seen (&s)[4], long minimum) {
    for (const Seen& q : s)
        if (q.count < minimum) return false;
    return s[0].x < s[1].x && s[2].x < s[3].x && s[0].y < s[2].y && s[1].y < s[3].y;
}

// Waits for the program's report on standard error (it comes once the
// window is on screen), closes the program and adds what else it printed.
bool ReportAndClose(Display* d, Launched& run, std::string& err) {
    err += ErrorsUntil(run, "tamber: ");
    const bool closed = CloseAndWait(d, run);
    err += ReadAll(run.errFd.get());
    return closed;
}

// Raises the window and waits until it shows the quarter clip whole and
// upright; false after a generous deadline (seen then holds the last look).
bool WaitForQuarters(Display* d, Window w, Seen (&seen)[4]) {
    XRaiseWindow(d, w);
    XFlush(d);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (ReadQuarters(d, w, seen) && QuartersInPlace(seen, 300)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Runs the program with args and nothing else of the environment but PATH
// and HOME (no display at all); its exit status, standard output and error.
struct Answer {
    int status = -1;
    std::string out, err;
};

Answer RunWithoutDisplay(const std::vector<std::string>& args, const testsupport::TempDir& home) {
    Answer answer;
    // (The pipes' own ends close at exec.)
    tamber::Pipe out = tamber::makePipe(O_CLOEXEC);
    tamber::Pipe err = tamber::makePipe(O_CLOEXEC);
    if (!out.readEnd || !err.readEnd) return answer;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out.writeEnd.get(), STDOUT_FILENO);
        dup2(err.writeEnd.get(), STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(TAMBER_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string homeVar = "HOME=" + home.path().string();
        char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(homeVar.c_str()),
                       nullptr};
        execve(TAMBER_PROGRAM, argv.data(), env);
        _exit(127);
    }
    out.writeEnd.reset();
    err.writeEnd.reset();
    // Small outputs: the pipes cannot fill before the program ends.
    int status = 0;
    waitpid(pid, &status, 0);
    answer.out = ReadAll(out.readEnd.get());
    answer.err = ReadAll(err.readEnd.get());
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return answer;
}

}  // namespace

// A run of the program on the test display, with a home and a working
// folder of the test's own (removed however the test ends).
class EndToEnd : public ::testing::Test {
protected:
    // Starts the program with args in the working folder; a program that
    // shows no window fails the test, and is not left running.
    void Start(const std::vector<std::string>& args) {
        ASSERT_NE(x.display, nullptr) << "no X display";
        XSetErrorHandler(IgnoreXError);
        run = Launch(x.display, args, home, work);
        if (!run.window) {
            if (!run.ended) kill(run.pid, SIGKILL), waitpid(run.pid, &run.status, 0);
            FAIL() << "no window titled Tamber appeared (program ended: " << run.ended << ")";
        }
    }

    DisplayHandle x;
    const testsupport::TempDir home{"e2e-home"};
    const testsupport::TempDir work{"e2e-work"};
    Launched run;
};

// Catches a program that does not come up under X, ignores the close
// request, or exits without saving the layout and stores.
TEST_F(EndToEnd, ProgramStartsAndClosesThroughTheWindowManagerProtocol) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(CloseAndWait(x.display, run)) << "the program did not end after WM_DELETE_WINDOW";
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);

    const std::string settings =
        testsupport::readFile(home / ".config" / "Quillon" / "Editor.conf");
    EXPECT_NE(settings.find("AUI="), std::string::npos) << settings;
    EXPECT_NE(settings.find("Pane1"), std::string::npos) << settings;
}

// Catches a file argument that is ignored, opened from the wrong folder,
// shown wrong way up or not whole, kept out of the recent list (or entered
// as a relative name), and several files of which not the first opens.
TEST_F(EndToEnd, FileArgumentOpensLikeFileOpen) {
    const std::filesystem::path clip = MakeQuarterClip(work / "clips");
    testsupport::makeClip(work, "second", {64, 48, 2});
    // A global store that cannot be read: no sequence overlay tints the picture.
    testsupport::writeFile(work / "GLOBAL.xml", "<not a store");

    ASSERT_NO_FATAL_FAILURE(Start({"clips/../clips/quarters.avi", "second.avi"}));
    Seen seen[4];
    const bool shown = WaitForQuarters(x.display, run.window, seen);
    for (int q = 0; q < 4; ++q)
        EXPECT_GE(seen[q].count, 300)
            << kQuarters[q].name << " at " << seen[q].x << "," << seen[q].y;
    EXPECT_TRUE(shown) << "the clip is not shown whole and upright";

    ASSERT_TRUE(CloseAndWait(x.display, run)) << "the program did not end after WM_DELETE_WINDOW";
    // GTK may print warnings of its own; the program reports no failure.
    const std::string err = ReadAll(run.errFd.get());
    EXPECT_EQ(err.find("tamber: "), std::string::npos) << err;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    const std::string settings =
        testsupport::readFile(home / ".config" / "Quillon" / "Editor.conf");
    EXPECT_NE(settings.find("file1=" + clip.string() + "\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("second.avi"), std::string::npos) << settings;
    EXPECT_NE(settings.find("LastFile=quarters.avi\n"), std::string::npos) << settings;
    EXPECT_TRUE(std::filesystem::exists(work / "clips" / "quarters.xml"));
}

// Catches a file argument that does not open but goes unreported, is
// reported in more than one line, or keeps the window from coming up.
TEST_F(EndToEnd, BadFileArgumentIsReportedAndTheWindowComesUp) {
    testsupport::writeFile(work / "notes.avi", "these are notes, not a video\n");

    ASSERT_NO_FATAL_FAILURE(Start({"notes.avi"}));
    std::string err;
    ASSERT_TRUE(ReportAndClose(x.display, run, err))
        << "the program did not end after WM_DELETE_WINDOW";
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // GTK may add warnings of its own; the program's report is one line.
    std::istringstream lines(err);
    std::string line;
    int reports = 0;
    while (std::getline(lines, line))
        if (line.rfind("tamber: ", 0) == 0) {
            ++reports;
            EXPECT_NE(line.find((work / "notes.avi").string()), std::string::npos) << line;
            EXPECT_NE(line.find("not a video"), std::string::npos) << line;
        }
    EXPECT_EQ(reports, 1) << err;
    const std::string settings =
        testsupport::readFile(home / ".config" / "Quillon" / "Editor.conf");
    EXPECT_EQ(settings.find("file1="), std::string::npos) << settings;
}

// Catches a file argument whose name is not UTF-8 (Latin-1 "caf\xe9" from
// another system) that does not open or opens without its media store
// beside it, and a failure report that names such a file otherwise than by
// its own bytes.
TEST_F(EndToEnd, FileArgumentThatIsNotUtf8OpensOrIsNamedByItsBytes) {
    const std::filesystem::path clip = work / "caf\xe9.avi";
    std::filesystem::rename(MakeQuarterClip(work), clip);
    testsupport::writeFile(work / "GLOBAL.xml", "<not a store");  // no overlay

    ASSERT_NO_FATAL_FAILURE(Start({"caf\xe9.avi"}));
    Seen seen[4];
    EXPECT_TRUE(WaitForQuarters(x.display, run.window, seen)) << "the clip is not shown";
    ASSERT_TRUE(CloseAndWait(x.display, run));
    const std::string quiet = ReadAll(run.errFd.get());
    EXPECT_EQ(quiet.find("tamber: "), std::string::npos) << quiet;
    EXPECT_TRUE(std::filesystem::exists(work / "caf\xe9.xml")) << "no media store beside it";

    ASSERT_NO_FATAL_FAILURE(Start({"gone\xe9.avi"}));
    std::string err;
    ASSERT_TRUE(ReportAndClose(x.display, run, err));
    const std::string named = "tamber: Cannot open \"" + (work / "gone\xe9.avi").string() + "\"";
    EXPECT_NE(err.find(named + ": no such file\n"), std::string::npos) << err;
}

// Catches --help or --version that need a display, open a window or fail,
// and an unknown option that is not refused in one line on standard error.
TEST_F(EndToEnd, HelpVersionAndUnknownOptionsNeedNoDisplay) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // start of standard output
        const char* err;  // found in the single line on standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: tamber", nullptr},
        {{"-h", "clip.avi"}, 0, "Usage: tamber", nullptr},
        {{"--version"}, 0, "tamber 0.", nullptr},
        {{"-V"}, 0, "tamber 0.", nullptr},
        {{"--fullscreen", "clip.avi"}, 2, "", "'--fullscreen'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Answer a = RunWithoutDisplay(c.args, home);
        EXPECT_EQ(a.status, c.status) << a.err;
        EXPECT_EQ(a.out.rfind(c.out, 0), 0u) << a.out;
        if (c.err) {
            EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
            EXPECT_EQ(a.err.find('\n'), a.err.size() - 1) << a.err;
        } else {
            EXPECT_EQ(a.err, "");
            EXPECT_TRUE(!a.out.empty() && a.out.back() == '\n') << a.out;
        }
    }
    // Nothing was written: no settings folder came of it.
    EXPECT_FALSE(std::filesystem::exists(home / ".config"));
}

namespace {

// The local UDP ports of the process's sockets (its descriptors matched
// against the network namespace's socket table).
std::vector<int> UdpPortsOf(pid_t pid) {
    std::vector<std::string> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<int> ports;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::istringstream lines(testsupport::readFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
            ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

}  // namespace

// Catches numbers in the settings file that wrap or pass for numbers:
// OscPort=2^32+10001 bound port 10001, FrameCacheMB=2^44 left no cache at
// all, a window width of 2^32+100 became 100, and junk took the default
// without a word. Each is refused in one line on standard error that names
// the key, and the program goes on with the default: no socket on the
// wrapped port, the remote control on 9000 (unless another program has
// that port, which the program then says).
TEST_F(EndToEnd, SettingsNumbersOutOfRangeAreRefusedWithOneLineEach) {
    testsupport::makeClip(work, "small", {64, 48, 4});
    const std::filesystem::path settings = home / ".config" / "Quillon" / "Editor.conf";
    std::filesystem::create_directories(settings.parent_path());
    testsupport::writeFile(settings,
                           "OscPort=4294977297\n"
                           "FrameCacheMB=17592186044416\n"
                           "NormalX=10\nNormalY=10\nNormalWidth=4294967396\nNormalHeight=400\n"
                           "Maximised=yes\n");
    const struct {
        const char* key;
        const char* line;
    } refusals[] = {
        {"OscPort",
         "tamber: setting OscPort=4294977297 ignored: not a number in 0..65535; using 9000"},
        {"FrameCacheMB",
         "tamber: setting FrameCacheMB=17592186044416 ignored: not a number in "
         "0..17592186044415; using the default (a quarter of the memory there is)"},
        {"NormalWidth",
         "tamber: setting NormalWidth=4294967396 ignored: not a number in 0..1000000; using the "
         "default geometry"},
        {"Maximised", "tamber: setting Maximised=yes ignored: not a number in 0..1; using 0"},
    };

    ASSERT_NO_FATAL_FAILURE(Start({"small.avi"}));
    // The budget is read once the clip opens, after the window is up.
    std::string err = ErrorsUntil(run, "FrameCacheMB");
    const std::vector<int> ports = UdpPortsOf(run.pid);
    ASSERT_TRUE(CloseAndWait(x.display, run)) << "the program did not end after WM_DELETE_WINDOW";
    err += ReadAll(run.errFd.get());
    EXPECT_EQ(WEXITSTATUS(run.status), 0);

    for (const auto& r : refusals) {
        SCOPED_TRACE(r.key);
        std::istringstream lines(err);
        std::string line;
        int told = 0;
        while (std::getline(lines, line))
            if (line.find(std::string("setting ") + r.key + "=") != std::string::npos) {
                ++told;
                EXPECT_EQ(line, r.line);
            }
        EXPECT_EQ(told, 1) << err;
    }
    EXPECT_EQ(std::count(ports.begin(), ports.end(), 10001), 0) << "bound the wrapped port";
    const bool remoteOnDefault = std::count(ports.begin(), ports.end(), 9000) == 1;
    EXPECT_TRUE(remoteOnDefault || err.find("no OSC remote control") != std::string::npos) << err;
}

// Catches a signal that a logout, `kill` or a service manager sends, and
// that ends the program without what the close button writes: the layout and
// recent files in the settings and the open video's store.
class EndBySignal : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(EndBySignal, EndsAsTheCloseButtonDoes) {
    const std::filesystem::path clip = MakeQuarterClip(work);
    // A global store that cannot be read: no sequence overlay tints the picture.
    testsupport::writeFile(work / "GLOBAL.xml", "<not a store");

    ASSERT_NO_FATAL_FAILURE(Start({"quarters.avi"}));
    // The clip is open once it is shown.
    Seen seen[4];
    EXPECT_TRUE(WaitForQuarters(x.display, run.window, seen)) << "the clip was not shown";
    // The title names the open clip (the window manager may get it after
    // the picture).
    const auto titleBy = Clock::now() + std::chrono::seconds(10);
    while (!TitleIs(x.display, run.window, "Tamber - quarters.avi") && Clock::now() < titleBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(TitleIs(x.display, run.window, "Tamber - quarters.avi"));

    kill(run.pid, GetParam());
    const auto endBy = Clock::now() + std::chrono::seconds(60);
    while (!run.ended && Clock::now() < endBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run.ended = waitpid(run.pid, &run.status, WNOHANG) == run.pid;
    }
    if (!run.ended) kill(run.pid, SIGKILL), waitpid(run.pid, &run.status, 0);
    ASSERT_TRUE(run.ended) << "the program did not end after " << strsignal(GetParam());
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    const std::string settings =
        testsupport::readFile(home / ".config" / "Quillon" / "Editor.conf");
    EXPECT_NE(settings.find("AUI="), std::string::npos) << settings;
    EXPECT_NE(settings.find("file1=" + clip.string() + "\n"), std::string::npos) << settings;
    EXPECT_TRUE(std::filesystem::exists(work / "quarters.xml"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });
