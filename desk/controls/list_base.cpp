// Column and item bookkeeping of the extended lists, the sort column, the tint and the saved state.
#include "controls/list_base.h"

#include "cvplatform/registry.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of the saved state: a count and a sort column, then per column a visible flag, width and order.
constexpr std::size_t kStateHead = 8;
// One flag byte and two four-byte integers; a state for three columns takes 8 + 3 * 9 = 35 bytes.
constexpr std::size_t kStateColumn = 9;

// Assembles the value from its lowest byte upwards in memory, whatever the host's byte order or
// the pointer's alignment: 01 02 00 00 reads as 513.
std::int32_t ReadI32(const BYTE *p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

} // namespace

CListBase::CListBase() = default;
CListBase::~CListBase() = default;

// --- Columns ----------------------------------------------------------------------------------------------

const CListBase::COLUMN_DATA *CListBase::Column(int nCol) const {
    // Null for an index out of range; the callers use this as their range check.
    return nCol >= 0 && nCol < GetColumnCount() ? m_aColumnData[static_cast<std::size_t>(nCol)].get() : nullptr;
}

bool CListBase::IsDisplayed(int nCol) const {
    const COLUMN_DATA *c = Column(nCol);
    return c && c->m_bValid && c->m_bVisible;
}

// Counts the displayed columns with a smaller logical index; the order on screen plays no part.
// With column 1 of three hidden, column 2 has display index 1, and LogicalIndex(1) leads back to
// 2.
int CListBase::DisplayIndex(int nCol) const {
    if (!IsDisplayed(nCol))
        return -1;
    int index = 0;
    for (int i = 0; i < nCol; ++i)
        index += IsDisplayed(i) ? 1 : 0;
    return index;
}

int CListBase::LogicalIndex(int nDisplay) const {
    for (int i = 0, shown = 0; i < GetColumnCount(); ++i) {
        if (!IsDisplayed(i))
            continue;
        if (shown++ == nDisplay)
            return i;
    }
    return -1;
}

// Goes by m_nOrder, the position on screen, and gives -1 when no column is displayed.
int CListBase::LeftmostColumn() const {
    int best = -1;
    for (int i = 0; i < GetColumnCount(); ++i)
        if (IsDisplayed(i) && (best < 0 || Column(i)->m_nOrder < Column(best)->m_nOrder))
            best = i;
    return best;
}

int CListBase::LabelColumn() const {
    if (!m_bLeftmostLabel)
        return 0;
    const int leftmost = LeftmostColumn();
    return leftmost < 0 ? 0 : leftmost;
}

// Lists the logical columns by position, the inverse of m_nOrder: orders 2, 0, 1 for columns 0 to
// 2 give the array 1, 2, 0.
std::vector<int> CListBase::OrderArray() const {
    // Ties (a saved state applied halfway) go by logical index, so the result is always a permutation.
    std::vector<int> order(m_aColumnData.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return Column(a)->m_nOrder < Column(b)->m_nOrder; });
    return order;
}

// Renumbers the positions from 0 without gaps or ties before handing them to the control: orders
// 0, 2, 2 become 0, 1, 2.
void CListBase::ApplyOrders() {
    const std::vector<int> order = OrderArray();
    for (std::size_t at = 0; at < order.size(); ++at)
        m_aColumnData[static_cast<std::size_t>(order[at])]->m_nOrder = static_cast<int>(at);
    CtlSetOrder(order);
}

// Takes positions indexed by logical column and does not send them to the control. Surplus entries
// on either side are ignored.
void CListBase::TakeOrders(const std::vector<int> &orders) {
    for (std::size_t i = 0; i < orders.size() && i < m_aColumnData.size(); ++i)
        m_aColumnData[i]->m_nOrder = orders[i];
}

// A sort column is the logical index plus one, its sign giving the direction, with 0 for none.
// Clicking column 2 gives 3, clicking it again -3; another column starts positive.
int CListBase::SortColumnAfterClick(int nCol) const {
    if (nCol + 1 == m_nSortColumn || -(nCol + 1) == m_nSortColumn)
        return -m_nSortColumn;
    return nCol + 1;
}

