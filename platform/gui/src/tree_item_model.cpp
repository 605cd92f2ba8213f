// The Qt item model over a core tree, and the tree window that shows it.
#include "cvplatformgui/controls.h"

#include <QFont>
#include <QHeaderView>
#include <QMetaObject>
#include <QThread>
#include <QTreeView>

#include <algorithm>

using cvplat::TreeChange;
using cvplat::TreeChangeKind;

BOOL CImageList::Create(int cx, int cy) {
    m_size = QSize(cx, cy);
    m_icons.clear();
    return TRUE;
}

int CImageList::Add(const QIcon &icon) {
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

QIcon CImageList::GetIcon(int nImage) const {
    if (nImage < 0 || nImage >= GetImageCount())
        return {};
    return m_icons[static_cast<std::size_t>(nImage)];
}

namespace cvgui {

TreeItemModel::TreeItemModel(CTreeCtrl &tree, QObject *parent) : QAbstractItemModel(parent), m_tree(tree) {
    auto lock = m_tree.Lock();
    AddSubtree(&m_root, m_tree.GetRootItem());
    m_observer = m_tree.AddChangeObserver([this](const TreeChange &change) { Enqueue(change); });
}

TreeItemModel::~TreeItemModel() {
    Detach();
}

void TreeItemModel::Detach() {
    if (m_detached)
        return;
    m_tree.RemoveChangeObserver(m_observer);
    m_detached = true;
    beginResetModel();
    m_nodes.clear();
    m_root.children.clear();
    endResetModel();
}

void TreeItemModel::SetImageList(const CImageList *images) {
    beginResetModel();
    m_images = images;
    endResetModel();
}

// Called under the tree's lock on the thread that changed it: record, and have the GUI thread apply.
void TreeItemModel::Enqueue(const TreeChange &change) {
    std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(change);
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void TreeItemModel::Flush() {
    if (m_detached)
        return;
    // The tree's lock keeps its state equal to the notices drained with it.
    auto treeLock = m_tree.Lock();
    std::vector<TreeChange> changes;
    {
        std::lock_guard lock(m_pendingMutex);
        changes.swap(m_pending);
        m_scheduled = false;
    }
    const bool rebuild = std::any_of(changes.begin(), changes.end(), [](const TreeChange &c) {
        return c.kind == TreeChangeKind::AllDeleted || c.kind == TreeChangeKind::Sorted;
    });
    if (rebuild) {
        Rebuild();
        // A rebuilt model comes back collapsed: open again what the tree has open.
        if (m_viewNotice) {
            for (const auto &[item, node] : m_nodes) {
                if (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
                    m_viewNotice(TreeChange{TreeChangeKind::Expanded, item});
            }
        }
    }
    for (const TreeChange &change : changes) {
        if (!rebuild)
            Apply(change);
        switch (change.kind) {
        case TreeChangeKind::Expanded:
        case TreeChangeKind::Collapsed:
        case TreeChangeKind::CaretChanged:
        case TreeChangeKind::EnsureVisible:
        case TreeChangeKind::RedrawChanged:
        case TreeChangeKind::DropHilite:
            if (m_viewNotice && (change.item == nullptr || NodeOf(change.item)))
                m_viewNotice(change);
            break;
        default:
            break;
        }
    }
}

void TreeItemModel::Apply(const TreeChange &change) {
    switch (change.kind) {
    case TreeChangeKind::Inserted: {
        Node *parent = change.parent ? NodeOf(change.parent) : &m_root;
        if (!parent || NodeOf(change.item))
            return;
        const int row = std::clamp(change.row, 0, static_cast<int>(parent->children.size()));
        beginInsertRows(parent == &m_root ? QModelIndex() : IndexOf(parent->item), row, row);
        auto node = std::make_unique<Node>();
        node->item = change.item;
        node->parent = parent;
        parent->children.insert(parent->children.begin() + row, node.get());
        m_nodes[change.item] = std::move(node);
        endInsertRows();
        break;
    }
    case TreeChangeKind::Deleted: {
        Node *node = NodeOf(change.item);
        if (!node)
            return;
        Node *parent = node->parent;
        const int row = RowOf(node);
        beginRemoveRows(parent == &m_root ? QModelIndex() : IndexOf(parent->item), row, row);
        parent->children.erase(parent->children.begin() + row);
        Forget(node);
        endRemoveRows();
        break;
    }
    case TreeChangeKind::Changed:
    case TreeChangeKind::DropHilite:
        for (HTREEITEM item : {change.item, change.oldItem}) {
            if (NodeOf(item)) {
                const QModelIndex index = IndexOf(item);
                emit dataChanged(index, index);
            }
        }
        break;
    default:
        break;
    }
}

void TreeItemModel::Rebuild() {
    beginResetModel();
    m_nodes.clear();
    m_root.children.clear();
    AddSubtree(&m_root, m_tree.GetRootItem());
    endResetModel();
}

void TreeItemModel::AddSubtree(Node *parent, HTREEITEM first) {
    for (HTREEITEM item = first; item; item = m_tree.GetNextSiblingItem(item)) {
        auto node = std::make_unique<Node>();
        node->item = item;
        node->parent = parent;
        Node *raw = node.get();
        parent->children.push_back(raw);
        m_nodes[item] = std::move(node);
        AddSubtree(raw, m_tree.GetChildItem(item));
    }
}

void TreeItemModel::Forget(Node *node) {
    for (Node *child : node->children)
        Forget(child);
    m_nodes.erase(node->item);
}

TreeItemModel::Node *TreeItemModel::NodeOf(HTREEITEM item) const {
    if (!item)
        return nullptr;
    auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : it->second.get();
}

int TreeItemModel::RowOf(const Node *node) const {
    const auto &siblings = node->parent->children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

QModelIndex TreeItemModel::IndexOf(HTREEITEM item) const {
    Node *node = NodeOf(item);
    return node ? createIndex(RowOf(node), 0, node) : QModelIndex();
}

HTREEITEM TreeItemModel::ItemOf(const QModelIndex &index) const {
    return index.isValid() ? static_cast<Node *>(index.internalPointer())->item : nullptr;
}

QModelIndex TreeItemModel::index(int row, int column, const QModelIndex &parent) const {
    const Node *p = parent.isValid() ? static_cast<Node *>(parent.internalPointer()) : &m_root;
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)]);
}

QModelIndex TreeItemModel::parent(const QModelIndex &child) const {
    if (!child.isValid())
        return {};
    Node *parent = static_cast<Node *>(child.internalPointer())->parent;
    return parent == &m_root || !parent ? QModelIndex() : createIndex(RowOf(parent), 0, parent);
}

int TreeItemModel::rowCount(const QModelIndex &parent) const {
    const Node *p = parent.isValid() ? static_cast<Node *>(parent.internalPointer()) : &m_root;
    return parent.column() > 0 ? 0 : static_cast<int>(p->children.size());
}

int TreeItemModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool TreeItemModel::hasChildren(const QModelIndex &parent) const {
    if (m_detached)
        return false;
    if (!parent.isValid())
        return !m_root.children.empty();
    const Node *node = static_cast<Node *>(parent.internalPointer());
    // An item that says it has children (filled when expanded) shows its expander before it has any.
    return !node->children.empty() || m_tree.ItemHasChildren(node->item);
}

QVariant TreeItemModel::data(const QModelIndex &index, int role) const {
    HTREEITEM item = ItemOf(index);
    if (!item || m_detached)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdU16String(m_tree.GetItemText(item));
    case Qt::DecorationRole: {
        int image = 0;
        int selected = 0;
        if (!m_images || !m_tree.GetItemImage(item, image, selected))
            return {};
        return m_images->GetIcon(m_tree.GetSelectedItem() == item ? selected : image);
    }
    case Qt::FontRole:
        if (m_tree.GetItemState(item, TVIS_BOLD) & TVIS_BOLD) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qulonglong>(m_tree.GetItemData(item)));
    default:
        return {};
    }
}

} // namespace cvgui

