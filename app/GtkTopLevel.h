#pragma once
// The two things a top-level window needs from GTK that the toolkit's own
// calls do not do.

class wxTopLevelWindow;
class wxWindow;

namespace gtktoplevel {

// Call right before a top-level window is first shown. Under a window
// manager that reports frame extents, the toolkit realises the window at a
// 2x1 allocation and shows it only once the extents arrive; the first
// layout then squeezes the menu bar into 2 pixels and GTK complains
// ("gtk_distribute_natural_allocation: assertion 'extra_space >= 0'").
// Giving the window its default size as allocation first lays it out at the
// size it is about to get. Does nothing once the window is realised.
void PrepareFirstShow(wxTopLevelWindow* window);

// Asks the window manager to put a shown top-level window at (x, y) (its
// frame's top left), whatever the toolkit believes its position to be.
void Move(wxTopLevelWindow* window, int x, int y);

// Shows or hides the scroll bars of a control that GTK draws in a scrolled
// window of its own (a wxDataViewCtrl), which the toolkit's ShowScrollbars
// does not reach; does nothing for any other window.
void ShowScrollBars(wxWindow* control, bool horizontal, bool vertical);

}  // namespace gtktoplevel
