// Keywords from text: tab-indented outlines, delimited keyword paths, IPTC keyword texts and renaming,
// and the path delimiters that the options can select.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Mask bits of HasDelimiters, in tie order.
enum {
    CV_DELIM_DOT = 0x1,
    CV_DELIM_COMMA = 0x2,
    CV_DELIM_SEMICOLON = 0x4,
    CV_DELIM_COLON = 0x8,
    CV_DELIM_BAR = 0x10,
    CV_DELIM_SLASH = 0x20,
    CV_DELIM_BACKSLASH = 0x40,
};

// Results of CvDbE_ProcessTabbedKeywordCreation.
enum {
    CV_TABBED_DONE = 0,
    CV_TABBED_LEVEL_JUMP = -1,
    CV_TABBED_EMPTY_NAME = -2,
    CV_TABBED_BAD_LINE = -3,
    CV_TABBED_TOO_DEEP = -4,
};

// The selected delimiter that occurs most often in text (ties keep the earlier bit); when none occurs,
// *delimiter is left alone and returned.
CVSTORE_API int32_t HasDelimiters(const char *text, uint32_t mask, char *delimiter);
// The one-character path delimiter that bits 16 to 18 of flags select ("/" for 0).
CVSTORE_API const char *CvDb_GetPathDelimiter(uint32_t flags);

// Makes the keywords of a tab-indented outline below parent, as accepted buttons with the line texts as
// friendly names. Checks the whole text before creating anything: a failing text creates nothing.
// Returns a CV_TABBED_ code.
CVSTORE_API int32_t CvDbE_ProcessTabbedKeywordCreation(const char16_t *text, intptr_t unused1, uint32_t parent,
                                                       uint32_t created_low, uint32_t created_high, intptr_t unused2,
                                                       const char *language);

// Finds or makes the keyword path of one escaped UTF-8 text; each level's keyword goes into result
// (value 1). Returns the keyword of the last level, or 0 when the text ends with the delimiter.
CVSTORE_API uint32_t CvDbE_HarvestPathedString(CV_KWLIST_STRUCT_T *result, const char *text, uint32_t path_parent,
                                               uint32_t plain_parent, intptr_t unused1, intptr_t unused2,
                                               uint32_t delimiter_mask, uint32_t created_low, uint32_t created_high,
                                               const char *language);

// Harvests the keyword texts (pdf Keywords, hierarchicalSubject) of every image that does not carry the
// system's own compartment, each as one path as by CvDbE_HarvestPathedString.
CVSTORE_API void CvDbE_HarvestTags(uint32_t path_parent, uint32_t plain_parent, intptr_t unused1, intptr_t unused2,
                                   uint32_t delimiter_mask, uint32_t created_low, uint32_t created_high,
                                   const char *language);

// Hands one IPTC keyword text to the IPTC keyword import below parent (parse_state: the reader's state
// that carries the import options); returns the import's result.
CVSTORE_API int32_t CvDbE_FileIptcKeyword(const char16_t *text, perTreenode *parent, intptr_t unused,
                                          void *parse_state);

// 0: renamed; 1: another child of parent has the name; 2: the keyword already has it.
CVSTORE_API int32_t CvDbE_ChangeKeywordNameA(uint32_t keyword, uint32_t parent, const char *text);
