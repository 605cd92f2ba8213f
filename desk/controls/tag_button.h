// The pooled tag button of the tagging panes: a CXButtonXP with the fields its pane keeps about it. It
// lives with the controls, since the search pane's expanding button (CExpButton) builds on it.
#pragma once

#include "controls/xbutton_xp.h"

class CTagButton : public CXButtonXP {
public:
    // A tag button takes every key, Tab and Enter included, as well as what a push button says.
    UINT OnGetDlgCode();

    DECLARE_MESSAGE_MAP()

    // Whether the pool has handed the button out.
    BOOL m_bInUse = FALSE;
    // The width the pane's layout gave it.
    int m_nLayoutWidth = 0;
    // The registered messages a press and a right press send.
    UINT m_nPressMessage = 0;
    UINT m_nRightPressMessage = 0;
    int m_nKind = 0;
    // The word a press reports in bits 10 and up.
    UINT m_nPressTag = 0;
};