// --- CTreeCtrlView --------------------------------------------------------------------------------------

CTreeCtrlView::CTreeCtrlView(CTreeCtrl &tree) : m_tree(tree) {}

CTreeCtrlView::~CTreeCtrlView() {
    if (GetWidget())
        DestroyWindow();
}

BOOL CTreeCtrlView::DestroyWindow() {
    if (m_model)
        m_model->Detach();
    return CWnd::DestroyWindow();
}

QWidget *CTreeCtrlView::CreateHostWidget(QWidget *parent) {
    auto *view = new QTreeView(parent);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(true);
    m_model = new cvgui::TreeItemModel(m_tree, view);
    m_model->SetViewNotice([this](const cvplat::TreeChange &c) { OnViewNotice(c); });
    view->setModel(m_model);
    // A tree filled before its window shows what it has open and selected.
    m_syncing = true;
    {
        auto lock = m_tree.Lock();
        std::function<void(HTREEITEM)> open = [&](HTREEITEM first) {
            for (HTREEITEM item = first; item; item = m_tree.GetNextSiblingItem(item)) {
                if (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
                    view->expand(m_model->IndexOf(item));
                open(m_tree.GetChildItem(item));
            }
        };
        open(m_tree.GetRootItem());
        if (HTREEITEM caret = m_tree.GetSelectedItem())
            view->selectionModel()->setCurrentIndex(m_model->IndexOf(caret), QItemSelectionModel::ClearAndSelect);
    }
    m_syncing = false;
    // The user's expanding and selecting goes through the core tree, whose owner may refuse it.
    QObject::connect(view, &QTreeView::expanded, view, [this, view](const QModelIndex &index) {
        if (m_syncing)
            return;
        HTREEITEM item = m_model->ItemOf(index);
        if (!(m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) && !m_tree.Expand(item, TVE_EXPAND)) {
            m_syncing = true;
            view->collapse(index);
            m_syncing = false;
        }
    });
    QObject::connect(view, &QTreeView::collapsed, view, [this, view](const QModelIndex &index) {
        if (m_syncing)
            return;
        HTREEITEM item = m_model->ItemOf(index);
        if ((m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) && !m_tree.Expand(item, TVE_COLLAPSE)) {
            m_syncing = true;
            view->expand(index);
            m_syncing = false;
        }
    });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                     [this, view](const QModelIndex &current, const QModelIndex &previous) {
                         if (m_syncing)
                             return;
                         HTREEITEM item = m_model->ItemOf(current);
                         if (m_tree.GetSelectedItem() != item && !m_tree.SelectItem(item)) {
                             m_syncing = true;
                             view->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                             m_syncing = false;
                         }
                     });
    return view;
}

