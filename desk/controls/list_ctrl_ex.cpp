// The extended list's message map, its column and item operations and the view it carries them to.
// Cells always reach the view as callbacks: the answers come from the stored copies, so a hidden column
// keeps its texts and the owner's item data never leaves the record.
#include "controls/list_ctrl_ex.h"

#include "controls/label_tip_ctrl.h"
#include "controls/list_ctrl_ex_internal.h"
#include "cvplatformgui/popups.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

#include <algorithm>

// Keeps the report list's bookkeeping and its view in step. Column changes go into the logical
// column data first and then through the Ctl hooks to the table view. A row's item data in the
// view is a pointer to its record, which holds the owner's value and the cell copies, so reads,
// searches and sorting translate through that record. When the view needs a cell, OnGetDispInfo
// answers from the stored copy or passes the request to the parent. A record must exist before its
// row is inserted and may be freed only once the row is gone.
BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrlView)
ON_NOTIFY_REFLECT_EX(LVN_COLUMNCLICK, OnColumnClick)
ON_NOTIFY_REFLECT_EX(LVN_GETDISPINFOW, OnGetDispInfo)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

CListCtrlEx::CListCtrlEx() : CListCtrlView(m_ownRows) {}

CListCtrlEx::~CListCtrlEx() {
    if (GetWidget())
        DestroyWindow();
    // The rows go with the object; their records with them.
    List().DeleteAllItems();
    // The rows hold plain pointers to the records, so the records are freed only after the window
    // and the rows are gone.
    FreeAllItems();
}

void CListCtrlEx::PreSubclassWindow() {
    InitLabelTip();
    CListCtrlView::PreSubclassWindow();
}

// The test on m_pLabelTip makes a repeated call harmless. The label tip is set up whether or not
// the tool tip's window could be created, and the result is TRUE in both cases.
BOOL CListCtrlEx::InitLabelTip() {
    if (m_pLabelTip)
        return TRUE;
    m_pToolTip = std::make_unique<CToolTipCtrl>();
    if (m_pToolTip->Create(this, 0)) {
        m_pToolTip->AddTool(this, u"");
        m_pToolTip->SetMaxTipWidth(400);
        m_pToolTip->Activate(FALSE);
    }
    m_pLabelTip = std::make_unique<CLabelTipCtrl>(this);
    m_pLabelTip->Create(this);
    m_pLabelTip->SetMaxTipWidth(400);
    m_bTrackingLeave = 1;
    return TRUE;
}

QWidget *CListCtrlEx::CreateHostWidget(QWidget *parent) {
    QWidget *host = CListCtrlView::CreateHostWidget(parent);
    SetOwnerTexts(TRUE);
    cvdesk::ListExAttach(this, qobject_cast<QTableView *>(host));
    return host;
}

// --- Hooks that carry the bookkeeping to the view ------------------------------------------------------------

int CListCtrlEx::CtlGetColumnWidth(int nCol) const {
    // The base class is named on purpose: this class's own GetColumnWidth calls this hook for
    // displayed columns, so an unqualified call would recurse without end.
    return CListCtrlView::GetColumnWidth(nCol);
}

void CListCtrlEx::CtlSetColumnWidth(int nCol, int cx) {
    // Goes straight to the view, past this class's SetColumnWidth, which would divert the width of
    // a hidden column into the saved width.
    CListCtrlView::SetColumnWidth(nCol, cx);
}

void CListCtrlEx::CtlShowColumn(int nCol, bool bShow) {
    // The view's section stays and is hidden, so view columns and logical columns keep one numbering.
    if (QTableView *view = GetTableView())
        view->horizontalHeader()->setSectionHidden(nCol, !bShow);
}

void CListCtrlEx::CtlSetOrder(const std::vector<int> &order) {
    // The guard object lives until the function returns, so it spans the whole reordering of the
    // header.
    const cvdesk::HeaderSync sync(m_bHeaderSync);
    CListCtrlView::SetColumnOrderArray(static_cast<int>(order.size()), order.data());
}

