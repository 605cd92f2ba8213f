// The pane a control sits in, asked of its parent.
#include "controls/control_site.h"

#include "cvplatform/messages.h"
#include "cvplatformgui/wnd.h"

UINT PaneIdMessage() {
    static const UINT id = RegisterWindowMessageW(u"CvPaneId");
    return id;
}

int PaneIdOf(CWnd *pWnd) {
    return pWnd ? static_cast<int>(pWnd->SendMessage(PaneIdMessage())) : 0;
}
