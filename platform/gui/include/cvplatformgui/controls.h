// Controls bound to the core control models: the tree (CTreeCtrl), the list (CListCtrl), tabs and image
// lists. The core models keep the names CTreeCtrl and CListCtrl; the windows that show them here are
// CTreeCtrlView and CListCtrlView, each with a Qt item model that follows the core model's change
// notices (made on any thread, shown on the GUI thread).
#pragma once

#include "cvplatform/list_rows.h"
#include "cvplatform/tree_ctrl.h"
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
class QTabBar;

// An image list: icons by index.
class CImageList {
public:
    BOOL Create(int cx, int cy);
    int Add(const QIcon &icon);
    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    QIcon GetIcon(int nImage) const;
    QSize GetImageSize() const { return m_size; }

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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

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
};

} // namespace cvgui

// A tree window showing a core tree: a QTreeView over a TreeItemModel. Expanding, collapsing and
// selecting in the view go through the core model (so its owner can refuse them), and the model's own
// changes show in the view.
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

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void OnViewNotice(const cvplat::TreeChange &change);

    CTreeCtrl &m_tree;
    QPointer<cvgui::TreeItemModel> m_model;
    bool m_syncing = false;
};

constexpr int LVCFMT_LEFT = 0;

// A report list showing a core list: a QTableView over a ListRowsModel. The view's selection is the
// rows' LVIS_SELECTED state, both ways.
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
    // The row under a point of the view's viewport, or -1.
    int HitTest(POINT pt) const;
    BOOL GetItemRect(int nItem, LPRECT lpRect) const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    CListCtrl &m_list;
    QPointer<cvgui::ListRowsModel> m_model;
    bool m_syncing = false;
};

// Tab control notifications (WM_NOTIFY to the parent). A non-zero answer to TCN_SELCHANGING keeps the
// current tab.
constexpr UINT TCN_FIRST = 0U - 550U;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

constexpr UINT TCHT_NOWHERE = 0x0001;
constexpr UINT TCHT_ONITEM = 0x0006;
struct TCHITTESTINFO {
    POINT pt;
    UINT flags = 0;
};

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    LONG InsertItem(int nItem, LPCWSTR lpszItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    // Selects without notifying the parent; returns the previous selection or -1.
    int SetCurSel(int nItem);
    int HitTest(TCHITTESTINFO *pHitTestInfo) const;
    int GetRowCount() const;
    std::u16string GetItemText(int nItem) const;
    QTabBar *GetTabBar() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    int m_current = -1;
    bool m_syncing = false;
};