void CListCtrlEx::CtlUpdateSortArrow() {
    // The sort column is one-based and its sign is the direction: 3 and -3 both mean logical
    // column 2. Zero means no sort column; it would yield -1 here and is ruled out by the test
    // below.
    const int column = m_nSortColumn > 0 ? m_nSortColumn - 1 : -m_nSortColumn - 1;
    // A column of -1 stands for no arrow: when arrows are off, when nothing is sorted, or when the
    // sort column is hidden. The signed value goes along for the direction.
    SetSortIndicator(m_bSortArrow && m_nSortColumn != 0 && IsDisplayed(column) ? column : -1, m_nSortColumn);
}

void CListCtrlEx::CtlRedraw() {
    if (QTableView *view = GetTableView())
        view->viewport()->update();
}

// --- Columns --------------------------------------------------------------------------------------------------

int CListCtrlEx::InsertColumn(int nCol, const LVCOLUMNW *pColumn) {
    if (!pColumn || !GetTableView())
        return -1;
    // The bookkeeping comes first because it settles the real position and owns the heading text
    // that the view is given below.
    const int at = AddColumn(nCol, *pColumn);
    if (at < 0)
        return -1;
    const cvdesk::HeaderSync sync(m_bHeaderSync);
    // Only the justification bits of the format reach the view. A description without LVCF_WIDTH
    // passes -1 as its width, whatever cx holds.
    CListCtrlView::InsertColumn(at, Column(at)->m_strText.c_str(), pColumn->fmt & LVCFMT_JUSTIFYMASK,
                                (pColumn->mask & LVCF_WIDTH) ? pColumn->cx : -1);
    // Orders are handed to the view through CtlSetOrder, so the view must already have the new
    // column.
    ApplyOrders();
    CtlUpdateSortArrow();
    return at;
}

int CListCtrlEx::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
    LVCOLUMNW column;
    // A negative width or subitem leaves its mask bit off, so the value stored below is not taken
    // as given.
    column.mask = LVCF_TEXT | LVCF_FMT | (nWidth >= 0 ? LVCF_WIDTH : 0U) | (nSubItem >= 0 ? LVCF_SUBITEM : 0U);
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    column.cx = nWidth;
    column.iSubItem = nSubItem;
    return InsertColumn(nCol, &column);
}

BOOL CListCtrlEx::DeleteColumn(int nCol) {
    if (!Column(nCol))
        return FALSE;
    RemoveColumn(nCol);
    const cvdesk::HeaderSync sync(m_bHeaderSync);
    CListCtrlView::DeleteColumn(nCol);
    // Runs after both sides have dropped the column, so the arrow is judged against the remaining
    // columns.
    CtlUpdateSortArrow();
    return TRUE;
}

BOOL CListCtrlEx::GetColumn(int nCol, LVCOLUMNW *pColumn) const {
    return pColumn ? ReadColumn(nCol, *pColumn) : FALSE;
}

BOOL CListCtrlEx::SetColumn(int nCol, const LVCOLUMNW *pColumn) {
    if (!pColumn || !UpdateColumn(nCol, *pColumn))
        return FALSE;
    if (pColumn->mask & LVCF_TEXT)
        SetColumnHeading(nCol, Column(nCol)->m_strText.c_str());
    // The width takes this class's SetColumnWidth, so a hidden column has it saved instead of
    // applied.
    if (pColumn->mask & LVCF_WIDTH)
        SetColumnWidth(nCol, pColumn->cx);
    return TRUE;
}

int CListCtrlEx::GetColumnWidth(int nCol) const {
    if (!Column(nCol))
        return 0;
    // A hidden column reports 0 here, though its width is kept in the column data.
    return IsDisplayed(nCol) ? CtlGetColumnWidth(nCol) : 0;
}

