// The thumbstrip's selection, focus and scrolling, its mouse (clicks, ranges, dragging files out, the
// context menu, the wheel and the bar) and the per-item tips with the file's metadata. The preview pane
// decides what the focus file is; the strip asks it before the focus moves.
#include "pictures/thumbs_list_ctrl.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "res/resources.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/command_ui.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/display_paths.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QScrollBar>

#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kLocateOnDisk = 32872;
constexpr UINT kDeleteFromDisk = 32889;
constexpr UINT kDeleteKey = 0x2E;
// The keys that move the focus through the cells.
enum : UINT { kPageUpKey = 0x21, kPageDownKey, kEndKey, kHomeKey, kLeftKey, kUpKey, kRightKey, kDownKey };
// OnMouseMove stores one of these two in the document's m_nPaneUnderMouse, the first in
// owner-drawn mode and the second in report mode. OnMouseWheel reads it back to tell whether a
// wheel turn belongs to the strip.
constexpr int kPaneStrip = 673;
constexpr int kPaneStripDetails = 1573;
constexpr int kSmoothStep = 8;

// One drag at a time in the whole program.
bool g_dragging = false;

// A null document comes out as a null pane, so callers need to test the pane alone.
CPictureView *PictureViewOf(CCorvaneDoc *doc) {
    return doc ? doc->m_pPictureView : nullptr;
}

// This reads the pane's own m_focusIndex, not the strip's member of the same name. Any value below
// 0 means that there is no focus file.
bool HasFocusFile(const CPictureView *view) {
    return view && view->m_focusIndex >= 0;
}

// Whether the preview pane lets its focus file go; without a pane nothing holds it.
bool FocusMayGo(CCorvaneDoc *doc) {
    CPictureView *view = PictureViewOf(doc);
    // Any answer but kKeepFocus counts as consent. Callers ask before they change the selection,
    // so a refusal leaves it as it was.
    return !view || view->ConfirmLeaveFocus(1, 0, 1) != CPictureView::kKeepFocus;
}

// The item under a window point in either mode, or -1.
int ItemAt(const CThumbsListCtrl &strip, POINT point) {
    if (strip.m_ownerDraw)
        return strip.HitTest(point.x, point.y);
    // The report mode asks the base list control, because the cell metrics behind HitTest describe
    // only the owner-drawn grid.
    LVHITTESTINFO info{};
    info.pt = point;
    return strip.CListCtrlEx::SubItemHitTest(&info);
}

// Arguments for %s must be UTF-8. The buffer is fixed, and snprintf cuts the text after 511 bytes
// and still terminates it, so a long label shortens the line instead of overrunning.
std::u16string Format(const char *format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return cvplat::Utf8ToUtf16(buffer);
}

} // namespace

// --- States --------------------------------------------------------------------------------------------------

UINT CThumbsListCtrl::GetThumbState(int index, UINT mask) const {
    // m_itemLock must be re-entrant: ClearSelection and ClearFocusMarks hold it while they call
    // this method and SetThumbState, which take it again on the same thread.
    CSingleLock lock(&m_itemLock, TRUE);
    const CThumbItemData *item = GetThumbItem(index);
    // An index without an item reads as 0, just like an item that has none of the masked bits.
    return item ? item->m_state & mask : 0;
}

void CThumbsListCtrl::SetThumbState(int index, UINT state, UINT mask) {
    CSingleLock lock(&m_itemLock, TRUE);
    CThumbItemData *item = GetThumbItem(index);
    if (!item)
        return;
    // Bits outside the mask survive. An item with LVIS_SELECTED | LVIS_FOCUSED (3), given state 0
    // and mask LVIS_SELECTED (2), ends as LVIS_FOCUSED (1).
    const std::uint32_t next = (item->m_state & ~mask) | (state & mask);
    // Leaving early on an unchanged state keeps the rendered pages valid, so repeated calls cost
    // no new drawing.
    if (next == item->m_state)
        return;
    item->m_state = next;
    // Both ends of a page's range are inclusive. Pages that don't hold this item stay valid and
    // need no new rendering.
    for (CThumbBitmap &page : m_pages)
        if (index >= page.m_first && index <= page.m_end)
            page.m_valid = 0;
    // The mask is tested, not the state, so that taking the selected bit away reaches the report
    // table as well as setting it.
    if (!m_ownerDraw && (mask & LVIS_SELECTED))
        ShowReportSelection(index);
}

int CThumbsListCtrl::GetSelectedCount() const {
    CSingleLock lock(&m_itemLock, TRUE);
    // The count is taken afresh from the state bits on each call, so code that changes a state has
    // no separate total to keep in step.
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(),
                                          [](const CThumbItemData *item) { return item->m_state & LVIS_SELECTED; }));
}

// --- Selection -----------------------------------------------------------------------------------------------

void CThumbsListCtrl::SetItemSelection(int index, int, UINT state, int scroll) {
    if (index < 0)
        return;
    // Both bits are in the mask, so passing LVIS_SELECTED alone also takes the focus mark off this
    // item. No other item is touched: a caller that wants a single selection runs ClearSelection
    // first.
    SetThumbState(index, state, LVIS_SELECTED | LVIS_FOCUSED);
    // A clear ends here, without scrolling or notifying, and the hot and focus indices keep their
    // values even if they name this item.
    if (!state)
        return;
    m_forceRender = 1;
    if (state & LVIS_FOCUSED) {
        // This must precede ScrollToSelection, which brings m_hotIndex into view rather than the
        // index it is given.
        m_hotIndex = index;
        m_focusIndex = index;
    }
    ScrollToSelection(index, state, scroll);
    // repaint() draws at once, so the new selection is on screen before the parent starts on the
    // notification below.
    if (m_ownerDraw && m_grid)
        m_grid->viewport()->repaint();
    if ((state & LVIS_FOCUSED) && GetSafeHwnd())
        if (CWnd *parent = GetParent()) {
            // idFrom carries the item's index, not the control's ID. The header lives on the
            // stack, which works because SendMessage returns only after the parent has handled it.
            NMHDR header{GetSafeHwnd(), static_cast<UINT_PTR>(index), NM_CLICK};
            parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&header));
        }
}

