// The Embedded Tags Chart pane's view: so far the marking of a deleted tree item with its lone ancestors,
// which the tree pane's value editing shares.
#include "metadata/meta_data_view.h"

#include "cvstore/whack_state.h"
#include "tagtrees/tag_tree_ctrl.h"

namespace {

bool HasPresentChild(CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        int image = 0, selected = 0;
        tree.GetItemImage(child, image, selected);
        const int state = TreeStateOfImage(image);
        if (state == kStateBlack || state == kStateGreen)
            return true;
    }
    return false;
}

} // namespace

void CMetaDataView::MarkItemAndParents(CTreeCtrl *tree, HTREEITEM item, intptr_t passOn) {
    if (!tree || !item)
        return;
    HTREEITEM at = item;
    CvDbT_ChangeToRed(tree, &at, 0, 1, passOn, 1);
    for (HTREEITEM parent = tree->GetParentItem(item); parent && tree->GetParentItem(parent);
         parent = tree->GetParentItem(parent)) {
        if (HasPresentChild(*tree, parent))
            return;
        HTREEITEM alone = parent;
        CvDbT_ChangeToRed(tree, &alone, 0, 0, passOn, 1);
    }
}
