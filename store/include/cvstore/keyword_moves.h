// Keyword-graph edits behind drag and drop in the trees and namespace migration: moves under a new parent
// with a unique name, moves to a tree position, whether a clone is needed, the tree mark of a level of
// items, a namespace's prefix and URI keywords and the clearing of dynamic flags.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Dynamic flag that CvDb_SetFlags sets on the nodes of a level of items.
enum : uint32_t { CV_DF_TREE_MARK = 0x4 };

// Moves the keyword with its subtree to the end of the new parent's children, renamed by the increment rule
// while its name is taken in the naming scope there; it takes the new parent's namespace root unless it is
// a root itself. A move into the keyword itself or below it does nothing. Takes the store lock.
CVSTORE_API void CvDbE_MoveKeywordABit(uint32_t keyword, uint32_t new_parent);
// Moves the keyword under the new parent to the place of a tree position: TVI_FIRST, TVI_LAST, or behind
// the nearest node item at or before the given item. Names and namespaces stay. Takes the store lock.
CVSTORE_API void CvDbE_MoveUniverseNode(uint32_t new_parent, uint32_t keyword, CTreeCtrl *tree, HTREEITEM insert_after);
// 1 when a clone of the node is needed under the new parent, else 0 with the keyword that stands for it
// there in *out (with equivalents set, a member of the node's ring already under the parent; otherwise a
// keyword of that name). Takes the store lock.
CVSTORE_API int32_t CvDbE_NeedsCloneNode(const char *name, perTreenode *node, uint32_t *out, uint32_t new_parent,
                                         int32_t equivalents, int32_t unused1, int32_t unused2, int32_t unused3);
// Sets (set non-zero) or clears CV_DF_TREE_MARK on the node of every child item of the item whose node has
// an item in the tree of the kind (1 active, 3 all-tags). Takes no lock.
CVSTORE_API void CvDb_SetFlags(CTreeCtrl *tree, HTREEITEM item, int32_t kind, int32_t set);
// The keyword named by the root's prefix (the root itself when it has none) and the one named by its URI
// (0 when none). Takes no lock.
CVSTORE_API void CvDbE_GetNamespaceSupport(uint32_t root, uint32_t *prefix, uint32_t *uri);
// Clears the mask's bits in the dynamic flags of every node. Takes no lock.
CVSTORE_API void CvDb_ClearAllKeywordDynamicFlags(uint32_t mask);
