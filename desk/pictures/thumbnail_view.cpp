// The ThumbStrip pane's window: the strip and the status text over the pane, the bottom bar with the size
// slider below them, the caption, focus and clicks. The strip is made at the pane's first initial update.
#include "pictures/thumbnail_view.h"

#include "document/catalogue_text.h"
#include "document/pane_font.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include <climits>

namespace {

constexpr DWORD kListExStyle = LVS_EX_LABELTIP | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;

} // namespace

// One flag for the class, not one for each view: OnUpdateSlider sets it once a slider has taken
// the document's scale.
int CThumbnailView::s_sliderSet = 0;

BEGIN_MESSAGE_MAP(CThumbnailView, CHelpFormView)
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(LVN_GETDISPINFOW, CThumbnailView::kListId, OnGetDispInfo)
ON_NOTIFY(LVN_COLUMNCLICK, CThumbnailView::kListId, OnColumnClick)
// The strip names the clicked item, not itself, in the notification's id.
ON_NOTIFY_RANGE(NM_CLICK, 0, UINT_MAX, OnClick)
ON_COMMAND(CThumbnailView::ID_HISTORY_BACK, OnHistoryBack)
ON_COMMAND(CThumbnailView::ID_HISTORY_FORWARD, OnHistoryForward)
ON_UPDATE_COMMAND_UI(CThumbnailView::ID_HISTORY_BACK, OnUpdateHistoryBack)
ON_UPDATE_COMMAND_UI(CThumbnailView::ID_HISTORY_FORWARD, OnUpdateHistoryForward)
ON_COMMAND(CThumbnailView::ID_ROTATE_CLOCKWISE, OnRotateClockwise)
ON_COMMAND(CThumbnailView::ID_ROTATE_COUNTERCLOCKWISE, OnRotateCounterClockwise)
ON_UPDATE_COMMAND_UI(CThumbnailView::ID_ROTATE_CLOCKWISE, OnUpdateRotate)
ON_UPDATE_COMMAND_UI(CThumbnailView::ID_ROTATE_COUNTERCLOCKWISE, OnUpdateRotate)
ON_COMMAND(CThumbnailView::ID_COPY_TAGS, OnCopyTags)
ON_COMMAND(CThumbnailView::ID_PASTE_TAGS, OnPasteTags)
ON_UPDATE_COMMAND_UI(CThumbnailView::ID_PASTE_TAGS, OnUpdatePasteTags)
ON_COMMAND(CThumbnailView::ID_LOCK_ITEMS, OnToggleLock)
ON_COMMAND(CThumbnailView::ID_TOGGLE_DETAILS, OnToggleDetails)
ON_MESSAGE(XTPWM_COMMANDBARS_CREATECONTROL, OnCreateCustomControl)
ON_UPDATE_COMMAND_UI(CThumbnailView::kSliderId, OnUpdateSlider)
ON_UPDATE_COMMAND_UI(IDR_THUMBSTRIP_MENU, OnUpdateStripMenuButton)
ON_MESSAGE(WM_HSCROLL, OnSliderScroll)
END_MESSAGE_MAP()

CThumbnailView::~CThumbnailView() {
    // The strip and the slider go before the base: the document must not reach the pane through them.
    LeaveRegistry();
}

