// CCharRedirector: a label that takes the focus and passes its keys on.
#include "controls/char_redirector.h"

#include <QLabel>

BEGIN_MESSAGE_MAP(CCharRedirector, CWnd)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

BOOL CCharRedirector::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(u"STATIC", lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    if (auto *label = qobject_cast<QLabel *>(GetWidget()))
        label->setText(QString::fromStdU16String(lpszText ? lpszText : u""));
    return TRUE;
}

QWidget *CCharRedirector::CreateHostWidget(QWidget *parent) {
    return new QLabel(parent);
}

void CCharRedirector::PreSubclassWindow() {
    // A static control takes no focus of its own; this one must, to hear the keys.
    if (QWidget *widget = GetWidget())
        widget->setFocusPolicy(Qt::ClickFocus);
}

void CCharRedirector::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_pDocument && m_pDocument->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}
