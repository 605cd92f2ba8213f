// The TAP Interface pane's view. So far it holds what the tag buttons read of it; its window also takes
// the button tracker's position reports (CBtnRectTracker).
#pragma once

#include "cvplatformgui/wnd.h"

#include <string>

class CTabView : public CView {
public:
    // What the user has typed towards a button's caption; buttons whose caption starts with it are marked.
    std::u16string m_strTyped;
    // No drag of a tag button starts while it is 3 or 5.
    int m_nTapMode = 0;
    // Tag buttons ask for a cursor update whenever the mouse enters another cell of theirs.
    BOOL m_bCursorFeedback = FALSE;
    // The index of the button that holds the TAP view's current place.
    int m_nCurrentButton = -1;
};