// The base runs at every call, the rest once. The strip gets its cell size and its pane before its
// window exists, and its columns and colours only after CreateStrip has succeeded.
void CThumbnailView::OnInitialUpdate() {
    CHelpFormView::OnInitialUpdate();
    // The call can come directly or through WM_INITIALUPDATE. Without a window the flag stays
    // unset, so that a later call can still do the work.
    if (m_initialised || !GetSafeHwnd())
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Set before any child is made, so that an initial update arriving during the work below goes
    // no further than the test above.
    m_initialised = 1;
    // The preview works on the document's strip: this one, unless it has one already.
    if (doc && !doc->m_pThumbsList)
        doc->m_pThumbsList = &m_wndThumbsList;
    // Made without WS_VISIBLE and with an empty rectangle: it stays hidden until ShowStatusText
    // shows it, and OnSize gives it its area.
    m_statusText.Create(u"", WS_CHILD, RECT{}, this, kStatusTextId);
    if (doc && m_statusText.GetWidget())
        m_statusText.GetWidget()->setFont(PaneFont(*doc));
    // The same sum as in SetThumbnailSize: a scale of 0 gives the smallest cell, a scale of 30 one
    // 30 larger each way. Without a document the smallest is used.
    const int cell = (doc ? doc->m_nThumbScale : 0) + kThumbMinCell;
    m_wndThumbsList.SetCellSize(cell, cell);
    m_wndThumbsList.AttachToPane(this);
    m_history.clear();
    m_historyPos = 0;

    // The bottom bar lives in the pane's frame, under the view; the frame hands its custom control back
    // to this view to make.
    if (auto *frame = dynamic_cast<CFrameWnd *>(GetParent())) {
        // Held locally until it is complete: if the window or its resource fails, the bar is
        // destroyed at the end of this block and the pane goes on without one.
        auto bar = std::make_unique<CXTPToolBar>();
        if (bar->Create(frame, IDR_THUMBSTRIP_TOOLBAR, u"ThumbStrip") &&
            cvres::LoadToolBar(*bar, IDR_THUMBSTRIP_TOOLBAR, 16)) {
            if (auto *main = qobject_cast<QMainWindow *>(frame->GetWidget()))
                main->addToolBar(Qt::BottomToolBarArea, bar->GetToolBar());
            bar->GetToolBar()->setMovable(false);
            bar->GetToolBar()->setFloatable(false);
            bar->GetToolBar()->setMinimumHeight(kBarHeight);
            AddStripMenuButton(*bar);
            bar->UpdateButtons(FALSE);
            m_bottomBar = std::move(bar);
        }
    }

    // On failure the status text and the bottom bar stay, but the strip is not set up, and since
    // m_initialised is already set it is not tried again.
    if (!m_wndThumbsList.CreateStrip(this, kListId, doc))
        return;
    m_wndThumbsList.SetExtendedStyle(kListExStyle);
    MakeColumns();
    m_wndThumbsList.HideScrollBars(2, 3);
    m_wndThumbsList.SetBkColor(0);
    m_wndThumbsList.SetTextBkColor(GetSysColor(COLOR_BTNFACE));
    // Tips are off only when a document is there and has the option bit set; without a document
    // they are on.
    m_wndThumbsList.EnableToolTips(doc && (doc->m_nOptionWord & kNoStripTips) ? FALSE : TRUE);
    m_wndThumbsList.LoadColumnState(u"Settings", u"Overview");
    m_wndThumbsList.SetOwnerDraw(TRUE);
    RECT area{};
    GetClientRect(&area);
    // Called by hand because a WM_SIZE that came before the strip existed could not place it.
    OnSize(0, area.right - area.left, area.bottom - area.top);
}

LRESULT CThumbnailView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Sizes can arrive before the children are made, hence the handle tests. Both children get the
// same rectangle, and ShowStatusText decides which of them is seen.
void CThumbnailView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // The bar is the frame's, below this view: the list and the status text share the whole view.
    if (m_wndThumbsList.GetSafeHwnd())
        m_wndThumbsList.MoveWindow(0, 0, cx, cy);
    if (m_statusText.GetSafeHwnd())
        m_statusText.MoveWindow(0, 0, cx, cy);
    Invalidate(TRUE);
    UpdateWindow();
}

// With the status text hidden, TRUE reports the background as erased although nothing was drawn:
// the strip covers the whole view, and erasing under it would only flicker.
BOOL CThumbnailView::OnEraseBkgnd(void *pDC) {
    if (m_statusText.GetSafeHwnd() && m_statusText.IsWindowVisible())
        return CHelpFormView::OnEraseBkgnd(pDC);
    return TRUE;
}

// Focus given to the view is passed on to the strip. With items 3 and 7 selected, item 3 gets the
// focused state and the loop ends; with none selected no state changes.
void CThumbnailView::OnSetFocus(CWnd *pOldWnd) {
    CThumbsListCtrl &list = m_wndThumbsList;
    if (list.GetSafeHwnd()) {
        list.SetFocus();
        // The first selected item carries the list's focused state; only the state, as a selection would
        // open the item again.
        for (int i = 0; i < list.GetFileCount(); ++i)
            if (list.GetThumbState(i, LVIS_SELECTED)) {
                list.SetThumbState(i, LVIS_FOCUSED, LVIS_FOCUSED);
                break;
            }
    }
    CHelpFormView::OnSetFocus(pOldWnd);
}

void CThumbnailView::OnDestroy() {
    // Cleared only when it points at this strip, as OnInitialUpdate leaves another strip in place
    // if the document already had one. It goes before the window, so that the document is not left
    // with a destroyed strip.
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pThumbsList == &m_wndThumbsList)
        doc->m_pThumbsList = nullptr;
    if (m_wndThumbsList.GetSafeHwnd())
        m_wndThumbsList.DestroyWindow();
    if (m_statusText.GetSafeHwnd())
        m_statusText.DestroyWindow();
    // The bar sits in the frame's window but belongs to this view, so it is dropped here, ahead of
    // the menu made for its button.
    m_bottomBar.reset();
    m_stripMenu.reset();
    CHelpFormView::OnDestroy();
}

