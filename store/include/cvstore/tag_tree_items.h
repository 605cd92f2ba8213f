// Items of the all-tags and active trees, one keyword at a time, and the small keyword-structure services
// that the tag trees use: language entries, sibling order and the exported mark.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The keyword's item in the tree of the kind (1 active, 3 all-tags): an existing item is relabelled and
// returned (in the all-tags tree a node flagged for rebuild loses its old item first); otherwise a new item
// with the label (or the adorned friendly name in the language), the icon of the display flags and the
// node record as item data is inserted. The all-tags check boxes follow the active tree.
CVSTORE_API HTREEITEM CvDb_MakeTagTreeItem(int32_t reserved, CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after,
                                           const char16_t *label, uint32_t keyword, int32_t kind, CTreeCtrl *check_tree,
                                           CV_KWLIST_STRUCT_T *bases, uint32_t display_flags, const char *language,
                                           CV_KWLIST_STRUCT_T *languages);

// Item data of the language entry of the code below the parent (entry keyword x 8 + 7): "en-US" is the
// entry US below en. 7 when only the language part is found, 0 when nothing is; below 8 means none.
CVSTORE_API intptr_t CvDb_GetLangKw(const char *code, uint32_t parent);

// Moves the keyword directly behind its sibling (0: to the front of its parent's children); a sibling of
// another parent leaves it alone. Takes the store lock.
CVSTORE_API void CvDbE_RearrangeSiblings(uint32_t keyword, uint32_t sibling);

// Sets the exported mark on the keyword's node and on every node below it. Takes no lock.
CVSTORE_API void CvDb_MarkAsExported(uint32_t keyword);