// Updates the bookkeeping only and makes no call to the control. nCol may equal the column count,
// which appends.
int CListBase::AddColumn(int nCol, const LVCOLUMNW &column) {
    if (nCol < 0 || nCol > GetColumnCount())
        return -1;
    auto data = std::make_unique<COLUMN_DATA>();
    data->m_lvc = column;
    data->m_lvc.mask = (column.mask | LVCF_WIDTH) & ~LVCF_SUBITEM;
    data->m_lvc.cx = 0;
    if (column.mask & LVCF_TEXT)
        data->m_strText = column.pszText ? column.pszText : u"";
    // The text now lives in m_strText, so the caller's pointer is not kept beyond the call.
    data->m_lvc.pszText = nullptr;
    data->m_nWidth = (column.mask & LVCF_WIDTH) ? column.cx : 0;
    data->m_nOrder = (column.mask & LVCF_ORDER) ? std::clamp(column.iOrder, 0, GetColumnCount()) : nCol;
    if (nCol == 0)
        m_nFirstColumnFormat = (column.mask & LVCF_FMT) ? (column.fmt & LVCFMT_JUSTIFYMASK) : LVCFMT_LEFT;
    // Opens a gap at the new position: inserting at 1 turns orders 0, 1, 2 into 0, 2, 3.
    for (auto &c : m_aColumnData)
        if (c->m_nOrder >= data->m_nOrder)
            ++c->m_nOrder;
    m_aColumnData.insert(m_aColumnData.begin() + nCol, std::move(data));
    // Keeps the sort on the same column after the shift. Inserting at 1 turns sort column 2 into 3
    // and -2 into -3, while 1, -1 and 0 stay.
    if (m_nSortColumn > nCol)
        ++m_nSortColumn;
    else if (m_nSortColumn < -nCol)
        --m_nSortColumn;
    // Cells are stored by logical index, so each record gets an empty slot at nCol. Records too
    // short to reach it stay as they are; Cell treats their missing slots as empty.
    for (auto &[key, item] : m_items)
        if (static_cast<std::size_t>(nCol) <= item->m_apLvItem.size())
            item->m_apLvItem.insert(item->m_apLvItem.begin() + nCol, nullptr);
    return nCol;
}

BOOL CListBase::RemoveColumn(int nCol) {
    const COLUMN_DATA *c = Column(nCol);
    if (!c)
        return FALSE;
    // The erase below destroys what c points to, so its order and hideable flag are used before
    // it.
    const int order = c->m_nOrder;
    if (c->m_bHideable)
        --m_nHideableColumns;
    m_aColumnData.erase(m_aColumnData.begin() + nCol);
    // Closes the gap the removed position leaves, so that the orders stay 0 to count - 1.
    for (auto &other : m_aColumnData)
        if (other->m_nOrder > order)
            --other->m_nOrder;
    // Removing the sorted column ends the sort; a sort column with a higher index moves down by
    // one and keeps its sign.
    if (m_nSortColumn == nCol + 1 || m_nSortColumn == -(nCol + 1))
        m_nSortColumn = 0;
    else if (m_nSortColumn > nCol + 1)
        --m_nSortColumn;
    else if (m_nSortColumn < -(nCol + 1))
        ++m_nSortColumn;
    for (auto &[key, item] : m_items)
        if (static_cast<std::size_t>(nCol) < item->m_apLvItem.size())
            item->m_apLvItem.erase(item->m_apLvItem.begin() + nCol);
    return TRUE;
}

// Fills only the fields named in the mask.
BOOL CListBase::ReadColumn(int nCol, LVCOLUMNW &column) const {
    const COLUMN_DATA *c = Column(nCol);
    if (!c)
        return FALSE;
    if (column.mask & LVCF_FMT)
        column.fmt = c->m_lvc.fmt;
    if (column.mask & LVCF_IMAGE)
        column.iImage = c->m_lvc.iImage;
    if (column.mask & LVCF_ORDER)
        column.iOrder = c->m_nOrder;
    if (column.mask & LVCF_SUBITEM)
        column.iSubItem = nCol;
    // The control holds the current width of a displayed column; for a hidden one the stored width
    // counts.
    if (column.mask & LVCF_WIDTH)
        column.cx = IsDisplayed(nCol) ? CtlGetColumnWidth(nCol) : c->m_nWidth;
    if ((column.mask & LVCF_TEXT) && column.pszText && column.cchTextMax > 0) {
        // Leaves room for the terminating zero: "Length" with cchTextMax 4 is cut to "Len".
        const std::size_t n = std::min(c->m_strText.size(), static_cast<std::size_t>(column.cchTextMax - 1));
        std::copy_n(c->m_strText.data(), n, column.pszText);
        column.pszText[n] = 0;
    }
    return TRUE;
}

