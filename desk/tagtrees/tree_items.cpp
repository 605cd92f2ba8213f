// The tag trees' shared item functions: selections, folding and the kinds of node a branch shows.
#include "tagtrees/tree_items.h"

#include "controls/xbutton_xp.h"
#include "document/corvanedoc.h"
#include "tagging/tabview.h"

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

int FollowTabInTap(HTREEITEM item, CTreeCtrl *tree, CCorvaneDoc *doc, BOOL activate, BOOL build) {
    if (!tree || !item || !doc || !doc->m_pTabView)
        return 0;
    const auto data = static_cast<LPARAM>(tree->GetItemData(item));
    if (!IsNodeRecord(data))
        return 0;
    const auto *node = reinterpret_cast<const perTreenode *>(data);
    const int declared = node->initial_node_type;
    if (declared == CV_NT_BYPASSED_TAB || declared == CV_NT_BYPASSED_BUTTONTAB || declared == CV_NT_BYPASSED_POINTER ||
        !node->active_tree_item)
        return 0;
    CTabView &tap = *doc->m_pTabView;
    const int tab = tap.TabOfNode(data);
    if (!activate || tab < 0)
        return 0;
    doc->CollectTabButtons(tab, 0, build, 0, 0);
    tap.m_tabs.SetCurSel(tab);
    tap.m_nCurrentTab = tab;
    tap.m_nFocusButton = 0;
    return 1;
}
