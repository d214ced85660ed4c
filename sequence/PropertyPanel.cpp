/*
 * Builds a sunken panel whose vertical sizer stretches an empty wxPropertyGrid across it, so the
 * grid follows the panel's size with 5 pixels kept free on each side.
 */
#include "PropertyPanel.h"

#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>

namespace {
constexpr int kPanelId = 10011;
constexpr int kGridId = 10014;
}  // namespace

PropertyPanel::PropertyPanel(wxWindow* parent)
    : wxPanel(parent, kPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER,
              "panel") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* grid = new wxPropertyGrid(this, kGridId, wxDefaultPosition, wxSize(100, 100),
                                    wxBORDER_SIMPLE, "wxPropertyGrid");
    sizer->Add(grid, 1, wxEXPAND | wxALL, 5);
    GetSizer()->Fit(this);
}
