// List box model: the entries of a list box (texts with item data) and which of them are selected, kept
// as plain data so that code without a window can fill it; the GUI side shows it and follows its change
// notices. One model serves single and multiple selection: a single-selection box selects through
// SetCurSel, a multiple-selection box through SetSel and SelItemRange.
#pragma once

#include "cvplatform/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

constexpr int LB_OKAY = 0;
constexpr int LB_ERR = -1;

namespace cvplat {

enum class ListBoxChangeKind {
    Inserted,         // an entry was inserted at index
    Deleted,          // the entry at index was removed
    Reset,            // every entry was removed
    DataChanged,      // the item data of the entry at index changed
    SelectionChanged, // the selection changed (index -1: more than one entry may have changed)
};

struct ListBoxChange {
    ListBoxChangeKind kind;
    int index = -1;
};

} // namespace cvplat

// Every member function takes the model's lock (recursive); hold Lock() around several calls that must
// see one state. Change observers run under the lock on the thread that made the change, in order, and
// must only record or queue the change.
class CListBox {
public:
    using ChangeObserver = std::function<void(const cvplat::ListBoxChange &)>;

    CListBox();
    virtual ~CListBox();
    CListBox(const CListBox &) = delete;
    CListBox &operator=(const CListBox &) = delete;

    std::unique_lock<std::recursive_mutex> Lock() const;
    int AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int cookie);

    // Appends, or in a sorted model inserts in text order (case ignored); returns the new index.
    int AddString(LPCWSTR lpszString);
    // A sorted model (a box made with LBS_SORT) keeps the entries that AddString adds in text order;
    // InsertString still puts an entry where it is told.
    void SetSorted(BOOL bSorted);
    BOOL IsSorted() const;
    // Inserts before nIndex (-1: at the end); LB_ERR when nIndex lies beyond the end.
    int InsertString(int nIndex, LPCWSTR lpszString);
    // Returns the number of entries left, or LB_ERR.
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;

    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    // The entry's data, or LB_ERR as a DWORD_PTR.
    DWORD_PTR GetItemData(int nIndex) const;
    // Copies the entry's text; returns its length or LB_ERR.
    int GetText(int nIndex, std::u16string &rString) const;
    int GetTextLen(int nIndex) const;
    // The first entry after nStartAfter (-1: from the first), wrapping around, whose whole text equals the
    // string without regard to case; LB_ERR when none.
    int FindStringExact(int nStartAfter, LPCWSTR lpszString) const;

    // Single selection: the one selected entry; -1 clears the selection, an index beyond the end clears it
    // and returns LB_ERR.
    int SetCurSel(int nSelect);
    // The first selected entry, LB_ERR when none.
    int GetCurSel() const;

    // Multiple selection. SetSel selects or clears one entry (index -1: every entry); GetSel is 1 for a
    // selected entry, 0 for another, LB_ERR beyond the end. SelItemRange selects or clears the entries from
    // nFirstItem to nLastItem (either order), LB_ERR when either lies beyond the end.
    int SetSel(int nIndex, BOOL bSelect = TRUE);
    int GetSel(int nIndex) const;
    int SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem);
    int GetSelCount() const;
    // Writes the indexes of at most nMaxItems selected entries in ascending order; returns how many.
    int GetSelItems(int nMaxItems, int *rgIndex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
