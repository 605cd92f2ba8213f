// The list rows model: rows of texts per column, item data, images and states, with change notices.
#include "cvplatform/list_rows.h"

#include "cvplatform/tree_ctrl.h"

#include <algorithm>
#include <utility>
#include <vector>

using cvplat::ListChange;
using cvplat::ListChangeKind;

// Stores rows of column texts with an image, a state and item data, and tells observers what
// changed. Item structures carry a mask, and just the fields it names are taken from or copied to
// a row. Edits of existing rows go through the helpers here, which emit a notice only for a real
// difference, while inserting, deleting and sorting change the row vector directly and emit their
// own. Notices go out with the recursive mutex held, so an observer can query the list on the same
// thread but holds up other threads meanwhile.
struct CListCtrl::Impl {
    struct Row {
        // A row starts with one empty text and the vector only ever grows, so texts[0] exists for
        // each row; insertion and searching index it without a check.
        std::vector<std::u16string> texts{std::u16string()};
        int image = 0;
        UINT state = 0;
        LPARAM data = 0;
    };

    mutable std::recursive_mutex mutex;
    std::vector<Row> rows;
    std::vector<std::pair<int, ChangeObserver>> observers;
    int nextCookie = 1;

    void Emit(const ListChange &change) const {
        for (const auto &[cookie, observer] : observers)
            observer(change);
    }

    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(rows.size()); }

    Row &At(int index) { return rows[static_cast<std::size_t>(index)]; }
    const Row &At(int index) const { return rows[static_cast<std::size_t>(index)]; }

    void SetText(int index, int subItem, LPCWSTR text) {
        auto &texts = At(index).texts;
        // Columns are created on demand: writing column 3 of a row with one text grows it to 4,
        // with columns 1 and 2 empty. Storing an empty text in a new column sends no notice, since
        // a missing column already reads as empty.
        if (static_cast<std::size_t>(subItem) >= texts.size())
            texts.resize(static_cast<std::size_t>(subItem) + 1);
        std::u16string value = text ? std::u16string(text) : std::u16string();
        if (texts[static_cast<std::size_t>(subItem)] == value)
            return;
        texts[static_cast<std::size_t>(subItem)] = std::move(value);
        Emit({ListChangeKind::Changed, index, subItem, LVIF_TEXT});
    }

    void ChangeState(int index, UINT state, UINT mask) {
        Row &row = At(index);
        const UINT old = row.state;
        // Only bits in the mask can change. With old state 3, mask 1 and state 0 the result is 2,
        // and the flipped bits are 1, which the notice carries.
        row.state = (old & ~mask) | (state & mask);
        const UINT flipped = old ^ row.state;
        if (flipped)
            Emit({ListChangeKind::Changed, index, 0, LVIF_STATE, flipped});
    }

    // The old row's loss of focus is applied and reported before the new row's gain. A row that
    // already has focus skips the scan.
    void SetState(int index, UINT state, UINT mask) {
        // Focus moves: a row that gains it takes it from the row that had it.
        if ((mask & state & LVIS_FOCUSED) && !(At(index).state & LVIS_FOCUSED))
            for (int i = 0; i < static_cast<int>(rows.size()); ++i)
                if (i != index && (At(i).state & LVIS_FOCUSED))
                    ChangeState(i, 0, LVIS_FOCUSED);
        ChangeState(index, state, mask);
    }

    void ApplyRow(int index, const LVITEMW &in) {
        Row &row = At(index);
        UINT changed = 0;
        if ((in.mask & LVIF_IMAGE) && row.image != in.iImage) {
            row.image = in.iImage;
            changed |= LVIF_IMAGE;
        }
        if ((in.mask & LVIF_PARAM) && row.data != in.lParam) {
            row.data = in.lParam;
            changed |= LVIF_PARAM;
        }
        // Image and item data share one notice. State follows separately because setting it may
        // also change the row that had focus.
        if (changed)
            Emit({ListChangeKind::Changed, index, 0, changed});
        if (in.mask & LVIF_STATE)
            SetState(index, in.state, in.stateMask);
    }
};

CListCtrl::CListCtrl() : m_impl(std::make_unique<Impl>()) {}

CListCtrl::~CListCtrl() = default;

std::unique_lock<std::recursive_mutex> CListCtrl::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_impl->mutex);
}

int CListCtrl::AddChangeObserver(ChangeObserver observer) {
    auto lk = Lock();
    const int cookie = m_impl->nextCookie++;
    m_impl->observers.emplace_back(cookie, std::move(observer));
    return cookie;
}

