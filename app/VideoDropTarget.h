#pragma once

#include <functional>

#include <wx/dnd.h>

// Accepts files dropped on a window and hands on the first one; a drop that
// carries no file (text, for one) is refused and nothing happens.
class VideoDropTarget : public wxFileDropTarget {
public:
    using OpenFunction = std::function<void(const wxString& path)>;
    explicit VideoDropTarget(OpenFunction open);

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& fileNames) override;

private:
    OpenFunction m_open;
};
