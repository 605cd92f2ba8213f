// Events of a window's host delivered as the window's messages, for controls whose input arrives at a
// child of the host (a view's viewport).
#pragma once

class CWnd;
class QEvent;

namespace cvgui {

// Delivers a mouse or wheel event given in the host's coordinates to the window's messages; true when a
// handler took it without asking for the default processing.
bool DeliverHostEvent(CWnd *wnd, QEvent *event);

} // namespace cvgui
