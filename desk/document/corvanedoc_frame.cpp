// CCorvaneDoc: what the document does to the main frame's bars and to the splash.
#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvweb/cvweb.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

#include <cstring>
#include <memory>

void CCorvaneDoc::ClearStatusPane2(int, int) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->GetStatusBar().SetPaneText(2, u" ", TRUE);
}

void CCorvaneDoc::ClearStatusPane3(int) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->GetStatusBar().SetPaneText(3, u" ", TRUE);
}

// The progress bar has a pane of its own (pane 1), so the first pane always takes the text.
void CCorvaneDoc::SetStatusText(LPCWSTR text) {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->GetStatusBar().SetPaneText(0, text ? text : u"", TRUE);
}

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

namespace {
HWND FrameHandle(CFrameWnd *frame) {
    return frame ? frame->GetSafeHwnd() : nullptr;
}
} // namespace

void CCorvaneDoc::PostStatusText(LPCWSTR text) {
    if (HWND frame = FrameHandle(m_pMainFrame))
        cvplat::PostPayload(frame, WM_STATUS_TEXT, std::make_unique<std::u16string>(text ? text : u""));
}

void CCorvaneDoc::PostFileProgress(int nFilesDone, int nFilesAdded) {
    if (HWND frame = FrameHandle(m_pMainFrame))
        PostMessageW(frame, WM_FILE_PROGRESS, static_cast<WPARAM>(nFilesDone), nFilesAdded);
}

void CCorvaneDoc::PostProgress(int nPos, int nUpper) {
    if (HWND frame = FrameHandle(m_pMainFrame))
        PostMessageW(frame, WM_SET_PROGRESS, static_cast<WPARAM>(nPos), nUpper);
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
