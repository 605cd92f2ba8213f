// Applying tag paths to an image's metadata tree: the node path of a keyword, taking a tag out (red),
// finding a node's item through its equivalents, and putting a path or a pointer into the tree. Every item
// shows one of five states through its image (state x 115 + icon: black 0, green 1, blue 2, yellow 3,
// red 4). These run on the caller's (GUI) thread; those that read the keyword graph take the store lock.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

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

// Switches the item to the red state (a green item of a single picture to yellow) so that its tag is taken
// out at the commit; subtree non-zero does the same to every item below. An item whose namespace has
// `reacquire` is left alone with its subtree. Returns 1 when a child was visited, else 0.
CVSTORE_API int32_t CvDbT_ChangeToRed(CTreeCtrl *tree, HTREEITEM *item, intptr_t ignored, int32_t subtree,
                                      intptr_t pass_on, int32_t picture_count);

// The item of the node, or of another member of its equivalence ring, at or below the item (null: the
// tree's first root item), depth first; value items (item data with the low bit set) end their branch.
CVSTORE_API HTREEITEM CvDbu_isMetaEqDescendant(CTreeCtrl *tree, HTREEITEM below, perTreenode *node);

// Puts the node with its missing ancestors into the metadata tree below the parent item, marks the node
// `has_resource` and returns its item.
CVSTORE_API HTREEITEM CvDb_PutPointerIntoMetadata(perTreenode *node, HTREEITEM parent, CTreeCtrl *tree,
                                                  const char *language);

// Applies a tag path (count node records from the namespace root down, then a null entry; extra, when a
// node record, follows as a final element) to the metadata tree below the parent item: missing items are
// inserted, the last one turns green (black again for a single picture when it was red) with its red and
// yellow ancestors, or red when remove is set. With value_given, the value items below the last item are
// compared with value: an equal one turns green, the others of a single-value parameter are marked
// replaced, and a missing one is added (item data value_item_data). *untouched (when given) is cleared
// when the tree changed. Returns the last element's item, or null. The tracker, change list, tab table,
// region and region list are not read.
CVSTORE_API HTREEITEM CvDb_NoteWhackedPath(perTreenode **path, int32_t count, perTreenode *extra, CTreeCtrl *tree,
                                           int32_t value_given, const char16_t *value, int32_t remove,
                                           void *dstrings_tracker, intptr_t value_item_data,
                                           CV_KWLIST_STRUCT_T *change_list, int32_t *untouched, void *tab_table,
                                           intptr_t ignored, int32_t picture_count, const char *language,
                                           HTREEITEM parent, int32_t region, CV_KWLIST_STRUCT_T *regions,
                                           int32_t expand);
