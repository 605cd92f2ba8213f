// Language packs: the writer of a namespace's texts in one language, and the small functions that
// name language entries for display.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/namespace_description.h"

#include <stdint.h>

// Writes the texts of the namespace under root in the language code. mode 3 takes only edited texts,
// mode 2 leaves out texts in review, any other mode takes every text. frame: write the document frame
// when doc is empty. With survey set nothing is written and the languages found below languages_root
// are marked with change flag 0x4 instead. doco and desc_doc may be null. Returns the number of
// contributions written (in survey mode, the languages newly marked). Takes no lock: the caller runs
// between store operations.
CVSTORE_API int32_t CvDb_MakeLangPack(CV_XML_STRUCT_T *doc, uint32_t root, const char *code, int32_t mode,
                                      int32_t survey, uint32_t languages_root, CV_KWLIST_STRUCT_T *unused,
                                      int32_t frame, CV_CVNS_DOCO_STRUCT_T *doco, CV_XML_STRUCT_T *desc_doc);
// One node and its subtree; work is a scratch list of the caller.
CVSTORE_API int32_t CvDb_MakeLangPackPart(CV_XML_STRUCT_T *doc, uint32_t keyword, const char *code, int32_t mode,
                                          int32_t survey, uint32_t languages_root, int32_t top,
                                          CV_KWLIST_STRUCT_T *work, CV_KWLIST_STRUCT_T *unused,
                                          CV_XML_STRUCT_T *desc_doc, CV_CVNS_DOCO_STRUCT_T *doco, uint32_t depth);
// Writes one property's block of texts (keys of texts are text keywords); *count grows by the texts
// written.
CVSTORE_API void CvDb_WriteLangTexts(CV_XML_STRUCT_T *doc, const char *property, CV_KWLIST_STRUCT_T *texts,
                                     int32_t *count);

// The child of keyword named exactly code; with exact_only 0 and no exact match, the last child that
// shares the code's first two characters. 0 when none.
CVSTORE_API uint32_t CvDb_FindLangEntryInKw(uint32_t keyword, int32_t exact_only, const char *code);
// Display name of a language tree item ("x-default", "en", "en-US") into out (size in characters).
CVSTORE_API void CvDb_MakeLang(uint32_t item_data, char16_t *out, uint32_t size, uint32_t languages_root);
// Language code of a language entry (or the quarantine label of a "temp" entry) into out (size in bytes).
CVSTORE_API void CvDb_MakeLangA(uint32_t keyword, char *out, int32_t size, uint32_t languages_root,
                                int32_t long_messages, const char *unused);
