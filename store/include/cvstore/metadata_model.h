// What the keyword store needs of the metadata model.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The node record of the keyword's parent, or null.
CVSTORE_API perTreenode *CvDbu_GetParentTS(uint32_t keyword);
// The UTF-16 form of CvDb_ChangeFriendlyStringA, with the same arguments.
CVSTORE_API void CvDb_ChangeFriendlyStringW(perTreenode *record, const char16_t *text, const char *language,
                                            int32_t keep_existing, int32_t ignored, const char *property,
                                            int32_t remove, int32_t *status_in_out, int32_t *status_out,
                                            uint32_t *language_keyword_out);
// Resolves a slash path (optionally in double quotes, then ending at the closing one) below start,
// component by component; the last component is looked up with the compartment filter. A missing last
// component gives the last keyword found unless quiet is set. The keyword found is added to the list;
// returns 1, or 0 when nothing was found. "/" alone stands for start. The caller holds the store lock.
CVSTORE_API int32_t CvDb_FindPointerDest(const char *path, CV_KWLIST_STRUCT_T *list, uint32_t start,
                                         uint32_t compartment, intptr_t unused, const char *tag, int32_t quiet);