BOOL CListCtrlEx::SetColumnWidth(int nCol, int cx) {
    if (!Column(nCol))
        return FALSE;
    if (!IsDisplayed(nCol)) {
        // Setting 120 on a hidden column succeeds and is remembered, yet GetColumnWidth still
        // returns 0 until the column is displayed.
        SetSavedWidth(nCol, cx);
        return TRUE;
    }
    return CListCtrlView::SetColumnWidth(nCol, cx);
}

BOOL CListCtrlEx::GetColumnOrderArray(int *piArray, int iCount) const {
    if (!piArray)
        return FALSE;
    const std::vector<int> order = OrderArray();
    // A negative count asks for all columns, so the caller's array must then have room for
    // GetColumnCount() entries. A larger count than there are columns leaves the rest of the array
    // untouched.
    const int n = iCount < 0 ? GetColumnCount() : std::min(iCount, GetColumnCount());
    std::copy_n(order.begin(), n, piArray);
    return TRUE;
}

BOOL CListCtrlEx::SetColumnOrderArray(int iCount, const int *piArray) {
    if (!piArray || iCount < 0)
        return FALSE;
    const int n = std::min(iCount, GetColumnCount());
    // Every listed index is checked before anything changes, so a refused array leaves the present
    // order intact.
    for (int i = 0; i < n; ++i)
        if (piArray[i] < 0 || piArray[i] >= GetColumnCount())
            return FALSE;
    // Listed columns take the listed positions; the others follow in their present order.
    std::vector<int> order(piArray, piArray + n);
    // With four columns in order 0, 1, 2, 3 and the list {2, 0}, the result is 2, 0, 1, 3.
    for (int c : OrderArray())
        if (std::find(order.begin(), order.end(), c) == order.end())
            order.push_back(c);
    // Catches duplicates: with three columns, {1, 1} grows to 1, 1, 0, 2, which is four entries,
    // and is refused.
    if (static_cast<int>(order.size()) != GetColumnCount())
        return FALSE;
    // Turns the list around, from column at each position to position of each column: 2, 0, 1, 3
    // becomes 1, 2, 0, 3, so column 2 gets position 0.
    std::vector<int> orders(order.size());
    for (std::size_t at = 0; at < order.size(); ++at)
        orders[static_cast<std::size_t>(order[at])] = static_cast<int>(at);
    TakeOrders(orders);
    ApplyOrders();
    return TRUE;
}

// --- Items ------------------------------------------------------------------------------------------------------

int CListCtrlEx::InsertItem(const LVITEMW *pItem) {
    if (!pItem || pItem->iItem < 0)
        return -1;
    // The record is made from the caller's item before the copy below has its item data and text
    // replaced, so it keeps what the owner passed.
    const LPARAM record = NewItem(*pItem);
    LVITEMW item = *pItem;
    item.iSubItem = 0;
    // The parameter bit is forced on because the row needs its record pointer even when the owner
    // supplies no item data.
    item.mask |= LVIF_PARAM;
    item.lParam = record;
    // Unless the view sorts by label, the text stays with the record and the view asks for it.
    if ((item.mask & LVIF_TEXT) && !(GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)))
        item.pszText = const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW);
    const int at = List().InsertItem(&item);
    if (at < 0) {
        // No row took the record, so nothing else would lead to its release.
        FreeItem(record);
        return -1;
    }
    // An inserted row shifts those after it, so remembered row indexes may now name other rows.
    ForgetHover();
    return at;
}

int CListCtrlEx::InsertItem(int nItem, LPCWSTR lpszItem) {
    const LVITEMW item = cvplat::LabelItem(nItem, lpszItem);
    return InsertItem(&item);
}

int CListCtrlEx::InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    const LVITEMW item = cvplat::LabelItem(nItem, lpszItem, nImage);
    return InsertItem(&item);
}

BOOL CListCtrlEx::DeleteItem(int nItem) {
    if (nItem < 0 || nItem >= GetItemCount())
        return FALSE;
    // Must be read before the deletion; afterwards the same index names the next row or none. The
    // record is freed only if the view really dropped the row.
    const LPARAM record = RecordOf(nItem);
    if (!List().DeleteItem(nItem))
        return FALSE;
    FreeItem(record);
    return TRUE;
}

