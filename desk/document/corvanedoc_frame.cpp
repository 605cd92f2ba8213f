// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "res/resources.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

namespace {

// The bits of a tool bar mask, by tool bar resource.
struct MaskBit {
    int bit;
    UINT bar;
};

const MaskBit kMaskBits[] = {
    {0x1, IDR_MODES_TOOLBAR},        {0x2, IDR_ENJOY_TOOLBAR},  {0x4, IDR_FILTER_TOOLBAR},
    {0x8, IDR_EXTERNAL_APP_TOOLBAR}, {0x20, IDR_MEDIA_TOOLBAR}, {0x40, IDR_NAVIGATION_TOOLBAR},
};

} // namespace

void CCorvaneDoc::RestoreModeToolbars() {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    if (!frame)
        return;
    int mask = 0;
    switch (m_nWorkMode) {
    case 0:
        mask = m_nSearchModeToolbarMask;
        break;
    case 1:
        mask = m_nTagModeToolbarMask;
        break;
    case 2:
        mask = m_nBatchTagModeToolbarMask;
        break;
    case 3:
        mask = m_nSingleTagModeToolbarMask;
        break;
    case 5:
        mask = m_nOrganizeModeToolbarMask;
        break;
    case 6:
        mask = m_nImportModeToolbarMask;
        break;
    case 8:
        mask = m_nTagManagementModeToolbarMask;
        break;
    case 9:
        mask = m_nCustomModeToolbarMask;
        break;
    case 11:
        mask = m_nKardleModeToolbarMask;
        break;
    default:
        // Modes 4, 7 and 10 keep the bars as they are.
        return;
    }
    for (const MaskBit &b : kMaskBits)
        frame->ShowToolBar(b.bar, (mask & b.bit) ? TRUE : FALSE);
}

void CCorvaneDoc::ClearStatusPane2(int, int) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->GetStatusBar().SetPaneText(2, u" ", TRUE);
}

void CCorvaneDoc::HideSplashScreen() {
    if (m_pSplash)
        m_pSplash->Hide();
}

int CCorvaneDoc::GetActivePaneId() const {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().GetActivePane() : nullptr;
    return pane ? pane->GetID() : -1;
}

void CCorvaneDoc::ShowPaneBalloonTip(int nKind) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->ShowPaneBalloonTips(nKind);
}
