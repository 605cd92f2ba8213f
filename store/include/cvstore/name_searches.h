// Keywords found by what the user types: by friendly name in a language, or by name; and the removal of a
// keyword from its equivalence ring.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Appends to list (value 1) every keyword whose friendly name in the language matches text. With an
// asterisk after the first character, the name must begin with the text before it; otherwise the text
// must equal a run of whole words of the name, and a keyword is appended once for each run it matches.
// Flag CV_LOOKUP_NOCASE ignores the case of ASCII letters.
CVSTORE_API void CvDb_LookUpFriendlyNameList(const char *text, intptr_t ignored1, CV_KWLIST_STRUCT_T *list,
                                             uint32_t flags, intptr_t ignored2, intptr_t ignored3,
                                             const char *language);
// Adds to list (value 0) every keyword of the name that CvDb_LookUpKeywordUnlocked finds from parent
// with the flags and the namespace filter, and each namesake after it. Runs without the store lock, like
// the look-up. Returns 0.
CVSTORE_API int32_t CvDb_LookUpKeywordList(const char *name, uint32_t parent, CV_KWLIST_STRUCT_T *list, uint32_t flags,
                                           uint32_t filter);
// Takes a out of its equivalence ring: a ring of two leaves both members alone, a larger ring closes up.
// b is not read.
CVSTORE_API void CvDbE_RemoveEquivalence(perTreenode *a, perTreenode *b);

#ifdef __cplusplus
}
#endif
