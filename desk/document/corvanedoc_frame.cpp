// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvweb/cvweb.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

#include <QDockWidget>

#include <cstring>
#include <memory>

void CCorvaneDoc::UpdateLoginStatus() {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    if (!frame)
        return;
    std::u16string text = u"Disconnected";
    CCvWebUser *user = CCvWebUser::m_instance;
    std::u16string name;
    const char *session = user ? user->GetSID() : nullptr;
    if (session && *session && user->GetUsername(name))
        text = u"Connected as " + name;
    frame->GetStatusBar().SetPaneText(kLoginStatusPane, text.c_str(), TRUE);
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

void CCorvaneDoc::ShowPane(int nPaneId, BOOL bToggle) {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    if (!frame)
        return;
    CCvPaneManager &panes = frame->GetPaneManager();
    if (CXTPDockingPane *pane = panes.FindPane(nPaneId)) {
        if (!pane->IsClosed()) {
            if (bToggle)
                panes.ClosePane(pane);
            return;
        }
        panes.ShowPane(pane);
        if (QWidget *child = pane->GetChild())
            child->setFocus();
        return;
    }
    CXTPDockingPane *pane = frame->CreateOnDemandPane(nPaneId);
    if (!pane)
        pane = panes.CreatePane(static_cast<UINT>(nPaneId), RECT{0, 0, 300, 300}, xtpPaneDockBottom, nullptr);
    if (!pane)
        return;
    panes.ShowPane(pane);
    if (QDockWidget *dock = pane->GetDockWidget()) {
        dock->setFloating(true);
        dock->setGeometry(0, 0, 300, 300);
    }
}
