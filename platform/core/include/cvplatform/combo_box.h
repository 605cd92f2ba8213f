// Combo box model: the list of a combo box (texts with item data) and its selection, kept as plain data
// so that libraries without a GUI can fill it; the GUI side shows it and follows its change notices.
#pragma once

#include "cvplatform/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

constexpr int CB_OKAY = 0;
constexpr int CB_ERR = -1;
constexpr int CB_ERRSPACE = -2;

namespace cvplat {

enum class ComboChangeKind {
    Inserted,         // an entry was inserted at index
    Deleted,          // the entry at index was removed
    Reset,            // every entry was removed
    DataChanged,      // the item data of the entry at index changed
    SelectionChanged, // the current selection is now index (-1 for none)
};

struct ComboChange {
    ComboChangeKind kind;
    int index = -1;
};

} // namespace cvplat

// Every member function takes the model's lock (recursive); hold Lock() around several calls that must
// see one state. Change observers run under the lock on the thread that made the change, in order, and
// must only record or queue the change. Setting the selection from code sends no selection notice to the
// owner; only the user's choice in the view does that.
class CComboBox {
public:
    using ChangeObserver = std::function<void(const cvplat::ComboChange &)>;

    CComboBox();
    virtual ~CComboBox();
    CComboBox(const CComboBox &) = delete;
    CComboBox &operator=(const CComboBox &) = delete;

    std::unique_lock<std::recursive_mutex> Lock() const;
    int AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int cookie);

    // Appends, or in a sorted model inserts in text order (case ignored); returns the new index.
    int AddString(LPCWSTR lpszString);
    // A sorted model (a box made with CBS_SORT) keeps the entries that AddString adds in text order;
    // InsertString still puts an entry where it is told.
    void SetSorted(BOOL bSorted);
    BOOL IsSorted() const;
    // Inserts before nIndex (-1: at the end); CB_ERR when nIndex lies beyond the end.
    int InsertString(int nIndex, LPCWSTR lpszString);
    // Returns the number of entries left, or CB_ERR.
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;

    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    // The entry's data, or CB_ERR as a DWORD_PTR.
    DWORD_PTR GetItemData(int nIndex) const;

    // -1 clears the selection; an index beyond the end clears it and returns CB_ERR.
    int SetCurSel(int nSelect);
    int GetCurSel() const;

    // Searches start after nStartAfter (-1: from the first entry), run to the end and wrap around to it;
    // texts compare without regard to case. FindString and SelectString match a prefix, FindStringExact
    // the whole text. SelectString selects what it finds and leaves the selection alone otherwise.
    int FindString(int nStartAfter, LPCWSTR lpszString) const;
    int FindStringExact(int nStartAfter, LPCWSTR lpszString) const;
    int SelectString(int nStartAfter, LPCWSTR lpszString);

    // Copies the entry's text; returns its length or CB_ERR.
    int GetLBText(int nIndex, std::u16string &rString) const;
    int GetLBTextLen(int nIndex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
