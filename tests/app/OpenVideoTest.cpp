// Opening videos: frame 0 on screen, what is remembered, failed opens, the
// File > Open dialog, recent entries, and the rules for both stores.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtk/gtk.h>

#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/dataview.h>

#include "AppTestSupport.h"
#include "clips.h"
#include "display/Canvas.h"
#include "files.h"
#include "kestrine.h"
#include "sequence/SequencePanel.h"

// Xlib last: its macros (None, Status, ...) clash with GoogleTest.
#include "XWindows.h"

namespace fs = std::filesystem;

namespace {

// Whether the X server holds a mapped window of this process with that title.
bool ProcessWindowTitled(const char* title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool found =
        xwindows::FindWindow(d, DefaultRootWindow(d), getpid(), title, xwindows::Mapped::Only) != 0;
    XCloseDisplay(d);
    return found;
}

// Frame 0 of a test clip fills the canvas where the placement puts it: checked
// at the centre and near the four corners of the picture, in true colours.
void ExpectFrameZero(EditorWindow* w, int iw, int ih) {
    const Picture p = ReadCanvas(w->m_canvas);
    double offX = 0, offY = 0;
    Canvas::ImagePlacement(iw, ih, p.width, p.height, offX, offY);
    for (double u : {0.15, 0.5, 0.85})
        for (double v : {0.15, 0.5, 0.85}) {
            const int x = static_cast<int>((offX + u * (1 - 2 * offX)) * p.width);
            const int y = static_cast<int>((offY + v * (1 - 2 * offY)) * p.height);
            int r, g, b;
            testsupport::rampColour(u, v, r, g, b);
            const uint8_t* c = p.At(x, y);
            EXPECT_NEAR(c[0], r, 12) << "red at " << u << "," << v;
            EXPECT_NEAR(c[1], g, 12) << "green at " << u << "," << v;
            EXPECT_NEAR(c[2], b, 12) << "blue at " << u << "," << v;
        }
}

wxString Setting(const char* key) { return GetTestApp().GetConfig()->Read(key, "(none)"); }

}  // namespace

using OpenVideoTest = AppTest;

// Catches an open that does not show frame 0 (or shows it in wrong colours),
// forgets the file, sets the wrong slider range, or does not start the timer.
TEST_F(OpenVideoTest, OpenShowsFrameZeroAndRemembersTheFile) {
    BlockGlobalStore();
    const fs::path clip = testsupport::makeClip(m_dir / "clips", "dance", {160, 120, 12});
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    EXPECT_EQ(w->GetTitle(), "Tamber");
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    ExpectFrameZero(w, 160, 120);
    // The title names the open clip, as the X server holds it for the
    // window list and the task bar.
    EXPECT_EQ(w->GetTitle(), "Tamber - dance.avi");
    EXPECT_TRUE(PumpUntil([] { return ProcessWindowTitled("Tamber - dance.avi"); }, 10));

    EXPECT_EQ(w->m_positionSlider->GetMin(), 0);
    EXPECT_EQ(w->m_positionSlider->GetMax(), 11);
    EXPECT_EQ(w->Model().Frame(), 0);
    EXPECT_TRUE(w->m_timer->IsRunning());
    EXPECT_EQ(w->m_timer->GetInterval(), 30);
    EXPECT_FALSE(w->m_timer->IsOneShot());
    EXPECT_EQ(Setting("LastFile"), "dance.avi");
    EXPECT_EQ(Setting("LastDir"), (m_dir / "clips").string());
    EXPECT_EQ(Setting("file1"), clip.string());
    ASSERT_EQ(w->m_fileHistory.GetCount(), 1u);
    EXPECT_EQ(w->m_fileHistory.GetHistoryFile(0), clip.string());
    EXPECT_NE(w->m_fileMenu->FindItem(5051), nullptr);
    EXPECT_NE(w->Model().MediaStoreIfOpen(), nullptr);
    EXPECT_EQ(w->GetMediaStore(), w->Model().MediaStoreIfOpen());

    // Opening it again keeps one entry and the same store.
    void* store = w->Model().MediaStoreIfOpen();
    w->OpenVideo(clip.wstring().c_str());
    EXPECT_EQ(w->m_fileHistory.GetCount(), 1u);
    EXPECT_EQ(w->Model().MediaStoreIfOpen(), store);

    // The media store is written beside the video when the window goes.
    DestroyWindow();
    EXPECT_TRUE(fs::exists(m_dir / "clips" / "dance.xml"));
}

