// The languages in which a keyword's strings exist, and the namespace root among a keyword's equivalents.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

// Property selectors of CvDbE_GetLangList.
enum {
    CV_LANG_ALL = 0,
    CV_LANG_FRIENDLY_NAME = 1,
    CV_LANG_TOOL_TIP = 2,
    CV_LANG_TAP_PROMPT = 3,
    CV_LANG_SYNONYMS_AND_HELP = 4,
    CV_LANG_RECOMMENDED_TRANSLATION = 5,
};

// Fills list with the languages of the keyword's strings: keys are keywords of the language tree (a
// region keyword when the tree knows the code's region), values the string subtree's language keywords
// that gave them; code_1 and code_2 (when not empty) are added with value 0. With descend, child nodes
// count too; with pending, "temp" entries add an entry without key and their language.
CVSTORE_API void CvDbE_GetLangList(uint32_t language_tree, int32_t selector, uint32_t keyword, CV_KWLIST_STRUCT_T *list,
                                   const char *code_1, const char *code_2, int32_t descend, int32_t pending);
// The member of the keyword's equivalence ring that is a namespace root (not the keyword itself when it
// has a ring); without a ring the keyword when it is a root; else 0. Takes no lock.
CVSTORE_API uint32_t CvDbE_GetRootEquivalent(uint32_t keyword);
