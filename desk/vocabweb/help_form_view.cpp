/*
 * Ties a pane's window to its document. OnCreate finds the document, gives a placeholder its note
 * and then calls the registration function with true; LeaveRegistry calls it with false, at the
 * latest from the destructor. While the window lives, the focus handler decides which view the
 * frame regards as active. The document pointer is null until OnCreate has run and may stay null,
 * so code using it tests it first.
 */
#include "vocabweb/help_form_view.h"

#include "shell/corvane_app.h"

#include <QWidget>

#include <string>

namespace {
constexpr UINT kNoteId = 1000;
constexpr LRESULT kControlHelpBase = 0x50000;
} // namespace

BEGIN_MESSAGE_MAP(CHelpFormView, CFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_CHAR()
ON_MESSAGE(WM_HELP, OnHelpInfo)
ON_MESSAGE(WM_HELPHITTEST, OnHelpHitTest)
END_MESSAGE_MAP()

CHelpFormView::~CHelpFormView() {
    // The frame must not keep a view that is gone as its active view.
    if (m_pDoc && m_pDoc->m_pMainFrame && m_pDoc->m_pMainFrame->GetActiveView() == this)
        m_pDoc->m_pMainFrame->SetActiveView(nullptr);
    LeaveRegistry();
}

// A second call does nothing, since the first clears m_pRegisteredIn; a derived destructor may
// therefore call it before the base's does.
void CHelpFormView::LeaveRegistry() {
    if (m_pRegisteredIn && m_register)
        m_register(*m_pRegisteredIn, this, false);
    m_pRegisteredIn = nullptr;
}

int CHelpFormView::OnCreate(void *lpCreateStruct) {
    if (CFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_pDoc = dynamic_cast<CCorvaneDoc *>(GetDocument());
    if (IsPlaceholder()) {
        RECT client{};
        GetClientRect(&client);
        if (!m_wndNote.Create(WS_CHILD | WS_VISIBLE, client, this, kNoteId))
            return -1;
        // Widens the name char by char, which is right for ASCII class names only.
        const std::string name(m_className);
        m_wndNote.SetWindowText(std::u16string(name.begin(), name.end()).c_str());
    }
    // Registration comes last, so a creation that fails with -1 leaves no pointer to this view in
    // the document.
    if (m_pDoc && m_register) {
        m_register(*m_pDoc, this, true);
        m_pRegisteredIn = m_pDoc;
    }
    return 0;
}

void CHelpFormView::OnSize(UINT, int cx, int) {
    if (m_wndNote.GetSafeHwnd())
        m_wndNote.MoveWindow(0, 0, cx, 24);
}

void CHelpFormView::OnSetFocus(CWnd *) {
    if (!m_pDoc)
        return;
    m_pDoc->ShowPaneBalloonTip(static_cast<int>(GetTemplateId()));
    CFrameWnd *frame = m_pDoc->m_pMainFrame;
    QWidget *frameWidget = frame ? frame->GetWidget() : nullptr;
    if (!frameWidget || !GetWidget())
        return;
    // A floating pane lives in a window of its own, which the frame is no ancestor of in Qt's sense.
    if (frameWidget->isAncestorOf(GetWidget())) {
        if (frame->GetActiveView() != this)
            frame->SetActiveView(this);
    } else {
        // Without this the docked view that was active before would stay active while the user
        // works in the floating pane.
        frame->SetActiveView(nullptr);
    }
}

void CHelpFormView::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    OnPaneChar(nChar, nRepCnt, nFlags);
}

void CHelpFormView::OnPaneChar(UINT, UINT, UINT) {
    Default();
}

LRESULT CHelpFormView::OnHelpInfo(WPARAM, LPARAM lParam) {
    ShowHelpPopup(reinterpret_cast<const HELPINFO *>(lParam));
    return TRUE;
}

// An id of 0 yields 0, not the bare base. Otherwise the id is added to the base: 1000 (0x3E8)
// gives 0x503E8.
LRESULT CHelpFormView::OnHelpHitTest(WPARAM, LPARAM lParam) {
    const POINT point = CV_POINT_FROM(lParam);
    const INT_PTR hit = OnToolHitTest(point, nullptr);
    if (hit != -1)
        return static_cast<LRESULT>(hit) + kControlHelpBase;
    const UINT id = GetDlgCtrlID();
    return id == 0 ? 0 : static_cast<LRESULT>(id) + kControlHelpBase;
}
