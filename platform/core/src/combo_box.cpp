// The combo box model: texts with item data, selection and change notices.
#include "cvplatform/combo_box.h"

#include "cvplatform/tree_ctrl.h"
#include "sorted_entries.h"

#include <algorithm>
#include <utility>
#include <vector>

using cvplat::ComboChange;
using cvplat::ComboChangeKind;

// The public methods lock the mutex and then work on this state. Changes are announced through
// Emit while the lock is still held, so an observer runs on the changing thread and can call back
// into the box from there. curSel is either CB_ERR or the index of an entry; inserting and
// deleting shift it so that it stays on the same entry.
struct CComboBox::Impl {
    struct Entry {
        std::u16string text;
        DWORD_PTR data = 0;
    };

    // Recursive because methods call each other with the lock held, as AddString does with
    // InsertString and SelectString with FindString. A plain mutex would deadlock there. Mutable
    // so that the const readers can lock too.
    mutable std::recursive_mutex mutex;
    std::vector<Entry> entries;
    int curSel = CB_ERR;
    std::vector<std::pair<int, ChangeObserver>> observers;
    int nextCookie = 1;
    bool sorted = false;

    void Emit(ComboChangeKind kind, int index) const {
        const ComboChange change{kind, index};
        for (const auto &[cookie, observer] : observers)
            observer(change);
    }

    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(entries.size()); }

    // Expects a valid index or CB_ERR; callers check first. Selecting what is already selected
    // sends no notice.
    void Select(int index) {
        if (curSel == index)
            return;
        curSel = index;
        Emit(ComboChangeKind::SelectionChanged, index);
    }

    // Searches circularly from the entry after startAfter and tests that entry itself last. With 4
    // entries and startAfter 2 the order is 3, 0, 1, 2. A negative or too large startAfter begins
    // at 0.
    template <typename Match> int Find(int startAfter, Match match) const {
        const int n = static_cast<int>(entries.size());
        if (n == 0)
            return CB_ERR;
        const int start = (startAfter < 0 || startAfter >= n) ? 0 : startAfter + 1;
        for (int k = 0; k < n; ++k) {
            const int i = (start + k) % n;
            if (match(entries[static_cast<std::size_t>(i)].text))
                return i;
        }
        return CB_ERR;
    }
};

CComboBox::CComboBox() : m_impl(std::make_unique<Impl>()) {}

CComboBox::~CComboBox() = default;

std::unique_lock<std::recursive_mutex> CComboBox::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_impl->mutex);
}

// Cookies count up from 1 and are not reused after a removal, so an old cookie cannot remove a
// newer observer.
int CComboBox::AddChangeObserver(ChangeObserver observer) {
    auto lk = Lock();
    const int cookie = m_impl->nextCookie++;
    m_impl->observers.emplace_back(cookie, std::move(observer));
    return cookie;
}

void CComboBox::RemoveChangeObserver(int cookie) {
    auto lk = Lock();
    auto &obs = m_impl->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [cookie](const auto &o) { return o.first == cookie; }), obs.end());
}

int CComboBox::AddString(LPCWSTR lpszString) {
    auto lk = Lock();
    if (!m_impl->sorted)
        return InsertString(-1, lpszString);
    // The lock taken above spans both the search for the place and the insertion, so the index
    // cannot go stale in between.
    return InsertString(cvplat::SortedInsertIndex(m_impl->entries, lpszString ? lpszString : u""), lpszString);
}

// Affects later AddString calls only: entries already present keep their order, and InsertString
// ignores the flag.
void CComboBox::SetSorted(BOOL bSorted) {
    auto lk = Lock();
    m_impl->sorted = bSorted != FALSE;
}

BOOL CComboBox::IsSorted() const {
    auto lk = Lock();
    return m_impl->sorted ? TRUE : FALSE;
}

