// Display texts of keywords for the panes: paths of friendly names, the own-compartment tags of an image
// as texts, the numbered region items of a metadata tree, and two lookups used while trees are built.
// Texts handed out are tagged blocks of the utility library that the caller frees.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Writes to *out a new block (tag "ts51") with the friendly names of the nodes in the language joined by
// the separator: with direction 1 from the first node on, with 0 from the last back. The walk ends at
// the first null or tagged entry. With count 0 (or no out pointer) *out is left as it was.
CVSTORE_API void CvDbE_MakeNiceBtnPath(perTreenode **nodes, int32_t count, char16_t **out, int32_t separator,
                                       int32_t direction, const char *language);
// CvDbE_MakeNiceBtnPath over the list's keys (node records) with direction 0: for a tag path, the names
// from the top of the namespace down to the keyword.
CVSTORE_API void CvDb_MakeNicePath(CV_KWLIST_STRUCT_T *list, char16_t **out, int32_t separator, const char *language);
// Fills out (emptied first) with one pair per own-compartment tag of the image that is not an ancestor
// of another such tag, in keyword order: key the friendly-name path (with_path set, else null), value the
// display text: the friendly name, with ='value' for a value of at most 30 characters, or ='choice' with
// the chosen keyword's friendly name. Both are new blocks the caller frees.
CVSTORE_API void CvDbE_GetCVMDTagStrings(int32_t image, CV_KWLIST_STRUCT_T *out, int32_t with_path, int32_t separator,
                                         const char *language);
// Inserts the item "Region <index>" (image 110) as the last child of the tree's first root item, with the
// region list's key at index tagged as a region as its data; the item is stored in the list's value at
// index and returned. Null without a root item or for an index outside the list.
CVSTORE_API HTREEITEM CvDbE_MakeSubregionNode(CTreeCtrl *tree, int32_t index, CV_KWLIST_STRUCT_T *regions);
// The first descendant of the node (depth first, in child order, children with node records) whose value
// text equals text byte for byte; 0 when none.
CVSTORE_API uint32_t CvDbE_FindMatchingItem(perTreenode *record, const char *text);
// The last child with a node record, 0 when there is none.
CVSTORE_API uint32_t CvDbE_GetLastChild(uint32_t keyword);
