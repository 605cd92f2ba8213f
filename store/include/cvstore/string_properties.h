// Per-language string properties of keywords (friendly name, help string, tool tip, TAP prompt, synonym
// list, recommended translation), the text search over names and strings, and the store's language and
// time zone.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Selection bits of CvDbu_GetListOfKeywordStrings.
enum : uint32_t {
    CV_STR_TOOL_TIP = 0x1000000,
    CV_STR_FRIENDLY_NAME = 0x2000000,
    CV_STR_HELP_STRING = 0x4000000,
    CV_STR_SYNONYM_LIST = 0x8000000,
    CV_STR_RECOMMENDED_TRANSLATION = 0x10000000,
    CV_STR_TAP_PROMPT = 0x20000000,
};

// Flags of CvDbE_FindInDatabase.
enum : uint32_t {
    CV_FIND_FORWARD = 0x1,
    CV_FIND_BACKWARD = 0x2,
    CV_FIND_CASE = 0x4,
    CV_FIND_WHOLE_WORD = 0x8,
    CV_FIND_UNACCEPTED = 0x10,
    CV_FIND_EDITED = 0x80,
    CV_FIND_ALL_STRINGS = 0x100,
};

// The 64-bit value of text read as a value of the record's parameter and data type (choice values are
// looked up among the record's children; a text value is a new block the caller frees). 0 when the text
// does not read as that type.
CVSTORE_API uint64_t CvDbE_EvaluateParameter(perTreenode *record, const char16_t *text, const char *language);
// The same for the given types; a rational holds the numerator in the high and the denominator minus one
// in the low 32 bits.
CVSTORE_API uint64_t CvDbE_EvaluateParameterString(int32_t param_type, int32_t data_type, const char *text,
                                                   const char *language);
// *text receives a new UTF-8 block with the value as text by the record's parameter type (texts copied or
// read back from the vault, choices by the chosen keyword's friendly name in the language, an empty text
// for opaque values and keywords that are no parameter); the caller frees it. The caller holds the store
// lock.
CVSTORE_API void CvDb_ParamValueToText(intptr_t ignored, perTreenode *record, uint32_t value_low, uint32_t value_high,
                                       char **text, const char *language);

// Text of the property in the language: the exact code, then its two-letter language, then "x-default",
// then (unless exact) the keyword's name. A null language gives the record's cached friendly name. The
// text goes into buffer (size units) or, without a buffer, into a new block with the tag that the
// caller frees. Null for keyword 0, a keyword without a record, or (exact) no text.
CVSTORE_API char16_t *CvDbE_GetFriendlyName(uint32_t keyword, const char *language, int32_t exact, const char *tag,
                                            char16_t *buffer, int32_t size);
CVSTORE_API char16_t *CvDbE_GetFriendlyString(uint32_t keyword, const char *language, int32_t exact, const char *tag,
                                              char16_t *buffer, int32_t size, const char *property);

// Texts without fallback to "x-default" (mode 0 also accepts the last entry of the same two-letter
// language), trimmed of blanks and line ends; null when there is none. The caller frees the blocks.
CVSTORE_API char16_t *CvDbu_GetToolTipString(perTreenode *record, const char *language, int32_t mode);
// which 0: the tool tip; otherwise the help string.
CVSTORE_API char *CvDbu_GetHelpStringA(perTreenode *record, int32_t which, const char *language, int32_t mode,
                                       const char *tag);
CVSTORE_API char *CvDbu_GetTapPromptA(perTreenode *record, const char *language, int32_t mode, int32_t ignored);
// The UTF-16 forms of the two getters, in a block with the given tag that the caller frees; null when
// there is no text.
CVSTORE_API char16_t *CvDbu_GetHelpStringW(perTreenode *record, int32_t which, const char *language, int32_t mode,
                                           const char *tag);
CVSTORE_API char16_t *CvDbu_GetTapPromptW(perTreenode *record, const char *language, int32_t mode, const char *tag);
CVSTORE_API char *CvDbu_GetSynonymListA(perTreenode *record, const char *language, int32_t mode, const char *tag);
// Into the caller's buffer; returns the buffer, or null when there is no text.
CVSTORE_API char *CvDbu_GetTranslatorIdA(perTreenode *record, const char *language, int32_t mode, char *buffer,
                                         int32_t size);

// Setters: 1 when the stored text changed, else 0. keep: an existing entry of the language stays.
CVSTORE_API int32_t CvDb_ChangeHelpStringA(perTreenode *record, const char *text, const char *language, int32_t keep,
                                           int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTooltipA(perTreenode *record, const char *text, const char *language, int32_t keep,
                                        int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTapPromptA(perTreenode *record, const char *text, const char *language, int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeSynonymListA(perTreenode *record, const char *text, const char *language,
                                            int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTranslatorIdA(perTreenode *record, const char *text, const char *language,
                                             int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeHelpStringW(perTreenode *record, const char16_t *text, const char *language,
                                           int32_t keep, int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTooltipW(perTreenode *record, const char16_t *text, const char *language, int32_t keep,
                                        int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTapPromptW(perTreenode *record, const char16_t *text, const char *language,
                                          int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeSynonymListW(perTreenode *record, const char16_t *text, const char *language,
                                            int32_t ignored);
CVSTORE_API int32_t CvDb_ChangeTranslatorIdW(perTreenode *record, const char16_t *text, const char *language,
                                             int32_t ignored);

// Sets (or with remove, removes) the property's text in the language; nothing happens for an empty
// language. The outcome is reported through the status words: status_in_out receives the language
// entry's status before the change (or, with language_keyword_out given, supplies its review bits),
// status_out its status after.
CVSTORE_API void CvDb_ChangeFriendlyStringA(perTreenode *record, const char *text, const char *language,
                                            int32_t keep_existing, int32_t ignored, const char *property,
                                            int32_t remove, int32_t *status_in_out, int32_t *status_out,
                                            uint32_t *language_keyword_out);

// Appends every language entry that holds a text under the selected properties.
CVSTORE_API void CvDbu_GetListOfKeywordStrings(perTreenode *record, uint32_t selection, CV_KWLIST_STRUCT_T *list);

// The first record in the start record's subtree (null: the whole store) that matches the text or the
// flags; null when none does. languages: keys are language keywords, the first one is searched.
CVSTORE_API perTreenode *CvDbE_FindInDatabase(perTreenode *start, perTreenode *skip, const char16_t *text,
                                              uint32_t flags, int32_t no_descent, intptr_t ignored1, intptr_t ignored2,
                                              intptr_t ignored3, intptr_t ignored4, CV_KWLIST_STRUCT_T *languages,
                                              const char *user_prefix);

// A code of more than 30 characters, or null, changes nothing.
CVSTORE_API void CvDbu_SetGlobalLanguage(const char *language, int32_t ignored);
// The time zone of the store's time stamps; the second pair is not used.
CVSTORE_API void CvDbu_SetGlobalTimezone(int32_t hours, int32_t minutes, int32_t hours2, int32_t minutes2);

CVSTORE_API int32_t CvDbE_MakeNewFriendlyName(void);
CVSTORE_API int32_t CvDb_SplitAnalogKeyword(void);
CVSTORE_API int32_t CvDb_ExpandSearchNode(void);
CVSTORE_API int32_t CvDb_AllNewFriendlyNamesA(void);
