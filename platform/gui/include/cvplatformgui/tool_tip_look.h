// How the tips of a window's own tools look: where their lines break and how long they stay.
#pragma once

class CWnd;

namespace cvgui {
// The tips of the window's tools (those its OnToolHitTest names, and the child controls it answers for after
// EnableToolTips) break their lines at maxWidth pixels (no
// limit when negative) and stay up to autoPopMs milliseconds (negative: as long as Qt chooses for the
// text's length). Until set, both are negative.
void SetToolTipLook(CWnd *wnd, int maxWidth, int autoPopMs);
} // namespace cvgui