BOOL CListBase::UpdateColumn(int nCol, const LVCOLUMNW &column) {
    COLUMN_DATA *c =
        nCol >= 0 && nCol < GetColumnCount() ? m_aColumnData[static_cast<std::size_t>(nCol)].get() : nullptr;
    if (!c)
        return FALSE;
    if (column.mask & LVCF_FMT)
        c->m_lvc.fmt = column.fmt;
    if (column.mask & LVCF_IMAGE)
        c->m_lvc.iImage = column.iImage;
    if (column.mask & LVCF_TEXT)
        c->m_strText = column.pszText ? column.pszText : u"";
    // A position out of range is ignored, and the call still returns TRUE.
    if ((column.mask & LVCF_ORDER) && column.iOrder >= 0 && column.iOrder < GetColumnCount() &&
        column.iOrder != c->m_nOrder) {
        const int from = c->m_nOrder;
        const int to = column.iOrder;
        // The columns between the old and new position move one step towards the old one. Going
        // from 0 to 2 shifts those at 1 and 2 down to 0 and 1; going from 2 to 0 shifts those at 0
        // and 1 up. The moved column matches neither condition and is set afterwards.
        for (auto &other : m_aColumnData) {
            if (from < to && other->m_nOrder > from && other->m_nOrder <= to)
                --other->m_nOrder;
            else if (to < from && other->m_nOrder >= to && other->m_nOrder < from)
                ++other->m_nOrder;
        }
        c->m_nOrder = to;
        CtlSetOrder(OrderArray());
    }
    return TRUE;
}

// Changes the stored width only, not that of a column on display.
void CListBase::SetSavedWidth(int nCol, int cx) {
    if (nCol >= 0 && nCol < GetColumnCount())
        m_aColumnData[static_cast<std::size_t>(nCol)]->m_nWidth = cx;
}

void CListBase::SetColumnHideable(int nCol, BOOL bHideable) {
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    COLUMN_DATA &c = *m_aColumnData[static_cast<std::size_t>(nCol)];
    const BYTE value = bHideable ? 1 : 0;
    // The count changes only when the flag does, so repeating a call does not count a column
    // twice.
    if (c.m_bHideable != value)
        m_nHideableColumns += value ? 1 : -1;
    c.m_bHideable = value;
}

// Does nothing for an invalid column, one that is not hideable, or one already in the wanted
// state.
void CListBase::ShowColumn(int nCol, BOOL bShow) {
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    COLUMN_DATA &c = *m_aColumnData[static_cast<std::size_t>(nCol)];
    if (!c.m_bValid || !c.m_bHideable || (c.m_bVisible != 0) == (bShow != FALSE))
        return;
    if (!bShow) {
        // The width is read while the column is still shown, and is given back when it is shown
        // again.
        c.m_nWidth = CtlGetColumnWidth(nCol);
        c.m_bVisible = 0;
        CtlShowColumn(nCol, false);
    } else {
        c.m_bVisible = 1;
        CtlShowColumn(nCol, true);
        CtlSetColumnWidth(nCol, c.m_nWidth);
    }
    CtlRedraw();
}

// --- Sort column, arrows and tint ---------------------------------------------------------------------------

void CListBase::SetSortArrow(BOOL bShow, int nSortColumn) {
    m_bSortArrow = bShow;
    // Zero keeps the present sort column and changes only whether the arrow shows.
    if (nSortColumn != 0)
        m_nSortColumn = nSortColumn;
    CtlUpdateSortArrow();
}

void CListBase::SetSortColumn(int nSortColumn) {
    if (nSortColumn == m_nSortColumn)
        return;
    // Turning the direction, such as 3 to -3, needs only a new arrow; a change of column also
    // redraws the list, since the tinted column moves.
    const bool otherColumn = nSortColumn != -m_nSortColumn;
    m_nSortColumn = nSortColumn;
    CtlUpdateSortArrow();
    if (otherColumn)
        CtlRedraw();
}

