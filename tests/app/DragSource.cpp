// A drag source for the drop test, in a process of its own as a file manager
// would be: when the left button goes down on its window it drags what its
// arguments name, "files PATH..." (a file list) or "text TEXT". It prints
// where its window is on screen ("at X Y W H") once shown, and the drag's
// outcome ("result N", the toolkit's wxDragResult) when the drag ends, then
// quits.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>

namespace {

class SourceFrame : public wxFrame {
public:
    SourceFrame(bool files, std::vector<std::string> items)
        : wxFrame(nullptr, wxID_ANY, "Drag source", wxDefaultPosition, wxSize(200, 200)),
          m_files(files),
          m_paths(std::move(items)),
          m_text(m_paths.empty() ? wxString() : wxString(m_paths[0])),
          m_panel(new wxPanel(this)) {
        m_panel->Bind(wxEVT_LEFT_DOWN, &SourceFrame::OnLeftDown, this);
        m_panel->Bind(wxEVT_PAINT, &SourceFrame::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent& event) {
        event.Skip();
        if (m_told) return;
        m_told = true;
        CallAfter([this] {
            const wxRect r = m_panel->GetScreenRect();
            std::printf("at %d %d %d %d\n", r.x, r.y, r.width, r.height);
            std::fflush(stdout);
        });
    }

    void OnLeftDown(wxMouseEvent&) {
        wxDataObject* data = nullptr;
        if (m_files) {
            // The URI list a file manager sends: the name's bytes, %-escaped
            // (the toolkit's own file list would send a name that is not
            // UTF-8 as the UTF-8 of its stand-in characters).
            auto* uris = new wxCustomDataObject(wxDataFormat(wxDF_FILENAME));
            std::string list;
            for (const std::string& path : m_paths) list += FileUri(path) + "\r\n";
            uris->SetData(list.size(), list.data());
            data = uris;
        } else {
            data = new wxTextDataObject(m_text);
        }
        wxDropSource source(m_panel);
        source.SetData(*data);
        const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
        delete data;
        std::printf("result %d\n", static_cast<int>(result));
        std::fflush(stdout);
        Close(true);
    }

    // file://PATH with every byte but the unreserved ones and '/' as %XX.
    static std::string FileUri(const std::string& path) {
        std::string uri = "file://";
        for (const char c : path) {
            const auto b = static_cast<unsigned char>(c);
            if (std::isalnum(b) || std::strchr("/-._~", b)) {
                uri += c;
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", b);
                uri += escaped;
            }
        }
        return uri;
    }

    bool m_files;
    std::vector<std::string> m_paths;
    wxString m_text;
    wxPanel* m_panel;
    bool m_told = false;
};

// The arguments as bytes: the toolkit's own argv reads them in the locale's
// encoding, which loses a file name that is not UTF-8.
int s_argc = 0;
char** s_argv = nullptr;

class SourceApp : public wxApp {
public:
    bool OnInit() override {
        if (s_argc < 2) return false;
        const bool files = std::strcmp(s_argv[1], "files") == 0;
        const std::vector<std::string> items(s_argv + 2, s_argv + s_argc);
        (new SourceFrame(files, items))->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SourceApp);

int main(int argc, char** argv) {
    s_argc = argc;
    s_argv = argv;
    return wxEntry(argc, argv);
}
