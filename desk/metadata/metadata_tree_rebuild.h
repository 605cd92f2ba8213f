// Rebuilding a metadata tree for a file: the tree is cleared and filled again from the file's compartment
// texts and then from the changes saved from an earlier tree.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>

class CCorvaneDoc;
class CMetadataTreeCtrl;
struct CV_ERROR_STRUCT_T;
struct CV_PSTRING_STRUCT_T;
struct CV_DSTRING_SUPPORT_STRUCT_T;

// fileTexts, changesA and changesB hold eight texts each, by compartment code (null entries for none);
// attractorEntry is the keyword of attractor 13's record; fileName is the file's name as the music strings
// know it. The result is that of the last build.
int RebuildMetadataTree(CCorvaneDoc *doc, CMetadataTreeCtrl *tree, LPCWSTR path, char *const *fileTexts,
                        LPCWSTR language, const char *languageUtf8, std::intptr_t attractorEntry, int importOptions,
                        int exportOptions, CV_ERROR_STRUCT_T *errors, char *const *changesA, char *const *changesB,
                        CV_PSTRING_STRUCT_T *musicStrings, CV_DSTRING_SUPPORT_STRUCT_T *musicSupport,
                        const char *fileName, int keepMarks, int flag1, int flag2);
