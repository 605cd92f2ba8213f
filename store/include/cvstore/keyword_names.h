// Keyword names: the name hash, renaming and the lookup with its match modes.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Lookup flag word: the low two bits choose the mode; bit 0x4 compares names ignoring ASCII case.
enum {
    CV_LOOKUP_UNDER = 0,
    CV_LOOKUP_SAME_NAMESPACE = 1,
    CV_LOOKUP_NEXT_NAMESAKE = 2,
    CV_LOOKUP_ANY = 3,
    CV_LOOKUP_NOCASE = 0x4,
};

// Byte sum of text without its last `trailing` bytes, ASCII letters folded to lower case; with flag set
// (and trailing nonzero) the very last byte counts too.
CVSTORE_API uint32_t CvDb_HashName(const char *text, int32_t trailing, int32_t flag);
CVSTORE_API void CvDb_UnhashKeyword(uint32_t keyword);
// Hashes the keyword under the new name and stores a copy; the caller has unhashed it first.
CVSTORE_API const char *CvDb_SetKeywordName(uint32_t keyword, const char *name);
// The caller holds the store lock.
CVSTORE_API uint32_t CvDb_LookUpKeywordUnlocked(const char *name, uint32_t reference, uint32_t flags,
                                                uint32_t compartment, uint32_t record_filter);
CVSTORE_API uint32_t CvDbE_LookUpKeyword(const char *name, uint32_t reference, uint32_t flags, uint32_t compartment,
                                         uint32_t record_filter);
// The stored name, valid until the keyword is renamed or freed.
CVSTORE_API const char *CvDbE_GetKeywordName(uint32_t keyword);
CVSTORE_API void CvDbE_ChangeName(perTreenode *record, const char16_t *friendly_name, const char16_t *keyword_name,
                                  const char *language, int32_t ignored, int32_t rename);
// 2: the name is the keyword's own; 1: a sibling has it; 0: renamed. The caller holds the store lock.
CVSTORE_API int32_t CvDbu_ChangeKeywordNameW(uint32_t keyword, uint32_t parent, const char16_t *name);
