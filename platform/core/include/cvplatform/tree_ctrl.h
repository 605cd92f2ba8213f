// Tree control model: the items, texts, images, states and item data of one tree control, kept as plain
// data so that worker threads can fill and walk it; the GUI side shows it and follows its change notices.
#pragma once

#include "cvplatform/notify.h"
#include "cvplatform/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Item handle: opaque and pointer-sized. A handle stays valid until its item is deleted and its value is
// never handed out again for another item, so a stale handle is recognised and gives null or failure.
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFD));

// Item masks.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

// Item states.
constexpr UINT TVIS_FOCUSED = 0x0001;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT TVIS_USERMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) {
    return index << 12;
}

// cChildren value meaning "ask the owner"; the model treats it as "has children".
constexpr int I_CHILDRENCALLBACK = -1;

// Walk codes of GetNextItem and selection codes of Select.
constexpr UINT TVGN_ROOT = 0x0;
constexpr UINT TVGN_NEXT = 0x1;
constexpr UINT TVGN_PREVIOUS = 0x2;
constexpr UINT TVGN_PARENT = 0x3;
constexpr UINT TVGN_CHILD = 0x4;
constexpr UINT TVGN_FIRSTVISIBLE = 0x5;
constexpr UINT TVGN_NEXTVISIBLE = 0x6;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x7;
constexpr UINT TVGN_DROPHILITE = 0x8;
constexpr UINT TVGN_CARET = 0x9;

// Expand actions.
constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

// Selection-change causes.
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

// Notification codes sent to the owner.
constexpr UINT TVN_FIRST = 0U - 400U;
constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;
constexpr UINT TVN_BEGINLABELEDITW = TVN_FIRST - 59;
constexpr UINT TVN_ENDLABELEDITW = TVN_FIRST - 60;
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW;
constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDW;
constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW;
constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW;
constexpr UINT TVN_DELETEITEM = TVN_DELETEITEMW;
constexpr UINT TVN_BEGINLABELEDIT = TVN_BEGINLABELEDITW;
constexpr UINT TVN_ENDLABELEDIT = TVN_ENDLABELEDITW;

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};
typedef TVITEMW TVITEM;
typedef TVITEMW *LPTVITEM;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEMW item;
};
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;
typedef TVINSERTSTRUCTW *LPTVINSERTSTRUCT;

typedef int (*PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};
typedef TVSORTCB *LPTVSORTCB;

// TVN_SELCHANGING/SELCHANGED, TVN_ITEMEXPANDING/ITEMEXPANDED and TVN_DELETEITEM.
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action = 0;
    TVITEMW itemOld;
    TVITEMW itemNew;
};
typedef NMTREEVIEWW NMTREEVIEW;

// TVN_BEGINLABELEDIT and TVN_ENDLABELEDIT.
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
typedef NMTVDISPINFOW NMTVDISPINFO;

namespace cvplat {

// What a view must redo to follow one change of a tree model.
enum class TreeChangeKind {
    Inserted,      // item inserted under parent at row
    Deleted,       // item (with its subtree) removed from parent at row; the handle is already stale
    AllDeleted,    // every item removed
    Changed,       // item's fields in mask (TVIF_TEXT, IMAGE, SELECTEDIMAGE, STATE, PARAM, CHILDREN) changed;
                   // for TVIF_STATE, stateBits tells which bits flipped
    Expanded,      // item's TVIS_EXPANDED bit was set
    Collapsed,     // item's TVIS_EXPANDED bit was cleared
    Sorted,        // the children of parent were reordered
    CaretChanged,  // the selected item went from oldItem to item (either may be null)
    DropHilite,    // the drop target went from oldItem to item
    EnsureVisible, // the view should scroll item into sight
    RedrawChanged, // painting switched on or off (redraw)
    LabelEditBegin,
    LabelEditEnd,
};

struct TreeChange {
    TreeChangeKind kind;
    HTREEITEM item = nullptr;
    HTREEITEM parent = nullptr; // null for a top-level item
    HTREEITEM oldItem = nullptr;
    int row = -1; // position among the parent's children (Inserted, Deleted)
    UINT mask = 0;
    UINT stateBits = 0;
    bool redraw = true;
};

// Case-insensitive order of item texts used for sorting and searching in the control models; case is
// folded for ASCII and Latin-1 letters.
int CompareTextNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

} // namespace cvplat

