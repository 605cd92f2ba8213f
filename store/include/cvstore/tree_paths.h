// Walks over a keyword tree through the items of a tree control or the store's keyword graph: the child
// list of a tab, parameter annotations, the visible-node check and the following of delimited keyword
// paths.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Collects the nodes below keyword (or, for keyword 0, below what the destination path resolves to through
// first_base) into list as keyword -> item, the item being the node's item at or below item in the tree
// (0 without a tree or item). Leaf types are tab, buttontab, pointer and the codes 78 and 79; button types
// button, buttontab, pointer and 88. depth counts the levels still open: while it is above 0 a node's
// pointer destinations are followed (a resolved destination of a leaf type is listed), except from a node
// listed in buttons mode, and a node of a button type (buttons mode) or leaf type (otherwise) is listed.
// Children are taken in sibling order, live ones with a node record, guidance nodes left out: in leaf mode
// one of a leaf type is listed, and at depth 0 every one is; the others are collected from with one level
// less. A node with a hasa destination is marked CV_CF_HASA_DESTINATION, and so are the children of a node
// whose creation guidance carries the mark. Expects the store lock held.
CVSTORE_API void CvDb_GetChildList(const char *destination, uint32_t keyword, CV_KWLIST_STRUCT_T *list, int32_t buttons,
                                   int32_t depth, const char *first_base, int32_t leaf_mode, CTreeCtrl *tree,
                                   HTREEITEM item);
// The same under the store lock.
CVSTORE_API void CvDbE_GetChildList(const char *destination, uint32_t keyword, CV_KWLIST_STRUCT_T *list,
                                    int32_t buttons, int32_t depth, const char *first_base, int32_t leaf_mode,
                                    CTreeCtrl *tree, HTREEITEM item);
// Writes text into the label of the parameter item at or above item: the label's part before its first
// "=" (a blank when empty), then ="text". Nothing happens without a text, for an item with children
// (unless force), for a text of more than 1024 characters, or when a label on the way is longer than 64
// characters or an item has no data.
CVSTORE_API void CvDbT_AnnotateParent(CTreeCtrl *tree, HTREEITEM item, const char16_t *text, int32_t force);
// 1 when a node item below the tree's first root item shows a node that is not its own visible equivalent;
// else 0. Takes the store lock.
CVSTORE_API int32_t CvDbE_CheckVisibleNodes(CTreeCtrl *tree);
// Follows a path under root (null: the keyword attractor 20 is placed at) and returns the deepest keyword
// reached. The path is the text split at the delimiter of the set that occurs most often in it (the
// earlier on a tie; empty segments dropped, a leading delimiter kept with the first segment), else the
// start node's ancestry up to the stop keyword. The list keeps the segments not found, outermost first:
// key the start keyword for the last segment of the text (else 0, or the keyword of an ancestry entry),
// value a UTF-16 copy of the segment (tag "fnks") that the caller frees. Takes the store lock.
CVSTORE_API uint32_t CvDbE_GetIptcPath(CV_KWLIST_STRUCT_T *list, perTreenode *root, perTreenode *start, uint32_t stop,
                                       const char16_t *text, const char16_t *delimiters);
