// The Qt item model over a core tree, and the tree window that shows it.
#include "tree_item_model.h"

#include "host_events.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeView>

#include <algorithm>

using cvplat::TreeChange;
using cvplat::TreeChangeKind;

namespace cvgui {

// The lock is held from copying the tree to registering the observer, so no change can slip in
// between and be missed by both the copy and the notices.
TreeItemModel::TreeItemModel(CTreeCtrl &tree, QObject *parent) : QAbstractItemModel(parent), m_tree(tree) {
    auto lock = m_tree.Lock();
    AddSubtree(&m_root, m_tree.GetRootItem());
    m_observer = m_tree.AddChangeObserver([this](const TreeChange &change) { Enqueue(change); });
}

TreeItemModel::~TreeItemModel() {
    Detach();
}

// Cuts the model off from the tree and leaves it empty. It may run twice, from DestroyWindow and
// again from the destructor; the second call returns at the flag. A Flush still queued also
// returns there.
void TreeItemModel::Detach() {
    if (m_detached)
        return;
    m_tree.RemoveChangeObserver(m_observer);
    // Set before the reset, because a view may query the model while it resets, and data() and
    // hasChildren() must by then answer without reading the tree.
    m_detached = true;
    beginResetModel();
    m_nodes.clear();
    // The child lists hold plain pointers to nodes that m_nodes owns, so they have to be emptied
    // along with the map.
    m_root.children.clear();
    endResetModel();
}

// Keeps the pointer, not a copy: data() reads icons from the list on each query, so the list has
// to stay alive while it is set here. Null means rows without icons.
void TreeItemModel::SetImageList(const CImageList *images) {
    beginResetModel();
    m_images = images;
    endResetModel();
    // The reset view comes back collapsed: open again what the tree has open.
    if (m_viewNotice && !m_detached) {
        auto lock = m_tree.Lock();
        for (const auto &[item, node] : m_nodes) {
            if (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
                m_viewNotice(TreeChange{TreeChangeKind::Expanded, item});
        }
    }
}

// Called under the tree's lock on the thread that changed it: record, and have the GUI thread apply.
void TreeItemModel::Enqueue(const TreeChange &change) {
    // Both this path and Flush take the tree's lock first and this mutex second; taking them in
    // the opposite order elsewhere could deadlock.
    std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(change);
    // One queued Flush serves a whole burst: 500 inserts in a row append 500 changes but post a
    // single call. With this model as the context object, Qt drops the call if the model is
    // destroyed first.
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

// Brings the model up to date with the tree and then passes view matters to m_viewNotice. Usually
// it runs from the event loop, but EditLabel and SetFirstVisible call it directly when they need
// the result at once; the queued call then finds an empty list and does nothing.
void TreeItemModel::Flush() {
    if (m_detached)
        return;
    // The tree's lock keeps its state equal to the notices drained with it.
    auto treeLock = m_tree.Lock();
    // While this is set, the view's current row may move just because rows come and go. The
    // currentChanged handler in CreateHostWidget asks IsFlushing so as not to take that for the
    // user's choice.
    const QScopedValueRollback flushing(m_flushing, true);
    std::vector<TreeChange> changes;
    {
        // The list is taken and m_scheduled cleared in one step. A change recorded afterwards sees
        // false and posts a new Flush; were the flag cleared later, such a change could sit in the
        // list with no call coming to drain it. The mutex is released before the changes are
        // applied.
        std::lock_guard lock(m_pendingMutex);
        changes.swap(m_pending);
        m_scheduled = false;
    }
    // These two kinds are handled by reading the whole tree again, which makes the row changes of
    // the same batch obsolete. With Inserted A, AllDeleted, Inserted B, the rebuild finds only B;
    // replaying the first insert as well would add a row for an item that is gone.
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
    // View notices are replayed in their original order even after a rebuild. Those naming an item
    // the model no longer has are dropped, while a null item passes: a caret change to nothing
    // must still clear the selection.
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
        case TreeChangeKind::LabelEditBegin:
        case TreeChangeKind::LabelEditEnd:
            if (m_viewNotice && (change.item == nullptr || NodeOf(change.item)))
                m_viewNotice(change);
            break;
        case TreeChangeKind::Changed:
            // Code that clears an item's selected state takes its highlight away.
            if (m_viewNotice && (change.mask & TVIF_STATE) && (change.stateBits & TVIS_SELECTED) && NodeOf(change.item))
                m_viewNotice(change);
            break;
        default:
            break;
        }
    }
}

// Repeats one structural change on the nodes, between the begin and end calls Qt requires. Changes
// must come in the order they happened, since each row number counts the siblings present at that
// moment.
void TreeItemModel::Apply(const TreeChange &change) {
    switch (change.kind) {
    case TreeChangeKind::Inserted: {
        Node *parent = change.parent ? NodeOf(change.parent) : &m_root;
        // An item has one node in m_nodes, so an insert of a known item is ignored instead of
        // giving it a second row. An insert under an unknown parent has no place to go and is
        // ignored too.
        if (!parent || NodeOf(change.item))
            return;
        // Keeps the row within what the model holds: with three children, row 5 becomes 3 (append)
        // and row -1 becomes 0.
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
        // Parent and row are read first because Forget destroys the node. The removal takes the
        // whole subtree at once, so a later Deleted notice for a descendant finds no node and
        // returns.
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
        // A moved drop highlight touches two rows, the one that gains it and the one that loses
        // it. A null or unknown item is skipped by NodeOf.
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

// Replaces all nodes, so indexes handed out earlier point at freed memory and must not be used
// again. The reset makes a view forget what was open and selected; Flush opens the expanded items
// again afterwards. The caller holds the tree's lock so that the walk sees one consistent state.
void TreeItemModel::Rebuild() {
    beginResetModel();
    m_nodes.clear();
    m_root.children.clear();
    AddSubtree(&m_root, m_tree.GetRootItem());
    endResetModel();
}

// Adds the given item and its following siblings, each with its descendants, in the tree's order.
// Siblings are walked in a loop and only depth uses recursion; a null first item adds nothing.
void TreeItemModel::AddSubtree(Node *parent, HTREEITEM first) {
    for (HTREEITEM item = first; item; item = m_tree.GetNextSiblingItem(item)) {
        auto node = std::make_unique<Node>();
        node->item = item;
        node->parent = parent;
        // Taken before the move into m_nodes, which leaves the unique_ptr empty. The node itself
        // stays where it is on the heap, so pointers to it remain good while the map grows.
        Node *raw = node.get();
        parent->children.push_back(raw);
        m_nodes[item] = std::move(node);
        AddSubtree(raw, m_tree.GetChildItem(item));
    }
}

// Frees a node and its descendants, children first, because erasing the map entry destroys the
// list being walked. It leaves the parent's child list alone; Apply has already taken the node out
// of it.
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

// Searches the siblings from the start, so the cost grows with their number. The node must have a
// parent, which m_root has not.
int TreeItemModel::RowOf(const Node *node) const {
    const auto &siblings = node->parent->children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

// Each index carries its Node pointer, and ItemOf, index() and parent() rely on that to get back
// to the node. A null or unknown item gives an invalid index, which callers use as their test for
// a missing item.
QModelIndex TreeItemModel::IndexOf(HTREEITEM item) const {
    Node *node = NodeOf(item);
    return node ? createIndex(RowOf(node), 0, node) : QModelIndex();
}

HTREEITEM TreeItemModel::ItemOf(const QModelIndex &index) const {
    return index.isValid() ? static_cast<Node *>(index.internalPointer())->item : nullptr;
}

// An invalid parent stands for m_root, whose children are the top-level rows. A column other than
// 0 or a row out of range yields an invalid index.
QModelIndex TreeItemModel::index(int row, int column, const QModelIndex &parent) const {
    const Node *p = parent.isValid() ? static_cast<Node *>(parent.internalPointer()) : &m_root;
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)]);
}

// A top-level item reports an invalid parent: m_root stands for no item and must not show up as a
// row.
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

// Nothing is cached here: each query reads the tree as it is now, so a dataChanged signal is
// enough to refresh a row.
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
        // The selected image goes to the caret item alone; other items that carry TVIS_SELECTED
        // keep their normal image.
        const QIcon icon = m_images->GetIcon(m_tree.GetSelectedItem() == item ? selected : image);
        if (!(m_tree.GetItemState(item, TVIS_CUT) & TVIS_CUT) || icon.isNull())
            return icon;
        // A cut item shows its icon faded, as a file waiting to be moved does.
        const QSize size = icon.availableSizes().isEmpty() ? QSize(16, 16) : icon.availableSizes().first();
        return QIcon(icon.pixmap(size, QIcon::Disabled));
    }
    case Qt::ForegroundRole:
        if (m_tree.GetItemState(item, TVIS_CUT) & TVIS_CUT)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::FontRole:
        if (m_tree.GetItemState(item, TVIS_BOLD) & TVIS_BOLD) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qulonglong>(m_tree.GetItemData(item)));
    case kTreeSelectedRole:
        // Gives a plain true or false for a live item. The delegate tells that apart from the
        // invalid value returned for a detached model, where it leaves the view's own selection
        // state as it is.
        return (m_tree.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0;
    case Qt::CheckStateRole: {
        // Check boxes are state images 1 (unchecked) and 2 (checked); items without one show none.
        const UINT image = m_tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12;
        if (image == 0 && !m_checkBoxes)
            return {};
        return image == 2 ? Qt::Checked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

// A row is editable only while the tree itself is editing that item, so Qt cannot open an editor
// before the tree has agreed to the edit. The checkable flag is left out when m_checkBoxes is on,
// as the view then flips the box itself in viewportEvent.
Qt::ItemFlags TreeItemModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && !m_detached && ItemOf(index) && ItemOf(index) == m_tree.GetEditItem())
        f |= Qt::ItemIsEditable;
    if (index.isValid() && !m_detached && !m_checkBoxes && ItemOf(index) &&
        m_tree.GetItemState(ItemOf(index), TVIS_STATEIMAGEMASK))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void TreeItemModel::SetCheckBoxes(bool on) {
    if (on == m_checkBoxes)
        return;
    m_checkBoxes = on;
    // Makes the view lay its rows out again, as a check box takes room in them, without the loss
    // of open branches that a reset would bring.
    emit layoutChanged();
}

// Writes go to the tree, not to the model's nodes, and the tree's answer is returned. Text is
// accepted only for the item the tree is editing, and handing it over ends that edit.
bool TreeItemModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role == Qt::CheckStateRole && !m_detached && !m_checkBoxes && index.isValid() && ItemOf(index))
        return m_tree.SetCheck(ItemOf(index), value.toInt() == Qt::Checked) != FALSE;
    if (role != Qt::EditRole || m_detached || !index.isValid() || ItemOf(index) != m_tree.GetEditItem())
        return false;
    const std::u16string text = value.toString().toStdU16String();
    return m_tree.EndEditLabel(text.c_str()) != FALSE;
}

} // namespace cvgui