// If a channel is below 241, the channels are raised by a tenth, those from 232 up becoming 255;
// otherwise each drops by 8. So 200, 200, 200 becomes 220, 220, 220, and white becomes 247, 247,
// 247. The bound of 232 prevents overflow: 231 + 23 is 254.
COLORREF CListBase::ComputeTint(COLORREF background) {
    const int channels[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
    const bool anyBelow241 = std::any_of(std::begin(channels), std::end(channels), [](int v) { return v < 241; });
    int tinted[3];
    for (int i = 0; i < 3; ++i) {
        if (anyBelow241)
            tinted[i] = channels[i] < 232 ? channels[i] + channels[i] / 10 : 255;
        else
            tinted[i] = channels[i] - 8;
    }
    return RGB(tinted[0], tinted[1], tinted[2]);
}

void CListBase::TintSortColumn(BOOL bOn, int nSortColumn) {
    const bool on = bOn != FALSE;
    if (on == (m_bTintSortColumn != FALSE) && (nSortColumn == 0 || nSortColumn == m_nSortColumn))
        return;
    // Below 9 bits per pixel a tint would not differ from the background.
    if (on && m_nDisplayDepth < 9)
        return;
    // The tint is derived from the background at the moment tinting is switched on, not when only
    // the column changes.
    if (on && !m_bTintSortColumn)
        m_crTint = ComputeTint(m_crBackground);
    m_bTintSortColumn = on ? TRUE : FALSE;
    if (nSortColumn != 0)
        m_nSortColumn = nSortColumn;
    CtlRedraw();
}

BOOL CListBase::SetLeftmostColumnLabel(BOOL bOn) {
    if (m_bLeftmostLabel != bOn) {
        m_bLeftmostLabel = bOn;
        CtlRedraw();
    }
    return TRUE;
}

// --- Saved column state -------------------------------------------------------------------------------------

bool CListBase::ParseColumnState(std::span<const BYTE> value, ColumnState &state) {
    if (value.size() < kStateHead)
        return false;
    const std::int32_t count = ReadI32(value.data());
    // The negative test comes before the cast to an unsigned size. The length must match exactly,
    // and state is untouched when either test fails.
    if (count < 0 || value.size() != kStateHead + kStateColumn * static_cast<std::size_t>(count))
        return false;
    state.nSortColumn = ReadI32(value.data() + 4);
    state.columns.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        const BYTE *p = value.data() + kStateHead + kStateColumn * static_cast<std::size_t>(i);
        state.columns.push_back({p[0], ReadI32(p + 1), ReadI32(p + 5)});
    }
    return true;
}

// The columns must be added before this is called; without columns or a stored value it returns
// FALSE.
BOOL CListBase::LoadColumnState(std::u16string_view section, std::u16string_view entry) {
    if (GetColumnCount() == 0)
        return FALSE;
    std::vector<BYTE> value;
    if (!cvplat::GetProfileBinary(section, entry, value))
        return FALSE;
    return ApplyColumnState(value);
}

BOOL CListBase::ApplyColumnState(std::span<const BYTE> value) {
    ColumnState state;
    // A value of another size or for another set of columns belongs to an older layout: left alone.
    if (!ParseColumnState(value, state) || static_cast<int>(state.columns.size()) != GetColumnCount())
        return TRUE;
    const int count = GetColumnCount();
    // With three columns, -3 to 3 are valid, 0 meaning no sort.
    if (state.nSortColumn > count || state.nSortColumn < -count)
        return FALSE;
    SetSortColumn(state.nSortColumn);
    for (int i = 0; i < count; ++i) {
        const ColumnState::Column &saved = state.columns[static_cast<std::size_t>(i)];
        COLUMN_DATA &c = *m_aColumnData[static_cast<std::size_t>(i)];
        // A visible column is hidden only if it is hideable, whereas a hidden one may be shown
        // regardless.
        if ((saved.bVisible != 0) != (c.m_bVisible != 0) && (c.m_bHideable || !c.m_bVisible)) {
            // A column hidden now may be shown even when it is no longer hideable.
            const BYTE hideable = c.m_bHideable;
            // ShowColumn refuses columns that are not hideable, so the flag is lent for the call.
            // It is written directly, which leaves m_nHideableColumns unchanged.
            c.m_bHideable = 1;
            ShowColumn(i, saved.bVisible ? TRUE : FALSE);
            c.m_bHideable = hideable;
        }
        // Comes after ShowColumn, which sets the older stored width when it shows a column.
        if (c.m_bVisible)
            CtlSetColumnWidth(i, saved.nWidth);
        else
            c.m_nWidth = saved.nWidth;
        // What was applied so far stays. ApplyOrders turns the mix of saved and old positions into
        // a valid order before the failure is reported.
        if (saved.nOrder < 0 || saved.nOrder >= count) {
            ApplyOrders();
            return FALSE;
        }
        c.m_nOrder = saved.nOrder;
    }
    ApplyOrders();
    return TRUE;
}