void CListCtrl::RemoveChangeObserver(int cookie) {
    auto lk = Lock();
    auto &obs = m_impl->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [cookie](const auto &o) { return o.first == cookie; }), obs.end());
}

int CListCtrl::InsertItem(const LVITEMW *pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iSubItem != 0)
        return -1;
    auto lk = Lock();
    Impl &m = *m_impl;
    // An index past the end appends: 10 in a list of 3 rows lands at 3. The returned value is this
    // real position, so callers should use it rather than the index they asked for.
    const int at = std::min(pItem->iItem, static_cast<int>(m.rows.size()));
    Impl::Row row;
    if ((pItem->mask & LVIF_TEXT) && pItem->pszText)
        row.texts[0] = pItem->pszText;
    if (pItem->mask & LVIF_IMAGE)
        row.image = pItem->iImage;
    if (pItem->mask & LVIF_PARAM)
        row.data = pItem->lParam;
    // Kept out of the new row for now, so that the state goes through SetState below and focus is
    // taken from its former row.
    const UINT state = (pItem->mask & LVIF_STATE) ? (pItem->state & pItem->stateMask) : 0;
    m.rows.insert(m.rows.begin() + at, std::move(row));
    m.Emit({ListChangeKind::Inserted, at});
    // The Inserted notice has gone out first, so observers know the row before they hear of its
    // state. The state doubles as the mask because a new row starts with no bits set.
    if (state)
        m.SetState(at, state, state);
    return at;
}

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem) {
    const LVITEMW item = cvplat::LabelItem(nItem, lpszItem);
    return InsertItem(&item);
}

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    const LVITEMW item = cvplat::LabelItem(nItem, lpszItem, nImage);
    return InsertItem(&item);
}

// Rows behind the deleted one move down by one index. If the deleted row had focus, no other row
// receives it.
BOOL CListCtrl::DeleteItem(int nItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(nItem))
        return FALSE;
    m.rows.erase(m.rows.begin() + nItem);
    m.Emit({ListChangeKind::Deleted, nItem});
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    auto lk = Lock();
    m_impl->rows.clear();
    m_impl->Emit({ListChangeKind::AllDeleted});
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    auto lk = Lock();
    return static_cast<int>(m_impl->rows.size());
}

BOOL CListCtrl::GetItem(LVITEMW *pItem) const {
    if (!pItem)
        return FALSE;
    auto lk = Lock();
    const Impl &m = *m_impl;
    if (!m.Valid(pItem->iItem) || pItem->iSubItem < 0)
        return FALSE;
    const Impl::Row &row = m.At(pItem->iItem);
    if (pItem->mask & LVIF_TEXT) {
        // An unusable text buffer fails the whole call before the image, data or state is filled
        // in.
        if (!pItem->pszText || pItem->cchTextMax <= 0)
            return FALSE;
        const auto sub = static_cast<std::size_t>(pItem->iSubItem);
        const std::u16string empty;
        // A column the row has never stored reads as an empty text instead of failing.
        const std::u16string &text = sub < row.texts.size() ? row.texts[sub] : empty;
        // cchTextMax includes the terminating zero, so a long text is cut silently: size 4 turns
        // "hello" into "hel".
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(pItem->cchTextMax - 1));
        std::copy_n(text.data(), n, pItem->pszText);
        pItem->pszText[n] = 0;
    }
    // Image, data and state belong to the whole row, so they are returned whatever iSubItem says.
    if (pItem->mask & LVIF_IMAGE)
        pItem->iImage = row.image;
    if (pItem->mask & LVIF_PARAM)
        pItem->lParam = row.data;
    if (pItem->mask & LVIF_STATE)
        pItem->state = row.state & pItem->stateMask;
    return TRUE;
}

BOOL CListCtrl::SetItem(const LVITEMW *pItem) {
    if (!pItem)
        return FALSE;
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(pItem->iItem) || pItem->iSubItem < 0)
        return FALSE;
    if (pItem->mask & LVIF_TEXT)
        m.SetText(pItem->iItem, pItem->iSubItem, pItem->pszText);
    // For any other column the image, data and state in the item are ignored, yet the call still
    // returns TRUE.
    if (pItem->iSubItem == 0)
        m.ApplyRow(pItem->iItem, *pItem);
    return TRUE;
}

