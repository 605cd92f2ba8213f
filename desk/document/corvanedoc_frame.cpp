// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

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