BOOL CListCtrlEx::DeleteAllItems() {
    const BOOL done = List().DeleteAllItems();
    FreeAllItems();
    ForgetHover();
    return done;
}

BOOL CListCtrlEx::GetItem(LVITEMW *pItem) const {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount() || !Column(pItem->iSubItem))
        return FALSE;
    const LPARAM record = RecordOf(pItem->iItem);
    // State belongs to the row; image and text to the stored cell; the item data to the owner.
    if (pItem->mask & LVIF_STATE)
        pItem->state = List().GetItemState(pItem->iItem, pItem->stateMask);
    // The owner gets its own value back, never the record pointer that the view holds.
    if (pItem->mask & LVIF_PARAM)
        pItem->lParam = OwnerData(record);
    const CELL_DATA *cell = Cell(record, pItem->iSubItem);
    if (pItem->mask & LVIF_IMAGE)
        pItem->iImage = cell && (cell->mask & LVIF_IMAGE) ? cell->iImage : 0;
    if ((pItem->mask & LVIF_TEXT) && pItem->pszText && pItem->cchTextMax > 0) {
        const std::u16string text = cell && !cell->IsCallback() ? cell->text : std::u16string();
        // cchTextMax counts the terminator: a buffer of 5 takes "Repo" from "Report". A missing or
        // callback cell yields an empty text.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(pItem->cchTextMax - 1));
        std::copy_n(text.data(), n, pItem->pszText);
        pItem->pszText[n] = 0;
    }
    return TRUE;
}

BOOL CListCtrlEx::SetItem(const LVITEMW *pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount() || !Column(pItem->iSubItem))
        return FALSE;
    const LPARAM record = RecordOf(pItem->iItem);
    if (pItem->mask & LVIF_PARAM)
        Record(record)->m_lParam = pItem->lParam;
    if (pItem->mask & LVIF_STATE)
        List().SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    // The copy is updated before the redraw below, since painting reads it back through
    // OnGetDispInfo.
    StoreCell(record, *pItem);
    if (pItem->mask & LVIF_IMAGE && pItem->iSubItem == 0) {
        // The view's own item also carries the label's image. Only the image bit is set, so the
        // record pointer and the callback text in the view stay as they are.
        LVITEMW image;
        image.mask = LVIF_IMAGE;
        image.iItem = pItem->iItem;
        image.iImage = pItem->iImage;
        List().SetItem(&image);
    }
    // The view asks for its cells each time it paints them.
    if (pItem->mask & (LVIF_TEXT | LVIF_IMAGE))
        CtlRedraw();
    ForgetHover();
    return TRUE;
}

std::u16string CListCtrlEx::GetItemText(int nItem, int nSubItem) const {
    if (nItem < 0 || nItem >= GetItemCount())
        return {};
    const CELL_DATA *cell = Cell(RecordOf(nItem), nSubItem);
    return cell && !cell->IsCallback() ? cell->text : std::u16string();
}

int CListCtrlEx::GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = lpszText;
    item.cchTextMax = nLen;
    if (!lpszText || nLen <= 0 || !GetItem(&item))
        return 0;
    // This is the length after truncation, not that of the stored text. On failure the function
    // returns 0 before this point.
    return static_cast<int>(std::char_traits<char16_t>::length(lpszText));
}

BOOL CListCtrlEx::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText) {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText);
    return SetItem(&item);
}

DWORD_PTR CListCtrlEx::GetItemData(int nItem) const {
    if (nItem < 0 || nItem >= GetItemCount())
        return 0;
    return static_cast<DWORD_PTR>(OwnerData(RecordOf(nItem)));
}

BOOL CListCtrlEx::SetItemData(int nItem, DWORD_PTR dwData) {
    if (nItem < 0 || nItem >= GetItemCount())
        return FALSE;
    Record(RecordOf(nItem))->m_lParam = static_cast<LPARAM>(dwData);
    return TRUE;
}

