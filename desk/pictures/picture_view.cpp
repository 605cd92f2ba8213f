// The Preview pane's window: its seven slot picture controls, made at the first initial update, and the
// scrolling of the focus control at actual size. The message map and layout are in picture_view_commands.cpp.
#include "pictures/picture_view.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kBarUpdateMs = 250;

} // namespace

CPictureView::CPictureView() : CHelpFormView(114, "CPictureView", &CCorvaneDoc::m_pPictureView) {
    for (int k = 0; k < kSlotCount; ++k)
        m_slots[static_cast<std::size_t>(k)].slotNumber = k;
}

CPictureView::~CPictureView() {
    // The read-ahead must hold none of the slots when they go.
    if (CCorvaneDoc *doc = GetCurrentDocument())
        doc->ForgetPreloadJobs();
}

void CPictureView::OnInitialUpdate() {
    CHelpFormView::OnInitialUpdate();
    if (!GetSafeHwnd() || m_slots[0].GetSafeHwnd())
        return;
    RECT area{};
    GetClientRect(&area);
    m_MediaPlayer.m_pDocument = GetCorvaneDoc();
    // The player's window is the parent of the media window; it shows only while a video plays.
    if (m_MediaPlayer.Create(u"", WS_CHILD, area, this, kMediaPlayerId))
        m_MediaPlayer.ShowWindow(SW_HIDE);
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        m_FocusImage.Open(doc->m_strInstallFolder + u"/tag.gif");
    m_FocusImage.m_document = GetCorvaneDoc();
    for (int k = 0; k < kSlotCount; ++k) {
        CPictureCtrl &ctrl = m_slots[static_cast<std::size_t>(k)];
        ctrl.document = GetCorvaneDoc();
        // Only the focus slot, 0 at first, is shown.
        const DWORD shown = k == 0 ? WS_VISIBLE : 0;
        if (!ctrl.Create(u"", WS_CHILD | shown, area, this, kFirstSlotId + static_cast<UINT>(k)))
            continue;
        ctrl.InitSlot(k);
        m_Slots[static_cast<std::size_t>(k)].m_pPictureCtrl = &ctrl;
    }
    SetCropDropDowns();
    // The controls' tips are asked of the pane.
    EnableToolTips(TRUE);
    LayoutPane();
    // What the pane's bar offers changes with the document too (the strip's selection, the focus file), and
    // nothing else brings a pane's bar up to date: it is asked four times a second.
    auto *barUpdate = new QTimer(GetWidget());
    QObject::connect(barUpdate, &QTimer::timeout, GetLifetimeContext(), [this] { UpdatePaneBar(); });
    barUpdate->start(kBarUpdateMs);
}

LRESULT CPictureView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CPictureView::ShowPlayPosition(int bShow) {
    CPictureCtrl *focus = GetFocusCtrl();
    if (!focus)
        return;
    if (bShow)
        focus->StartPlayCursor();
    else
        focus->StopPlayCursor();
}

void CPictureView::SetScrollSizes(SIZE total) {
    m_totalSize = total;
    ScrollToPosition(m_scrollPosition);
}

void CPictureView::ScrollToPosition(POINT position) {
    RECT client{};
    if (GetSafeHwnd())
        GetClientRect(&client);
    const auto bound = [](int value, int total, int page) { return std::clamp(value, 0, std::max(0, total - page)); };
    m_scrollPosition = POINT{bound(position.x, m_totalSize.cx, client.right - client.left),
                             bound(position.y, m_totalSize.cy, client.bottom - client.top)};
    CPictureCtrl *focus = GetFocusCtrl();
    if (!focus || !focus->GetSafeHwnd())
        return;
    RECT r{};
    focus->GetWindowRect(&r);
    focus->MoveWindow(-m_scrollPosition.x, -m_scrollPosition.y, r.right - r.left, r.bottom - r.top);
}

void CPictureView::OnDestroy() {
    if (m_MediaPlayer.GetSafeHwnd())
        m_MediaPlayer.DestroyWindow();
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        m_Slots[k].m_pPictureCtrl = nullptr;
        if (m_slots[k].GetSafeHwnd())
            m_slots[k].DestroyWindow();
    }
    CHelpFormView::OnDestroy();
}
