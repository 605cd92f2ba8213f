// Controls bound to the core control models: the tree (CTreeCtrl), the list (CListCtrl), tabs and image
// lists. The core models keep the names CTreeCtrl and CListCtrl; the windows that show them here are
// CTreeCtrlView and CListCtrlView, each with a Qt item model that follows the core model's change
// notices (made on any thread, shown on the GUI thread).
#pragma once

#include "cvplatform/list_rows.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/wnd.h"

#include <QIcon>
#include <QPointer>
#include <QSize>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QTreeView;
class QTableView;
class QVariant;

// An image list: icons by index. One image at a time can be dragged: it follows the mouse in a window
// of its own, placed relative to the window that the drag is locked to.
class CImageList {
public:
    BOOL Create(int cx, int cy);
    int Add(const QIcon &icon);
    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    QIcon GetIcon(int nImage) const;
    QSize GetImageSize() const { return m_size; }
    // Grows (with empty images) or shrinks the list to the count.
    BOOL SetImageCount(int nNewCount);
    // Puts the picture, scaled to the list's size, in the image's place; FALSE for no such image.
    BOOL Replace(int nImage, const QImage &image);

    // Starts dragging the image; the hot spot is the point of the image that sits under the mouse.
    BOOL BeginDrag(int nImage, POINT ptHotSpot);
    // Shows the image at a point given relative to the window's top-left corner.
    static BOOL DragEnter(CWnd *pWndLock, POINT point);
    static BOOL DragMove(POINT pt);
    static BOOL DragShowNolock(BOOL bShow);
    static BOOL DragLeave(CWnd *pWndLock);
    static void EndDrag();
    // The window showing the dragged image, or null when no drag runs.
    static QWidget *GetDragWindow();

private:
    QSize m_size{16, 16};
    std::vector<QIcon> m_icons;
};

namespace cvgui {

class TreeItemModel;
class ListRowsModel;
class TabRow;

} // namespace cvgui

// A tree window showing a core tree: a QTreeView over a TreeItemModel. Expanding, collapsing and
// selecting in the view go through the core model (so its owner can refuse them), and the model's own
// changes show in the view. Every item in the TVIS_SELECTED state shows selected, not only the caret.
// Mouse presses, moves and releases and the wheel over the items reach the window's messages first; a
// handler that does not ask for the default processing keeps the view from acting on them. A mouse drag
// of an item sends TVN_BEGINDRAGW (reflected first, then to the parent); the tree's other notifications
// reach its owner through the core model.
constexpr UINT TVN_BEGINDRAGW = TVN_FIRST - 56;
constexpr UINT TVN_BEGINDRAG = TVN_BEGINDRAGW;

// Window styles of a tree. The view always shows buttons and lines; with TVS_CHECKBOXES every item shows a
// check box that only the tree's owner changes (through CTreeCtrl::SetCheck), never a click by itself.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_CHECKBOXES = 0x0100;

// Where a point lies on a tree's row (HitTest): on the item's icon, label or check box, in the indent or
// on the expand button left of it, right of the label, or on no item.
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

// NM_CLICK and NM_RCLICK of a tree, sent when a mouse button goes down over the view, and NM_DBLCLK on
// a left double click: where (client coordinates), the item there (or null) and where on its row
// (TVHT_*), as a hit test at the cursor would give them. A non-zero answer to NM_DBLCLK keeps the view
// from opening or closing the item.
struct NMTVCLICK {
    NMHDR hdr;
    POINT ptAction;
    HTREEITEM hItem;
    UINT flags;
};

// A tree's view lost the keyboard focus (its label editor taking it included).
constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;

// A key pressed in a tree, told to the owner before the view acts on it (so the selection is still the
// one the user saw).
constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

// TVN_BEGINDRAG: the tree's notice with the item in itemNew, and where the drag began (client
// coordinates of the view's viewport).
struct NMTREEVIEWDRAGW {
    NMTREEVIEWW nm;
    POINT ptDrag;
};

