// The item model that shows a core tree in a QTreeView.
#pragma once

#include "cvplatformgui/controls.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cvgui {

// Data role of an item's TVIS_SELECTED state (a bool).
constexpr int kTreeSelectedRole = Qt::UserRole + 1;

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
    // True while Flush applies the tree's changes to the rows, under the tree's lock: a current row the
    // view moves meanwhile (its current row removed) is the view's own move, not the user's.
    bool IsFlushing() const { return m_flushing; }
    // Notices that concern the view rather than the rows (expand, collapse, caret, scroll, redraw).
    void SetViewNotice(std::function<void(const cvplat::TreeChange &)> notice) { m_viewNotice = std::move(notice); }
    // With check boxes on, every item shows one (unchecked without a state image) and only the tree's
    // owner changes them: a click on a box leaves it as it is.
    void SetCheckBoxes(bool on);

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
    bool m_checkBoxes = false;
    Node m_root;
    std::unordered_map<HTREEITEM, std::unique_ptr<Node>> m_nodes;
    std::mutex m_pendingMutex;
    std::vector<cvplat::TreeChange> m_pending;
    bool m_scheduled = false;
    bool m_flushing = false;
    std::function<void(const cvplat::TreeChange &)> m_viewNotice;
};

} // namespace cvgui
