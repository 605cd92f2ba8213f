// The store tests' picture of a tree: each item's label, then its children in braces.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"

#include <string>

namespace cvtest {

// The items below item (the top-level items when item is null), labelled by label(tree, item).
template <typename Label> std::string TreeText(const CTreeCtrl &tree, HTREEITEM item, Label label) {
    std::string out;
    for (HTREEITEM x = item ? tree.GetChildItem(item) : tree.GetRootItem(); x; x = tree.GetNextSiblingItem(x)) {
        if (!out.empty())
            out += ' ';
        out += label(tree, x);
        if (tree.GetChildItem(x))
            out += '{' + TreeText(tree, x, label) + '}';
    }
    return out;
}

// The same, labelled by the items' texts.
inline std::string TreeText(const CTreeCtrl &tree, HTREEITEM item) {
    return TreeText(tree, item, [](const CTreeCtrl &t, HTREEITEM x) { return cvplat::Utf16ToUtf8(t.GetItemText(x)); });
}

} // namespace cvtest