// Catches a failed open that leaves the old clip half alive (its picture,
// slider range, MEDIA items or running timer), loses what its store held,
// touches the global store, the settings or the recent list, or fails
// without saying what failed; and a later open that keeps the message.
TEST_F(OpenVideoTest, FailedOpenLeavesNoVideoAndSaysWhy) {
    // No overlay: it would tint the picture being checked.
    BlockGlobalStore();
    const fs::path clip = testsupport::makeClip(m_dir, "good", {160, 120, 12});
    std::ofstream(m_dir / "junk.avi") << "this is not a video";
    std::ofstream(m_dir / "empty.avi");
    std::ofstream(m_dir / "store.xml") << "<?xml version=\"1.0\"?><sequences/>";
    fs::create_directories(m_dir / "folder.avi");
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    SequencePanel* panel = w->m_sequencePanel;
    wxDataViewTreeCtrl* tree = panel->m_tree;

    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {m_dir / "missing.avi", "no such file"}, {m_dir / "junk.avi", "not a video"},
        {m_dir / "empty.avi", "not a video"},    {m_dir / "store.xml", "not a video"},
        {m_dir / "folder.avi", "folder"},        {fs::path(), "no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        fs::remove(m_dir / "good.xml");
        w->OpenVideo(clip.wstring().c_str());
        ASSERT_NE(w->GetVideoHandle(), nullptr);
        ExpectFrameZero(w, 160, 120);
        ASSERT_TRUE(tbAddKeyFrame(w->Model().MediaStoreIfOpen(), L"kept", 0.5));
        panel->FillBranch(panel->m_mediaKeyframes, panel->m_mediaRanges, panel->m_mediaSequences,
                          w->Model().MediaStoreIfOpen());
        ASSERT_EQ(tree->GetChildCount(panel->m_mediaKeyframes), 1u);

        w->OpenVideo(c.path.wstring().c_str());
        EXPECT_EQ(w->GetVideoHandle(), nullptr);
        EXPECT_EQ(w->GetTitle(), "Tamber") << "the title names a clip no longer open";
        EXPECT_EQ(w->GetMediaStore(), nullptr);
        EXPECT_EQ(w->Model().MediaStoreIfOpen(), nullptr);
        EXPECT_FALSE(w->m_timer->IsRunning());
        // (GTK's slider keeps max above min: 0..0 reads back as 0..1.)
        EXPECT_LE(w->m_positionSlider->GetMax(), 1);
        EXPECT_EQ(w->Model().Frame(), 0);
        EXPECT_FALSE(w->GetMenuBar()->IsEnabled(10008));
        // The MEDIA branch is empty; what the old store held was saved first.
        EXPECT_EQ(tree->GetChildCount(panel->m_mediaKeyframes), 0u);
        EXPECT_NE(testsupport::readFile(m_dir / "good.xml").find("kept"), std::string::npos);
        EXPECT_EQ(Setting("LastFile"), "good.avi");
        EXPECT_EQ(Setting("file1"), clip.string());
        EXPECT_EQ(w->m_fileHistory.GetCount(), 1u);
        const wxString status = w->GetStatusBar()->GetStatusText(0);
        EXPECT_TRUE(status.Contains(c.path.filename().string())) << status;
        EXPECT_TRUE(status.Contains(c.reason)) << status;
        // The canvas shows no picture: black almost everywhere (the overlay's
        // thin lines may cross a few of the points).
        const Picture p = ReadCanvas(w->m_canvas);
        int dark = 0;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                const uint8_t* px = p.At((2 * i + 1) * p.width / 20, (2 * j + 1) * p.height / 20);
                if (px[0] + px[1] + px[2] < 30) ++dark;
            }
        EXPECT_GE(dark, 90) << "the old picture is still shown";
    }
    // The next good open works as ever, finds what was saved, and the
    // message goes.
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    ExpectFrameZero(w, 160, 120);
    EXPECT_EQ(w->m_positionSlider->GetMax(), 11);
    EXPECT_TRUE(w->m_timer->IsRunning());
    EXPECT_EQ(tree->GetChildCount(panel->m_mediaKeyframes), 1u);
    EXPECT_EQ(w->GetStatusBar()->GetStatusText(0), "");
}

