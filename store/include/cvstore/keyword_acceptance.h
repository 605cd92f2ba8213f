// Accepting discovered keywords into the vocabulary, clearing quarantine marks, finding the images that
// still hold keywords about to be removed, releasing keywords for deletion, and stripping deep levels.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"
#include "cvstore/search_context.h"

#include <stdint.h>

// Node flags 2: set by the bulk acceptance, changed since acceptance, and the quarantine mark.
enum : uint64_t {
    CV_NF2_BULK_ACCEPTED = 0x2000,
    CV_NF2_CHANGED_SINCE_ACCEPTANCE = 0x8000,
    CV_NF2_QUARANTINE = 0x10000000000ull,
};

// Accepts the node. mode 0 sweeps the node's subtree; 1 accepts the node and sweeps its subtree; 2
// accepts a changed node with its changed ancestors, reporting the highest of them (and its all-tags
// and active-tree items, when it has them); 3 is 2 for a changed node and 1 otherwise. Pending strings
// of the language move to their final place at every node touched. Returns 1 when a node was changed.
CVSTORE_API int32_t CvDbE_AcceptTag(perTreenode *node, perTreenode **highest_changed, HTREEITEM *active_item,
                                    HTREEITEM *all_tags_item, int32_t mode, int32_t follow_equivalents,
                                    const char *language, int32_t ignored);
// Marks every keyword with a record as accepted in bulk.
CVSTORE_API void CvDbE_AcceptAllKeywords(void);
// Clears the quarantine mark of the keyword's subtree. Always 0.
CVSTORE_API int32_t CvDb_PreClearQuarantine(uint32_t keyword);
CVSTORE_API void CvDbE_ClearQuarantine(uint32_t keyword, char *text);
// Marks the listed keywords (keys) for purging and chains into result every image that holds one of
// them, each once, in descending image number.
CVSTORE_API void CvDbE_PurgeKeywords(CV_KWLIST_STRUCT_T *keywords, SearchContext *result);
// Releases for deletion every listed keyword (keys) whose value is 1.
CVSTORE_API void CvDbE_EnableDeleteKeywords(CV_KWLIST_STRUCT_T *keywords);
// mode 0 removes the keywords depth + 1 levels below the keyword that the destroy operation lets go.
CVSTORE_API void CvDbE_StripAndTransform(uint32_t keyword, int32_t depth, int32_t mode);
