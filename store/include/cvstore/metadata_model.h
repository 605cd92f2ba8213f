// What the keyword store needs of the metadata model.
#pragma once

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