// Catches a failed open that closes, reloads or empties the global store,
// which belongs to no clip.
TEST_F(OpenVideoTest, FailedOpenLeavesTheGlobalStoreAlone) {
    const fs::path clip = testsupport::makeClip(m_dir, "good", {64, 48, 4});
    EditorWindow* w = MakeWindow();
    void* global = w->GetGlobalStore();
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(tbSaveSequence(global, L"G"));
    SequencePanel* panel = w->m_sequencePanel;
    panel->FillBranch(panel->m_globalKeyframes, panel->m_globalRanges, panel->m_globalSequences,
                      global);
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);

    w->OpenVideo((m_dir / "missing.avi").wstring().c_str());
    EXPECT_EQ(w->GetVideoHandle(), nullptr);
    EXPECT_EQ(w->Model().GlobalStoreIfOpen(), global);
    EXPECT_EQ(w->GetGlobalStore(), global);
    EXPECT_EQ(tbGetSequenceCount(global), 1);
    EXPECT_EQ(panel->m_tree->GetChildCount(panel->m_globalSequences), 1u);
}

// Catches media store switching on a different spelling of the same file,
// or keeping the old store for a different file (names differing in case
// are different files here).
TEST_F(OpenVideoTest, MediaStoreFollowsTheFileNotItsSpelling) {
    BlockGlobalStore();
    const fs::path clip = testsupport::makeClip(m_dir / "v", "clip", {64, 48, 5});
    fs::create_directories(m_dir / "v" / "sub");
    fs::copy_file(clip, m_dir / "v" / "CLIP.avi");
    fs::copy_file(clip, m_dir / "v" / "noext");
    EditorWindow* w = MakeWindow();
    w->OpenVideo(clip.wstring().c_str());
    void* store = w->Model().MediaStoreIfOpen();
    ASSERT_NE(store, nullptr);

    const struct {
        fs::path path;
        bool sameStore;
    } cases[] = {
        {m_dir / "v" / "." / "clip.avi", true}, {m_dir / "v" / "sub" / ".." / "clip.avi", true},
        {fs::path("v") / "clip.avi", true},  // relative to the current folder
        {m_dir / "v" / "CLIP.avi", false},      {m_dir / "v" / "noext", false},
    };
    // A switch saves the store it closes, so with the store files removed
    // beforehand a file that comes back shows a switch. (Handles cannot
    // tell: a new store may reuse the address of the one just closed.)
    fs::path storeFile = m_dir / "v" / "clip.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        fs::remove(storeFile);
        w->OpenVideo(c.path.wstring().c_str());
        ASSERT_NE(w->GetVideoHandle(), nullptr);
        ASSERT_NE(w->Model().MediaStoreIfOpen(), nullptr);
        EXPECT_EQ(fs::exists(storeFile), !c.sameStore);
        if (!c.sameStore) storeFile = fs::path(c.path).replace_extension(".xml");
    }
    DestroyWindow();
    EXPECT_TRUE(fs::exists(m_dir / "v" / "noext.xml"));
}

// Catches a global store looked up anywhere but the current folder, one
// that is not retried after a failure, or not saved at the end.
TEST_F(OpenVideoTest, GlobalStoreOpensInTheCurrentFolderAndIsRetried) {
    BlockGlobalStore();
    EditorWindow* w = MakeWindow();
    EXPECT_EQ(w->GetGlobalStore(), nullptr);
    EXPECT_EQ(w->Model().GlobalStoreIfOpen(), nullptr);
    fs::remove("GLOBAL.xml");
    w->m_canvas->Refresh(false);
    ASSERT_TRUE(PumpUntil([&] { return w->Model().GlobalStoreIfOpen() != nullptr; }));
    EXPECT_EQ(w->GetGlobalStore(), w->Model().GlobalStoreIfOpen());
    DestroyWindow();
    EXPECT_TRUE(fs::exists(m_dir / "GLOBAL.xml"));
}