void CThumbsListCtrl::ClearSelection(BOOL redraw, BOOL keepFocus) {
    {
        // Holding the lock over the whole pass keeps other threads that take it from seeing a
        // half-cleared selection.
        CSingleLock lock(&m_itemLock, TRUE);
        for (int i = 0; i < GetFileCount(); ++i)
            if (GetThumbState(i, LVIS_SELECTED | LVIS_FOCUSED))
                SetThumbState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (redraw) {
        m_forceRender = 1;
        Invalidate(FALSE);
    }
    // keepFocus spares only the indices; the LVIS_FOCUSED marks on the items are gone by now
    // either way. The pane is not asked here, so callers that drop the focus call FocusMayGo
    // first.
    if (!keepFocus) {
        if (CPictureView *view = PictureViewOf(Doc()))
            view->m_focusIndex = -1;
        m_anchorIndex = -1;
        m_hotIndex = -1;
        m_focusIndex = -1;
    }
}

void CThumbsListCtrl::ClearFocusMarks() {
    {
        CSingleLock lock(&m_itemLock, TRUE);
        // Writing LVIS_SELECTED under a mask of both bits drops the focus mark and keeps the
        // selection: 3 becomes 2, and 2 stays 2.
        for (int i = 0; i < GetFileCount(); ++i)
            if (GetThumbState(i, LVIS_SELECTED))
                SetThumbState(i, LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Only the hot index is dropped. The anchor and m_focusIndex stay, so a later Shift+click can
    // still extend from the same anchor.
    m_hotIndex = -1;
    m_forceRender = 1;
    Invalidate(FALSE);
    if (m_grid)
        m_grid->viewport()->repaint();
}

void CThumbsListCtrl::SelectAll(int select, int focusFirst, int exceptFocus) {
    CCorvaneDoc *doc = Doc();
    CPictureView *view = PictureViewOf(doc);
    // Deselecting while the pane holds a focus file would take that file's selection away, so the
    // pane is asked first. If it refuses, nothing changes at all.
    if (!select && !focusFirst && HasFocusFile(view)) {
        if (FocusMayGo(doc))
            ClearSelection(FALSE, FALSE);
        return;
    }
    const int focus = view ? view->m_focusIndex : -1;
    for (int i = 0; i < GetFileCount(); ++i) {
        // The items before a busy one stay selected; nothing is redrawn.
        if (select && !CheckNotBusy(i))
            return;
        // The mask holds only LVIS_SELECTED, so focus marks survive the loop. With exceptFocus,
        // the pane's focus item also keeps its selected bit as it is.
        if (!(exceptFocus && i == focus))
            SetThumbState(i, select ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    // The first item takes the focus only when the pane has no focus file; otherwise selecting
    // everything would replace the file being previewed.
    if (focusFirst && select && GetFileCount() > 0 && !HasFocusFile(view))
        SetItemSelection(0, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
    m_forceRender = 1;
    Invalidate(FALSE);
}

void CThumbsListCtrl::OnSelectAll() {
    SelectAll(1, 1, 0);
}

void CThumbsListCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // Ctrl+A selects in order up to the first file still being written.
    constexpr UINT kCtrlA = 1;
    if (nChar == kCtrlA) {
        SelectAll(1, 1, 0);
        return;
    }
    // "." quick-deletes the selected files.
    if (nChar == '.' && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        // The flag gets the value that OnRButtonDown gives it for a click on a selected item.
        // Without this it would still hold whatever the last context menu left.
        m_menuItemWasSelected = 1;
        RemoveFiles(FALSE, kQuickDelete);
        return;
    }
    CCorvaneDoc *doc = Doc();
    if (!doc || !doc->RouteTypedChar(nChar, nRepCnt, nFlags))
        Default();
}

void CThumbsListCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // On the press, not the release: where the frame's Ctrl+Z shortcut takes the press, the release still
    // comes here and would undo a second group.
    CCorvaneDoc *doc = Doc();
    // The high bit of GetKeyState means that the key is down now; the low bit is only its toggle
    // state, hence the test with 0x8000.
    if (doc && (GetKeyState(VK_CONTROL) & 0x8000) && (nChar == 'Z' || nChar == 'Y')) {
        if (nChar == 'Z')
            doc->OnUndo();
        else
            doc->Redo();
        return;
    }
    // The Delete key deletes the selected files from the disk, as the menu's Delete from Disk does.
    if (nChar == kDeleteKey) {
        // As for the quick delete in OnChar, this overrides the value left by the last context
        // menu.
        m_menuItemWasSelected = 1;
        OnDeleteFromSystem();
        return;
    }
    // A TRUE result means the key was used up. The base class then never sees it, so it can't move
    // a selection of its own in the owner-drawn grid.
    if (m_ownerDraw && MoveFocusByKey(nChar))
        return;
    CListCtrlHiddenSB::OnKeyDown(nChar, nRepCnt, nFlags);
    // In the detail view the table moves its selection once this press has been handled; its first selected
    // row then becomes the focus file.
    if (nChar == kLeftKey || nChar == kUpKey || nChar == kRightKey || nChar == kDownKey)
        QTimer::singleShot(0, GetLifetimeContext(), [this] {
            const QTableView *table = GetTableView();
            // The table is looked up again when the timer fires, since it may have gone between
            // the key press and this call.
            if (!table || !table->selectionModel())
                return;
            // selectedRows() promises no order, so the topmost row is found by taking the minimum;
            // -1 stands for no selected row.
            int first = -1;
            for (const QModelIndex &row : table->selectionModel()->selectedRows())
                first = first < 0 ? row.row() : std::min(first, row.row());
            // The order of the tests matters: the pane is asked only if the row really changes,
            // and CheckNotBusy, which can show a message, comes last.
            if (first < 0 || first == m_focusIndex || !FocusMayGo(Doc()) || !CheckNotBusy(first))
                return;
            // Several selected rows shrink to the first one here, as both marks are cleared
            // everywhere and then set on that row alone.
            ClearSelection(FALSE, FALSE);
            SetItemSelection(first, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        });
}

// Returns TRUE for each of the eight navigation keys, even if the focus stays where it is, and
// FALSE for other keys, which OnKeyDown then passes on.
BOOL CThumbsListCtrl::MoveFocusByKey(UINT nChar) {
    const int count = GetFileCount();
    const int columns = std::max(1, m_columns.load());
    // The 2 is the gap between rows. With a client height of 400 and cells 98 high, 400 / 100
    // gives 4 rows, so 3 columns make a page of 12 items. The inner maximum prevents a division by
    // zero, and the outer one makes a page at least one row in a very low window.
    const int page = columns * std::max(1, ClientSize().height() / std::max(1, m_cellHeight.load() + 2));
    const int from = m_hotIndex;
    int to = from;
    switch (nChar) {
    case kLeftKey:
        to = from - 1;
        break;
    case kRightKey:
        to = from + 1;
        break;
    case kUpKey:
        to = from - columns;
        break;
    case kDownKey:
        to = from + columns;
        break;
    case kPageUpKey:
        to = from - page;
        break;
    case kPageDownKey:
        to = from + page;
        break;
    case kHomeKey:
        to = 0;
        break;
    case kEndKey:
        to = count - 1;
        break;
    default:
        return FALSE;
    }
    // An empty strip must leave before the clamp below, whose upper bound would be -1; std::clamp
    // is undefined when the upper bound is less than the lower.
    if (count <= 0)
        return TRUE;
    // Without a focus item any of the keys starts at the first.
    to = from < 0 ? 0 : std::clamp(to, 0, count - 1);
    // Clamping lets a move past the end land on the last item: with 12 items in 4 columns, Down
    // from 9 aims at 13 and reaches 11. Pressed again, it yields the same item, and neither the
    // pane nor the user is bothered.
    if (to == from || !FocusMayGo(Doc()) || !CheckNotBusy(to))
        return TRUE;
    ClearSelection(FALSE, FALSE);
    SetItemSelection(to, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
    // ClearSelection has just reset the anchor to -1, so it is set again after it; a following
    // Shift+click extends from the item reached by key.
    m_anchorIndex = to;
    return TRUE;
}

void CThumbsListCtrl::OnDeselectAll() {
    CCorvaneDoc *doc = Doc();
    const int selected = GetSelectedCount();
    // The question is asked only in batch tagging and only for a partial selection of two or more
    // files. With 10 files, 2 to 9 selected ask; 1 or all 10 do not, as such a selection is easily
    // made again.
    if (doc && doc->m_nWorkMode == kModeBatchTag && selected > 1 && selected < GetFileCount()) {
        const std::u16string title =
            cvtext::Label("A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Deselect/Title/Deselect All");
        const std::u16string question =
            cvtext::Help("A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Deselect/Question/Text as Help/Are "
                         "you sure you want to deselect all the items in the Thumbstrip?");
        if (MessageBoxW(GetSafeHwnd(), question.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    CPictureView *view = PictureViewOf(doc);
    // This is read before the pane is reset, since it decides below whether the tag displays have
    // to be redrawn.
    const bool hadFocus = HasFocusFile(view);
    if (!FocusMayGo(doc))
        return;
    if (view)
        view->ResetSlots(0);
    ClearSelection(FALSE, TRUE);
    if (view)
        view->ShowDefaultPreview(1);
    // The TAP and the tag bag showed the focus file's tags; they follow it away.
    if (hadFocus && doc) {
        DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, 0);
        if (doc->m_pTagBagView)
            doc->m_pTagBagView->PopulateButtons(0, 0);
    }
}

void CThumbsListCtrl::SelectRange(int anchor, int index) {
    // The anchor may lie on either side: anchor 7 and index 3 walk from 3 to 7, and the focus
    // still goes to 3. The anchor itself is not moved, so the next Shift+click measures from it
    // again.
    const int from = std::min(anchor, index), to = std::max(anchor, index);
    for (int i = from; i <= to; ++i) {
        if (!CheckNotBusy(i))
            continue;
        if (i == index)
            SetItemSelection(i, 0, LVIS_SELECTED, 0);
        else
            SetThumbState(i, LVIS_SELECTED, LVIS_SELECTED);
    }
    SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
}

// TRUE means that the file may be used, and that includes an index without an item, so this is no
// bounds check. A busy file shows a modal message before FALSE comes back.
BOOL CThumbsListCtrl::CheckNotBusy(int index) {
    int image = -1;
    {
        // Only the image ID is copied under the lock. The scope ends before the database call and
        // the message box, so nobody waits for the lock while the message is open.
        CSingleLock lock(&m_itemLock, TRUE);
        const CThumbItemData *item = GetThumbItem(index);
        if (!item)
            return TRUE;
        image = item->m_imageId;
    }
    // Bit 0 of the transit flags marks a busy file. Items with an ID of 0 or less are not looked
    // up and count as free.
    if (image <= 0 || !(CvDb_GetIntransit(static_cast<std::uint32_t>(image)) & 1))
        return TRUE;
    const std::u16string text =
        cvtext::Help("Messages/Panes/Corvane Kardler/Notices/File is Busy/Part1 as help/This file is still busy.");
    MessageBoxW(GetSafeHwnd(), text.c_str(), nullptr, MB_OK);
    return FALSE;
}

// Finds the first free, unselected item after the first selected one, without wrapping round: with
// items 2 and 3 of 6 selected the search starts at 2 and returns 4. It gives -1 if nothing
// qualifies.
int CThumbsListCtrl::NextFocusCandidate() const {
    CSingleLock lock(&m_itemLock, TRUE);
    const int count = GetFileCount();
    int start = 0;
    while (start < count && !(m_items[static_cast<std::size_t>(start)]->m_state & LVIS_SELECTED))
        ++start;
    // With nothing selected, the search covers the strip from its first item.
    if (start == count)
        start = 0;
    for (int i = start; i < count; ++i) {
        const CThumbItemData *item = m_items[static_cast<std::size_t>(i)];
        // The transit bit is tested directly, because CheckNotBusy would show a message for each
        // busy file that is passed over.
        const bool busy = item->m_imageId > 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1);
        if (!busy && !(item->m_state & LVIS_SELECTED))
            return i;
    }
    return -1;
}

// --- Hit tests and finding ---------------------------------------------------------------------------------

int CThumbsListCtrl::HitTest(int x, int y) const {
    return ThumbHitTest(Metrics(), x, y);
}

int CThumbsListCtrl::HitTestDetails(POINT point, int *column, RECT *rect) const {
    LVHITTESTINFO info{};
    info.pt = point;
    const int row = CListCtrlEx::SubItemHitTest(&info);
    // On a miss, column and rect are left untouched, so callers must check the result before
    // reading them.
    if (row < 0 || row >= m_itemCount)
        return -1;
    if (column)
        *column = info.iSubItem;
    if (rect) {
        CListCtrlEx::GetSubItemRect(row, info.iSubItem, LVIR_BOUNDS, rect);
        const QSize client = ClientSize();
        // A column can run past the window's edge; the right side is cut to the client width so
        // that the rectangle covers only what can be seen.
        rect->right = std::min<LONG>(rect->right, client.width());
    }
    return row;
}

LRESULT CThumbsListCtrl::OnFindItem(WPARAM wParam, LPARAM lParam) {
    const auto *find = reinterpret_cast<const LVFINDINFOW *>(lParam);
    if (!find)
        return -1;
    CSingleLock lock(&m_itemLock, TRUE);
    const int count = GetFileCount();
    int start = static_cast<int>(static_cast<std::intptr_t>(wParam));
    // Any index out of range starts at the first item, including -1, the list control's usual
    // value for a search from the beginning.
    if (start < 0 || start >= count)
        start = 0;
    const auto matches = [&](const CThumbItemData *item) {
        if (find->flags & LVFI_STRING) {
            if (!find->psz || !find->psz[0] || item->m_name.empty())
                return false;
            // Names compare by their first letter, either case.
            const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; };
            return upper(item->m_name[0]) == upper(find->psz[0]);
        }
        // Without LVFI_STRING, lParam is compared with the address of the item's data, so only the
        // very same object matches.
        return reinterpret_cast<LPARAM>(item) == find->lParam;
    };
    if (!(find->flags & (LVFI_STRING | LVFI_PARAM)))
        return CListCtrlEx::FindItem(find, static_cast<int>(static_cast<std::intptr_t>(wParam)));
    for (int n = 0; n < count; ++n) {
        // The starting item itself is included and the search wraps: with 5 items and a start of 3
        // the order is 3, 4, 0, 1, 2. With no items the loop body never runs, so there is no
        // modulo by zero.
        const int i = (start + n) % count;
        if (matches(m_items[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

// --- Scrolling -----------------------------------------------------------------------------------------------

void CThumbsListCtrl::ScrollTo(int position, bool now) {
    // The direction has to be worked out before m_scrollPos is overwritten. An unchanged position
    // counts as down.
    m_scrollDown = position >= m_scrollPos ? 1 : 0;
    m_scrollPos = position;
    UpdateScrollBar();
    if (!m_grid)
        return;
    // repaint() draws before it returns, which SmoothScrollTo needs to show each step; update()
    // only queues a paint, and Qt merges several of them into one.
    if (now)
        m_grid->viewport()->repaint();
    else
        m_grid->viewport()->update();
}

BOOL CThumbsListCtrl::EnsureItemVisible(int index) {
    const QSize client = ClientSize();
    if (client.isEmpty() || GetFileCount() == 0 || index < 0 || index >= GetFileCount())
        return FALSE;
    if (!m_ownerDraw)
        return CListCtrlView::EnsureVisible(index, FALSE);
    // This top is measured in the whole scrolled content, not in the window, so it compares
    // directly with m_scrollPos.
    const int top = ThumbCellRect(Metrics(), index).top;
    const int h = client.height();
    // The strip scrolls no further than needed and leaves 5 pixels beside the cell. With a top of
    // 500, cells 100 high, a window of 400 and position 0, the new position is 205 and the cell
    // ends 5 pixels above the lower edge. A cell fully in view causes no movement.
    if (top < m_scrollPos)
        ScrollTo(top - 5, false);
    else if (m_scrollPos + h < top + m_cellHeight)
        ScrollTo(top + m_cellHeight - h + 5, false);
    else if (m_scrollPos < 0)
        ScrollTo(0, false);
    return TRUE;
}

void CThumbsListCtrl::ScrollItemToCentre(int index) {
    const QSize client = ClientSize();
    if (GetFileCount() == 0 || index < 0 || index >= GetFileCount() || client.isEmpty())
        return;
    if (!m_ownerDraw) {
        CListCtrlView::EnsureVisible(index, FALSE);
        return;
    }
    const int columns = std::max(1, client.width() / (m_cellWidth + 2));
    const int row = index / columns;
    // Puts the middle of the item's row at the middle of the window. With cells 98 by 98 in a
    // client area of 400 by 400 there are 4 columns; item 9 is in row 2, and 5 + 200 + 49 - 200
    // gives 54. Rows near the top would give a negative position, hence the lower bound of 0.
    ScrollTo(std::max(0, 5 + row * (m_cellHeight + 2) + m_cellHeight / 2 - client.height() / 2), false);
}

void CThumbsListCtrl::SmoothScrollTo(int target) {
    const QSize client = ClientSize();
    // Small steps are used only for a single column and a distance of at most one window height; a
    // longer way would take too many full repaints.
    if (m_columns > 1 || std::abs(target - m_scrollPos) > client.height()) {
        ScrollTo(target, true);
        return;
    }
    while (m_scrollPos != target) {
        const int before = m_scrollPos;
        // The clamp works in both directions and shortens the last step: going from 0 to 20 takes
        // steps of 8, 8 and 4, so the loop meets the target exactly.
        const int step = std::clamp(target - m_scrollPos, -kSmoothStep, kSmoothStep);
        ScrollTo(m_scrollPos + step, true);
        // The bar keeps the position within its range: a target beyond it ends where the bar stops.
        if (m_scrollPos == before)
            break;
    }
}

void CThumbsListCtrl::ScrollToSelection(int index, UINT state, int scroll) {
    const bool centre = CentresSingleColumn();
    if (centre && scroll && m_columns == 1 && m_ownerDraw && state == (LVIS_SELECTED | LVIS_FOCUSED)) {
        const int h = ClientSize().height();
        // This is the content position that centres the item's row, gap included. With no top
        // offset, cells 98 high, item 5 and a window of 400 it is 5 + 500 + 50 - 200 = 355.
        const int target = 5 + m_topOffset + index * (m_cellHeight + 2) + (m_cellHeight + 2) / 2 - h / 2;
        if (target > 0)
            SmoothScrollTo(target);
    }
    if ((state & LVIS_FOCUSED) && (m_columns > 1 || !centre))
        EnsureItemVisible(m_hotIndex);
}

LRESULT CThumbsListCtrl::OnSelectAndShow(WPARAM wParam, LPARAM lParam) {
    if (!GetSafeHwnd())
        return -1;
    const int index = static_cast<int>(wParam);
    // If the state given has no LVIS_FOCUSED, SetItemSelection leaves the hot index alone, and it
    // then stays at -1.
    m_hotIndex = -1;
    SetItemSelection(index, 0, static_cast<UINT>(lParam), 1);
    // SetItemSelection scrolls only for a state that contains LVIS_FOCUSED; this call brings an
    // item that is merely selected into view too.
    EnsureItemVisible(index);
    m_scrollToAnchor = 1;
    return 0;
}

// --- Mouse ---------------------------------------------------------------------------------------------------

void CThumbsListCtrl::OnLButtonDown(UINT flags, POINT point) {
    const int index = ItemAt(*this, point);
    if (index < 0) {
        OnDeselectAll();
        m_dragArmed = 0;
        return;
    }
    // OnMouseMove starts a drag only while this is set, and OnLButtonUp clears it, so a press on
    // empty space can't start one.
    m_dragArmed = 1;
    CCorvaneDoc *doc = Doc();
    if (flags & MK_CONTROL) {
        const UINT state = GetThumbState(index, LVIS_SELECTED | LVIS_FOCUSED);
        // Either bit counts as being on, so Ctrl+click also clears an item that has the focus mark
        // without being selected.
        if (state) {
            SetThumbState(index, 0, LVIS_SELECTED | LVIS_FOCUSED);
            // SetThumbState changes only the item's bits, so m_focusIndex still names the old
            // focus item at this point.
            if (index == m_focusIndex) {
                // The focus goes on to the next selected item, or else to the first.
                int next = -1;
                // With items 1, 4 and 6 selected and the focus on 4, a Ctrl+click on 4 passes the
                // focus to 6. If 6 were not selected, the second loop would find 1.
                for (int i = index + 1; i < GetFileCount() && next < 0; ++i)
                    if (GetThumbState(i, LVIS_SELECTED))
                        next = i;
                for (int i = 0; i < index && next < 0; ++i)
                    if (GetThumbState(i, LVIS_SELECTED))
                        next = i;
                if (next >= 0)
                    SetItemSelection(next, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
            }
            // Once the last selected item is gone, the full deselect also resets the preview and
            // the tag displays, which clearing the bits alone would leave as they were.
            if (GetSelectedCount() == 0)
                OnDeselectAll();
            m_forceRender = 1;
            Invalidate(FALSE);
        } else if (CheckNotBusy(index)) {
            // While the pane has a focus file, the new item merely joins the selection and the
            // preview stays. Without one, it becomes the focus file itself.
            if (HasFocusFile(PictureViewOf(doc)))
                SetItemSelection(index, 0, LVIS_SELECTED, 0);
            else
                SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
            m_anchorIndex = index;
        }
        return;
    }
    if (flags & MK_SHIFT) {
        if (m_anchorIndex < 0)
            return;
        // Only the selected bits are cleared here. ClearSelection without keepFocus would also
        // reset the anchor that SelectRange needs just below.
        for (int i = 0; i < GetFileCount(); ++i)
            SetThumbState(i, 0, LVIS_SELECTED);
        m_forceRender = 1;
        Invalidate(FALSE);
        SelectRange(m_anchorIndex, index);
        return;
    }
    // Clicking the hot item again does not move the focus, so the pane is not asked.
    if (index != m_hotIndex && !FocusMayGo(doc))
        return;
    if (!CheckNotBusy(index))
        return;
    if (!GetThumbState(index, LVIS_SELECTED)) {
        ClearSelection(FALSE, FALSE);
        SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        m_clickPending = 0;
    } else if (index != m_hotIndex) {
        // The clicked item is already part of the selection. The other items stay selected so that
        // a drag can take the whole group along, and only the focus moves.
        m_hotIndex = index;
        SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        m_clickPending = 1;
    }
}

void CThumbsListCtrl::OnLButtonUp(UINT, POINT) {
    m_dragArmed = 0;
    if (m_clickPending) {
        // Selecting the item again sends the parent a second NM_CLICK, now with the button
        // released.
        SetItemSelection(m_hotIndex, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        m_clickPending = 0;
    }
}

cvgui::FileList CThumbsListCtrl::DragFileList() const {
    cvgui::FileList files;
    CSingleLock lock(&m_itemLock, TRUE);
    // The files are listed in strip order, not in the order in which they were selected.
    for (const CThumbItemData *item : m_items)
        if (item->m_state & LVIS_SELECTED)
            files.emplace_back(thumbstrip::Utf8(item->m_path));
    return files;
}

DWORD CThumbsListCtrl::DragOut(const cvgui::FileList &files) {
    return cvgui::ClipboardPort::DragFiles(m_grid ? m_grid->viewport() : GetWidget(), files,
                                           DROPEFFECT_COPY | DROPEFFECT_MOVE);
}

void CThumbsListCtrl::OnMouseMove(UINT flags, POINT) {
    if (CCorvaneDoc *doc = Doc())
        doc->m_nPaneUnderMouse = m_ownerDraw ? kPaneStrip : kPaneStripDetails;
    if (m_dragArmed && (flags & MK_LBUTTON) && !g_dragging) {
        g_dragging = true;
        // DragFileList gives up the item lock when it returns, so the drag, which lasts as long as
        // the user holds the button, runs without it.
        const cvgui::FileList files = DragFileList();
        if (!files.empty())
            DragOut(files);
        // Disarming here means that a new press is needed before another drag, even if the release
        // never reaches OnLButtonUp.
        m_dragArmed = 0;
        g_dragging = false;
        return;
    }
    g_dragging = false;
}

void CThumbsListCtrl::BuildContextMenu(CMenu &menu) const {
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kLocateOnDisk,
                    cvtext::Label("Messages/Panes/ThumbStrip/Menu Items/LocateOnDisk/Locate on Dis&k").c_str());
    menu.AppendMenu(MF_STRING, kDeleteFromDisk,
                    cvtext::Label("Messages/Panes/ThumbStrip/Menu Items/DelFromDisk/&Delete from Disk").c_str());
    // Then the strip's own commands, each captioned with its text.
    if (const auto *own = cvres::FindMenu(IDR_THUMBSTRIP_MENU)) {
        menu.AppendMenu(MF_SEPARATOR);
        // Only the first popup of the menu resource is used. If the resource is not found, the
        // menu has just the two disk commands.
        cvres::AppendMenuItems(menu, own->front().items);
    }
}

void CThumbsListCtrl::OnRButtonDown(UINT, POINT point) {
    const int index = ItemAt(*this, point);
    if (index < 0)
        return;
    // Both fields are set before the menu is built and its commands are updated, so that handlers
    // can rely on them. The right click itself changes neither selection nor focus.
    m_menuIndex = index;
    m_menuItemWasSelected = GetThumbState(index, LVIS_SELECTED) ? 1 : 0;
    CMenu menu;
    BuildContextMenu(menu);
    // Each item follows its command's update handler; one that the strip does not handle is greyed.
    if (QMenu *shown = menu.GetQMenu())
        cvgui::UpdateCommandActions(shown->actions(), this, TRUE);
    // TrackPopupMenu wants screen coordinates, while the point passed in is relative to the
    // window.
    POINT cursor{};
    GetCursorPos(&cursor);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
}

BOOL CThumbsListCtrl::OnMouseWheel(UINT flags, short delta, POINT point) {
    CCorvaneDoc *doc = Doc();
    const int under = doc ? doc->m_nPaneUnderMouse : kPaneStrip;
    if (under != kPaneStrip && under != kPaneStripDetails) {
        if (CWnd *parent = GetParent())
            parent->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(flags, static_cast<WORD>(delta)),
                                static_cast<LPARAM>(((point.y & 0xFFFF) << 16) | (point.x & 0xFFFF)));
        return TRUE;
    }
    if (!m_ownerDraw || m_loading)
        return CListCtrlEx::OnMouseWheel(flags, delta, point);
    const int maximum = m_grid ? m_grid->verticalScrollBar()->maximum() : 0;
    // A positive delta, the wheel turned away from the user, moves towards the start. From
    // position 50 a delta of 120 would give -70, which the clamp turns into 0.
    ScrollTo(std::clamp(m_scrollPos - delta, 0, maximum), true);
    return TRUE;
}

void CThumbsListCtrl::OnVScroll(UINT code, int position) {
    if (!m_ownerDraw || !m_grid)
        return;
    const QScrollBar *bar = m_grid->verticalScrollBar();
    const int page = bar->pageStep();
    switch (code) {
    case SB_LINEUP:
        // One line is a whole row of cells with its gap of 2 pixels, so each click on an arrow
        // moves by a full row.
        ScrollTo(std::max(0, m_scrollPos - (m_cellHeight + 2)), true);
        break;
    case SB_LINEDOWN:
        ScrollTo(std::min(bar->maximum(), m_scrollPos + m_cellHeight + 2), true);
        break;
    case SB_PAGEUP:
        ScrollTo(std::max(0, m_scrollPos - page), true);
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_scrollPos + page, true);
        break;
    case SB_THUMBTRACK:
        ScrollTo(position, true);
        break;
    default:
        break;
    }
}

// --- Tips ------------------------------------------------------------------------------------------------------

INT_PTR CThumbsListCtrl::OnToolHitTest(POINT point, QRect *cell, std::u16string *text) const {
    if (!m_ownerDraw)
        return -1;
    const int index = HitTest(point.x, point.y);
    if (index < 0)
        return -1;
    const RECT r = ThumbCellRect(Metrics(), index);
    // The cell's rectangle is in content coordinates; taking off the scroll position gives its
    // place in the window.
    if (cell)
        *cell = QRect(r.left, r.top - m_scrollPos, m_cellWidth, m_cellHeight);
    if (text) {
        const std::unique_ptr<std::u16string> tip = GetTooltipText(index);
        *text = tip ? *tip : std::u16string();
    }
    // Adding the index gives each item an ID of its own, so moving from one cell to the next
    // counts as a different tool and the tip changes.
    return static_cast<INT_PTR>(GetDlgCtrlID()) + index;
}

std::unique_ptr<std::u16string> CThumbsListCtrl::GetTooltipText(int index) const {
    if (m_loading)
        return nullptr;
    std::int32_t image = -1, type = 0;
    std::u16string name;
    {
        // The fields are copied under the lock, and the database is queried after its release, so
        // slow lookups don't hold up other users of the items.
        CSingleLock lock(&m_itemLock, TRUE);
        const CThumbItemData *item = GetThumbItem(index);
        if (!item)
            return nullptr;
        image = item->m_imageId;
        type = item->m_fileType;
        name = item->m_name;
    }
    auto text = std::make_unique<std::u16string>(u"METADATA IN " + name + u"\r\n\r\n");
    CCorvaneDoc *doc = Doc();
    const int listIndex = type == kThumbTypeMusic ? 2 : type == kThumbTypePicture ? 1 : -1;
    const CV_KWLIST_STRUCT_T *charts = doc ? doc->m_pChartLists : nullptr;
    const CV_KWLIST_STRUCT_T *params = nullptr;
    // Each entry of the chart list is itself a pointer to a keyword list, stored as an integer.
    // File types without a list have index -1 and skip this, and the tip then has no chart
    // parameters.
    if (listIndex >= 0 && charts && listIndex < charts->count)
        params = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(charts->keys[listIndex]);
    std::vector<std::uint32_t> shown;
    if (image > 0 && params)
        for (int i = 0; i < params->count; ++i) {
            const auto keyword = static_cast<std::uint32_t>(params->keys[i]);
            // A parameter counts as shown even if its line comes out empty, so the search terms
            // below don't look it up a second time.
            shown.push_back(keyword);
            if (CvDbu_GetTS(keyword))
                *text += FormatParamLine(keyword, image);
        }
    // Then the parameters the current search asks about, each once, unless the chart list showed them.
    if (image > 0 && doc && doc->m_pSearchContext) {
        const SearchContext &search = *doc->m_pSearchContext;
        for (const SearchTermList *terms :
             {&search.all_terms, &search.any_terms, &search.not_terms, &search.all_qualified_terms,
              &search.any_qualified_terms, &search.not_qualified_terms})
            for (std::uint32_t i = 0; terms->keywords && i < terms->count; ++i) {
                const auto keyword = static_cast<std::uint32_t>(terms->keywords[i]);
                const perTreenode *record = CvDbu_GetTS(keyword);
                if (!record || record->param_type == 0 || std::find(shown.begin(), shown.end(), keyword) != shown.end())
                    continue;
                shown.push_back(keyword);
                *text += FormatParamLine(keyword, image);
            }
    }
    if (image > 0) {
        CV_KWLIST_STRUCT_T tags{0, 0, 1, nullptr, nullptr};
        // Each entry's key comes back as a pointer to a UTF-16 string held in an integer, which is
        // why the loops below cast it.
        CvDbE_GetCVMDTagStrings(image, &tags, 1, '/', doc ? doc->m_Languages[LANG_TAGGING].utf8 : nullptr);
        for (int i = 0; i < tags.count; ++i) {
            const auto *path = reinterpret_cast<const char16_t *>(tags.keys[i]);
            const std::u16string piece = path ? path : u"";
            *text += (i == 0 ? u"\r\nKEYWORDS: " : u",") + piece;
        }
        // The strings belong to this function: each key and value is freed first, since their
        // pointers are stored in the list that is released afterwards.
        for (int i = 0; i < tags.count; ++i) {
            void *key = reinterpret_cast<void *>(tags.keys[i]);
            void *value = reinterpret_cast<void *>(tags.values[i]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
        }
        CvMarkup_FreeKwList(&tags);
    }
    return text;
}

std::u16string CThumbsListCtrl::FormatParamLine(std::uint32_t param, std::int32_t imageId) const {
    perTreenode *record = CvDbu_GetTS(param);
    if (!record || imageId <= 0)
        return {};
    CCorvaneDoc *doc = Doc();
    const char *language = doc ? doc->m_Languages[LANG_UI].utf8 : nullptr;
    // The label comes from the visible equivalent, if there is one, while the value below is still
    // read for the parameter passed in.
    perTreenode *visible = CvDbE_GetVisibleEquivalentTS(record);
    char16_t *friendly = CvDbE_GetFriendlyName(visible ? visible->keyword : param, language, 0, "tpfn", nullptr, 0);
    const std::string label = thumbstrip::Utf8(friendly ? friendly : u"");
    CvMarkup_Free(reinterpret_cast<void **>(&friendly));

    const auto image = static_cast<std::uint32_t>(imageId);
    std::uint64_t value = 0;
    // Bag types 0 and 1 hold a single value, which arrives in value; the other types fill the
    // list.
    const bool multi = record->bag_type != 0 && record->bag_type != 1;
    CV_KWLIST_STRUCT_TP values{};
    // A bag answers its items in the list and slot 0 as its result, so for it the list tells whether the
    // image has a value.
    const std::int32_t slot = CvDbE_GetParamFromDatabase(param, image, multi ? &values : nullptr, &value, 1, -1, -1);
    if (multi ? values.count <= 0 : slot <= 0) {
        // The list is released on this early way out as well as at the end.
        CvMarkup_FreeKwList(&values);
        return {};
    }
    std::u16string line;
    // convert must return the type that the format names, int for %d and double for %f, because
    // snprintf does not check its variable arguments.
    const auto listOf = [&](const char *first, const char *more, auto convert) {
        std::string out = label + ": ";
        char piece[64];
        // At most four values are shown: 3, 5, 8, 13 and 21 become "3,5,8,13", the first format
        // having no comma.
        const int n = std::min(values.count, 4);
        for (int i = 0; i < std::max(n, 1); ++i) {
            const std::uint64_t v = values.count > 0 ? values.keys[i] : value;
            std::snprintf(piece, sizeof piece, i == 0 ? first : more, convert(v));
            out += piece;
        }
        return cvplat::Utf8ToUtf16(out + "\r\n");
    };
    switch (record->param_type) {
    case 1: {
        char date[128] = {};
        const int zone = thumbstrip::ZoneOf(doc);
        // zone counts half hours, with 24 standing for no offset. A zone of 35 gives 11 / 2 = 5
        // hours and 1 * 30 minutes. Below 24 both parts turn negative, as C++ division truncates
        // towards zero: 17 gives -3 hours and -30 minutes.
        CvMarkup_MakeDateA(value, doc ? doc->m_nDateFormat : 26, date, sizeof date, (zone - 24) / 2,
                           ((zone - 24) % 2) * 30);
        line = Format("%s: %s\r\n", label.c_str(), date);
        break;
    }
    case 2:
    case 3:
        line = multi ? listOf("%d", ",%d", [](std::uint64_t v) { return static_cast<int>(v); })
                     : Format("%s: %d\r\n", label.c_str(), static_cast<int>(value));
        break;
    case 4: {
        char16_t *plain = nullptr;
        // For text, value holds the address of an escaped string. If it is 0, plain stays null and
        // the line has only the label.
        if (value)
            CvMarkup_DeEscapeTextW(0, &plain, reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)), 0,
                                   "tpvt");
        // The line is joined directly instead of through Format, so long text is not cut at 511
        // bytes.
        line = cvplat::Utf8ToUtf16(label + ": ") + (plain ? plain : u"") + u"\r\n";
        CvMarkup_Free(reinterpret_cast<void **>(&plain));
        break;
    }
    case 9: {
        char number[128] = {};
        CvDbu_MakeParamToString(record->param_type, record->data_type, value, number, sizeof number);
        line = Format("%s: %s\r\n", label.c_str(), number);
        break;
    }
    case 10: {
        // The 64 bits are the double itself, so they are copied and not converted:
        // 0x3FF8000000000000 reads as 1.5, where a cast would give a huge whole number.
        const auto asDouble = [](std::uint64_t v) {
            double d = 0;
            std::memcpy(&d, &v, sizeof d);
            return d;
        };
        line = multi ? listOf("%f", ",%f", asDouble) : Format("%s: %f\r\n", label.c_str(), asDouble(value));
        break;
    }
    default:
        // Other parameter types leave the line empty, and the tip simply omits them.
        break;
    }
    CvMarkup_FreeKwList(&values);
    return line;
}
