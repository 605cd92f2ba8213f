// What the keyword store needs of the tree presentation: icons, attractors, effective parents, the
// active-tree-changed flag and the list of keywords made since it was last taken.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

enum { CV_ATTRACTOR_COUNT = 32, CV_ATTRACTOR_NO_NAMESPACE = 20 };

// One attractor: a folder of the tag trees that gathers keywords of one kind.
typedef struct CV_ATTRACTOR_T {
    char16_t *folder_path; // tagged, owned by the record
    int32_t kind;
    uint32_t keyword; // the folder node; 0 while the folder does not exist
    char16_t *label;  // tagged, owned by the record
    HTREEITEM items[CV_TREE_SLOTS];
} CV_ATTRACTOR_T;

// Tree image index of the node's item: state block x 115 + icon number.
CVSTORE_API int32_t CvDb_GetIcon(int32_t zero, perTreenode *record, uint32_t display_flags,
                                 CV_KWLIST_STRUCT_T *user_prefixes, CV_KWLIST_STRUCT_T *languages, int32_t in_tab,
                                 void *unused1, void *unused2);
// No lock and no range check: number must be 0 to 31.
CVSTORE_API CV_ATTRACTOR_T *CvDbE_GetAttractorList(int32_t number);
CVSTORE_API perTreenode *CvDbE_GetEffectiveParentTS(uint32_t keyword, CV_KWLIST_STRUCT_T *list,
                                                    const char *user_prefix);
// The node as the trees show it: a hidden node (display flag 0x8) with equivalents gives the first ring
// member that is not hidden; when every member is hidden the node's own hidden flag is cleared and the node
// given. Any other record, null or a tagged value comes back unchanged. Takes the store lock.
CVSTORE_API perTreenode *CvDbE_GetVisibleEquivalentTS(perTreenode *record);
CVSTORE_API int32_t CvDb_WasActiveTreeChanged(void);
CVSTORE_API void CvDb_ResetWasActiveTreeChanged(void);
// Count of the new-keyword list; with a list, copies the entries there and empties the new-keyword list.
CVSTORE_API int32_t CvDbE_GetNewKeywordList(CV_KWLIST_STRUCT_T *list);
