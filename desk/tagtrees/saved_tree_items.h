// The TagSet tree's items saved as a list of node paths and put back: the tree is rebuilt from such a
// list after it was cleared, keeping labels, pointer items and the places of anchors. Also the small
// TagSet item services the layout and the tree reorganisation share.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"

#include <cstdint>

class CCorvaneDoc;
class CTagTreeCtrl;
struct perTreenode;

// Kinds of a saved-items entry (its value); the key is a tagged text the list owns.
enum : uintptr_t {
    kSavedLabel = 2,       // an item without data: its UTF-16 label
    kSavedNode = 3,        // a node's UTF-8 slash path
    kSavedAnchor = 4,      // an anchor as its parent's first child: the parent's path or the root mark;
                           // a null key closes the anchor's children
    kSavedAnchorAfter = 5, // an anchor after a sibling: "parent^sibling"
};

// The parent path of an anchor directly below the tree's root.
inline constexpr const char *kSavedRootMark = "/\"\":\"\"";

// Appends the item's entry and those of its subtree, in tree order, to the list (keys allocated with tag
// at the first level, "sea3" below). parentNode is the item's parent's node record, 0 at the top.
void SaveTreeItems(CTreeCtrl *tree, HTREEITEM item, LPARAM parentNode, CV_KWLIST_STRUCT_T *list, const char *tag);
// Puts saved items back into the TagSet tree: nodes under defaultParent (or, while an anchor is current,
// into it at insertAfter), pointer items under their parents, anchors where they were. Entries whose paths
// no longer resolve are skipped. The list stays the caller's (free it with CvMarkup_FreeKwAllocList).
void RestoreTreeItems(CCorvaneDoc *doc, CTreeCtrl *tagSet, HTREEITEM defaultParent, CTreeCtrl *allTags,
                      CV_KWLIST_STRUCT_T *list, HTREEITEM anchor, HTREEITEM insertAfter);

// The All Tags tree of the document, null without its pane.
CTagTreeCtrl *AllTagsTree(const CCorvaneDoc *doc);
// Puts the node with its missing ancestors into the TagSet tree below its root; returns the node.
perTreenode *PutNodeInActiveTree(CCorvaneDoc *doc, perTreenode *node);
// Makes the root items of the TagSet and All Tags trees, or relabels them when they exist.
void MakeTreeRootItems(CCorvaneDoc *doc);
// A button or TAP end node becomes a buttontab, a bypassed button a bypassed buttontab; a change sets bit
// 1 of changeFlags and the node's TagSet item shows its new icon.
void PromoteToButtonTab(perTreenode *node, CCorvaneDoc *doc, int *changeFlags);
// Records the TAP pane's tabs (key: the tab's metadata item, value: the node of its TagSet item) into
// *list, made when missing; the current tab follows just beyond the counted entries. No tabs: an existing
// list is emptied.
void SaveTapTabStates(CV_KWLIST_STRUCT_T **list, CCorvaneDoc *doc);