// The document is offered each typed character first; the base sees only those it does not take.
void CThumbnailView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
}

// --- Caption and status text -----------------------------------------------------------------------------

void CThumbnailView::SetPaneCaption(LPCWSTR text) {
    // Kept even when there is no document, frame or pane to show it; a null text counts as empty.
    m_strCaption = text ? text : u"";
    CCorvaneDoc *doc = GetCorvaneDoc();
    auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    if (CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPaneThumbStrip) : nullptr)
        pane->SetTitle((cvtext::Label("Messages/Panes/ThumbStrip/Title/ThumbStrip") + u" - " + m_strCaption).c_str());
}

void CThumbnailView::ShowStatusText(BOOL show, LPCWSTR text) {
    // Hiding clears the text, and so does showing with a null one. The string is set even if the
    // control does not exist yet.
    m_strStatusText = show && text ? text : u"";
    if (!m_statusText.GetSafeHwnd())
        return;
    // The two windows fill the same area, so one is hidden before the other is shown.
    if (show) {
        m_wndThumbsList.ShowWindow(SW_HIDE);
        m_statusText.SetWindowText(m_strStatusText.c_str());
        m_statusText.ShowWindow(SW_SHOW);
        Invalidate(TRUE);
    } else {
        m_statusText.ShowWindow(SW_HIDE);
        m_wndThumbsList.ShowWindow(SW_SHOW);
    }
}

// --- Clicks ------------------------------------------------------------------------------------------------

void CThumbnailView::OnClick(UINT id, NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    CThumbsListCtrl &list = Strip();
    // The map entry accepts every id, so only the sender's handle tells that the click came from
    // the strip.
    if (!pNMHDR || !list.GetSafeHwnd() || pNMHDR->hwndFrom != list.GetSafeHwnd())
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || doc->m_bBlockThumbClicks || !doc->m_pPreLoadThread)
        return;
    // An id of UINT_MAX becomes -1 here and fails the range test below, so such a click opens
    // nothing.
    const int index = static_cast<int>(id);
    // GetKeyState is negative while the key is down. A plain click on item 4 makes it the anchor,
    // and a Shift click on item 9 then leaves the anchor at 4.
    if (GetKeyState(VK_SHIFT) >= 0)
        list.m_anchorIndex = index;
    list.m_forceRender = 1;
    // A new focus file: the one last handed to the photo editor is no longer followed.
    doc->FollowExternalEdit(-1, {});
    list.Invalidate(FALSE);
    if (index >= 0 && index < list.GetFileCount()) {
        OpenSelectedItem();
        list.SetFocus();
        *pResult = 0;
    }
}

void CThumbnailView::OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // Whatever the strip writes to the result is replaced by 0 afterwards.
    Strip().OnHeaderItemClick(pNMHDR, pResult);
    *pResult = 0;
}

// --- The size slider -----------------------------------------------------------------------------------------

LRESULT CThumbnailView::OnCreateCustomControl(WPARAM, LPARAM lParam) {
    auto *record = reinterpret_cast<XTP_COMMANDBARS_CREATECONTROL *>(lParam);
    // The menu button needs no window from this view: only its type and style are filled in.
    if (record && record->nID == IDR_THUMBSTRIP_MENU) {
        record->controlType = xtpControlSplitButtonPopup;
        record->buttonStyle = xtpButtonCaption;
        return TRUE;
    }
    if (!record || record->nID != kSliderId)
        return FALSE;
    // Made at the first request and used again for later ones. If it cannot be made, the record is
    // left untouched and FALSE is returned.
    if (!m_sizeSlider.GetSafeHwnd() &&
        !m_sizeSlider.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, kSliderWidth, kSliderHeight}, this, kSliderId))
        return FALSE;
    // The slider's position is stored unchanged as the document's scale, so this range bounds the
    // scales a user can choose.
    m_sizeSlider.SetRange(0, kSliderMax);
    if (QSlider *slider = m_sizeSlider.GetSlider()) {
        slider->setSingleStep(1);
        slider->setPageStep(10);
        slider->setFixedSize(kSliderWidth, kSliderHeight);
    }
    record->controlType = xtpControlCustom;
    // The record gets the address of a member: the slider remains the view's, and OnDestroy drops
    // the bar while the member still exists.
    record->pCustomWnd = &m_sizeSlider;
    record->customBorders = RECT{3, 3, 3, 3};
    return TRUE;
}

