// The list box model: texts with item data, selected entries and change notices.
#include "cvplatform/list_box.h"

#include "cvplatform/tree_ctrl.h"
#include "sorted_entries.h"

#include <algorithm>
#include <utility>
#include <vector>

using cvplat::ListBoxChange;
using cvplat::ListBoxChangeKind;

// Holds texts with item data and a selected flag each, and reports changes to registered
// observers. The public methods take the recursive mutex, and those that change entries check the
// index, make the change and emit a notice while still holding the lock, so observers run on the
// changing thread and see the new content. Selection is stored in the entries themselves, so it
// stays with a text when others are inserted or erased around it. Selection calls all meet in one
// helper that decides whether a notice is due.
struct CListBox::Impl {
    struct Entry {
        std::u16string text;
        DWORD_PTR data = 0;
        bool selected = false;
    };

    mutable std::recursive_mutex mutex;
    std::vector<Entry> entries;
    bool sorted = false;
    std::vector<std::pair<int, ChangeObserver>> observers;
    // Counts up and is not turned back on removal, so a stale cookie does not match a newer
    // observer.
    int nextCookie = 1;

    void Emit(ListBoxChangeKind kind, int index) const {
        const ListBoxChange change{kind, index};
        for (const auto &[cookie, observer] : observers)
            observer(change);
    }

    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(entries.size()); }
    Entry &At(int index) { return entries[static_cast<std::size_t>(index)]; }
    const Entry &At(int index) const { return entries[static_cast<std::size_t>(index)]; }

    // Selects the entries from first to last (inclusive) and clears the rest when `only`; one notice
    // when anything changed.
    void Select(int first, int last, bool select, bool only) {
        bool changed = false;
        // An empty range such as 0 to -1 has nothing inside it, so with `only` set this loop
        // clears the whole selection.
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            const bool inside = i >= first && i <= last;
            const bool wanted = inside ? select : (only ? false : At(i).selected);
            // Has to compare before the next line overwrites the flag, or no change would be seen.
            changed = changed || At(i).selected != wanted;
            At(i).selected = wanted;
        }
        // A single entry is named by its index; a range or a full clear reports -1, so observers
        // must then look at the whole list.
        if (changed)
            Emit(ListBoxChangeKind::SelectionChanged, first == last ? first : -1);
    }
};

CListBox::CListBox() : m_impl(std::make_unique<Impl>()) {}

CListBox::~CListBox() = default;

// The mutex is recursive because AddString calls InsertString with the lock already held, and an
// observer may query the list from inside a notice.
std::unique_lock<std::recursive_mutex> CListBox::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_impl->mutex);
}

int CListBox::AddChangeObserver(ChangeObserver observer) {
    auto lk = Lock();
    const int cookie = m_impl->nextCookie++;
    m_impl->observers.emplace_back(cookie, std::move(observer));
    return cookie;
}

void CListBox::RemoveChangeObserver(int cookie) {
    auto lk = Lock();
    auto &obs = m_impl->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [cookie](const auto &o) { return o.first == cookie; }), obs.end());
}

int CListBox::AddString(LPCWSTR lpszString) {
    auto lk = Lock();
    if (!m_impl->sorted)
        return InsertString(-1, lpszString);
    // The position is found under the same lock that covers the insertion, so no other thread can
    // shift the entries in between.
    return InsertString(cvplat::SortedInsertIndex(m_impl->entries, lpszString ? lpszString : u""), lpszString);
}

// Affects later AddString calls only: entries already present keep their order, and InsertString
// ignores the flag.
void CListBox::SetSorted(BOOL bSorted) {
    auto lk = Lock();
    m_impl->sorted = bSorted != FALSE;
}

BOOL CListBox::IsSorted() const {
    auto lk = Lock();
    return m_impl->sorted ? TRUE : FALSE;
}

int CListBox::InsertString(int nIndex, LPCWSTR lpszString) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const int n = static_cast<int>(m.entries.size());
    if (nIndex < -1 || nIndex > n)
        return LB_ERR;
    // Both -1 and the current count append: with 3 entries, -1 and 3 insert at 3, while 4 has
    // already failed with LB_ERR.
    const int at = nIndex == -1 ? n : nIndex;
    m.entries.insert(m.entries.begin() + at, Impl::Entry{lpszString ? std::u16string(lpszString) : std::u16string()});
    m.Emit(ListBoxChangeKind::Inserted, at);
    return at;
}

// The index is unsigned, so a -1 from the caller turns into a huge value and fails the range
// check. Success returns the number of entries left, not the index.
int CListBox::DeleteString(UINT nIndex) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (nIndex >= m.entries.size())
        return LB_ERR;
    const int index = static_cast<int>(nIndex);
    m.entries.erase(m.entries.begin() + index);
    m.Emit(ListBoxChangeKind::Deleted, index);
    return static_cast<int>(m.entries.size());
}

