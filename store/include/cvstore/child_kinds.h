// Small structural queries on the keyword graph and one change: the kinds of a node's children, the chain of
// parents above a keyword up to the nearest tag node or namespace root, and new pointers between nodes.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Bits of the result of CvDbE_HasChildren.
enum {
    CV_CHILDREN_TAG = 0x10,
    CV_CHILDREN_OTHER = 0x20,
};

// CV_CHILDREN_TAG when a child with a record is a tag node, CV_CHILDREN_OTHER when one is not. Takes the
// store lock.
CVSTORE_API uint32_t CvDbE_HasChildren(perTreenode *node);
// Adds (value 1) every node shown bypassed below the node's effective parent, and those below them: a
// bypassed tab, buttontab or collection, as the visible member of its equivalence ring. The first key of
// user_prefixes is the user's first vocabulary base. Takes no lock: the graph is at rest.
CVSTORE_API void CvDbE_AddBypassedChildNodes(perTreenode *node, CV_KWLIST_STRUCT_T *result,
                                             CV_KWLIST_STRUCT_T *user_prefixes);
// Appends the keyword and its parents (value 1) up to and including the first that has no record, is a tag
// node or is a namespace root. Takes no lock: the graph is at rest.
CVSTORE_API void CvDbE_GetListOfPointerParents(CV_KWLIST_STRUCT_T *result, uint32_t keyword);
// 1 when a parent in that chain (never the keyword itself) is a key of the list, else 0. Takes no lock.
CVSTORE_API int32_t CvDbE_PointerParentIsInList(CV_KWLIST_STRUCT_T *keywords, uint32_t keyword);
// Adds a pointer of the kind bits from one node to another unless the source holds one with the same
// destination path. *path gets the destination's path text: owned by the pointer list when the pointer was
// added, by the caller (CvMarkup_Free) when it was already there. Always 0. Takes the store lock.
CVSTORE_API int32_t CvDbE_MakeHasa(perTreenode *from, perTreenode *to, uint32_t kind_bits, char **path);
// Appends to result (keys: tagged URI texts with the given tag, value 1) each namespace URI that the pointers
// of the keyword's subtree lead to, once per namespace whatever its version suffix. With options bit 0x1 a
// module root gives its own namespace URI instead of its pointers. Takes the store lock.
CVSTORE_API void CvDbE_AddPointersToList(uint32_t keyword, CV_KWLIST_STRUCT_T *result, uint32_t options,
                                         const char *tag);
