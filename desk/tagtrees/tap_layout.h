// The layout of the TAP pane's tabs and buttons from the TagSet tree. Until the layout is built, a call
// is recorded by the TAP pane's view.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "tagging/tabview.h"

inline void DrawTapInterface(HTREEITEM, int, int, CCorvaneDoc *doc, int, int, int, int) {
    if (doc && doc->m_pTabView)
        doc->m_pTabView->Record("DrawTapInterface");
}