// --- CTreeCtrlView --------------------------------------------------------------------------------------

CTreeCtrlView::CTreeCtrlView(CTreeCtrl &tree) : m_tree(tree) {}

CTreeCtrlView::~CTreeCtrlView() {
    if (GetWidget())
        DestroyWindow();
}

cvgui::TreeItemModel *CTreeCtrlView::GetModel() const {
    return m_model;
}

BOOL CTreeCtrlView::DestroyWindow() {
    // The model is a child of the view, so it is detached before the widget goes, and tree changes
    // made from then on no longer reach it.
    if (m_model)
        m_model->Detach();
    return CWnd::DestroyWindow();
}

// The editor starts from the label; later refreshes of the item must not overwrite what the user typed.
class CvTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        // The mark sits on the editor widget, so the next edit, with a new editor, is filled from
        // the label again.
        if (editor->property("cvFilled").toBool())
            return;
        editor->setProperty("cvFilled", true);
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // Opens the protected initStyleOption to HitTest and GetItemRect, which must measure a row
    // with the same option it is painted with.
    void InitOption(QStyleOptionViewItem *option, const QModelIndex &index) const { initStyleOption(option, index); }

protected:
    // The tree's selected states decide what shows selected, so several items can be at once.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant selected = index.data(cvgui::kTreeSelectedRole);
        if (!selected.isValid())
            return;
        if (selected.toBool())
            option->state |= QStyle::State_Selected;
        else
            option->state &= ~QStyle::State_Selected;
    }
};

