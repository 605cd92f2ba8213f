// Per-language string properties of keywords (friendly name, help text, tool tip, ...).
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Sets (or with remove, removes) the property's text in the language; nothing happens for an empty
// language. The outcome is reported through the status words.
CVSTORE_API void CvDb_ChangeFriendlyStringA(perTreenode *record, const char *text, const char *language,
                                            int32_t keep_existing, int32_t ignored, const char *property,
                                            int32_t remove, int32_t *status_in_out, int32_t *status_out,
                                            uint32_t *language_keyword_out);