// --- The strip's menu button -------------------------------------------------------------------------------

void CThumbnailView::AddStripMenuButton(CXTPToolBar &bar) {
    // The strip's commands, then the pane's own, each group after a separator.
    m_stripMenu = cvres::AddMenuButton(bar, IDR_THUMBSTRIP_MENU);
}

void CThumbnailView::OnUpdateStripMenuButton(CCmdUI *pCmdUI) {
    pCmdUI->Enable(TRUE);
}

BOOL CThumbnailView::OnCmdMsg(UINT nID, int nCode, void *pExtra) {
    // CWnd's routing is called instead of the direct base's, so that the strip gets its turn
    // before the document. The code and the extra data pass through unchanged, so update queries
    // take the same path as commands.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    // The pane's menu button offers the strip's own commands, which the strip handles; every other command
    // goes on to the document as before.
    if (m_wndThumbsList.GetSafeHwnd() && IsStripMenuCommand(nID) && m_wndThumbsList.OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    CDocument *doc = GetDocument();
    return doc ? doc->OnCmdMsg(nID, nCode, pExtra) : FALSE;
}

bool CThumbnailView::IsStripMenuCommand(UINT nID) {
    const std::vector<cvres::MenuPopup> *own = cvres::FindMenu(IDR_THUMBSTRIP_MENU);
    // Id 0 names no command and is refused, so that an item without an id cannot match it.
    if (!own || own->empty() || nID == 0)
        return false;
    // The first group is the strip's; the pane's own commands are the view's.
    for (const cvres::MenuItem &item : own->front().items)
        if (item.id == nID)
            return true;
    return false;
}

void CThumbnailView::OnUpdateSlider(CCmdUI *pCmdUI) {
    pCmdUI->Enable(TRUE);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Until both a document and the slider exist the flag stays 0 and the next update tries again.
    // Once it is set, updates leave the position alone.
    if (!s_sliderSet && doc && m_sizeSlider.GetSafeHwnd()) {
        s_sliderSet = 1;
        m_sizeSlider.SetPos(doc->m_nThumbScale);
    }
}

LRESULT CThumbnailView::OnSliderScroll(WPARAM wParam, LPARAM lParam) {
    // The message carries the control's handle in lParam, so scrolling from any other source is
    // ignored.
    if (!m_sizeSlider.GetSafeHwnd() || reinterpret_cast<HWND>(lParam) != m_sizeSlider.GetSafeHwnd())
        return 0;
    // While the slider moves, only the document's scale follows; the strip's cells change once, at
    // the end of the move.
    if (LOWORD(wParam) == TB_ENDTRACK)
        OnSliderReleased();
    else
        OnSliderNotify();
    return 0;
}

void CThumbnailView::OnSliderNotify() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nThumbScale = m_sizeSlider.GetPos();
}

void CThumbnailView::OnSliderReleased() {
    const int pos = m_sizeSlider.GetPos();
    // Stored again, so that the scale is right even if no notification came before the release.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nThumbScale = pos;
    SetThumbnailSize(pos);
}

// Changes the strip's cells only: the document's scale and the slider are the caller's to keep in
// step. Position 25 gives square cells of kThumbMinCell + 25.
void CThumbnailView::SetThumbnailSize(int pos) {
    Invalidate(TRUE);
    Strip().SetCellSize(pos + kThumbMinCell, pos + kThumbMinCell);
    UpdateWindow();
}

// Moves the slider alone, without storing a scale or resizing cells here; before the slider is
// made it does nothing.
void CThumbnailView::SetSliderPos(int pos) {
    if (m_sizeSlider.GetSafeHwnd())
        m_sizeSlider.SendMessage(TBM_SETPOS, TRUE, pos);
}

// --- Thumbnails and details ----------------------------------------------------------------------------------

void CThumbnailView::ShowThumbnails() {
    Strip().SetOwnerDraw(TRUE);
    Invalidate(TRUE);
    UpdateWindow();
}

void CThumbnailView::ShowDetails() {
    Strip().SetOwnerDraw(FALSE);
    RECT area{};
    GetClientRect(&area);
    // The view's own size has not changed, so no WM_SIZE would come; the call lays out the strip
    // again and repaints.
    OnSize(0, area.right - area.left, area.bottom - area.top);
}

void CThumbnailView::OnToggleDetails() {
    if (IsDetailView())
        ShowThumbnails();
    else
        ShowDetails();
}