// The tree's view: label edits go through the core tree, and a mouse drag of an item is announced.
class CvTreeView : public QTreeView {
public:
    CvTreeView(CTreeCtrlView *owner, QWidget *parent)
        : QTreeView(parent), owner_(owner), alive_(owner->GetLifetimeContext()) {}
    // Calls the base class directly, because the override below would treat the closing as a
    // cancel and end a label edit on the tree. Here the tree has already ended it. indexWidget
    // also finds an open editor, and returns null when there is none.
    void CloseEditorOf(const QModelIndex &index) {
        if (QWidget *editor = indexWidget(index))
            QTreeView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    QStyleOptionViewItem OptionFor(const QModelIndex &index) const {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.index = index;
        return option;
    }

protected:
    // A user's trigger only asks the owner, and false tells Qt that no editor was opened. If the
    // tree agrees, its LabelEditBegin notice makes OnViewNotice call edit(index), which arrives
    // here with AllEditTriggers and goes on to the base class to open the editor.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override {
        if (Owned() && trigger != AllEditTriggers) {
            if ((trigger & editTriggers()) && index.isValid())
                owner_->EditLabel(owner_->GetModel()->ItemOf(index));
            return false;
        }
        return QTreeView::edit(index, trigger, event);
    }

    // On Enter, Qt commits first: setData hands the text to the tree and ends the edit, so no edit
    // item is left here. Escape closes without a commit, the edit item is still set, and the null
    // text cancels it.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTreeView::closeEditor(editor, hint);
        // An editor closed without handing in its text was cancelled.
        if (Owned() && owner_->Tree().GetEditItem())
            owner_->Tree().EndEditLabel(nullptr);
    }

    void focusOutEvent(QFocusEvent *event) override {
        QTreeView::focusOutEvent(event);
        if (Owned()) {
            NMHDR hdr{owner_->GetSafeHwnd(), static_cast<UINT_PTR>(owner_->GetDlgCtrlID()), NM_KILLFOCUS};
            owner_->SendNotify(&hdr);
        }
    }

    // Offers input to the window's handlers first and to the view second. Handlers may destroy the
    // window, so Owned() is asked again after each call out, and true is returned once the owner
    // is gone so that the view does nothing more with the event.
    bool viewportEvent(QEvent *event) override {
        if (!Owned())
            return QTreeView::viewportEvent(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            swallowRelease_ = false;
            if (ToWindow(event)) {
                // The window's handler took the press: the view neither selects nor drags nor edits.
                swallowRelease_ = true;
                pressed_ = QModelIndex();
                return true;
            }
            if (!Owned())
                return true;
            auto *me = static_cast<QMouseEvent *>(event);
            // As the native tree does, the owner hears of the click before the view toggles or selects, so
            // it reads the item's state as the user saw it; a non-zero answer keeps the view out of it.
            UINT code = 0;
            // Only left and right presses are announced, and a double click only for the left
            // button. For anything else the code stays 0, no notice is sent, and the press goes on
            // to the view.
            if (event->type() == QEvent::MouseButtonDblClick)
                code = me->button() == Qt::LeftButton ? NM_DBLCLK : 0;
            else if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
                code = me->button() == Qt::LeftButton ? NM_CLICK : NM_RCLICK;
            UINT hit = TVHT_NOWHERE;
            HTREEITEM item = nullptr;
            if (code && NotifyClick(code, me->position().toPoint(), &hit, &item)) {
                swallowRelease_ = true;
                return true;
            }
            if (!Owned())
                return true;
            // A press on a check box of a tree with check boxes that its owner left alone flips the box, as
            // the native tree does, and neither selects nor drags the item: only a press on the label does.
            if (code == NM_CLICK && (hit & TVHT_ONITEMSTATEICON) && item && (owner_->GetStyle() & TVS_CHECKBOXES)) {
                owner_->Tree().SetCheck(item, !owner_->Tree().GetCheck(item));
                swallowRelease_ = true;
                pressed_ = QModelIndex();
                return true;
            }
            // A persistent index follows its item when rows are inserted above it and turns
            // invalid if the item is removed, so a drag cannot start on a stale row.
            pressed_ = me->button() == Qt::LeftButton ? indexAt(me->position().toPoint()) : QModelIndex();
            pressPoint_ = me->position().toPoint();
            break;
        }
        case QEvent::Wheel:
            if (ToWindow(event) || !Owned())
                return true;
            break;
        case QEvent::Paint: {
            // The rows are painted first so that the hook draws on top of them, and this call's
            // painter is finished before another is opened on the viewport.
            const bool result = QTreeView::viewportEvent(event);
            if (Owned() && owner_->GetPostPaint()) {
                QPainter painter(viewport());
                // The hook draws in the window's client coordinates.
                painter.translate(-viewport()->pos());
                CDC dc(&painter, font());
                owner_->GetPostPaint()(dc);
            }
            return result;
        }
        case QEvent::MouseMove: {
            if (ToWindow(event) || !Owned())
                return true;
            auto *me = static_cast<QMouseEvent *>(event);
            // The drag starts once the horizontal and vertical distances add up to the platform's
            // threshold: with a threshold of 10, a move of 6 across and 4 down is enough. Clearing
            // pressed_ first limits it to one drag per press.
            if (pressed_.isValid() && (me->buttons() & Qt::LeftButton) &&
                (me->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
                const QModelIndex index = pressed_;
                pressed_ = QModelIndex();
                BeginDrag(index);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            pressed_ = QModelIndex();
            // The press state is saved and cleared before the handler runs. ToWindow comes first
            // in the test below, so the window hears of the release even when the view must not,
            // as after a press the view never got.
            const bool swallow = swallowRelease_;
            swallowRelease_ = false;
            if (ToWindow(event) || swallow || !Owned())
                return true;
            break;
        }
        default:
            break;
        }
        return QTreeView::viewportEvent(event);
    }

private:
    // The widget can outlive its owner. alive_ turns null when the owner's lifetime context is
    // deleted, so it has to be tested before owner_ is touched.
    bool Owned() const { return alive_ && owner_->GetWidget() == this; }

    // Tells the owner of the click; the hit item and where on it the press landed come back too.
    LRESULT NotifyClick(UINT code, const QPoint &inViewport, UINT *flags, HTREEITEM *item) {
        // The notice uses the window's coordinates, which differ from the viewport's by the
        // viewport's offset within the view. The hit test runs before the notice is sent, so its
        // results describe the tree before the owner's handler can change it.
        const QPoint at = inViewport + viewport()->pos();
        NMTVCLICK nm;
        nm.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), code};
        nm.ptAction = POINT{at.x(), at.y()};
        nm.hItem = owner_->HitTest(nm.ptAction, &nm.flags);
        *flags = nm.flags;
        *item = nm.hItem;
        return owner_->SendNotify(&nm.hdr);
    }

    // Hands a viewport event to the window's messages, as an event of the view itself in its own
    // coordinates; true when a handler took it without asking for the default processing.
    bool ToWindow(QEvent *event) {
        const QPointF offset = viewport()->pos();
        if (event->type() == QEvent::Wheel) {
            auto *we = static_cast<QWheelEvent *>(event);
            QWheelEvent copy(we->position() + offset, we->globalPosition(), we->pixelDelta(), we->angleDelta(),
                             we->buttons(), we->modifiers(), we->phase(), we->inverted());
            return cvgui::DeliverHostEvent(owner_, &copy);
        }
        // Anything but a wheel event is taken for a mouse event, so callers must pass no other
        // type.
        auto *me = static_cast<QMouseEvent *>(event);
        QMouseEvent copy(me->type(), me->position() + offset, me->scenePosition(), me->globalPosition(), me->button(),
                         me->buttons(), me->modifiers());
        return cvgui::DeliverHostEvent(owner_, &copy);
    }

    // Announces the drag with the item's handle, state and data, and with the point where the
    // button went down rather than where the threshold was crossed. An invalid index, from an item
    // removed meanwhile, gives no item and no notice.
    void BeginDrag(const QModelIndex &index) {
        HTREEITEM item = owner_->GetModel()->ItemOf(index);
        if (!item)
            return;
        NMTREEVIEWDRAGW nm;
        nm.nm.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), TVN_BEGINDRAGW};
        nm.nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        nm.nm.itemNew.hItem = item;
        nm.nm.itemNew.state = owner_->Tree().GetItemState(item, 0xFFFF);
        nm.nm.itemNew.lParam = static_cast<LPARAM>(owner_->Tree().GetItemData(item));
        nm.ptDrag = POINT{pressPoint_.x(), pressPoint_.y()};
        owner_->SendNotify(&nm.nm.hdr);
    }

    CTreeCtrlView *owner_;
    QPointer<QObject> alive_;
    QPersistentModelIndex pressed_;
    QPoint pressPoint_;
    bool swallowRelease_ = false;
};

