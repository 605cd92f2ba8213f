// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

#include <cstring>
#include <memory>

// Shows the login state in the status bar, hides the splash, reports the active pane and passes
// balloon tips on to the frame. The methods that use the frame cast m_pMainFrame on each call and
// cope with a missing one.
void CCorvaneDoc::UpdateLoginStatus() {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    if (!frame || !frame->GetStatusBar().GetSafeHwnd())
        return;
    const CCvWebUser *user = CCvWebUser::m_instance;
    // Needs a web user with a session and a known name; otherwise the pane is blanked.
    if (user && user->GetSID() && !m_strLoggedInUser.empty()) {
        const std::u16string text = cvtext::Label("Messages/Panes/Statusbar/Strings/Login Status/Connected as") + u" " +
                                    cvplat::Utf8ToUtf16(m_strLoggedInUser);
        SetStatusPane5(text.c_str());
    } else {
        frame->GetStatusBar().SetPaneText(kLoginStatusPane, u" ", TRUE);
    }
    frame->GetStatusBar().UpdateWindow();
}

void CCorvaneDoc::HideSplashScreen() {
    if (m_pSplash)
        m_pSplash->Hide();
}

int CCorvaneDoc::GetActivePaneId() const {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().GetActivePane() : nullptr;
    // -1 stands for no frame or no active pane.
    return pane ? pane->GetID() : -1;
}

void CCorvaneDoc::ShowPaneBalloonTip(int nKind) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->ShowPaneBalloonTips(nKind);
}
