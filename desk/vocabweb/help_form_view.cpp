#include "vocabweb/help_form_view.h"

#include <string>

namespace {
constexpr UINT kNoteId = 1000;
} // namespace

BEGIN_MESSAGE_MAP(CHelpFormView, CFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CHelpFormView::~CHelpFormView() {
    if (m_pRegisteredIn && m_register)
        m_register(*m_pRegisteredIn, this, false);
}

CCorvaneDoc *CHelpFormView::GetCorvaneDoc() const {
    return dynamic_cast<CCorvaneDoc *>(GetDocument());
}

int CHelpFormView::OnCreate(void *lpCreateStruct) {
    if (CFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client{};
    GetClientRect(&client);
    if (!m_wndNote.Create(WS_CHILD | WS_VISIBLE, client, this, kNoteId))
        return -1;
    const std::string name(m_className);
    m_wndNote.SetWindowText(std::u16string(name.begin(), name.end()).c_str());
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && m_register) {
        m_register(*doc, this, true);
        m_pRegisteredIn = doc;
    }
    return 0;
}

void CHelpFormView::OnSize(UINT, int cx, int) {
    if (m_wndNote.GetSafeHwnd())
        m_wndNote.MoveWindow(0, 0, cx, 24);
}

void CHelpFormView::OnSetFocus(CWnd *) {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->ShowPaneBalloonTip(static_cast<int>(GetTemplateId()));
}