QWidget *CTreeCtrlView::CreateHostWidget(QWidget *parent) {
    auto *view = new CvTreeView(this, parent);
    // setItemDelegate does not take ownership; the view as parent is what deletes the delegate.
    // HitTest and GetItemRect cast the view's delegate to this class, so it must not be replaced
    // by another kind.
    view->setItemDelegate(new CvTreeDelegate(view));
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view->setHeaderHidden(true);
    // The view measures one row and uses that height for the others, which keeps large trees quick
    // but means no row may need more height than the rest.
    view->setUniformRowHeights(true);
    m_model = new cvgui::TreeItemModel(m_tree, view);
    m_model->SetCheckBoxes((GetStyle() & TVS_CHECKBOXES) != 0);
    m_model->SetViewNotice([this](const cvplat::TreeChange &c) { OnViewNotice(c); });
    view->setModel(m_model);
    // A tree filled before its window shows what it has open and selected.
    m_syncing = true;
    {
        auto lock = m_tree.Lock();
        // A std::function because the lambda calls itself. It also goes down into collapsed
        // branches, so an open item under a closed parent shows open once that parent is expanded.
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
    QObject::connect(view, &QTreeView::expanded, GetLifetimeContext(), [this, view](const QModelIndex &index) {
        if (m_syncing)
            return;
        HTREEITEM item = m_model->ItemOf(index);
        if (!(m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) && !m_tree.Expand(item, TVE_EXPAND)) {
            m_syncing = true;
            view->collapse(index);
            m_syncing = false;
        }
    });
    QObject::connect(view, &QTreeView::collapsed, GetLifetimeContext(), [this, view](const QModelIndex &index) {
        if (m_syncing)
            return;
        HTREEITEM item = m_model->ItemOf(index);
        if ((m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) && !m_tree.Expand(item, TVE_COLLAPSE)) {
            m_syncing = true;
            view->expand(index);
            m_syncing = false;
        }
    });
    // Connected after setModel, which gives the view a new selection model. The lifetime context
    // as receiver ends the connection with the control, whose this pointer the lambda holds.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, GetLifetimeContext(),
                     [this, view](const QModelIndex &current, const QModelIndex &previous) {
                         if (m_syncing)
                             return;
                         // The tree's selection holds; the view shows it again once the update is done.
                         if (m_model->IsFlushing()) {
                             // Put off until Flush has finished, for instance when the current row
                             // was just removed and Qt moved to a neighbour. The selection is read
                             // when the call runs, so it is the tree's latest one.
                             QMetaObject::invokeMethod(
                                 GetLifetimeContext(),
                                 [this] {
                                     OnViewNotice(cvplat::TreeChange{cvplat::TreeChangeKind::CaretChanged,
                                                                     m_tree.GetSelectedItem()});
                                 },
                                 Qt::QueuedConnection);
                             return;
                         }
                         HTREEITEM item = m_model->ItemOf(current);
                         // If the tree already has this item selected there is nothing to ask. If
                         // it refuses the change, the view goes back to the previous row under
                         // m_syncing, so the step back is not offered to the tree in turn.
                         if (m_tree.GetSelectedItem() != item && !m_tree.SelectItem(item)) {
                             m_syncing = true;
                             view->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                             m_syncing = false;
                         }
                     });
    return view;
}

