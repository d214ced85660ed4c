/*
 * Passes the first dropped path to the stored callback; without a callback the drop is refused.
 */
#include "VideoDropTarget.h"

#include <utility>

VideoDropTarget::VideoDropTarget(OpenFunction open) : m_open(std::move(open)) {}

bool VideoDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& fileNames) {
    if (fileNames.empty() || !m_open) return false;
    m_open(fileNames[0]);
    return true;
}