int CListCtrlEx::FindItem(const LVFINDINFOW *pFindInfo, int nStart) const {
    if (!pFindInfo)
        return -1;
    // Two searches share one pattern: they begin after nStart, and with LVFI_WRAP continue from
    // row 0 up to and including nStart. With five rows and nStart 2, the order is 3, 4, 0, 1, 2.
    if (!(pFindInfo->flags & LVFI_PARAM)) {
        // Labels live in the records, so the search reads them there.
        const std::u16string wanted = pFindInfo->psz ? pFindInfo->psz : u"";
        const int count = GetItemCount();
        const bool partial = (pFindInfo->flags & LVFI_PARTIAL) != 0;
        // The comparison is exact, case included. A callback label reads as empty here, so its
        // displayed text cannot be found.
        auto matches = [&](int i) {
            const std::u16string label = GetItemText(i, 0);
            return partial ? label.compare(0, wanted.size(), wanted) == 0 : label == wanted;
        };
        for (int i = nStart + 1; i < count; ++i)
            if (matches(i))
                return i;
        // With nStart at -1 the first loop has already covered all rows, so there is nothing to
        // wrap to.
        if ((pFindInfo->flags & LVFI_WRAP) && nStart >= 0)
            for (int i = 0; i <= nStart && i < count; ++i)
                if (matches(i))
                    return i;
        return -1;
    }
    const int count = GetItemCount();
    for (int i = nStart + 1; i < count; ++i)
        if (OwnerData(RecordOf(i)) == pFindInfo->lParam)
            return i;
    if ((pFindInfo->flags & LVFI_WRAP) && nStart >= 0)
        for (int i = 0; i <= nStart && i < count; ++i)
            if (OwnerData(RecordOf(i)) == pFindInfo->lParam)
                return i;
    return -1;
}

int CListCtrlEx::FindItemByData(DWORD_PTR dwData) const {
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(dwData);
    return FindItem(&find, -1);
}

int CListCtrlEx::CompareRecords(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
    // The view compares its item data, which are record pointers; they are exchanged here for the
    // owner's values. The list itself arrives as the sort parameter, so SortItems must have stored
    // the owner's function and parameter first.
    const auto *self = reinterpret_cast<const CListCtrlEx *>(lParamSort);
    return self->m_pfnCompare(OwnerData(lParam1), OwnerData(lParam2), static_cast<LPARAM>(self->m_sortData));
}

BOOL CListCtrlEx::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    if (!pfnCompare)
        return FALSE;
    m_pfnCompare = pfnCompare;
    m_sortData = dwData;
    // Tips are held off while rows change places, and the hover state is dropped afterwards
    // because its indexes refer to the old order.
    m_bTipsActive = FALSE;
    const BOOL sorted = CListCtrlView::SortItems(&CompareRecords, reinterpret_cast<DWORD_PTR>(this));
    m_bTipsActive = TRUE;
    ForgetHover();
    return sorted;
}

// --- Style ---------------------------------------------------------------------------------------------------

DWORD CListCtrlEx::SetExtendedStyle(DWORD dwNewStyle) {
    // The returned style is the full earlier set, including the bits that are withheld from the
    // view.
    const DWORD previous = m_dwExtendedStyle;
    m_dwExtendedStyle = dwNewStyle;
    m_bInfoTips = (dwNewStyle & LVS_EX_INFOTIP) ? 1 : 0;
    m_bLabelTips = (dwNewStyle & LVS_EX_LABELTIP) ? 1 : 0;
    // The tips and the hot tracking are drawn here; the view gets the rest.
    CListCtrlView::SetExtendedStyle(dwNewStyle & ~(LVS_EX_INFOTIP | LVS_EX_LABELTIP | LVS_EX_ONECLICKACTIVATE |
                                                   LVS_EX_TWOCLICKACTIVATE | LVS_EX_UNDERLINEHOT));
    if (QTableView *view = GetTableView())
        view->horizontalHeader()->setSectionsMovable((dwNewStyle & LVS_EX_HEADERDRAGDROP) != 0);
    return previous;
}

