// Where a tree window shows an item, for the tests that click it: the view's index of the item, found by
// its item data (which those tests keep unique), once the view holds it; the middle of its row, of its
// expand button and of its check box, scrolled into view first.
#pragma once

#include "cvplatformgui/controls.h"

#include "cvtest/gui.h"

#include <QAbstractItemModel>
#include <QPoint>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>

namespace desktest {

// The first item at or after `from` (depth first) with the text, or null.
inline HTREEITEM FindText(CTreeCtrl &tree, HTREEITEM from, const std::u16string &text) {
    for (HTREEITEM item = from; item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item) == text)
            return item;
        if (HTREEITEM below = FindText(tree, tree.GetChildItem(item), text))
            return below;
    }
    return nullptr;
}

inline QModelIndex IndexOfItem(CTreeCtrlView &view, HTREEITEM item, const QModelIndex &parent = {}) {
    const QAbstractItemModel *model = view.GetTreeView()->model();
    const qulonglong data = view.Tree().GetItemData(item);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->data(index, Qt::UserRole).toULongLong() == data)
            return index;
        if (const QModelIndex below = IndexOfItem(view, item, index); below.isValid())
            return below;
    }
    return {};
}

// The view follows the tree's changes once the event loop has run.
inline QModelIndex ShownIndexOf(CTreeCtrlView &view, HTREEITEM item) {
    QModelIndex index;
    EXPECT_TRUE(cvtest::SpinUntil([&] { return (index = IndexOfItem(view, item)).isValid(); }));
    return index;
}

// The middle of the item's row, in the viewport's coordinates.
inline QPoint PointOf(CTreeCtrlView &view, HTREEITEM item) {
    QTreeView *qt = view.GetTreeView();
    const QModelIndex index = ShownIndexOf(view, item);
    qt->scrollTo(index);
    return qt->visualRect(index).center();
}

// The middle of the item's label, in the viewport's coordinates: where a user clicks a tag.
inline QPoint LabelOf(CTreeCtrlView &view, HTREEITEM item) {
    QTreeView *qt = view.GetTreeView();
    qt->scrollTo(ShownIndexOf(view, item));
    RECT label{};
    EXPECT_TRUE(view.GetItemRect(item, &label, TRUE));
    return QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2) - qt->viewport()->pos();
}

// The middle of the item's expand button, in the last indent step before its row.
inline QPoint ButtonOf(CTreeCtrlView &view, HTREEITEM item) {
    QTreeView *qt = view.GetTreeView();
    const QModelIndex index = ShownIndexOf(view, item);
    qt->scrollTo(index);
    const QRect row = qt->visualRect(index);
    return {row.left() - qt->indentation() / 2, row.center().y()};
}

// The middle of the item's check box where the style draws it, in the viewport's coordinates: where a
// user clicks to tick it.
inline QPoint CheckBoxOf(CTreeCtrlView &view, HTREEITEM item) {
    QTreeView *qt = view.GetTreeView();
    const QModelIndex index = ShownIndexOf(view, item);
    qt->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(qt);
    option.rect = qt->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    return qt->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, qt).center();
}

} // namespace desktest