std::u16string CListCtrl::GetItemText(int nItem, int nSubItem) const {
    auto lk = Lock();
    const Impl &m = *m_impl;
    if (!m.Valid(nItem) || nSubItem < 0)
        return std::u16string();
    const auto &texts = m.At(nItem).texts;
    const auto sub = static_cast<std::size_t>(nSubItem);
    return sub < texts.size() ? texts[sub] : std::u16string();
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText) {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    // The cast is needed only because the structure's field is not const; SetItem reads the text
    // and copies it. A null text empties the cell.
    item.pszText = const_cast<LPWSTR>(lpszText);
    return SetItem(&item);
}

// Returns 0 for a bad index, the same as for a row whose data was never set.
DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    auto lk = Lock();
    return m_impl->Valid(nItem) ? static_cast<DWORD_PTR>(m_impl->At(nItem).data) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    auto lk = Lock();
    return m_impl->Valid(nItem) ? (m_impl->At(nItem).state & nMask) : 0;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    auto lk = Lock();
    Impl &m = *m_impl;
    // Index -1 addresses every row. Each row that really changes sends its own notice.
    if (nItem == -1) {
        // Focus is unique, so it never goes to every row at once.
        for (int i = 0; i < static_cast<int>(m.rows.size()); ++i)
            m.ChangeState(i, nState, nMask & ~LVIS_FOCUSED);
        // Taking focus away from all rows is still allowed, so a request to clear it gets a pass
        // of its own.
        if ((nMask & LVIS_FOCUSED) && !(nState & LVIS_FOCUSED))
            for (int i = 0; i < static_cast<int>(m.rows.size()); ++i)
                m.ChangeState(i, 0, LVIS_FOCUSED);
        return TRUE;
    }
    if (!m.Valid(nItem))
        return FALSE;
    m.SetState(nItem, nState, nMask);
    return TRUE;
}

UINT CListCtrl::GetSelectedCount() const {
    auto lk = Lock();
    return static_cast<UINT>(std::count_if(m_impl->rows.begin(), m_impl->rows.end(),
                                           [](const Impl::Row &row) { return (row.state & LVIS_SELECTED) != 0; }));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    auto lk = Lock();
    const Impl &m = *m_impl;
    // Flags other than these two are dropped, and a row must have all the wanted bits. With
    // neither flag given, the next row matches whatever its state.
    const UINT wanted = static_cast<UINT>(nFlags) & (LVNI_FOCUSED | LVNI_SELECTED);
    // Passing -1 starts at row 0; passing the last result continues the walk, which does not wrap.
    for (int i = std::max(nItem + 1, 0); i < static_cast<int>(m.rows.size()); ++i)
        if ((m.At(i).state & wanted) == wanted)
            return i;
    return -1;
}

int CListCtrl::FindItem(const LVFINDINFOW *pFindInfo, int nStart) const {
    if (!pFindInfo)
        return -1;
    auto lk = Lock();
    const Impl &m = *m_impl;
    const int n = static_cast<int>(m.rows.size());
    const std::u16string wanted = pFindInfo->psz ? std::u16string(pFindInfo->psz) : std::u16string();
    // The kinds of match are tried in a fixed order: item data wins over a prefix, and a prefix
    // over the full text. Only column 0 is compared, and without any of these flags nothing
    // matches.
    auto matches = [&](const Impl::Row &row) {
        if (pFindInfo->flags & LVFI_PARAM)
            return row.data == pFindInfo->lParam;
        if (pFindInfo->flags & LVFI_PARTIAL)
            return cvplat::StartsWithNoCase(row.texts[0], wanted);
        if (pFindInfo->flags & LVFI_STRING)
            return cvplat::CompareTextNoCase(row.texts[0], wanted) == 0;
        return false;
    };
    // With 4 rows, nStart -1 gives 0 and nStart 9 gives 4, which leaves the first loop empty. When
    // wrapping, row nStart itself is tested last: from 1 the order is 2, 3, 0, 1.
    const int start = std::clamp(nStart + 1, 0, n);
    for (int i = start; i < n; ++i)
        if (matches(m.At(i)))
            return i;
    if (pFindInfo->flags & LVFI_WRAP)
        for (int i = 0; i < start; ++i)
            if (matches(m.At(i)))
                return i;
    return -1;
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    if (!pfnCompare)
        return FALSE;
    auto lk = Lock();
    Impl &m = *m_impl;
    // The callback receives the item data of two rows, not their indexes or texts, and runs with
    // the lock held. Rows that compare equal keep their order, and each row takes its state along,
    // so selection and focus follow it.
    std::stable_sort(m.rows.begin(), m.rows.end(), [&](const Impl::Row &a, const Impl::Row &b) {
        return pfnCompare(a.data, b.data, static_cast<LPARAM>(dwData)) < 0;
    });
    m.Emit({ListChangeKind::Sorted});
    return TRUE;
}
