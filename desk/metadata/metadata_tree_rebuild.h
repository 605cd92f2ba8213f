// Carrying the user's edits from one file to the next through a metadata tree: the edits of a tree are
// captured as XML, and a tree is rebuilt from a file's own compartments and then from captured edits.
// The document uses the same functions when it refreshes a file's tree.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>

class CCorvaneDoc;
class CMetadataTreeCtrl;
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
struct CV_ERROR_STRUCT_T;
struct CV_PSTRING_STRUCT_T;
struct CV_DSTRING_SUPPORT_STRUCT_T;

// Releases the sixteen texts and, when the tree has a root, exports it twice over all compartments: the
// items marked for removal (red) into changesB and the added ones (green) into changesA, eight texts
// each by compartment code (null where a compartment has none), released with CvMarkup_xml_free.
// optionWord is the export's option word, tagText and languageText its tag buffer and language.
void MakeMetadataXml(CMetadataTreeCtrl *tree, char **changesA, char **changesB, LPCWSTR languageText,
                     std::uint32_t optionWord, std::int32_t *counter, std::intptr_t word1, std::intptr_t word2,
                     std::intptr_t attractorEntry, const char *tagText, const char *languageBuffer, std::intptr_t word3,
                     std::intptr_t spare);

// Clears the tree below its root (made with the path as its text when missing) and builds it again: the
// file's texts, then changesB (removals; with keepMarks the items it marks are taken out), then
// changesA (additions). Without keepMarks the node records below the root first get the tree's mark
// bit. errors receives the parse errors; the result is that of the last build. The music string tables
// take no part in a compartment build; signatureText is the file name the parser sees.
int RebuildMetadataTree(CCorvaneDoc *doc, CMetadataTreeCtrl *tree, LPCWSTR path, char *const *fileTexts,
                        LPCWSTR languageText, const char *tagText, std::intptr_t attractorEntry, std::intptr_t word1,
                        std::intptr_t word2, std::int32_t *changeCounter, char *const *changesA, char *const *changesB,
                        CV_PSTRING_STRUCT_T *musicStrings, CV_DSTRING_SUPPORT_STRUCT_T *musicSupport,
                        const char *signatureText, int keepMarks, int flag1, int flag2, CV_ERROR_STRUCT_T *errors);

// Below item (null: the root) removes what must not be carried on. Mode 0: changed and removed
// (yellow, red) values; mode 1: the subtrees of nodes that carry 0x200; mode 2: every parameter without
// 0x200 and every childless item. Returns the number of items removed; mode 1 always reports 0.
int PruneMetadataTree(CMetadataTreeCtrl *tree, HTREEITEM item, int mode, int clearOption);