// The selection goes with the entries and gets no notice of its own; the Reset notice is sent even
// if the list was empty.
void CListBox::ResetContent() {
    auto lk = Lock();
    m_impl->entries.clear();
    m_impl->Emit(ListBoxChangeKind::Reset, -1);
}

int CListBox::GetCount() const {
    auto lk = Lock();
    return static_cast<int>(m_impl->entries.size());
}

int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(nIndex))
        return LB_ERR;
    m.At(nIndex).data = dwItemData;
    m.Emit(ListBoxChangeKind::DataChanged, nIndex);
    return LB_OKAY;
}

// A bad index yields LB_ERR cast to DWORD_PTR, which looks the same as stored data of that value.
DWORD_PTR CListBox::GetItemData(int nIndex) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return static_cast<DWORD_PTR>(LB_ERR);
    return m_impl->At(nIndex).data;
}

// On a bad index rString keeps its old content.
int CListBox::GetText(int nIndex, std::u16string &rString) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return LB_ERR;
    rString = m_impl->At(nIndex).text;
    return static_cast<int>(rString.size());
}

int CListBox::GetTextLen(int nIndex) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return LB_ERR;
    return static_cast<int>(m_impl->At(nIndex).text.size());
}

int CListBox::FindStringExact(int nStartAfter, LPCWSTR lpszString) const {
    const std::u16string wanted = lpszString ? std::u16string(lpszString) : std::u16string();
    auto lk = Lock();
    const int n = static_cast<int>(m_impl->entries.size());
    // The search begins after nStartAfter and wraps round. With 4 entries and nStartAfter 2 it
    // visits 3, 0, 1, 2, so the starting entry comes last. An empty list never enters the loop, so
    // the modulo by n is not reached.
    const int start = (nStartAfter < 0 || nStartAfter >= n) ? 0 : nStartAfter + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (cvplat::CompareTextNoCase(m_impl->At(i).text, wanted) == 0)
            return i;
    }
    return LB_ERR;
}

int CListBox::SetCurSel(int nSelect) {
    auto lk = Lock();
    Impl &m = *m_impl;
    // Any invalid index clears the selection, but only -1 counts as a deliberate clear and returns
    // LB_OKAY.
    if (!m.Valid(nSelect)) {
        m.Select(0, -1, false, true);
        return nSelect == -1 ? LB_OKAY : LB_ERR;
    }
    m.Select(nSelect, nSelect, true, true);
    return nSelect;
}

// With several entries selected this gives the lowest index.
int CListBox::GetCurSel() const {
    auto lk = Lock();
    const auto &entries = m_impl->entries;
    const auto at = std::find_if(entries.begin(), entries.end(), [](const Impl::Entry &e) { return e.selected; });
    return at == entries.end() ? LB_ERR : static_cast<int>(at - entries.begin());
}

int CListBox::SetSel(int nIndex, BOOL bSelect) {
    auto lk = Lock();
    Impl &m = *m_impl;
    // Index -1 addresses all entries. On an empty list the range becomes 0 to -1, and nothing
    // changes or is reported.
    if (nIndex == -1) {
        m.Select(0, static_cast<int>(m.entries.size()) - 1, bSelect != FALSE, false);
        return LB_OKAY;
    }
    if (!m.Valid(nIndex))
        return LB_ERR;
    m.Select(nIndex, nIndex, bSelect != FALSE, false);
    return LB_OKAY;
}

int CListBox::GetSel(int nIndex) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return LB_ERR;
    return m_impl->At(nIndex).selected ? 1 : 0;
}

int CListBox::SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(nFirstItem) || !m.Valid(nLastItem))
        return LB_ERR;
    // The ends may come in either order: 5 and 2 cover entries 2 to 5. Entries outside the range
    // keep their selection.
    m.Select(std::min(nFirstItem, nLastItem), std::max(nFirstItem, nLastItem), bSelect != FALSE, false);
    return LB_OKAY;
}

int CListBox::GetSelCount() const {
    auto lk = Lock();
    const auto &entries = m_impl->entries;
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const Impl::Entry &e) { return e.selected; }));
}

int CListBox::GetSelItems(int nMaxItems, int *rgIndex) const {
    auto lk = Lock();
    int written = 0;
    // The walk stops once nMaxItems indexes are written, so the result can be smaller than
    // GetSelCount; a null rgIndex gives 0.
    for (int i = 0; i < static_cast<int>(m_impl->entries.size()) && written < nMaxItems && rgIndex; ++i)
        if (m_impl->At(i).selected)
            rgIndex[written++] = i;
    return written;
}
