// List rows model: the rows of a report or icon list (texts per column, item data, image, state), kept
// as plain data so that worker threads can fill and query it; the GUI side shows it and follows its
// change notices.
#pragma once

#include "cvplatform/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;

constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;

struct LVITEMW {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
};
typedef LVITEMW LVITEM;

struct LVFINDINFOW {
    UINT flags = 0;
    LPCWSTR psz = nullptr;
    LPARAM lParam = 0;
};
typedef LVFINDINFOW LVFINDINFO;

namespace cvplat {
// The item that InsertItem(nItem, text[, image]) inserts: a label, and an image when one is given.
inline LVITEMW LabelItem(int nItem, LPCWSTR lpszItem) {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return item;
}
inline LVITEMW LabelItem(int nItem, LPCWSTR lpszItem, int nImage) {
    LVITEMW item = LabelItem(nItem, lpszItem);
    item.mask |= LVIF_IMAGE;
    item.iImage = nImage;
    return item;
}
} // namespace cvplat

typedef int (*PFNLVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

namespace cvplat {

enum class ListChangeKind {
    Inserted,   // a row was inserted at index
    Deleted,    // the row at index was removed
    AllDeleted, // every row was removed
    Changed,    // the fields in mask of the row at index changed (subItem for LVIF_TEXT; stateBits for
                // LVIF_STATE tells which bits flipped)
    Sorted,     // the rows were reordered
};

struct ListChange {
    ListChangeKind kind;
    int index = -1;
    int subItem = 0;
    UINT mask = 0;
    UINT stateBits = 0;
};

} // namespace cvplat

// Every member function takes the model's lock (recursive); hold Lock() around several calls that must
// see one state (a walk over the selection). Change observers run under the lock on the thread that made
// the change, in order, and must only record or queue the change. At most one row is focused.
class CListCtrl {
public:
    using ChangeObserver = std::function<void(const cvplat::ListChange &)>;

    CListCtrl();
    virtual ~CListCtrl();
    CListCtrl(const CListCtrl &) = delete;
    CListCtrl &operator=(const CListCtrl &) = delete;

    std::unique_lock<std::recursive_mutex> Lock() const;
    int AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int cookie);

    // Inserts at iItem (an index at or past the end appends); returns the new index, -1 on failure.
    int InsertItem(const LVITEMW *pItem);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    int InsertItem(int nItem, LPCWSTR lpszItem, int nImage);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;

    // Texts work on iSubItem; image, item data and state belong to the row (iSubItem 0).
    BOOL GetItem(LVITEMW *pItem) const;
    BOOL SetItem(const LVITEMW *pItem);
    std::u16string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    UINT GetItemState(int nItem, UINT nMask) const;
    // nItem -1 changes every row.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);

    UINT GetSelectedCount() const;
    // The first row after nItem (-1: from the first row) whose state has every bit of nFlags
    // (LVNI_SELECTED, LVNI_FOCUSED; LVNI_ALL: any row); -1 when there is none.
    int GetNextItem(int nItem, int nFlags) const;
    // Searches the rows after nStart (-1: from the first row) by item data (LVFI_PARAM) or by label
    // (LVFI_STRING, whole or with LVFI_PARTIAL a prefix, without regard to case); LVFI_WRAP goes on from
    // the first row. Returns the index or -1.
    int FindItem(const LVFINDINFOW *pFindInfo, int nStart = -1) const;
    // Orders the rows by a comparison of their item data.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
