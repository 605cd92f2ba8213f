// Free functions that the tag tree panes share on a tree's items: the selected items of a branch,
// clearing a branch's selection, folding or unfolding a branch, what kinds of node a branch shows, what
// the context menus offer, the marks of the metadata trees and copies of them, and moderation bits.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/wnd.h"

#include <cstdint>

class CCorvaneDoc;
class CTagTreeCtrl;
struct perTreenode;

// The one-entry list of the moderation language that icon choices and tree drawing read.
struct ModerationLanguages {
    explicit ModerationLanguages(CCorvaneDoc &doc);
    ~ModerationLanguages();
    ModerationLanguages(const ModerationLanguages &) = delete;
    ModerationLanguages &operator=(const ModerationLanguages &) = delete;
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
};

// The question put before a tag that waits for acceptance is used: IDOK accepts the tag, IDIGNORE the tag and
// the tags below it; anything else declines.
INT_PTR AskToAcceptTag(CWnd *parent);

// Whether the node's namespace is one of the user's vocabulary bases (the document's owner list).
bool IsUsersOwn(const CCorvaneDoc &doc, const perTreenode &node);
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
// What a context menu may offer for the item, as bits: 1 cut, 2 copy, 4 paste. Mode 1 is the TagSet tree
// and the TAP pane, mode 3 the All Tags tree (whose item is asked about).
int GetPasteAbility(CCorvaneDoc *doc, int mode, HTREEITEM item);
// A click at a screen point on the tree: the item hit goes to *clicked (null for none). On an expand
// button *onButton becomes 1 and nothing is gathered. Otherwise a click on an unselected item (or on the
// tree's only node when no item was hit) selects it alone, a click on a selected item keeps the multiple
// selection (and has the TAP pane follow it to its tab); then the list holds the tree's selected items.
void GatherTreeSelection(POINT screen, CTagTreeCtrl *tree, CV_KWLIST_STRUCT_T *list, CCorvaneDoc *doc,
                         HTREEITEM *clicked, int *onButton);
// Removes the item with its subtree when its node belongs to the namespace root; otherwise walks on into
// its children. Without force, an item without a node record or of a parameter node ends the walk; force
// holds for this item only.
void ClearMatchingSubtrees(CTreeCtrl *tree, HTREEITEM item, std::uint32_t namespaceRoot, BOOL force);
// The tree-mark bit of a tree slot (24 + (slot - 1) mod 7) in the third flag word: the node is tagged, or
// marked red, in the metadata tree of that slot. 0 for the TagSet tree's slot 0 and slots outside the record.
std::uint32_t MarkBitOfSlot(int slot);
// The tree-mark bit of the tree's slot (24 + (slot - 1) mod 7) in the node records of the item and all its
// descendants; slot 0, the TagSet tree, marks nothing.
void SetSubtreeMarkBit(CTreeCtrl *tree, HTREEITEM item);
// Copies the item (the source's root when null) and its branch under parent as its last child. Value
// items take the destination's value record of the same index; node records get the new items in their
// slot of the destination and its mark. Returns the new item.
HTREEITEM CopyTreeItems(CTreeCtrl *source, HTREEITEM item, CTreeCtrl *dest, HTREEITEM parent);
// Gives the destination copies of the source's value records, then copies the branch with redraw off.
void CopyDoubleListsAndRefreshTree(CTreeCtrl *source, HTREEITEM item, CTreeCtrl *dest, HTREEITEM parent);
// Operation 0 clears, 1 sets, 2 toggles the mask in the moderation word of the clicked node of the tree
// of that kind (1 TagSet, 2 the current slot's metadata tree, 3 All Tags), or of every selected node when
// the clicked item is selected. -1 for another tree kind; -2, before any change, when checkOwnership is
// set and a selected node is not the user's.
int ChangeSelectedNodeFlags(CCorvaneDoc *doc, int treeKind, BOOL checkOwnership, int operation, std::uint32_t mask);