class CTreeCtrlView : public CWnd {
public:
    explicit CTreeCtrlView(CTreeCtrl &tree);
    ~CTreeCtrlView() override;
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    // Lets go of the tree at once; the widget goes later.
    BOOL DestroyWindow() override;
    void SetImageList(CImageList *pImageList);
    QTreeView *GetTreeView() const;
    cvgui::TreeItemModel *GetModel() const;
    CTreeCtrl &Tree() const { return m_tree; }
    // Starts editing the item's label through the tree (which asks its owner) and shows the editor.
    BOOL EditLabel(HTREEITEM hItem);
    // A picture of the item's icon and label to drag; the caller deletes it.
    CImageList *CreateDragImage(HTREEITEM hItem);
    // Scrolls so that the item is the first row shown, once the view holds the tree's latest changes;
    // FALSE when the item is not in the view.
    BOOL SetFirstVisible(HTREEITEM hItem);
    // The item at a point of the window (client coordinates), or null.
    HTREEITEM HitTest(POINT pt) const;
    // The same, with where on the item's row the point lies (TVHT_*).
    HTREEITEM HitTest(POINT pt, UINT *pFlags) const;
    // The item's row (bTextOnly FALSE) or its label (TRUE), in client coordinates; FALSE when the item
    // is not shown.
    BOOL GetItemRect(HTREEITEM hItem, RECT *lpRect, BOOL bTextOnly) const;
    // Called after the items are painted, with a context that draws in client coordinates.
    void SetPostPaint(std::function<void(CDC &)> hook) { m_postPaint = std::move(hook); }
    const std::function<void(CDC &)> &GetPostPaint() const { return m_postPaint; }
    // WM_KEYDOWN tells the owner TVN_KEYDOWN before the view moves.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void OnViewNotice(const cvplat::TreeChange &change);

    CTreeCtrl &m_tree;
    QPointer<cvgui::TreeItemModel> m_model;
    bool m_syncing = false;
    std::function<void(CDC &)> m_postPaint;
};

constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

// A column's description: the fields named in mask are read or written.
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr UINT LVCF_IMAGE = 0x0010;
constexpr UINT LVCF_ORDER = 0x0020;
struct LVCOLUMNW {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
    int iImage = 0;
    int iOrder = 0;
};
typedef LVCOLUMNW LVCOLUMN;

// Widths that size a column by its texts (and its heading).
constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// Parts of a cell for GetSubItemRect.
constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;

// Where a point lies (SubItemHitTest).
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = -1;
};

constexpr UINT LVN_FIRST = 0U - 100U;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
constexpr UINT LVN_BEGINLABELEDITW = LVN_FIRST - 75;
constexpr UINT LVN_ENDLABELEDITW = LVN_FIRST - 76;
constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
constexpr UINT LVN_BEGINLABELEDIT = LVN_BEGINLABELEDITW;
constexpr UINT LVN_ENDLABELEDIT = LVN_ENDLABELEDITW;
constexpr UINT LVN_GETDISPINFO = LVN_GETDISPINFOW;

constexpr UINT HDN_FIRST = 0U - 300U;
constexpr UINT HDN_ITEMCHANGEDW = HDN_FIRST - 21;
constexpr UINT HDN_ITEMCLICKW = HDN_FIRST - 22;
constexpr UINT HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25;
constexpr UINT HDN_BEGINTRACKW = HDN_FIRST - 26;
constexpr UINT HDN_ENDTRACKW = HDN_FIRST - 27;
constexpr UINT HDN_ITEMCHANGED = HDN_ITEMCHANGEDW;
constexpr UINT HDN_ITEMCLICK = HDN_ITEMCLICKW;
constexpr UINT HDN_DIVIDERDBLCLICK = HDN_DIVIDERDBLCLICKW;
constexpr UINT HDN_ENDTRACK = HDN_ENDTRACKW;
// A column's drag by the user starts (iItem the column), and ends with the column at its new place (pitem's
// iOrder); a nonzero answer refuses the drag, or the column's new place.
constexpr UINT HDN_BEGINDRAG = HDN_FIRST - 10;
constexpr UINT HDN_ENDDRAG = HDN_FIRST - 11;

// A cell whose stored text is this marker, or a row whose image is I_IMAGECALLBACK, is asked of the
// list's owner with LVN_GETDISPINFOW each time it is shown.
inline constexpr char16_t LPSTR_TEXTCALLBACKW[] = u"\xFFFF";
constexpr int I_IMAGECALLBACK = -1;

// Styles of the list window.
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SORTASCENDING = 0x0010;
constexpr DWORD LVS_SORTDESCENDING = 0x0020;
constexpr DWORD LVS_EDITLABELS = 0x0200;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
constexpr DWORD LVS_OWNERDATA = 0x1000;
// Extended list styles.
constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x0002;
constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x0040;
constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x0080;
constexpr DWORD LVS_EX_INFOTIP = 0x0400;
constexpr DWORD LVS_EX_UNDERLINEHOT = 0x0800;
constexpr DWORD LVS_EX_LABELTIP = 0x4000;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;

struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};
typedef NMLVDISPINFOW NMLVDISPINFO;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
typedef NMLISTVIEW *LPNMLISTVIEW;

// A click on a list (NM_CLICK, NM_RCLICK): the row and column under the mouse, -1 for none.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = -1;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction{};
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};

// A key pressed in a list (LVN_KEYDOWN).
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_ORDER = 0x0080;
struct HDITEMW {
    UINT mask = 0;
    int cxy = 0;
    int iOrder = 0;
};
struct NMHEADERW {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0;
    HDITEMW *pitem = nullptr;
};
typedef NMHEADERW NMHEADER;
typedef NMHEADERW *LPNMHEADER;

// Custom drawing: the stages of a paint and the answers that ask for the next ones.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_SUBITEM = 0x00020000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_NEWFONT = 0x02;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_FOCUS = 0x0010;
// "No colour": the list's own.
constexpr DWORD CLR_DEFAULT = 0xFF000000;

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc;
    DWORD_PTR dwItemSpec = 0;
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = CLR_DEFAULT;
    COLORREF clrTextBk = CLR_DEFAULT;
    int iSubItem = 0;
};
typedef NMLVCUSTOMDRAW *LPNMLVCUSTOMDRAW;

class CvListTable;

// A report list showing a core list: a QTableView over a ListRowsModel. The view's selection is the
// rows' LVIS_SELECTED state, both ways. The list tells its owner (reflected first, then the parent) about
// display information it needs, custom drawing, header clicks and tracking, column clicks and label
// edits. With LVS_EX_CHECKBOXES a row's check is its state image (1 unchecked, 2 checked); a click on a
// selected row's check box gives every selected row the clicked row's new value, and does not change the
// selection.
class CListCtrlView : public CWnd {
public:
    explicit CListCtrlView(CListCtrl &list);
    ~CListCtrlView() override;
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    // Lets go of the list at once; the widget goes later.
    BOOL DestroyWindow() override;
    int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
    // Removes the column and its heading. The rows keep their texts by subitem number, as for InsertColumn.
    BOOL DeleteColumn(int nCol);
    BOOL SetColumnHeading(int nCol, LPCWSTR lpszHeading);
    int GetColumnCount() const;
    int GetColumnWidth(int nCol) const;
    // cx may be LVSCW_AUTOSIZE (the widest text) or LVSCW_AUTOSIZE_USEHEADER (texts and heading).
    BOOL SetColumnWidth(int nCol, int cx);
    // The columns by displayed position: piArray[position] is a column index.
    BOOL GetColumnOrderArray(int *piArray, int iCount) const;
    BOOL SetColumnOrderArray(int iCount, const int *piArray);
    // The header's sort arrow: up over the column for nDirection > 0, down for < 0; none for nCol -1 or 0.
    void SetSortIndicator(int nCol, int nDirection);
    // Every cell's text is asked of the owner with LVN_GETDISPINFOW, whatever the row holds.
    void SetOwnerTexts(BOOL bOwnerTexts);
    void SetImageList(CImageList *pImageList);
    QTableView *GetTableView() const;
    cvgui::ListRowsModel *GetModel() const;
    CListCtrl &List() const { return m_list; }
    // The row under a point of the view's viewport, or -1.
    int HitTest(POINT pt) const;
    BOOL GetItemRect(int nItem, LPRECT lpRect) const;
    // A cell's bounds, its icon or its text area (LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL), in viewport
    // coordinates; FALSE for a cell that does not exist or has no such part.
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, LPRECT lpRect) const;
    // The cell under pHitTestInfo->pt and which part of it; returns the row or -1.
    int SubItemHitTest(LVHITTESTINFO *pHitTestInfo) const;
    UINT GetSelectedCount() const;
    // Scrolls the row into sight; FALSE for no such row.
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);
    DWORD GetExtendedStyle() const { return m_exStyle; }
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    BOOL GetCheck(int nItem) const;
    BOOL SetCheck(int nItem, BOOL fCheck = TRUE);
    // Starts editing the row's label (LVN_BEGINLABELEDITW; a non-zero answer refuses). The edit ends with
    // LVN_ENDLABELEDITW, carrying the new text or null when cancelled; a non-zero answer keeps the text.
    BOOL EditLabel(int nItem);
    // A picture of the row's icon and label to drag; the caller deletes it. pPoint gets the picture's
    // top-left corner in the view's coordinates.
    CImageList *CreateDragImage(int nItem, POINT *lpPoint);

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Gives the row's new check to every selected row when the row is selected, else to the row alone.
    void ToggleCheck(int row);

