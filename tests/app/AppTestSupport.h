#pragma once
// In-process harness for the program's GUI tests: a test application object
// with a private settings file, event pumping with deadlines, dialogs answered
// through the toolkit's modal-dialog hook, and pixels read back from the
// canvas.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/dataview.h>

#include "TempDir.h"
#include "app/EditorApp.h"
#include "app/EditorWindow.h"

class Canvas;

class TestApp : public EditorApp {
public:
    bool OnInit() override;
    // Forgets every setting: the file goes and a fresh store is opened.
    void ResetSettings();
    // Reopens the store from its file, as a new run of the program would.
    void ReopenSettings();
};

TestApp& GetTestApp();

// Runs the event loop until pred holds; false after a generous deadline.
bool PumpUntil(const std::function<bool()>& pred, double seconds = 20.0);
// Runs the event loop for a few rounds so that pending layout settles.
void PumpABit(int rounds = 20);
// Runs a command (real X input from xdotool, say) to its end while the GUI
// keeps handling events; returns its exit status.
int RunPumping(const std::vector<std::string>& argv);

// Answers every modal dialog with the given function (its result is what
// ShowModal returns) while it lives, and counts them.
class DialogAnswer : public wxModalDialogHook {
public:
    explicit DialogAnswer(std::function<int(wxDialog*)> answer);
    ~DialogAnswer() override;
    int count = 0;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
};

// One test: its own current folder (GLOBAL.xml lands there), fresh settings,
// and at most one main window, destroyed at the end.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the main window as the application does and waits until the
    // canvas is on screen.
    EditorWindow* MakeWindow();
    // Destroys the window (if any) and waits until it is gone.
    void DestroyWindow();
    // Closes the window through its close button path (close event).
    void CloseWindow();

    testsupport::TempDir m_dir{"app"};
    std::filesystem::path m_oldCwd;
    EditorWindow* m_window = nullptr;
};

// An RGB picture read back from the canvas, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads width x height pixels of the back buffer of the GL context that is
// current (the one just drawn with).
Picture ReadBackBuffer(int width, int height);

// Redraws the canvas and reads what it shows.
Picture ReadCanvas(Canvas* canvas);

// Resizes the main window and waits until the canvas has taken its new size.
void ResizeAndSettle(EditorWindow* window, const wxSize& size);

// Sends control the command event of the given type, as a click would.
void Click(wxWindow* control, wxEventType type);

// The names of folder's children in tree, in order (as the store has them:
// without a cue number or the playing mark).
std::vector<std::string> Children(wxDataViewTreeCtrl* tree, const wxDataViewItem& folder);

// The child of folder of that name; not IsOk() if there is none.
wxDataViewItem ChildNamed(wxDataViewTreeCtrl* tree, const wxDataViewItem& folder,
                          const std::string& text);

// Writes a GLOBAL.xml in the current folder that the store cannot read: no
// global store, so no overlay over the picture and no playing position.
void BlockGlobalStore();
