/*
 * Runs the real editor inside the test process and keeps each test apart from the next. SetUp
 * enters the test's folder and renews the settings, MakeWindow builds the window, and TearDown
 * destroys it before leaving the folder. Nearly every wait goes through PumpUntil, which runs the
 * event loop by hand between checks of a condition.
 */
#include "AppTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <fstream>

#include <wx/filename.h>
#include <wx/utils.h>

#include "Child.h"
#include "clips.h"
#include "display/Canvas.h"
#include "sequence/SequencePanel.h"

bool TestApp::OnInit() {
    // Tests make and destroy many windows; the loop must outlive them all.
    SetExitOnFrameDelete(false);
    return true;
}

void TestApp::ResetSettings() {
    m_config.reset();
    std::error_code ignored;
    std::filesystem::remove(UserSettingsPath().ToStdString(), ignored);
    m_config = CreateSettingsStore();
}

void TestApp::ReopenSettings() {
    // Without this reset the new store would be created while the old one still existed, as an
    // assignment evaluates its right side first.
    m_config.reset();
    m_config = CreateSettingsStore();
}

TestApp& GetTestApp() { return *static_cast<TestApp*>(wxApp::GetInstance()); }

bool PumpUntil(const std::function<bool()>& pred, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        // Checked only after pred has failed, so pred runs at least once even with zero seconds.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // With true, a Yield inside another Yield returns quietly instead of raising an assertion.
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    return true;
}

void PumpABit(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
}

DialogAnswer::DialogAnswer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) {
    // Registered only once m_answer is set, since Enter calls it.
    Register();
}
DialogAnswer::~DialogAnswer() { Unregister(); }

int DialogAnswer::Enter(wxDialog* dialog) {
    ++count;
    return m_answer(dialog);
}

void AppTest::SetUp() {
    m_oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    GetTestApp().ResetSettings();
}

void AppTest::TearDown() {
    // The window goes while the test's folder is still current, so a relative path used during its
    // destruction stays in there.
    DestroyWindow();
    std::filesystem::current_path(m_oldCwd);  // the folder goes with the fixture
}

EditorWindow* AppTest::MakeWindow() {
    // Owned by the toolkit like the program's own window.
    m_window = new EditorWindow("Tamber", wxSize(400, 300));
    m_window->Show(true);
    // ASSERT_TRUE needs a void function, so a timeout here marks the test failed but still returns
    // the window.
    EXPECT_TRUE(PumpUntil([&] { return m_window->m_canvas->IsShownOnScreen(); }))
        << "canvas never came on screen";
    PumpABit();
    return m_window;
}

void AppTest::DestroyWindow() {
    if (!m_window) return;
    // Destroy only queues a top-level window for deletion; the idle processing in PumpUntil
    // deletes it.
    m_window->Destroy();
    m_window = nullptr;
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
}

void AppTest::CloseWindow() {
    ASSERT_NE(m_window, nullptr);
    m_window->Close();
    m_window = nullptr;
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
}

Picture ReadBackBuffer(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    std::vector<uint8_t> bottomUp(static_cast<size_t>(picture.width) * picture.height * 3);
    glReadBuffer(GL_BACK);
    // The default alignment of 4 would pad rows: at width 5, 15 bytes become 16 and overrun the
    // tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    picture.rgb.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(picture.width) * 3;
    // OpenGL delivers the bottom row first, so with height 4, row 0 is copied from row 3.
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(&bottomUp[(picture.height - 1 - y) * row], row, &picture.rgb[y * row]);
    return picture;
}

Picture ReadCanvas(Canvas* canvas) {
    // ShowFrame leaves the canvas's context current; the back buffer still
    // holds the frame just drawn.
    canvas->ShowFrame(0, 0, nullptr, 0);
    int width = 0, height = 0;
    canvas->GetClientSize(&width, &height);
    return ReadBackBuffer(width, height);
}

void ResizeAndSettle(EditorWindow* window, const wxSize& size) {
    window->SetSize(size);
    wxSize last;
    int stable = 0;
    PumpUntil([&] {
        const wxSize now = window->m_canvas->GetClientSize();
        // Any change of size restarts the count, so eleven equal readings in a row are needed. A
        // timeout is not reported.
        stable = (now == last) ? stable + 1 : 0;
        last = now;
        return window->GetSize() == size && stable > 10;
    });
}

void Click(wxWindow* control, wxEventType type) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

// The path is relative, so call this after SetUp and before the first paint opens the store.
void BlockGlobalStore() { std::ofstream("GLOBAL.xml") << "not a store\n"; }

namespace {

// The names the tree lists under folder, as the panel keeps them (an
// item's text may carry a cue number and the playing mark).
std::vector<std::pair<wxDataViewItem, std::string>> Named(wxDataViewTreeCtrl* tree,
                                                          const wxDataViewItem& folder) {
    auto* panel = dynamic_cast<SequencePanel*>(tree->GetParent());
    std::vector<std::pair<wxDataViewItem, std::string>> named;
    for (int i = 0; i < tree->GetChildCount(folder); ++i) {
        const wxDataViewItem child = tree->GetNthChild(folder, static_cast<unsigned>(i));
        const wxString name = panel ? panel->NameOf(child) : tree->GetItemText(child);
        named.emplace_back(child, name.utf8_string());
    }
    return named;
}

}  // namespace

std::vector<std::string> Children(wxDataViewTreeCtrl* tree, const wxDataViewItem& folder) {
    std::vector<std::string> texts;
    for (const auto& [item, name] : Named(tree, folder)) texts.push_back(name);
    return texts;
}

wxDataViewItem ChildNamed(wxDataViewTreeCtrl* tree, const wxDataViewItem& folder,
                          const std::string& text) {
    // With duplicate names the first child wins.
    for (const auto& [item, name] : Named(tree, folder))
        if (name == text) return item;
    return {};
}

int RunPumping(const std::vector<std::string>& argv) {
    testsupport::Child child(argv);
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(PumpUntil([&] { return child.hasEnded(); }, 60.0)) << argv[0] << " never ended";
    return child.lastStatus();
}