private:
    friend class CvListTable;
    friend class CvListDelegate;
    QVariant DisplayInfo(int row, int column, UINT mask);
    void EndLabelEdit(int row, const std::u16string *text);
    // Tells the list of its header's change; with an order, the column's new place. The list's answer.
    LRESULT HeaderNotify(UINT code, int section, int width = -1, int order = -1);

    CListCtrl &m_list;
    QPointer<cvgui::ListRowsModel> m_model;
    bool m_syncing = false;
    bool m_inDispInfo = false;
    DWORD m_exStyle = 0;
    int m_editRow = -1;
    // The key of the WM_KEYDOWN that Qt's table is moving on; told to the owner as LVN_KEYDOWN once the
    // table has moved its current row.
    UINT m_pendingKeyDown = 0;
    bool m_editAllowed = false;
    // The answer to the paint's CDDS_PREPAINT, and the rows' answers to CDDS_ITEMPREPAINT in this paint.
    LRESULT m_paintAnswer = CDRF_DODEFAULT;
    std::unordered_map<int, LRESULT> m_rowAnswers;
    bool m_tracking = false;
};

// Tab control notifications (WM_NOTIFY to the parent). A non-zero answer to TCN_SELCHANGING keeps the
// current tab.
constexpr UINT TCN_FIRST = 0U - 550U;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

constexpr DWORD TCS_MULTILINE = 0x0200;

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_GETROWCOUNT = TCM_FIRST + 44;
constexpr UINT TCM_GETCURFOCUS = TCM_FIRST + 47;
constexpr UINT TCM_SETCURFOCUS = TCM_FIRST + 48;
constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
constexpr UINT TCM_SETITEMW = TCM_FIRST + 61;
constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;
constexpr UINT TCM_GETITEM = TCM_GETITEMW;
constexpr UINT TCM_SETITEM = TCM_SETITEMW;
constexpr UINT TCM_INSERTITEM = TCM_INSERTITEMW;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_PARAM = 0x0008;
struct TCITEMW {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};
typedef TCITEMW TCITEM;

constexpr UINT TCHT_NOWHERE = 0x0001;
constexpr UINT TCHT_ONITEMICON = 0x0002;
constexpr UINT TCHT_ONITEMLABEL = 0x0004;
constexpr UINT TCHT_ONITEM = 0x0006;
struct TCHITTESTINFO {
    POINT pt;
    UINT flags = 0;
};

// The tab control over our own tab row (QTabBar has neither rows nor a veto). The user's choice of a
// tab asks the parent with TCN_SELCHANGING first; selecting from code notifies nobody. A left click
// released over a tab tells the parent NM_CLICK, a right click NM_RCLICK. TCS_MULTILINE, at creation or
// through ModifyStyle, wraps the tabs into rows; a single row whose tabs do not fit shows a scroller at
// its right end, whose position is the first tab shown, moved by WM_HSCROLL with SB_THUMBPOSITION and
// the position in the high word.
class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    LONG InsertItem(int nItem, LPCWSTR lpszItem);
    LONG InsertItem(int nItem, LPCWSTR lpszItem, int nImage);
    LONG InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, int nImage, LPARAM lParam);
    BOOL GetItem(int nItem, TCITEMW *pTabCtrlItem) const;
    BOOL SetItem(int nItem, const TCITEMW *pTabCtrlItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    // Selects without notifying the parent; returns the previous selection or -1.
    int SetCurSel(int nItem);
    void SetCurFocus(int nItem);
    int GetCurFocus() const;
    int HitTest(TCHITTESTINFO *pHitTestInfo) const;
    int GetRowCount() const;
    BOOL GetItemRect(int nItem, LPRECT lpRect) const;
    void SetImageList(CImageList *pImageList);
    std::u16string GetItemText(int nItem) const;
    cvgui::TabRow *GetTabRow() const;
    // The scroller's position: the first tab shown (0 without a scroller).
    int GetScrollerPos() const;
    // The scroller's rectangle in client coordinates; FALSE when the row shows none.
    BOOL GetScrollerRect(LPRECT lpRect) const;
    // Draws over the tabs at the end of every paint of the row, with the row's font; the base draws
    // nothing.
    virtual void PaintOverTabs(CDC &) {}

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Pick(int index);
};
