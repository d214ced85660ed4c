// A drag source for the drop test, in a process of its own as a file manager
// would be: when the left button goes down on its window it drags what its
// arguments name, "files PATH..." (a file list) or "text TEXT". It prints
// where its window is on screen ("at X Y W H") once shown, and the drag's
// outcome ("result N", the toolkit's wxDragResult) when the drag ends, then
// quits.
#include <cstdio>

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>

namespace {

class SourceFrame : public wxFrame {
public:
    SourceFrame(bool files, const wxArrayString& items)
        : wxFrame(nullptr, wxID_ANY, "Drag source", wxDefaultPosition, wxSize(200, 200)),
          m_files(files),
          m_items(items),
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
            auto* fileData = new wxFileDataObject;
            for (const wxString& item : m_items) fileData->AddFile(item);
            data = fileData;
        } else {
            data = new wxTextDataObject(m_items.empty() ? wxString() : m_items[0]);
        }
        wxDropSource source(m_panel);
        source.SetData(*data);
        const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
        delete data;
        std::printf("result %d\n", static_cast<int>(result));
        std::fflush(stdout);
        Close(true);
    }

    bool m_files;
    wxArrayString m_items;
    wxPanel* m_panel;
    bool m_told = false;
};

class SourceApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 2) return false;
        const bool files = argv[1] == "files";
        wxArrayString items;
        for (int i = 2; i < argc; ++i) items.Add(argv[i]);
        (new SourceFrame(files, items))->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(SourceApp);