LRESULT CTreeCtrlView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_STYLECHANGED && wParam == GWL_STYLE && m_model)
        m_model->SetCheckBoxes((GetStyle() & TVS_CHECKBOXES) != 0);
    // A drag held at the tree's edge scrolls it a row at a time.
    if (message == WM_VSCROLL && (wParam == SB_LINEUP || wParam == SB_LINEDOWN)) {
        if (QTreeView *view = GetTreeView())
            view->verticalScrollBar()->triggerAction(wParam == SB_LINEUP ? QAbstractSlider::SliderSingleStepSub
                                                                         : QAbstractSlider::SliderSingleStepAdd);
        return 0;
    }
    if (message == WM_KEYDOWN && GetWidget()) {
        NMTVKEYDOWN nm;
        nm.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), TVN_KEYDOWN};
        nm.wVKey = static_cast<WORD>(wParam);
        // Taken before the notice is sent: afterwards this object may be gone, and only the local
        // pointer can tell without touching a member.
        const QPointer<QObject> alive(GetLifetimeContext());
        SendNotify(&nm.hdr);
        // The owner may have destroyed the tree (closing its pane, say): then the key is spent.
        if (!alive)
            return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CTreeCtrlView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Null when there is no widget, so callers test the result before use.
QTreeView *CTreeCtrlView::GetTreeView() const {
    return qobject_cast<QTreeView *>(GetWidget());
}