// Catches a File > Open dialog with the wrong text, folder, file, pattern,
// style or name, and a cancelled dialog that opens something.
TEST_F(OpenVideoTest, OpenDialogStartsAtTheLastFileAndCancelDoesNothing) {
    const fs::path clip = testsupport::makeClip(m_dir / "in", "first", {64, 48, 4});
    const fs::path second = testsupport::makeClip(m_dir / "in", "second", {64, 48, 4});
    EditorWindow* w = MakeWindow();
    wxCommandEvent open(wxEVT_MENU, 10005);

    std::vector<std::pair<wxString, wxString>> seen;
    {
        DialogAnswer answer([&](wxDialog* d) {
            auto* dialog = dynamic_cast<wxFileDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return int(wxID_CANCEL);
            EXPECT_EQ(dialog->GetMessage(), "Open Video File...");
            EXPECT_EQ(dialog->GetWildcard(), "*");
            EXPECT_TRUE(dialog->HasFlag(wxFD_OPEN));
            EXPECT_TRUE(dialog->HasFlag(wxFD_FILE_MUST_EXIST));
            EXPECT_EQ(dialog->GetName(), "filedlg");
            EXPECT_EQ(dialog->GetParent(), w);
            seen.emplace_back(dialog->GetDirectory(), dialog->GetFilename());
            return int(wxID_CANCEL);
        });
        w->GetEventHandler()->ProcessEvent(open);
        EXPECT_EQ(w->GetVideoHandle(), nullptr);
        w->OpenVideo(clip.wstring().c_str());
        w->GetEventHandler()->ProcessEvent(open);
        EXPECT_EQ(answer.count, 2);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, (m_dir / "in").string());
    EXPECT_EQ(seen[1].second, "first.avi");

    DialogAnswer choose([&](wxDialog* d) {
        auto* dialog = static_cast<wxFileDialog*>(d);
        dialog->SetPath(second.string());
        // GTK's chooser takes the path once it has read the folder.
        EXPECT_TRUE(PumpUntil([&] { return !dialog->GetPath().empty(); }));
        return int(wxID_OK);
    });
    w->GetEventHandler()->ProcessEvent(open);
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    EXPECT_EQ(wxString(w->Model().VideoPath()), second.string());
    EXPECT_EQ(Setting("LastFile"), "second.avi");
}

// Catches recent entries that open the wrong file, and a vanished file that
// is dropped from the list or leaves a video open.
TEST_F(OpenVideoTest, RecentEntriesOpenTheirFile) {
    const fs::path a = testsupport::makeClip(m_dir, "a", {64, 48, 4});
    const fs::path b = testsupport::makeClip(m_dir, "b", {64, 48, 6});
    GetTestApp().GetConfig()->Write("file1", wxString(b.string()));
    GetTestApp().GetConfig()->Write("file2", wxString(a.string()));
    EditorWindow* w = MakeWindow();

    wxCommandEvent second(wxEVT_MENU, 5052);
    w->GetEventHandler()->ProcessEvent(second);
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    EXPECT_EQ(wxString(w->Model().VideoPath()), a.string());
    EXPECT_EQ(w->m_positionSlider->GetMax(), 3);
    EXPECT_EQ(w->m_fileHistory.GetHistoryFile(0), a.string());  // moved to the top

    fs::remove(b);
    wxCommandEvent vanished(wxEVT_MENU, 5052);
    w->GetEventHandler()->ProcessEvent(vanished);
    EXPECT_EQ(w->GetVideoHandle(), nullptr);
    EXPECT_EQ(w->m_fileHistory.GetCount(), 2u);
}

// Catches a damaged media store that stops the video from showing, is
// overwritten (its sequences lost), or is never tried again.
TEST_F(OpenVideoTest, UnreadableMediaStoreIsLeftAloneAndRetried) {
    BlockGlobalStore();
    const fs::path clip = testsupport::makeClip(m_dir, "kept", {160, 120, 6});
    const std::string damaged = "<not a store";
    std::ofstream(m_dir / "kept.xml") << damaged;
    EditorWindow* w = MakeWindow();
    ResizeAndSettle(w, wxSize(900, 700));
    w->OpenVideo(clip.wstring().c_str());
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    EXPECT_EQ(w->Model().MediaStoreIfOpen(), nullptr);
    EXPECT_EQ(w->GetMediaStore(), nullptr);
    ExpectFrameZero(w, 160, 120);

    DestroyWindow();
    EXPECT_EQ(testsupport::readFile(m_dir / "kept.xml"), damaged);

    fs::remove(m_dir / "kept.xml");
    w = MakeWindow();
    w->OpenVideo(clip.wstring().c_str());
    EXPECT_NE(w->GetMediaStore(), nullptr);
}

// Catches a window that takes no dropped files, opens another than the
// first of several, or does something on a drop without a file. (The drag
// itself, through X, is in DropTest.cpp.)
TEST_F(OpenVideoTest, DroppedFilesOpenTheFirst) {
    const fs::path first = testsupport::makeClip(m_dir, "first", {64, 48, 4});
    const fs::path second = testsupport::makeClip(m_dir, "second", {64, 48, 6});
    EditorWindow* w = MakeWindow();
    auto* target = dynamic_cast<wxFileDropTarget*>(w->GetDropTarget());
    ASSERT_NE(target, nullptr);

    EXPECT_FALSE(target->OnDropFiles(20, 20, wxArrayString()));
    PumpABit();
    EXPECT_EQ(w->GetVideoHandle(), nullptr);

    wxArrayString files;
    files.Add(first.string());
    files.Add(second.string());
    EXPECT_TRUE(target->OnDropFiles(20, 20, files));
    ASSERT_TRUE(PumpUntil([&] { return w->GetVideoHandle() != nullptr; }));
    EXPECT_EQ(wxString(w->Model().VideoPath()), first.string());
    EXPECT_EQ(w->m_positionSlider->GetMax(), 3);
    EXPECT_EQ(Setting("file1"), first.string());
    EXPECT_EQ(w->m_fileHistory.GetCount(), 1u);
}

