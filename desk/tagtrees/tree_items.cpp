// The tag trees' shared item functions: selections, folding and the kinds of node a branch shows.
#include "tagtrees/tree_items.h"

namespace {

constexpr UINT kSelectionStates = TVIS_SELECTED | TVIS_FOCUSED;

int ImageOf(CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    return tree.GetItemImage(item, image, selected) ? image : -1;
}

} // namespace

void CollectSelectedTreeItems(CV_KWLIST_STRUCT_T *list, CTreeCtrl *tree, HTREEITEM item) {
    if (!list || !tree)
        return;
    if (!item)
        item = tree->GetRootItem();
    if (!item)
        return;
    if (tree->GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
        CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(item), 0, CV_KW_APPEND, "sel1");
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        CollectSelectedTreeItems(list, tree, child);
}

void ClearTreeSelectionRecursive(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return;
    tree->SetItemState(item, 0, kSelectionStates);
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        ClearTreeSelectionRecursive(tree, child);
}

void CollapseOrExpandSubtree(CTreeCtrl *tree, HTREEITEM item, int mode) {
    if (!tree || !item)
        return;
    if (mode == 0)
        tree->Expand(item, TVE_COLLAPSE);
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        CollapseOrExpandSubtree(tree, child, mode);
    if (mode == 1)
        tree->Expand(item, TVE_EXPAND);
}

int ClassifyBranchTypes(CTreeCtrl *tree, HTREEITEM item, BOOL top) {
    if (!tree || !item)
        return 0;
    int bits = 0;
    const int image = ImageOf(*tree, item);
    const bool tabMaking = image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
    if (!top && tabMaking && tree->GetChildItem(item))
        bits |= 1;
    if (image == 14 || image == 5 || image == 15)
        bits |= 2;
    for (HTREEITEM child = tree->GetChildItem(item); child && bits != 3; child = tree->GetNextSiblingItem(child))
        bits |= ClassifyBranchTypes(tree, child, FALSE);
    return bits;
}
