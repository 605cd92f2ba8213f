// Creating keywords (quietly by name, or as new nodes of a tree control), linking them under their
// parent, and releasing keyword numbers.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Kinds of CvDb_FindOrCreateKeyword.
enum {
    CV_CREATE_PLAIN = 0,
    CV_CREATE_ENABLED = 1,
    CV_CREATE_STRING_PROPERTY = 2,
};

// time_low/time_high: the creation time in two halves, 0 meaning now.
CVSTORE_API uint32_t CvDb_FindOrCreateKeyword(const char *name, int32_t kind, uint32_t parent, perTreenode *record,
                                              uint32_t compartment, uint32_t time_low, uint32_t time_high);
CVSTORE_API void CvDb_AppendChild(uint32_t parent, uint32_t child);
CVSTORE_API void CvDb_FindInsertAfterItem(CTreeCtrl *tree, HTREEITEM *parent_item, HTREEITEM *insert_after,
                                          uint32_t keyword, int32_t tree_kind);
CVSTORE_API uint32_t CvDbE_FreeKeywordSlot(uint32_t keyword);
// Makes a new tab or keyword below the parent item's node (below the user's own module when that node's
// namespace is someone else's; a missing module is made through an undo item recorded at *undo_position
// of the undo list) and its tree item. Returns the item, the item of a keyword of that name already there
// (tree kinds 1 and 3), or null.
CVSTORE_API HTREEITEM CvDb_MakeNewNode(CTreeCtrl *tree, HTREEITEM parent_item, intptr_t ignored1,
                                       uint32_t anchor_keyword, char16_t *name, HTREEITEM existing_item,
                                       int32_t node_type, int32_t tree_kind, CTreeCtrl *all_tags_tree,
                                       CTreeCtrl *active_tree, intptr_t ignored2, HTREEITEM insert_after,
                                       const char *language, CV_KWLIST_STRUCT_T *user_prefixes,
                                       CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position, const char *user_name,
                                       CV_KWLIST_STRUCT_T *icon_list);
CVSTORE_API void CvDbE_DeletePool(uint32_t keyword);
CVSTORE_API void CvDbE_ChangeParamFlag(perTreenode *record, int32_t flag);
CVSTORE_API void CvDb_EnableKeyword(uint32_t keyword);
CVSTORE_API void CvDbE_RecursiveEnableNewKeywords(uint32_t keyword, CV_KWLIST_STRUCT_T *list);