// Catches a file whose name is not UTF-8 (Latin-1 "caf\xe9" from another
// system) that does not open, by any of the ways a user opens one: the
// toolkit holds such a name as its file-name conversion makes it, and the
// libraries must reach that very file. Also catches its media store made
// under another name, a recent list that loses the name on its way through
// the settings file, and a failure report that does not name such a file.
TEST_F(OpenVideoTest, NameThatIsNotUtf8OpensEveryWay) {
    const fs::path clip = testsupport::makeClip(m_dir, "caf\xe9", {64, 48, 5});
    // As the toolkit gives names from its dialog, a drop or the command line.
    const wxString name(clip.c_str(), *wxConvFileName);
    const wxString missing((m_dir / "gone\xe9.avi").c_str(), *wxConvFileName);
    EditorWindow* w = MakeWindow();
    wxCommandEvent open(wxEVT_MENU, 10005);
    const std::function<void()> ways[] = {
        [&] { w->OpenVideo(name.wc_str()); },
        [&] {
            DialogAnswer choose([&](wxDialog* d) {
                auto* chooser = GTK_FILE_CHOOSER(d->GetHandle());
                gtk_file_chooser_set_filename(chooser, clip.c_str());
                // GTK's chooser takes the file once it has read the folder.
                EXPECT_TRUE(PumpUntil([&] {
                    gchar* chosen = gtk_file_chooser_get_filename(chooser);
                    const bool there = chosen && clip == chosen;
                    g_free(chosen);
                    return there;
                }));
                return int(wxID_OK);
            });
            w->GetEventHandler()->ProcessEvent(open);
        },
        [&] {
            auto* target = dynamic_cast<wxFileDropTarget*>(w->GetDropTarget());
            ASSERT_NE(target, nullptr);
            wxArrayString files;
            files.Add(name);
            EXPECT_TRUE(target->OnDropFiles(20, 20, files));
            PumpUntil([&] { return w->GetVideoHandle() != nullptr; });
        },
    };
    for (const auto& way : ways) {
        w->OpenVideo(missing.wc_str());
        ASSERT_EQ(w->GetVideoHandle(), nullptr);
        way();
        ASSERT_NE(w->GetVideoHandle(), nullptr);
        EXPECT_EQ(w->m_positionSlider->GetMax(), 4);
        EXPECT_EQ(w->m_fileHistory.GetHistoryFile(0), name);
        EXPECT_EQ(Setting("LastFile"), wxString("caf\xe9.avi", *wxConvFileName));
    }
    ASSERT_NE(w->GetMediaStore(), nullptr);
    ASSERT_TRUE(tbSaveSequence(w->GetMediaStore(), L"kept"));

    // The report names the missing file (its odd byte shown as GTK shows
    // one); standard error is the command line's, checked there.
    w->OpenVideo(missing.wc_str());
    const wxString status = w->GetStatusBar()->GetStatusText(0);
    EXPECT_TRUE(status.Contains(wxString::FromUTF8("gone\xef\xbf\xbd.avi"))) << status;
    EXPECT_TRUE(status.Contains("no such file")) << status;
    EXPECT_TRUE(fs::exists(m_dir / "caf\xe9.xml")) << "the media store under the video's name";

    // The recent list as a new run reads it from the settings file.
    DestroyWindow();
    GetTestApp().ReopenSettings();
    w = MakeWindow();
    ASSERT_EQ(w->m_fileHistory.GetCount(), 1u);
    EXPECT_EQ(w->m_fileHistory.GetHistoryFile(0), name);
    wxCommandEvent recent(wxEVT_MENU, 5051);
    w->GetEventHandler()->ProcessEvent(recent);
    ASSERT_NE(w->GetVideoHandle(), nullptr);
    ASSERT_NE(w->GetMediaStore(), nullptr);
    EXPECT_EQ(tbGetSequenceCount(w->GetMediaStore()), 1);
}
