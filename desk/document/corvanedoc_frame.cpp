// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvweb/cvweb.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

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
