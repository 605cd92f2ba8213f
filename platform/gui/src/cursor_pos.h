// Where the mouse was at the latest mouse event, kept for GetCursorPos: the window event filter and the
// tracking loop (which takes the events before any window) both record it.
#pragma once

class QPoint;

namespace cvgui {
void NoteCursorPos(const QPoint &global);
} // namespace cvgui