void CTreeCtrlView::SetImageList(CImageList *pImageList) {
    if (m_model)
        m_model->SetImageList(pImageList);
    if (QTreeView *view = GetTreeView(); view && pImageList)
        view->setIconSize(pImageList->GetImageSize());
}

// Carries a change of the tree over to the view. m_syncing stays set throughout, so the expanded,
// collapsed and currentChanged signals raised here return at once in their handlers and are not
// sent back to the tree.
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
    case cvplat::TreeChangeKind::Changed:
        // Looks at the state now rather than at the notice: an item deselected and selected again
        // within one batch keeps its highlight.
        if (index.isValid() && !(m_tree.GetItemState(change.item, TVIS_SELECTED) & TVIS_SELECTED))
            view->selectionModel()->select(index, QItemSelectionModel::Deselect);
        break;
    case cvplat::TreeChangeKind::EnsureVisible:
        view->scrollTo(index);
        break;
    case cvplat::TreeChangeKind::RedrawChanged:
        view->setUpdatesEnabled(change.redraw);
        break;
    case cvplat::TreeChangeKind::LabelEditBegin:
        if (index.isValid()) {
            // Moving the current row under m_syncing does not ask the tree to select the item. The
            // edit call works because flags() reports the item editable while the tree is editing
            // it.
            view->setCurrentIndex(index);
            view->edit(index);
        }
        break;
    case cvplat::TreeChangeKind::LabelEditEnd:
        // An edit ended by code closes the editor that is still open.
        if (index.isValid())
            static_cast<CvTreeView *>(view)->CloseEditorOf(index);
        break;
    default:
        break;
    }
    m_syncing = false;
}

