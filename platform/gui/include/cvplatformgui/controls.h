// Controls bound to the core control models: the tree (CTreeCtrl), the list (CListCtrl), tabs and image
// lists. The core models keep the names CTreeCtrl and CListCtrl; the windows that show them here are
// CTreeCtrlView and CListCtrlView, each with a Qt item model that follows the core model's change
// notices (made on any thread, shown on the GUI thread).
#pragma once

#include "cvplatform/list_rows.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/wnd.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QTreeView;
class QTableView;

// An image list: icons by index. One image at a time can be dragged: it follows the mouse in a window
// of its own, placed relative to the window that the drag is locked to.
class CImageList {
public:
    BOOL Create(int cx, int cy);
    int Add(const QIcon &icon);
    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    QIcon GetIcon(int nImage) const;
    QSize GetImageSize() const { return m_size; }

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

// The GUI's only reader of a core tree: texts, images (from an image list) and bold items, structured
// as the model's insertions and deletions were notified.
class TreeItemModel : public QAbstractItemModel {
public:
    explicit TreeItemModel(CTreeCtrl &tree, QObject *parent = nullptr);
    ~TreeItemModel() override;
    // Stops following the tree and shows nothing more; the tree may then go before the model does.
    void Detach();

    void SetImageList(const CImageList *images);
    // Applies the notices queued so far (they are applied from the event loop in any case).
    void Flush();
    // Notices that concern the view rather than the rows (expand, collapse, caret, scroll, redraw).
    void SetViewNotice(std::function<void(const cvplat::TreeChange &)> notice) { m_viewNotice = std::move(notice); }

    QModelIndex IndexOf(HTREEITEM item) const;
    HTREEITEM ItemOf(const QModelIndex &index) const;
    CTreeCtrl &Tree() const { return m_tree; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // The item being edited (CTreeCtrl::EditLabel) is editable; the editor's text ends the edit.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    struct Node {
        HTREEITEM item = nullptr;
        Node *parent = nullptr;
        std::vector<Node *> children;
    };
    void Enqueue(const cvplat::TreeChange &change);
    void Apply(const cvplat::TreeChange &change);
    void Rebuild();
    void AddSubtree(Node *parent, HTREEITEM first);
    void Forget(Node *node);
    Node *NodeOf(HTREEITEM item) const;
    int RowOf(const Node *node) const;

    CTreeCtrl &m_tree;
    const CImageList *m_images = nullptr;
    int m_observer = 0;
    bool m_detached = false;
    Node m_root;
    std::unordered_map<HTREEITEM, std::unique_ptr<Node>> m_nodes;
    std::mutex m_pendingMutex;
    std::vector<cvplat::TreeChange> m_pending;
    bool m_scheduled = false;
    std::function<void(const cvplat::TreeChange &)> m_viewNotice;
};

// Rows of a core list; the columns are the view's.
class ListRowsModel : public QAbstractTableModel {
public:
    explicit ListRowsModel(CListCtrl &list, QObject *parent = nullptr);
    ~ListRowsModel() override;
    // Stops following the list and shows nothing more; the list may then go before the model does.
    void Detach();

    void SetImageList(const CImageList *images) { m_images = images; }
    int InsertColumn(int nCol, const QString &heading);
    void Flush();
    // Row state changes (selection, focus) reach the view through this.
    void SetStateNotice(std::function<void(int row, UINT stateBits)> notice) { m_stateNotice = std::move(notice); }

    // Cells marked for a callback are asked of this function (the view asks the list's owner).
    void SetDisplayInfo(std::function<QVariant(int row, int column, UINT mask)> ask) { m_ask = std::move(ask); }
    // With check boxes the rows' state images show as checks; a check changed in the view calls toggle.
    void SetCheckBoxes(bool on, std::function<void(int row)> toggle = {});
    // While editable(row) holds, column 0 of the row has an editor; its text goes to commit.
    void SetLabelEdit(std::function<bool(int row)> editable, std::function<void(int row, const QString &)> commit);
    bool HasCheckBoxes() const { return m_checkBoxes; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    void Enqueue(const cvplat::ListChange &change);

    CListCtrl &m_list;
    const CImageList *m_images = nullptr;
    int m_observer = 0;
    bool m_detached = false;
    int m_rows = 0;
    std::vector<QString> m_columns;
    std::mutex m_pendingMutex;
    std::vector<cvplat::ListChange> m_pending;
    bool m_scheduled = false;
    std::function<void(int, UINT)> m_stateNotice;
    std::function<QVariant(int, int, UINT)> m_ask;
    bool m_checkBoxes = false;
    std::function<void(int)> m_toggle;
    std::function<bool(int)> m_editable;
    std::function<void(int, const QString &)> m_commit;
};

} // namespace cvgui

// A tree window showing a core tree: a QTreeView over a TreeItemModel. Expanding, collapsing and
// selecting in the view go through the core model (so its owner can refuse them), and the model's own
// changes show in the view. A mouse drag of an item sends TVN_BEGINDRAGW (reflected first, then to the
// parent); the tree's other notifications reach its owner through the core model.
constexpr UINT TVN_BEGINDRAGW = TVN_FIRST - 56;
constexpr UINT TVN_BEGINDRAG = TVN_BEGINDRAGW;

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
    cvgui::TreeItemModel *GetModel() const { return m_model; }
    CTreeCtrl &Tree() const { return m_tree; }
    // Starts editing the item's label through the tree (which asks its owner) and shows the editor.
    BOOL EditLabel(HTREEITEM hItem);
    // A picture of the item's icon and label to drag; the caller deletes it.
    CImageList *CreateDragImage(HTREEITEM hItem);

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void OnViewNotice(const cvplat::TreeChange &change);

