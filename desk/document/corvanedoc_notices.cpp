// CCorvaneDoc: the notices to the main frame. The Post operations may be called from any thread: they
// only post to the frame's window (nothing, and nothing allocated, while there is none), and a posted
// text changes owner with the message. The others set the status bar at once and run on the GUI thread.
#include "cvplatform/file_manager.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wait_cursor.h"
#include "document/corvanedoc.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

// The frame's status bar, when the frame and the bar's window exist.
CStatusBar *StatusBarOf(CFrameWnd *frame) {
    auto *main = dynamic_cast<CMainFrame *>(frame);
    return main && main->GetStatusBar().GetSafeHwnd() ? &main->GetStatusBar() : nullptr;
}

void SetPane(CFrameWnd *frame, int pane, const std::u16string &text) {
    if (CStatusBar *bar = StatusBarOf(frame))
        bar->SetPaneText(pane, text.c_str(), TRUE);
}

} // namespace

// The progress bar has a pane of its own (pane 1), so the first pane always takes the text.
void CCorvaneDoc::SetStatusText(LPCWSTR text) {
    if (m_pSplash && m_pSplash->GetSafeHwnd() && m_pSplash->IsWindowVisible())
        return;
    if (CStatusBar *bar = StatusBarOf(m_pMainFrame)) {
        bar->SetPaneText(0, text ? text : u"", TRUE);
        bar->UpdateWindow();
    }
}

void CCorvaneDoc::SetMainFrame(CFrameWnd *frame) {
    m_pMainFrame = frame;
    m_hMainFrameWindow = frame ? frame->GetSafeHwnd() : nullptr;
}

void CCorvaneDoc::PostStatusText(LPCWSTR text) {
    if (HWND frame = m_hMainFrameWindow.load())
        cvplat::PostPayload(frame, WM_STATUS_TEXT, std::make_unique<std::u16string>(text ? text : u""));
}

void CCorvaneDoc::PostFileProgress(int nFilesDone, int nFilesAdded) {
    if (HWND frame = m_hMainFrameWindow.load())
        PostMessageW(frame, WM_FILE_PROGRESS, static_cast<WPARAM>(nFilesDone), nFilesAdded);
}

void CCorvaneDoc::PostProgress(int nPos, int nUpper) {
    if (HWND frame = m_hMainFrameWindow.load())
        PostMessageW(frame, WM_SET_PROGRESS, static_cast<WPARAM>(nPos), nUpper);
}

void CCorvaneDoc::PostLoginStatusUpdate() {
    if (HWND frame = m_hMainFrameWindow.load())
        PostMessageW(frame, WM_LOGIN_STATUS_CHANGED, 0, 0);
}

void CCorvaneDoc::ShowProgress(int nPos, int nUpper) {
    if (HWND frame = m_hMainFrameWindow.load())
        SendMessageW(frame, WM_SET_PROGRESS, static_cast<WPARAM>(nPos), nUpper);
}

void CCorvaneDoc::ResetProgressBar() {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->GetProgressBar().Finish();
}

void CCorvaneDoc::ClearStatusPane2(int value, int) {
    SetPane(m_pMainFrame, 2, cvplat::Utf8ToUtf16(std::to_string(value)));
}

void CCorvaneDoc::ClearStatusPane3(int nCount) {
    SetPane(m_pMainFrame, 3, cvplat::Utf8ToUtf16(std::to_string(nCount)));
}

void CCorvaneDoc::SetStatusPane5(LPCWSTR text) {
    SetPane(m_pMainFrame, kLoginStatusPane, text ? text : u"");
}

void CCorvaneDoc::BumpChangeCounter() {
    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        ++frame->m_nChangeCounter;
}

int CCorvaneDoc::ShowInExplorer(LPCWSTR path) {
    if (!path || !*path)
        return 0;
    CWaitCursor wait;
    const std::filesystem::path item = std::filesystem::absolute(cvplat::Utf16ToUtf8(path));
    const cvplat::FileManagerTools &tools =
        m_pFileManagerTools ? *m_pFileManagerTools : cvplat::InstalledFileManagerTools();
    cvplat::ToolRunner &runner = m_pFileManagerRunner ? *m_pFileManagerRunner : cvplat::SystemToolRunner();
    return cvplat::ShowItemInFileManager(item, tools, runner) ? 0 : 1;
}

void CCorvaneDoc::HandleFrameNotice(CCorvaneDoc *, LPCWSTR) {}

bool CCorvaneDoc::ApplyRunProgress(CCorvaneDoc *pDoc, int &done, int &total, int nDone, int nAdded) {
    if (nAdded != 0) {
        total += nAdded;
        return false;
    }
    if (nDone == 0)
        done = total = 0;
    done += nDone;
    if (done == total) {
        done = total = 0;
        if (pDoc) {
            pDoc->SetStatusText(u"");
            pDoc->PostProgress(0, 0);
        }
        return true;
    }
    if (pDoc) {
        const std::string text = "Processing file " + std::to_string(done) + " / " + std::to_string(total);
        pDoc->SetStatusText(cvplat::Utf8ToUtf16(text).c_str());
        pDoc->PostProgress(done, total);
    }
    return false;
}
