// String-property languages across a node or a branch: edit marks, counts per language, the languages
// of one property, removing one language, copying strings as edited, recommended translations.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Bits of the edit mask besides the property bits of string_properties.h.
enum : uint64_t {
    CV_EDIT_IN_LISTED_LANGUAGE = 0x1,
    CV_EDIT_PENDING = 0x2,
};

// The property bits found edited in the listed languages (kind 0..5, or -1 for all six), plus
// CV_EDIT_IN_LISTED_LANGUAGE for an edited text and CV_EDIT_PENDING for a pending one. pending_mode:
// 0 ignores pending strings, 1 returns at the first one, any other value collects them.
CVSTORE_API uint64_t CvDbE_IsNodeEdited(uint32_t keyword, int32_t kind, CV_KWLIST_STRUCT_T *languages,
                                        int32_t pending_mode);
// Edited nodes in the keyword's subtree, not entering modules and nested namespaces.
CVSTORE_API int32_t CvDbE_CountEditedNodes(uint32_t keyword, int32_t unused, CV_KWLIST_STRUCT_T *languages);
// Adds to each given count the nodes of the branch that hold open, pending or reviewed texts in the
// listed languages.
CVSTORE_API void CvDbE_AnalyseLangContent(perTreenode *node, int32_t unused1, CV_KWLIST_STRUCT_T *languages,
                                          int32_t unused2, int32_t *open_count, int32_t *pending_count,
                                          int32_t *reviewed_count);
// Removes the language (and its pending form) from every string of the branch.
CVSTORE_API void CvDbE_PurgeLang(perTreenode *node, perTreenode **unused_record, HTREEITEM *unused_item1,
                                 HTREEITEM *unused_item2, int32_t unused3, const char *language, int32_t unused4);
// result: keys the language keywords of the property that property_bit selects, values tagged UTF-16
// display names (the caller frees them and the list). all must be 0.
CVSTORE_API void CvDbE_CountExistingLangs(perTreenode *node, CV_KWLIST_STRUCT_T *result, uint32_t property_bit,
                                          int32_t all, uint32_t languages_root);
// Copies every string of from_keyword onto to_keyword as edited, unreviewed text.
CVSTORE_API void CvDbE_CopyStringStructures(uint32_t from_keyword, uint32_t to_keyword);
// The text keyword of the recommended translation in the language, or 0.
CVSTORE_API uint32_t CvDbE_GetRecommendTranslation(perTreenode *node, const char *language);
// Edit comments are not kept: always 0.
CVSTORE_API int32_t CvDbE_GetEditComment(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
