// Dialogs inside task-panel groups: the group body's colour behind them and behind their buttons and
// labels, Enter and Escape ignored.
#include "controls/task_panel_dlg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QWidget>

BEGIN_MESSAGE_MAP(CTaskPanelDlg, CDialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CTaskPanelDlg::CTaskPanelDlg(CWnd *pParent) : CDialog(0, pParent) {}

CTaskPanelDlg::~CTaskPanelDlg() {
    m_brushBackground.DeleteObject();
}

CXTPTaskPanelGroupItem *CTaskPanelDlg::GetGroupFirstItem(int nGroupId) const {
    CXTPTaskPanelGroup *group = m_pTaskPanel ? m_pTaskPanel->FindGroup(nGroupId) : nullptr;
    return group ? group->GetAt(0) : nullptr;
}

void CTaskPanelDlg::UpdateBackgroundBrush() {
    CXTPTaskPanelGroupItem *item = GetGroupFirstItem(0);
    CXTPTaskPanel *panel = item ? item->GetTaskPanel() : nullptr;
    if (!panel)
        return;
    // Every hosted dialog follows group 0: the special colours when it is a special group.
    const BOOL special = m_pTaskPanel->FindGroup(0)->IsSpecialGroup();
    const COLORREF colour = panel->GetPaintManager()->GetGroupColors(special)->clrClient;
    if (m_brushBackground.GetSafeHandle() && m_clrBackground == colour)
        return;
    m_brushBackground.DeleteObject();
    m_brushBackground.CreateSolidBrush(colour);
    m_clrBackground = colour;
    ApplyControlColors();
}

void CTaskPanelDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    InvalidateRect(nullptr, FALSE);
}

BOOL CTaskPanelDlg::OnEraseBkgnd(void *pDC) {
    UpdateBackgroundBrush();
    RECT client{};
    GetClientRect(&client);
    // Until the owner sets the panel the background stays the dialog's own.
    if (auto *dc = static_cast<CDC *>(pDC); dc && m_clrBackground)
        dc->FillSolidRect(client, *m_clrBackground);
    return TRUE;
}

// The platform erases nothing before a paint: the paint handler erases.
void CTaskPanelDlg::OnPaint() {
    CPaintDC dc(this);
    OnEraseBkgnd(&dc);
}

HBRUSH CTaskPanelDlg::OnCtlColor(CDC *pDC, CWnd *, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_BTN && nCtlColor != CTLCOLOR_STATIC)
        return nullptr;
    UpdateBackgroundBrush();
    if (pDC)
        pDC->SetBkMode(TRANSPARENT);
    return m_brushBackground.GetSafeHandle();
}

void CTaskPanelDlg::ApplyControlColors() {
    QWidget *host = GetWidget();
    if (!host)
        return;
    for (QWidget *child : host->findChildren<QWidget *>()) {
        UINT kind = CTLCOLOR_DLG;
        if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QGroupBox *>(child))
            kind = CTLCOLOR_BTN;
        else if (qobject_cast<QLabel *>(child))
            kind = CTLCOLOR_STATIC;
        else
            continue;
        const HBRUSH brush = OnCtlColor(nullptr, CWnd::FromWidget(child), kind);
        if (!brush)
            continue;
        // A transparent control shows the brush's colour around its own drawing.
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, cvgui::ToQColor(brush->color));
        child->setPalette(palette);
        child->setAutoFillBackground(false);
    }
}
