// Free functions that the tag tree panes share on a tree's items: the selected items of a branch,
// clearing a branch's selection, folding or unfolding a branch, and what kinds of node a branch shows.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"

class CCorvaneDoc;

// Appends (item, 0) for the item (the first root item when null) and each of its descendants, in
// pre-order, that has the selected state; the item's siblings are not visited.
void CollectSelectedTreeItems(CV_KWLIST_STRUCT_T *list, CTreeCtrl *tree, HTREEITEM item);
// Clears the selected and focused states of the item and all its descendants.
void ClearTreeSelectionRecursive(CTreeCtrl *tree, HTREEITEM item);
// Mode 0 collapses the item, then each descendant; mode 1 expands the descendants first, then the item.
void CollapseOrExpandSubtree(CTreeCtrl *tree, HTREEITEM item, int mode);
// What the branch shows, as bits: 1 an item below the top item with image 1, 2, 11, 78 or 79 (a tab-making
// node in the black state) that has children; 2 any item of the branch with image 14, 5 or 15 (bypassed).
// top marks the branch's own item.
int ClassifyBranchTypes(CTreeCtrl *tree, HTREEITEM item, BOOL top);
// The TAP pane follows the item's node to the node's tab: a node record (not bypassed) with a TagSet item
// whose tab exists; with activate the tab is filled (build asks for the buttons to be made) and shown. 1
// when the pane switched to it.
int FollowTabInTap(HTREEITEM item, CTreeCtrl *tree, CCorvaneDoc *doc, BOOL activate, BOOL build);
