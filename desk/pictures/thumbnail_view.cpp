// The ThumbStrip pane's window: the strip fills it from the pane's first initial update on.
#include "pictures/thumbnail_view.h"

#include "shell/child_frm.h"

BEGIN_MESSAGE_MAP(CThumbnailView, CHelpFormView)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(LVN_GETDISPINFOW, CThumbnailView::kListId, OnGetDispInfo)
END_MESSAGE_MAP()

CThumbnailView::~CThumbnailView() = default;

void CThumbnailView::OnInitialUpdate() {
    CHelpFormView::OnInitialUpdate();
    if (m_wndThumbsList.GetSafeHwnd() || !GetSafeHwnd())
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!m_wndThumbsList.CreateStrip(this, kListId, doc))
        return;
    if (GetNote().GetSafeHwnd())
        GetNote().ShowWindow(SW_HIDE);
    if (doc && !doc->m_pThumbsList)
        doc->m_pThumbsList = &m_wndThumbsList;
    MakeColumns();
    const int cell = (doc ? doc->m_nThumbScale : 0) + 60;
    m_wndThumbsList.SetCellSize(cell, cell);
    m_wndThumbsList.AttachToPane(this);
    RECT area{};
    GetClientRect(&area);
    m_wndThumbsList.MoveWindow(0, 0, area.right - area.left, area.bottom - area.top);
}

LRESULT CThumbnailView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CThumbnailView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    if (m_wndThumbsList.GetSafeHwnd())
        m_wndThumbsList.MoveWindow(0, 0, cx, cy);
}

void CThumbnailView::OnDestroy() {
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pThumbsList == &m_wndThumbsList)
        doc->m_pThumbsList = nullptr;
    if (m_wndThumbsList.GetSafeHwnd())
        m_wndThumbsList.DestroyWindow();
    CHelpFormView::OnDestroy();
}
