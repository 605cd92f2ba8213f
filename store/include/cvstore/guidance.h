// Creation-guidance nodes made on the user's request, their help texts, and the text typed into a tree
// label turned into a keyword's friendly name (or, while the node is new, its keyword name).
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Results of CvDbE_MakeNewCreationGuidanceNode.
enum { CV_GUIDANCE_NONE = 0, CV_GUIDANCE_MADE = 1, CV_GUIDANCE_EXISTS = 2 };

// Results of CvDbE_ProcessEditedNode.
enum {
    CV_EDIT_TAKEN = 1,
    CV_EDIT_SIBLING_CLASH = 2, // the label is reset
    CV_EDIT_ROOT_ITEM = 3,
    CV_EDIT_NO_NODE = 4,
};

// 0 for a null record or a tagged value; 2 when a guidance already applies or one of the chosen name
// exists; 1 when a guidance node was made under the node (with check_only: could be made).
CVSTORE_API int32_t CvDbE_MakeNewCreationGuidanceNode(perTreenode *record, int32_t depth, int32_t mode_flag,
                                                      int32_t check_only);
// Sets the help text, in the language, of the guidance that applies to the node; nothing when none does.
CVSTORE_API void CvDbE_MakeNewCreationGuidance(perTreenode *record, const char16_t *text, int32_t depth,
                                               int32_t mode_flag, const char *language);
// Tree kind 1 edits tree_1 (the active tree) with tree_2 the all-tags tree; any other kind edits tree_2.
CVSTORE_API int32_t CvDbE_ProcessEditedNode(const char16_t *text, intptr_t unused, HTREEITEM item, CTreeCtrl *tree_1,
                                            CTreeCtrl *tree_2, int32_t tree_kind, const char *edit_language,
                                            perTreenode **record_out, CV_KWLIST_STRUCT_T *list_1, uint32_t flags,
                                            const char *display_language, CV_KWLIST_STRUCT_T *list_2);
