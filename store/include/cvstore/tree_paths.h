// Walks over a keyword tree through the items of a tree control or the store's keyword graph: parameter
// annotations, the visible-node check and the following of delimited keyword paths.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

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