// --- Items ----------------------------------------------------------------------------------------------------

const CListBase::CELL_DATA *CListBase::Cell(LPARAM record, int nCol) {
    const ITEM_DATA *item = Record(record);
    // Records may have fewer slots than there are columns, and a slot without stored data is null
    // as well, so callers must expect null.
    if (!item || nCol < 0 || static_cast<std::size_t>(nCol) >= item->m_apLvItem.size())
        return nullptr;
    return item->m_apLvItem[static_cast<std::size_t>(nCol)].get();
}

// The handle returned is the address of the record, which m_items owns; the caller's own lParam is
// kept inside it. There is at least one slot even without columns, and the first cell goes to
// subitem 0 whatever item.iSubItem says.
LPARAM CListBase::NewItem(const LVITEMW &item) {
    auto record = std::make_unique<ITEM_DATA>();
    if (item.mask & LVIF_PARAM)
        record->m_lParam = item.lParam;
    record->m_apLvItem.resize(std::max<std::size_t>(1, m_aColumnData.size()));
    ITEM_DATA *raw = record.get();
    m_items.emplace(raw, std::move(record));
    LVITEMW first = item;
    first.iSubItem = 0;
    StoreCell(reinterpret_cast<LPARAM>(raw), first);
    return reinterpret_cast<LPARAM>(raw);
}

void CListBase::FreeItem(LPARAM record) {
    m_items.erase(Record(record));
}

// Destroys the records, so handles given out by NewItem are no longer valid.
void CListBase::FreeAllItems() {
    m_items.clear();
}

void CListBase::StoreCell(LPARAM record, const LVITEMW &item) {
    ITEM_DATA *data = Record(record);
    if (!data || item.iSubItem < 0)
        return;
    const auto slot = static_cast<std::size_t>(item.iSubItem);
    if (slot >= data->m_apLvItem.size())
        data->m_apLvItem.resize(slot + 1);
    auto &cell = data->m_apLvItem[slot];
    if (!cell)
        cell = std::make_unique<CELL_DATA>();
    // The mask gathers what the cell has received: storing an image after a text keeps both.
    // Fields not in item.mask keep their values.
    cell->mask |= item.mask & (LVIF_TEXT | LVIF_IMAGE);
    if (item.mask & LVIF_IMAGE)
        cell->iImage = item.iImage;
    if (item.mask & LVIF_TEXT)
        cell->text = item.pszText ? item.pszText : u"";
}

// --- Label geometry -------------------------------------------------------------------------------------------

int CListBase::LeftTextInset(int nCol) const {
    // Only column 0 can get the narrow inset, and it loses it when the leftmost column is the
    // label and that is another column.
    return nCol == 0 && !(m_bLeftmostLabel && LeftmostColumn() != 0) ? 2 : 6;
}

int CListBase::RightTextInset(int nCol) const {
    return nCol == LabelColumn() ? 2 : 6;
}

// Narrows the label to the text and its insets, placed by the column's alignment. For a label from
// 100 to 200, a text of 40 and insets of 6, 52 are needed: left gives 100 to 152, right 148 to
// 200, centre 124 to 176. A text that fills or exceeds the width gets the whole label.
RECT CListBase::LabelTextRect(const RECT &label, int textWidth, int leftInset, int rightInset, int format) {
    const int needed = textWidth + leftInset + rightInset;
    const int width = label.right - label.left;
    if (needed >= width)
        return label;
    RECT r = label;
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        r.left = label.right - needed;
        break;
    case LVCFMT_CENTER:
        r.left = label.left + (width - needed) / 2;
        r.right = r.left + needed;
        break;
    default:
        r.right = label.left + needed;
        break;
    }
    return r;
}

bool CListBase::NeedsLabelTip(int textWidth, int leftInset, int rightInset, const RECT &label) {
    // An exact fit needs no tip: with a width of 100 and insets of 6, a text of 88 fits and one of
    // 89 does not.
    return textWidth + leftInset + rightInset > label.right - label.left;
}
