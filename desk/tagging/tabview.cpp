#include "tagging/tabview.h"

#include "controls/tag_button.h"
#include "shell/main_frame.h"

#include "cvplatformgui/popups.h"
#include "cvstore/messages.h"

BEGIN_MESSAGE_MAP(CTabView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_REGISTERED_MESSAGE(CTabView::s_nPressMsg, OnButtonPressed)
ON_REGISTERED_MESSAGE(CTabView::s_nRightClickMsg, OnButtonRightClick)
END_MESSAGE_MAP()

int CTabView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client;
    GetClientRect(&client);
    if (!m_tabs.Create(WS_CHILD | WS_VISIBLE, client, this, IDC_TABS))
        return -1;
    m_tabs.m_pDoc = GetCorvaneDoc();
    m_tabs.CreateButtonArea();
    return 0;
}

void CTabView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    if (m_tabs.GetSafeHwnd())
        m_tabs.MoveWindow(0, 0, cx, cy, FALSE);
}

void CTabView::SetPaneTitle(const std::u16string &name) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPaneTapInterface) : nullptr;
    if (!pane)
        return;
    const std::u16string title =
        std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/TabView/Title/TAP Interface")) + u" - " + name;
    pane->SetTitle(title.c_str());
}

UINT CTabView::s_nPressMsg = 0;
UINT CTabView::s_nRightClickMsg = 0;
UINT CTabView::s_nDoubleClickMsg = 0;

UINT CTabView::ButtonPressMessage() {
    if (!s_nPressMsg)
        s_nPressMsg = RegisterWindowMessageW(cvtagmsg::kTapPress);
    return s_nPressMsg;
}

UINT CTabView::ButtonRightClickMessage() {
    if (!s_nRightClickMsg)
        s_nRightClickMsg = RegisterWindowMessageW(cvtagmsg::kTapRightClick);
    return s_nRightClickMsg;
}

// Registered, but the pane does nothing with a double click.
UINT CTabView::ButtonDoubleClickMessage() {
    if (!s_nDoubleClickMsg)
        s_nDoubleClickMsg = RegisterWindowMessageW(cvtagmsg::kTapDoubleClick);
    return s_nDoubleClickMsg;
}

LRESULT CTabView::OnButtonPressed(WPARAM, LPARAM) {
    Record("OnButtonPressed");
    return 0;
}

LRESULT CTabView::OnButtonRightClick(WPARAM, LPARAM) {
    Record("OnButtonRightClick");
    return 0;
}

BOOL CTabView::ReadModifierKeys() {
    m_bShiftDown = GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    return GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
}

BOOL CTabView::IsAltDown() {
    return GetKeyState(VK_LMENU) < 0 || GetKeyState(VK_RMENU) < 0;
}

BOOL CTabView::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return CHelpFormView::OnSetCursor(pWnd, nHitTest, message);
    std::uint32_t &hover = doc->m_nHoverState;
    // The first bit that is set picks the cursor; most of them are used up by it.
    if (m_tabs.m_nDragState == 3 || (hover & cvhover::kTabDrag)) {
        SetCursor((hover & cvhover::kTabNoDrop) ? doc->m_hNoDropCursor : doc->m_hDropCursor);
    } else if (hover & cvhover::kCapitalize) {
        const int mode = doc->m_nCapitalizationMode;
        SetCursor(doc->m_hCapitalizationCursors[static_cast<std::size_t>(mode >= 0 && mode <= 5 ? mode : 0)]);
        hover &= ~cvhover::kCapitalize;
    } else if (hover & cvhover::kNoDrop) {
        SetCursor(doc->m_hNoDropCursor);
        hover &= ~cvhover::kNoDrop;
    } else if (hover & cvhover::kKeepSelected) {
        SetCursor(doc->m_hKeepSelectedCursor);
    } else if (hover & cvhover::kRemove) {
        SetCursor(doc->m_hRemoveCursor);
        hover &= ~cvhover::kRemove;
    } else if (hover & cvhover::kTap) {
        SetCursor(doc->m_hTapCursor);
        hover = 0;
    } else if (hover & cvhover::kNewTag) {
        SetCursor(doc->m_hNewTagCursor);
        hover = 0;
    } else if (hover & cvhover::kOpen) {
        SetCursor(doc->m_hOpenCursor);
        hover = 0;
    } else if (hover & cvhover::kValue) {
        SetCursor(doc->m_hValueCursor);
        hover = 0;
    } else {
        Default();
        return FALSE;
    }
    return TRUE;
}
