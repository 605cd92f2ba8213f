// Applying tag paths to an image's metadata tree: the node path of a keyword, taking a tag out (red),
// finding a node's item through its equivalents, and putting a path or a pointer into the tree. Every item
// shows one of five states through its image (state x 115 + icon: black 0, green 1, blue 2, yellow 3,
// red 4). These run on the caller's (GUI) thread; those that read the keyword graph take the store lock.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"
#include "cvstore/tree_item_removal.h"

#include <stdint.h>

// The node path of a keyword: the node records from the top of its tag structure down to the leaf, each
// the visible member of its equivalence ring. Walking up from the leaf every node counts until the first
// button-like node has counted; above it only button-like nodes count. *count is set to the path length
// and (*path)[*count] is null. When *count + 1 reaches *capacity, a new array (tag "lpb3") of *count + 5
// entries replaces *path, *capacity grows to match and *allocated becomes 1: the caller frees it. That is
// the path from the keyword graph, used when there is no start item. With one (the item itself with
// start_at_item, else its parent) the path comes from the tree: the leaf when it is a node other than the
// start item's, then upwards from the start item the nodes by the same rule and every record of the main
// program (item data above 4095 with low bits 5); their number is added to *count, and when that reaches
// *capacity a new array of *count + 4 entries (the old entries copied) replaces *path.
CVSTORE_API void CvDb_MakePath(HTREEITEM item, CTreeCtrl *tree, perTreenode *leaf, perTreenode ***path, int32_t *count,
                               int32_t *capacity, int32_t *allocated, int32_t start_at_item);

// Whacks the item: a removed (red) tag comes back (black for a single picture, else green), a blue or
// yellow one turns green; an item already green is left alone, and so is a black one of a single picture.
// Under a `unique` parent the green siblings turn yellow and the black ones red. With ancestors set, the
// ancestors follow in the same way until one is already green. Returns 0.
CVSTORE_API int32_t CvDbT_ChangeToGreen(CTreeCtrl *tree, HTREEITEM *item, intptr_t ignored, int32_t ancestors,
                                        intptr_t pass_on, int32_t picture_count);

// Switches the item to the red state (a green item of a single picture to yellow) so that its tag is taken
// out at the commit; subtree 1 or 2 does the same to every item below. An item whose namespace has
// `reacquire` is left alone with its subtree. A parent left with no black, green or blue child follows
// (CvDbE_UnwhackLoneParents). Returns 1 when a child was visited, else 0.
CVSTORE_API int32_t CvDbT_ChangeToRed(CTreeCtrl *tree, HTREEITEM *item, intptr_t ignored, int32_t subtree,
                                      intptr_t pass_on, int32_t picture_count);

// Spreads a change of the child to the parent and on up to (not including) the tree's first root item.
// Mode 0 (unwhack): a parent whose other children are all red or yellow turns red (yellow when green).
// Other modes (rewhack): a yellow parent turns green, a red one black. Takes the store lock.
CVSTORE_API void CvDbE_UnwhackLoneParents(CTreeCtrl *tree, HTREEITEM parent, HTREEITEM child, int32_t mode,
                                          intptr_t pass_on);

// Keeps a `unique` choice exclusive: every leaf below the parent item but the one to keep is taken out
// (CvDbT_ChangeToRed) and, when a change list is given, the node path of each leaf that is a node (a block
// tagged "sp01" of node records from the top down, path length + 2 entries, freed by the caller) is
// appended to it with value 1 (tag "tbcy"). Does nothing unless the node is `unique`, nor when the path
// node is a node record without a `param_string`. Returns 1 when the leaves were looked at, else 0.
CVSTORE_API int32_t CvDbE_FixUnique(CTreeCtrl *tree, perTreenode *node, HTREEITEM parent, perTreenode *path_node,
                                    HTREEITEM keep, CV_KWLIST_STRUCT_T *change_list, int32_t picture_count);

// The first child, black or green, of the item of the node (or of a member of its equivalence ring) at or
// below the item (null: the tree's first root item); null when there is none.
CVSTORE_API HTREEITEM CvDbu_FindFirstNonRedChild(CTreeCtrl *tree, HTREEITEM below, perTreenode *node);

// The item of the node, or of another member of its equivalence ring, at or below the item (null: the
// tree's first root item), depth first; value items (item data with the low bit set) end their branch.
CVSTORE_API HTREEITEM CvDbu_isMetaEqDescendant(CTreeCtrl *tree, HTREEITEM below, perTreenode *node);

// Puts the node with its missing ancestors into the metadata tree below the parent item, marks the node
// `has_resource` and returns its item.
CVSTORE_API HTREEITEM CvDb_PutPointerIntoMetadata(perTreenode *node, HTREEITEM parent, CTreeCtrl *tree,
                                                  const char *language);

// Applies a tag path to the picture's metadata tree below the parent item (required; null changes
// nothing and returns null). path holds count entries from the top down, then a null entry; an entry is a
// node record or a region reference (a region record address + 5, whose fourth double is the region
// number); other entries are passed over. extra, when a node record, follows as a final element. With
// region 0 or more the path hangs below that region's item in the region list (made with
// CvDbE_MakeSubregionNode when missing). Missing items are inserted green; a list parameter's final value
// node gets its own list element. Every element keeps `unique` choices exclusive (CvDbE_FixUnique with the
// change list), and so does a `unique` parameter for its other leaves. The last item turns green (black
// again for a single picture when it was red) with its red and yellow ancestors, or red with remove. With
// value_given, the value (argument value, else the last node's or the next path node's `param_string`)
// replaces the values of a single-value parameter, turns an equal value item green or is added green
// (image 124 for free text, else 122; item data value_item_data), and the parameter's label shows it.
// Values of dynamic strings that are replaced leave the tracker (a CV_DSTRINGS_TRACKER_T). The tab table
// receives the metadata item of each button-like node on the way that has an active-tree item and a tab
// index. *untouched (when given) is cleared when the tree changed. Returns the last element's item, or
// null. Holds the store lock.
CVSTORE_API HTREEITEM CvDb_NoteWhackedPath(perTreenode **path, int32_t count, perTreenode *extra, CTreeCtrl *tree,
                                           int32_t value_given, const char16_t *value, int32_t remove,
                                           void *dstrings_tracker, intptr_t value_item_data,
                                           CV_KWLIST_STRUCT_T *change_list, int32_t *untouched,
                                           CV_TAB_TABLE_T *tab_table, intptr_t ignored, int32_t picture_count,
                                           const char *language, HTREEITEM parent, int32_t region,
                                           CV_KWLIST_STRUCT_T *regions, int32_t expand);

// Appends (value 739, tag "fmb1") every keyword below the keyword, depth first in child order, whose friendly
// name in the language holds the first length characters of text anywhere, in either case; module roots
// are not matched but searched below, keywords without a node record end their branch.
CVSTORE_API void CvDbE_FindMatchingButtons(uint32_t keyword, const char16_t *text, int32_t length,
                                           CV_KWLIST_STRUCT_T *list, const char *language);

// status = (status & ~mask) | (mask & bits) on the keyword's status word. Takes the store lock.
CVSTORE_API void CvDbu_SetKeywordStatus(unsigned long keyword, unsigned long mask, unsigned long bits);

// Counts the keyword and its descendants that have node records: exported ones (CV_NF_EXPORTED) in
// *exported, the others in *other. Value keywords and what lies below them are not counted. Takes the
// store lock.
CVSTORE_API void CvDb_CountKeywords(uint32_t keyword, int32_t *exported, int32_t *other);