BOOL CTreeCtrlView::EditLabel(HTREEITEM hItem) {
    if (!m_model || !GetTreeView() || !m_tree.EditLabel(hItem))
        return FALSE;
    // Applies the pending LabelEditBegin right away, so the editor is opened before this returns
    // instead of at the next turn of the event loop.
    m_model->Flush();
    return TRUE;
}

BOOL CTreeCtrlView::SetFirstVisible(HTREEITEM hItem) {
    QTreeView *view = GetTreeView();
    if (!view || !m_model)
        return FALSE;
    // An item inserted just before this call has no index until the pending changes are applied.
    m_model->Flush();
    const QModelIndex index = m_model->IndexOf(hItem);
    if (!index.isValid())
        return FALSE;
    view->scrollTo(index, QAbstractItemView::PositionAtTop);
    return TRUE;
}

HTREEITEM CTreeCtrlView::HitTest(POINT pt) const {
    QTreeView *view = GetTreeView();
    if (!view || !m_model)
        return nullptr;
    const QPoint inViewport = view->viewport()->mapFrom(view, QPoint(pt.x, pt.y));
    return m_model->ItemOf(view->indexAt(inViewport));
}

// Sorts the point by its horizontal position: before the row, on the label, to the right of it, or
// between row start and label, where it is the check box or the icon. The row is in viewport
// coordinates and the label in window coordinates, hence the two points.
HTREEITEM CTreeCtrlView::HitTest(POINT pt, UINT *pFlags) const {
    UINT flags = TVHT_NOWHERE;
    HTREEITEM item = HitTest(pt);
    auto *view = static_cast<CvTreeView *>(GetTreeView());
    if (item && view) {
        const QPoint at = view->viewport()->mapFrom(view, QPoint(pt.x, pt.y));
        const QModelIndex index = m_model->IndexOf(item);
        // The option as the delegate paints the item, so that its check box is where the style draws it.
        QStyleOptionViewItem option = view->OptionFor(index);
        static_cast<CvTreeDelegate *>(view->itemDelegate())->InitOption(&option, index);
        const QRect row = option.rect;
        RECT label{};
        GetItemRect(item, &label, TRUE);
        const QPoint inHost(pt.x, pt.y);
        if (at.x() < row.left()) {
            // The expand button sits in the last indent step before the item.
            const bool button = at.x() >= row.left() - view->indentation() && m_model->hasChildren(index);
            flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        } else if (inHost.x() >= label.left && inHost.x() < label.right) {
            flags = TVHT_ONITEMLABEL;
        } else if (inHost.x() >= label.right) {
            flags = TVHT_ONITEMRIGHT;
        } else {
            const QRect check = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
            flags = (option.features & QStyleOptionViewItem::HasCheckIndicator) && check.contains(at)
                        ? TVHT_ONITEMSTATEICON
                        : TVHT_ONITEMICON;
        }
    }
    if (pFlags)
        *pFlags = flags;
    return item;
}