BOOL CTreeCtrlView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QTreeView *CTreeCtrlView::GetTreeView() const {
    return qobject_cast<QTreeView *>(GetWidget());
}

void CTreeCtrlView::SetImageList(CImageList *pImageList) {
    if (m_model)
        m_model->SetImageList(pImageList);
    if (QTreeView *view = GetTreeView(); view && pImageList)
        view->setIconSize(pImageList->GetImageSize());
}

void CTreeCtrlView::OnViewNotice(const cvplat::TreeChange &change) {
    QTreeView *view = GetTreeView();
    if (!view)
        return;
    const QModelIndex index = m_model->IndexOf(change.item);
    m_syncing = true;
    switch (change.kind) {
    case cvplat::TreeChangeKind::Expanded:
        view->expand(index);
        break;
    case cvplat::TreeChangeKind::Collapsed:
        view->collapse(index);
        break;
    case cvplat::TreeChangeKind::CaretChanged:
        if (index.isValid())
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        else
            view->selectionModel()->clear();
        break;
    case cvplat::TreeChangeKind::EnsureVisible:
        view->scrollTo(index);
        break;
    case cvplat::TreeChangeKind::RedrawChanged:
        view->setUpdatesEnabled(change.redraw);
        break;
    default:
        break;
    }
    m_syncing = false;
}