BOOL CListCtrlEx::SetBkColor(COLORREF cr) {
    m_crBackground = cr;
    // The tint is derived from the background, so it has to follow each change of it while tinting
    // is on.
    if (m_bTintSortColumn)
        m_crTint = ComputeTint(cr);
    CtlRedraw();
    return TRUE;
}

BOOL CListCtrlEx::SetTextBkColor(COLORREF cr) {
    m_crTextBackground = cr;
    CtlRedraw();
    return TRUE;
}

// --- Notifications ---------------------------------------------------------------------------------------------

BOOL CListCtrlEx::OnColumnClick(NMHDR *pNMHDR, LRESULT *) {
    // The view's columns are the logical columns; the owner hears the click and sorts.
    const int column = reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem;
    if (Column(column))
        SetSortColumn(SortColumnAfterClick(column));
    // FALSE lets the reflected notification go on to the parent, which can already read the new
    // signed sort column through GetSortColumn.
    return FALSE;
}

BOOL CListCtrlEx::OnGetDispInfo(NMHDR *pNMHDR, LRESULT *) {
    // An owner-data list keeps no rows: its parent knows every cell.
    if (GetStyle() & LVS_OWNERDATA)
        return FALSE;
    auto *info = reinterpret_cast<NMLVDISPINFOW *>(pNMHDR);
    // The request carries the view's item data, which InsertItem set to the record.
    const LPARAM record = info->item.lParam;
    const CELL_DATA *cell = Cell(record, info->item.iSubItem);
    if ((info->item.mask & LVIF_TEXT) && cell && (cell->mask & LVIF_TEXT) && !cell->IsCallback()) {
        // The pointer leads into the stored string without a copy, so it holds only until that
        // cell is changed or its record freed.
        info->item.pszText = const_cast<LPWSTR>(cell->text.c_str());
        return TRUE;
    }
    if ((info->item.mask & LVIF_TEXT) && !(cell && cell->IsCallback())) {
        // Nothing stored and nothing asked for: an empty cell.
        if (info->item.pszText && info->item.cchTextMax > 0)
            info->item.pszText[0] = 0;
        return TRUE;
    }
    // The owner answers a callback cell, seeing its own item data.
    info->item.lParam = OwnerData(record);
    // Requests that carry no text bit, such as for an image alone, also reach the parent this way.
    return FALSE;
}

void CListCtrlEx::ForgetHover() {
    m_nHotItem = -1;
    m_nTipItem = -1;
    m_nTipSubItem = -1;
    m_nTipFlags = 0;
}

std::u16string CListCtrlEx::GetToolTip(int, int, UINT, BOOL &) {
    return {};
}

std::u16string CListCtrlEx::GetToolTip(int) {
    return {};
}

void CListCtrlEx::ShowHeaderMenu(const QPoint &global) {
    // With no column that may be hidden or shown there is nothing to choose, so no menu opens.
    if (m_nHideableColumns < 1)
        return;
    QMenu menu(GetTableView());
    for (int i = 0; i < GetColumnCount(); ++i) {
        const COLUMN_DATA *c = Column(i);
        if (!c->m_bValid)
            continue;
        QAction *action = menu.addAction(QString::fromStdU16String(c->m_strText));
        action->setCheckable(true);
        action->setChecked(c->m_bVisible != 0);
        // A column that may not be hidden is still listed with its check mark, but cannot be
        // chosen.
        action->setEnabled(c->m_bHideable != 0);
        // The logical index travels with the action, because skipped columns make menu positions
        // differ from column indexes.
        action->setData(i);
    }
    // A dismissed menu returns null and changes nothing. The new state is taken from the column's
    // visibility, not from the action's check mark, which the click itself toggles.
    if (QAction *chosen = menu.exec(global))
        ShowColumn(chosen->data().toInt(), Column(chosen->data().toInt())->m_bVisible ? FALSE : TRUE);
}