// One tree control's items. Every member function takes the model's lock, so a single call is always
// consistent; a caller that needs several calls to see one state (a walk, a snapshot for a view) holds
// Lock() around them. The lock is recursive.
//
// Two kinds of listeners are called on the thread that made the change:
// - change observers, called under the model's lock right after each change, so that they see the
//   changes in order; they must only record or queue the change, never block;
// - the owner's notification handler (TVN_* codes, answers as in a WM_NOTIFY reply), called without the
//   lock that the change itself took, so that it may show dialogs or change the tree itself.
// Destroying the model tells nobody: an owner that keeps resources in item data deletes the items first.
class CTreeCtrl {
public:
    using NotifyHandler = std::function<LRESULT(NMHDR *)>;
    using ChangeObserver = std::function<void(const cvplat::TreeChange &)>;

    CTreeCtrl();
    virtual ~CTreeCtrl();
    CTreeCtrl(const CTreeCtrl &) = delete;
    CTreeCtrl &operator=(const CTreeCtrl &) = delete;

    std::unique_lock<std::recursive_mutex> Lock() const;

    void SetNotifyHandler(NotifyHandler handler, HWND from = nullptr, UINT_PTR id = 0);
    int AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int cookie);

    // hParent TVI_ROOT or null: a top-level item. hInsertAfter TVI_FIRST, TVI_LAST (or null), TVI_SORT
    // (by text, without regard to case, after items of equal text) or a child of hParent; any other
    // handle fails with null.
    HTREEITEM InsertItem(const TVINSERTSTRUCTW *insert);
    HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                         LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);

    // Deletes the item and everything below it; TVI_ROOT (or null) deletes all items. TVN_DELETEITEM
    // reaches the owner for every deleted item, a parent before its children, while the item still exists.
    BOOL DeleteItem(HTREEITEM hItem);
    BOOL DeleteAllItems();

    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const;
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM hItem) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetParentItem(HTREEITEM hItem) const;
    // The model has no viewport: the first visible item is the first top-level item.
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM hItem) const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const;
    BOOL ItemHasChildren(HTREEITEM hItem) const;
    UINT GetCount() const;
    // Whether the handle names a live item of this tree.
    bool IsItem(HTREEITEM hItem) const;

    BOOL GetItem(TVITEMW *item) const;
    BOOL SetItem(const TVITEMW *item);
    std::u16string GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCWSTR lpszItem);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    BOOL GetItemImage(HTREEITEM hItem, int &nImage, int &nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const;
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
    // Check boxes are state images: 1 unchecked, 2 checked.
    BOOL GetCheck(HTREEITEM hItem) const;
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE);

    // Expands, collapses or toggles an item that has children. When the expanded state would change the
    // owner gets TVN_ITEMEXPANDING first (a non-zero answer vetoes) and TVN_ITEMEXPANDED after.
    BOOL Expand(HTREEITEM hItem, UINT nCode);
    // TVGN_CARET (expanding the ancestors, with TVN_SELCHANGING veto and TVN_SELCHANGED) or
    // TVGN_DROPHILITE; null clears.
    BOOL Select(HTREEITEM hItem, UINT nCode);
    BOOL SelectItem(HTREEITEM hItem);
    BOOL SelectDropTarget(HTREEITEM hItem);
    // Expands the collapsed ancestors and asks the view to scroll the item into sight.
    BOOL EnsureVisible(HTREEITEM hItem);

    // Starts editing a label (TVN_BEGINLABELEDIT; a non-zero answer refuses). The view shows the editor
    // and ends it with EndEditLabel: the new text, or null when the edit was cancelled. TVN_ENDLABELEDIT
    // then carries the text; a non-zero answer takes the text over as the item's label.
    BOOL EditLabel(HTREEITEM hItem);
    BOOL EndEditLabel(LPCWSTR newText);
    HTREEITEM GetEditItem() const;

    // Sorts the children of an item (TVI_ROOT or null: the top-level items) by text without regard to
    // case; items of equal text keep their order.
    BOOL SortChildren(HTREEITEM hItem);
    BOOL SortChildrenCB(const TVSORTCB *sort);

    void SetRedraw(BOOL bRedraw = TRUE);
    bool IsRedrawOn() const;

    // The words through which a tree identifies itself to the store and the document: which tree it is,
    // which per-tree item slot of a node record belongs to it, its display flags, and the flag the store
    // raises while it clears a subtree (selection changes are ignored meanwhile).
    std::atomic<BOOL> m_bClearing{FALSE};
    std::atomic<std::int32_t> m_treeKind{0};
    std::atomic<std::int32_t> m_treeSlot{0};
    std::atomic<DWORD> m_displayFlags{0};
    // The owner's list of picture regions with their items, which the store empties as it deletes them;
    // opaque to the control.
    std::atomic<void *> m_regions{nullptr};

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
