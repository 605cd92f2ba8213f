// Drawing of keyword subtrees into the tag trees, attractor items and the tab test of tree items.
#pragma once

#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

struct SearchContext;

// Item data of an attractor item: attractor number x 8 + 3.
enum { CV_ATTRACTOR_ITEM_TAG = 3, CV_ATTRACTOR_IMAGE = 22 };

// Inserts the items of the attractors whose bits (1 to 31) are set in the mask below the parent item and
// records each item and its parent in the attractor record under the tree kind. Kind 3 (all-tags tree)
// leaves an attractor alone whose item sits under another parent, replaces one under this parent, and
// inserts the new item as the first child with image 22; kinds 9, 10 and 11 append with image 1. The path
// is not read. Returns null.
CVSTORE_API HTREEITEM CvDbE_InsertAttractors(int32_t tree_kind, uint32_t mask, CTreeCtrl *tree, HTREEITEM parent,
                                             const char16_t *path);

// 1 when an ancestor item (not the item itself) shows image 1 (tab) or 2 (buttontab), else 0.
CVSTORE_API int32_t NodeIsInTab(CTreeCtrl *tree, HTREEITEM item);

// Redraws the keyword's subtree below the item: with refresh 1 the item is the node's own item, whose
// children are deleted and drawn again `depth` levels deep (one more when the item is expanded); with
// another non-zero refresh the item is the node's own item too, but its children are drawn over the items
// already there, which are reused with their selection, and only missing ones are added. Each
// drawn child is labelled with its friendly name in the language, carries its node record as item data
// and the icon of the tree's display flags, and becomes the node's item of the tree kind (3 all-tags, 1
// active, 4 search). Returns the item, or null for a tagged node or a call without item and node item.
// The XML buffer, the pass-through value, the check tree, the search context and the reserved word are
// accepted for callers and not used by this form. A search drawing with hide_redundant set leaves out the
// nodes that would not change the result (buttons without files, tabs with nothing drawn below them).
// A search drawing (draw type 1 to 4) with refresh 2 keeps the items below the node's item when they are
// those a drawing with refresh 1 would make, and only sets their icons and bold marks from the search
// states; otherwise it draws as refresh 1 does.
CVSTORE_API HTREEITEM CvDbT_DrawTree(int32_t draw_type, CV_XML_STRUCT_T *xml, CTreeCtrl *tree, HTREEITEM parent,
                                     HTREEITEM insert_after, perTreenode *node, uint32_t keyword, int32_t kind,
                                     int32_t pass_through, int32_t depth, CTreeCtrl *check_tree, int32_t refresh,
                                     struct SearchContext *search, CV_KWLIST_STRUCT_T *bases, int32_t *reserved,
                                     int32_t *busy, const char *language, CV_KWLIST_STRUCT_T *languages,
                                     int32_t hide_redundant = 1);

// Marks the keywords the search tree shows (the context's tree marks): those with images in the last
// evaluation or a search bit (any, none, all, not), each with its ancestors, and those whose context status
// has bit 0x80 alone; then relabels the search tree as CvDb_ComputeNewButtonLabels does with the same word.
// The reserved argument is not read.
CVSTORE_API void CvDb_UpdateSearchTrees(CTreeCtrl *tree, int32_t word, struct SearchContext *search, intptr_t reserved,
                                        const char *language);
// Labels every item of the search tree (keywords and values) with its friendly name in the language, as
// CvDb_LabelSearchTreeItem makes it, followed by " (n)", its count in the context's section when the word is
// a section (1 All, 2 Any, 3 Not); an item whose text is already that keeps it.
CVSTORE_API void CvDb_ComputeNewButtonLabels(CTreeCtrl *tree, int32_t word, struct SearchContext *search,
                                             const char *language);