int CComboBox::InsertString(int nIndex, LPCWSTR lpszString) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const int n = static_cast<int>(m.entries.size());
    if (nIndex < -1 || nIndex > n)
        return CB_ERR;
    const int at = nIndex == -1 ? n : nIndex;
    m.entries.insert(m.entries.begin() + at, Impl::Entry{lpszString ? std::u16string(lpszString) : std::u16string()});
    // An entry put at or before the selected one pushes it up: with curSel 2, inserting at 1 makes
    // it 3. No SelectionChanged is sent, since the same entry stays selected. CB_ERR is below any
    // position and stays.
    if (m.curSel >= at)
        ++m.curSel;
    m.Emit(ComboChangeKind::Inserted, at);
    return at;
}

int CComboBox::DeleteString(UINT nIndex) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (nIndex >= m.entries.size())
        return CB_ERR;
    const int index = static_cast<int>(nIndex);
    m.entries.erase(m.entries.begin() + index);
    m.Emit(ComboChangeKind::Deleted, index);
    // Losing the selected entry clears the selection with a SelectionChanged notice, which follows
    // the Deleted one. A selection further down only moves up by one, silently.
    if (m.curSel == index)
        m.Select(CB_ERR);
    else if (m.curSel > index)
        --m.curSel;
    return static_cast<int>(m.entries.size());
}

void CComboBox::ResetContent() {
    auto lk = Lock();
    Impl &m = *m_impl;
    m.entries.clear();
    m.curSel = CB_ERR;
    // The single Reset notice also stands for the lost selection; no SelectionChanged follows.
    // Observers and the sort flag survive.
    m.Emit(ComboChangeKind::Reset, -1);
}

int CComboBox::GetCount() const {
    auto lk = Lock();
    return static_cast<int>(m_impl->entries.size());
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(nIndex))
        return CB_ERR;
    m.entries[static_cast<std::size_t>(nIndex)].data = dwItemData;
    m.Emit(ComboChangeKind::DataChanged, nIndex);
    return CB_OKAY;
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return static_cast<DWORD_PTR>(CB_ERR);
    // An entry whose data equals the cast CB_ERR looks the same as a bad index, so callers storing
    // such values must check the index themselves.
    return m_impl->entries[static_cast<std::size_t>(nIndex)].data;
}

int CComboBox::SetCurSel(int nSelect) {
    auto lk = Lock();
    Impl &m = *m_impl;
    if (!m.Valid(nSelect)) {
        m.Select(CB_ERR);
        return CB_ERR;
    }
    m.Select(nSelect);
    return nSelect;
}

int CComboBox::GetCurSel() const {
    auto lk = Lock();
    return m_impl->curSel;
}

int CComboBox::FindString(int nStartAfter, LPCWSTR lpszString) const {
    const std::u16string prefix = lpszString ? std::u16string(lpszString) : std::u16string();
    auto lk = Lock();
    return m_impl->Find(nStartAfter,
                        [&prefix](const std::u16string &text) { return cvplat::StartsWithNoCase(text, prefix); });
}

int CComboBox::FindStringExact(int nStartAfter, LPCWSTR lpszString) const {
    const std::u16string wanted = lpszString ? std::u16string(lpszString) : std::u16string();
    auto lk = Lock();
    return m_impl->Find(nStartAfter,
                        [&wanted](const std::u16string &text) { return cvplat::CompareTextNoCase(text, wanted) == 0; });
}

int CComboBox::SelectString(int nStartAfter, LPCWSTR lpszString) {
    auto lk = Lock();
    // When nothing matches, the current selection is left as it was, unlike SetCurSel with a bad
    // index, which clears it.
    const int found = FindString(nStartAfter, lpszString);
    if (found != CB_ERR)
        m_impl->Select(found);
    return found;
}

// Returns the length in UTF-16 units without a terminator. On a bad index rString is not touched.
int CComboBox::GetLBText(int nIndex, std::u16string &rString) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return CB_ERR;
    rString = m_impl->entries[static_cast<std::size_t>(nIndex)].text;
    return static_cast<int>(rString.size());
}

int CComboBox::GetLBTextLen(int nIndex) const {
    auto lk = Lock();
    if (!m_impl->Valid(nIndex))
        return CB_ERR;
    return static_cast<int>(m_impl->entries[static_cast<std::size_t>(nIndex)].text.size());
}