BOOL CTreeCtrlView::GetItemRect(HTREEITEM hItem, RECT *lpRect, BOOL bTextOnly) const {
    auto *view = static_cast<CvTreeView *>(GetTreeView());
    if (!view || !m_model || !lpRect)
        return FALSE;
    const QModelIndex index = m_model->IndexOf(hItem);
    if (!index.isValid())
        return FALSE;
    QRect rect = view->visualRect(index);
    // An item inside a collapsed branch has no place on screen, so there is no rectangle to
    // return.
    if (!rect.isValid())
        return FALSE;
    if (bTextOnly) {
        // The label: from where the text starts, as wide as the text with a little room either side.
        QStyleOptionViewItem option = view->OptionFor(index);
        static_cast<CvTreeDelegate *>(view->itemDelegate())->InitOption(&option, index);
        const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
        const QFontMetrics fm(option.font);
        const int width = fm.horizontalAdvance(option.text) + 4;
        // QRect's right edge is inclusive, hence the + 1. With text starting at 60 and the row's
        // right edge at 99, 40 pixels remain, so a label 54 wide is cut to 40.
        rect = QRect(text.left(), rect.top(), std::min(width, rect.right() - text.left() + 1), rect.height());
    } else {
        rect.setLeft(0);
        rect.setRight(view->viewport()->width() - 1);
    }
    // Moves from viewport to window coordinates. RECT's right and bottom lie one past the last
    // pixel while QRect's are the last pixel itself: a rectangle from 60 with width 40 has right()
    // 99 and is returned with right 100.
    rect.translate(view->viewport()->pos());
    *lpRect = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    return TRUE;
}

// Returns a new list holding one picture, which the caller owns and must delete, or null when
// there is no view or the item has no row.
CImageList *CTreeCtrlView::CreateDragImage(HTREEITEM hItem) {
    QTreeView *view = GetTreeView();
    if (!view || !m_model)
        return nullptr;
    const QModelIndex index = m_model->IndexOf(hItem);
    if (!index.isValid())
        return nullptr;
    // The icon and the label as the tree shows them, without the selection's colours.
    const QIcon icon = m_model->data(index, Qt::DecorationRole).value<QIcon>();
    const QString text = m_model->data(index, Qt::DisplayRole).toString();
    QFont font = view->font();
    if (m_model->data(index, Qt::FontRole).isValid())
        font = m_model->data(index, Qt::FontRole).value<QFont>();
    const QFontMetrics fm(font);
    const QSize iconSize = icon.isNull() ? QSize(0, 0) : view->iconSize();
    const int gap = icon.isNull() ? 0 : 3;
    // An icon 16 wide, a gap of 3, text 50 wide and 2 to spare make 71 pixels; the taller of icon
    // and text sets the height. Without an icon both its width and the gap are 0.
    QPixmap picture(iconSize.width() + gap + fm.horizontalAdvance(text) + 2, std::max(iconSize.height(), fm.height()));
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own block so that drawing has ended before the pixmap is copied
        // into the list.
        QPainter painter(&picture);
        if (!icon.isNull())
            icon.paint(&painter, QRect(QPoint(0, (picture.height() - iconSize.height()) / 2), iconSize));
        painter.setFont(font);
        painter.setPen(view->palette().color(QPalette::Text));
        painter.drawText(QRect(iconSize.width() + gap, 0, picture.width(), picture.height()), Qt::AlignVCenter, text);
    }
    auto *images = new CImageList;
    images->Create(picture.width(), picture.height());
    images->Add(QIcon(picture));
    return images;
}