    CTreeCtrl &m_tree;
    QPointer<cvgui::TreeItemModel> m_model;
    bool m_syncing = false;
};

constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

// Common notifications.
constexpr UINT NM_FIRST = 0U;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;

constexpr UINT LVN_FIRST = 0U - 100U;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
constexpr UINT LVN_BEGINLABELEDITW = LVN_FIRST - 75;
constexpr UINT LVN_ENDLABELEDITW = LVN_FIRST - 76;
constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;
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

// A cell whose stored text is this marker, or a row whose image is I_IMAGECALLBACK, is asked of the
// list's owner with LVN_GETDISPINFOW each time it is shown.
inline constexpr char16_t LPSTR_TEXTCALLBACKW[] = u"\xFFFF";
constexpr int I_IMAGECALLBACK = -1;

// Styles of the list window.
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_EDITLABELS = 0x0200;
// Extended list styles.
constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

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
    void SetImageList(CImageList *pImageList);
    QTableView *GetTableView() const;
    cvgui::ListRowsModel *GetModel() const { return m_model; }
    CListCtrl &List() const { return m_list; }
    // The row under a point of the view's viewport, or -1.
    int HitTest(POINT pt) const;
    BOOL GetItemRect(int nItem, LPRECT lpRect) const;
    UINT GetSelectedCount() const;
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

private:
    friend class CvListTable;
    friend class CvListDelegate;
    QVariant DisplayInfo(int row, int column, UINT mask);
    // Gives the row's new check to every selected row when the row is selected, else to the row alone.
    void ToggleCheck(int row);
    void EndLabelEdit(int row, const std::u16string *text);
    void HeaderNotify(UINT code, int section, int width = -1);

    CListCtrl &m_list;
    QPointer<cvgui::ListRowsModel> m_model;
    bool m_syncing = false;
    bool m_inDispInfo = false;
    DWORD m_exStyle = 0;
    int m_editRow = -1;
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

namespace cvgui {

// A row of tabs, or with multiple rows several, wrapped to the widget's width; the row holding the
// current tab is the one next to the pages, as the tab controls of the platform put it.
class TabRow : public QWidget {
public:
    struct Tab {
        QString text;
        int image = -1;
        LPARAM data = 0;
        QRect rect;
        int row = 0;
    };
    explicit TabRow(QWidget *parent = nullptr);

    void SetMultiRow(bool on);
    bool IsMultiRow() const { return m_multiRow; }
    void SetImageList(const CImageList *images);
    int count() const { return static_cast<int>(m_tabs.size()); }
    const Tab &tab(int index) const { return m_tabs[static_cast<std::size_t>(index)]; }
    Tab &tab(int index) { return m_tabs[static_cast<std::size_t>(index)]; }
    int Insert(int index, Tab tab);
    void Remove(int index);
    void Clear();
    int currentIndex() const { return m_current; }
    void SetCurrent(int index);
    int focusIndex() const { return m_focus; }
    void SetFocusIndex(int index);
    QRect tabRect(int index) const;
    int tabAt(QPoint pt) const;
    int RowCount() const;
    // Lays the tabs out again (after a text, image or size change).
    void Relayout();

    // The user asks for a tab (a click, an arrow key); the owner decides.
    std::function<void(int index)> m_onPick;
    std::function<void()> m_onRightClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int TabWidth(const Tab &tab) const;
    int RowHeight() const;
    int LayoutHeight(int width) const;

    std::vector<Tab> m_tabs;
    const CImageList *m_images = nullptr;
    bool m_multiRow = false;
    int m_current = -1;
    int m_focus = -1;
    int m_rows = 0;
};

} // namespace cvgui

// The tab control over our own tab row (QTabBar has neither rows nor a veto). The user's choice of a
// tab asks the parent with TCN_SELCHANGING first; selecting from code notifies nobody. TCS_MULTILINE,
// at creation or through ModifyStyle, wraps the tabs into rows.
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

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Pick(int index);
};
