// Dropping files on the window as a user does: a drag started in another
// program (the drag source) with real pointer input, carried to the window
// by the X drag-and-drop protocol.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/dnd.h>
#include <wx/slider.h>
#include <wx/statusbr.h>

#include "AppTestSupport.h"
#include "UniqueFd.h"
#include "clips.h"
#include "display/Canvas.h"

namespace fs = std::filesystem;

namespace {

// A child process; killed and reaped when the object goes.
struct Child {
    pid_t pid = -1;
    tamber::UniqueFd outFd;
    std::string out;
    bool ended = false;

    explicit Child(const std::vector<std::string>& args) {
        // (The pipe's own ends close at exec.)
        tamber::Pipe output = tamber::makePipe(O_CLOEXEC);
        if (!output.readEnd) return;
        pid = fork();
        if (pid == 0) {
            dup2(output.writeEnd.get(), STDOUT_FILENO);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        output.writeEnd.reset();
        outFd = std::move(output.readEnd);
        fcntl(outFd.get(), F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Takes what the child printed so far and notes whether it has ended.
    void Poll() {
        char buffer[256];
        ssize_t got = 0;
        while (outFd && (got = read(outFd.get(), buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(got));
        if (!ended && pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) ended = true;
    }
};

// Where the drag source's window is on screen, once it has said so.
bool SourceArea(Child& source, wxRect& area) {
    source.Poll();
    const size_t at = source.out.find("at ");
    if (at == std::string::npos || source.out.find('\n', at) == std::string::npos) return false;
    return std::sscanf(source.out.c_str() + at, "at %d %d %d %d", &area.x, &area.y, &area.width,
                       &area.height) == 4;
}

// Presses the left button on the source, moves the pointer in steps to the
// target point and lets go there; runs beside the test's event loop, which
// must keep answering the drag-and-drop messages meanwhile.
std::vector<std::string> DragCommand(const wxRect& from, const wxPoint& to) {
    const wxPoint start = from.GetPosition() + wxPoint(from.width / 2, from.height / 2);
    std::vector<std::string> cmd{"xdotool"};
    auto move = [&](int x, int y) {
        for (const std::string& part :
             {std::string("mousemove"), std::to_string(x), std::to_string(y), std::string("sleep"),
              std::string("0.2")})
            cmd.push_back(part);
    };
    move(start.x, start.y);
    for (const char* part : {"mousedown", "1", "sleep", "0.3"}) cmd.push_back(part);
    for (int step = 1; step <= 6; ++step)
        move(start.x + (to.x - start.x) * step / 6, start.y + (to.y - start.y) * step / 6);
    move(to.x + 2, to.y + 2);
    for (const char* part : {"mouseup", "1"}) cmd.push_back(part);
    return cmd;
}

// Runs one drag from a fresh source onto the point; true when the source
// reports the drag over (its outcome in result).
bool Drag(const std::vector<std::string>& sourceArgs, const wxPoint& to, int& result) {
    Child source(sourceArgs);
    wxRect area;
    if (!PumpUntil([&] { return SourceArea(source, area); }, 30)) {
        ADD_FAILURE() << "the drag source did not come up: " << source.out;
        return false;
    }
    PumpABit();
    Child pointer(DragCommand(area, to));
    const bool over = PumpUntil(
        [&] {
            source.Poll();
            pointer.Poll();
            return source.out.find("result ") != std::string::npos;
        },
        60);
    if (!over) return false;
    result = std::atoi(source.out.c_str() + source.out.find("result ") + 7);
    PumpUntil(
        [&] {
            pointer.Poll();
            return pointer.ended;
        },
        20);
    return true;
}

wxPoint Centre(wxWindow* window) {
    const wxRect r = window->GetScreenRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace

using DropTest = AppTest;

// Catches a window that refuses a real file drag (on the canvas or on the
// control pane), opens another than the first file dragged, or acts on a
// drag of text instead of files.
TEST_F(DropTest, DraggedFilesOpenAndTextDoesNothing) {
    const fs::path first = testsupport::makeClip(m_dir, "first", {64, 48, 4});
    const fs::path second = testsupport::makeClip(m_dir, "second", {64, 48, 6});
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(700, 560));
    w->Raise();
    PumpABit();

    int result = -1;
    ASSERT_TRUE(Drag({DRAG_SOURCE, "text", first.string()}, Centre(w->m_canvas), result))
        << "the text drag did not end";
    PumpABit(40);
    EXPECT_EQ(w->GetVideoHandle(), nullptr) << "a text drop opened something";
    // Refused: GTK reports a refused drop as cancelled.
    EXPECT_TRUE(result == wxDragNone || result == wxDragCancel) << "drag result " << result;

    ASSERT_TRUE(
        Drag({DRAG_SOURCE, "files", second.string(), first.string()}, Centre(w->m_canvas), result))
        << "the file drag did not end";
    ASSERT_TRUE(PumpUntil([&] { return w->GetVideoHandle() != nullptr; }, 20))
        << "a file dropped on the canvas did not open (drag result " << result << ")";
    EXPECT_EQ(wxString(w->Model().VideoPath()), second.string());
    EXPECT_EQ(w->m_positionSlider->GetMax(), 5);

    // Anywhere in the window: the slider's pane.
    ASSERT_TRUE(Drag({DRAG_SOURCE, "files", first.string()}, Centre(w->m_positionSlider), result))
        << "the file drag did not end";
    ASSERT_TRUE(PumpUntil([&] { return wxString(w->Model().VideoPath()) == first.string(); }, 20))
        << "a file dropped on the slider did not open (drag result " << result << ")";
    EXPECT_EQ(w->m_positionSlider->GetMax(), 3);

    // A name that is not UTF-8 (Latin-1 "caf\xe9") opens too.
    const fs::path latin1 = testsupport::makeClip(m_dir, "caf\xe9", {64, 48, 2});
    const wxString latin1Name(latin1.c_str(), *wxConvFileName);
    ASSERT_TRUE(Drag({DRAG_SOURCE, "files", latin1.string()}, Centre(w->m_canvas), result))
        << "the file drag did not end";
    ASSERT_TRUE(PumpUntil([&] { return w->m_fileHistory.GetHistoryFile(0) == latin1Name; }, 20))
        << "a file whose name is not UTF-8 did not open (drag result " << result
        << "): " << w->GetStatusBar()->GetStatusText(0);
    ASSERT_NE(w->GetVideoHandle(), nullptr);
}
