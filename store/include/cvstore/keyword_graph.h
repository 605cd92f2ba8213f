// The keyword graph: walks and accessors, sorting siblings by friendly name, unhiding, namespace URIs and
// prefixes, pointer paths and their resolution, the linking pass and the equivalence rings.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Pointer kind bits of a pointer word; its low four bits hold the compartment code.
enum : uint32_t {
    CV_PTR_COMPARTMENT_MASK = 0xF,
    CV_PTR_ISA = 0x10,
    CV_PTR_HASA = 0x20,
    CV_PTR_TAKESA = 0x40,
    CV_PTR_FINDSA = 0x80,
    CV_PTR_GRABSA = 0x100,
    CV_PTR_UPGRADESA = 0x200,
};

// Kinds of CvDbE_EquateNodes.
enum {
    CV_EQUATE_GRAB = 0,
    CV_EQUATE_UPGRADE = 1,
    CV_EQUATE_ISA = 2,
};

// Results of CvDbE_MakePathComponents.
enum {
    CV_PATH_NO_CLOSING_QUOTE = -1,
    CV_PATH_NOTHING_AFTER_URI = -2,
};

// The first child with a node record (and, with visible_only, display flag 0x8 clear); 0 when none.
CVSTORE_API uint32_t CvDbE_GetFirstVisibleChild(uint32_t keyword, int32_t visible_only);
// Number of siblings before the keyword in its parent's child list. The caller holds the store lock.
CVSTORE_API uint32_t CvDbE_GetDropPosition(uint32_t keyword);
// Nearest earlier sibling with a node record, or 0. The caller holds the store lock.
CVSTORE_API uint32_t CvDbE_FindSibling(uint32_t keyword);
// Appends (child, 1) for each child with a record, modules left out; the children of bypassed tabs,
// buttontabs and pointers stand in for those nodes.
CVSTORE_API void CvDbE_GetListOfChildKeywords(perTreenode *record, CV_KWLIST_STRUCT_T *list);
// Depth-first search for a live choice item by node name or by code. The caller holds the store lock.
CVSTORE_API uint32_t CvDb_FindDescendantByName(const char *name, uint32_t keyword, int32_t depth);
CVSTORE_API uint32_t CvDb_FindDescendantByCode(int32_t code, uint32_t keyword, int32_t depth);
// The URI of the keyword's namespace, or null. The keyword must have a node record.
CVSTORE_API const char *CvDbu_GetURI(uint32_t keyword);
// Fills buffer (65 bytes): with from_uri the URI's last component without its version suffix, else the
// keyword's preferred prefix (its own name when it has none). Returns buffer.
CVSTORE_API char *CvDbE_GetPrefixName(int32_t from_uri, const char *uri, uint32_t keyword, char *buffer);
// Empties the list and appends (root, 1) for each namespace whose URI begins with the prefix; with
// vocabularies_only, modules and qualifier vocabularies are left out.
CVSTORE_API void CvDbE_GetListOfMatchingVocabs(const char *prefix, CV_KWLIST_STRUCT_T *list, int32_t vocabularies_only);
// prefixes: keys are UTF-8 texts. Appends (root, 0) for each namespace whose URI begins with one.
CVSTORE_API void CvDbE_FindAllUserOwnedVocab(CV_KWLIST_STRUCT_T *prefixes, CV_KWLIST_STRUCT_T *list);
// Sorts the keywords of the item's siblings by friendly name; the caller redraws the tree.
CVSTORE_API void CvDbE_SortTagTreeNodes(CTreeCtrl *tree, HTREEITEM item, const char *language);
// Clear display flag 0x8 on the children of the item's keyword (the tree's root: of keyword 0).
CVSTORE_API void CvDbu_UnHideNodes(CTreeCtrl *tree, HTREEITEM item);
CVSTORE_API void CvDbT_UnHideNonAliasedNodes(CTreeCtrl *tree, HTREEITEM item);
// The keyword's item in the search tree, or null.
CVSTORE_API HTREEITEM CvDbT_GetSearchTreeItem(uint32_t keyword, CTreeCtrl *tree);

// Resolves a pointer path ('/', a quote, the namespace URI, the same quote, a separator, then the slash
// path) into keywords appended to the list. Returns 0, or a CV_PATH_ failure.
CVSTORE_API int32_t CvDbE_MakePathComponents(int32_t ignored, const char *path, const char *tag, uint32_t root,
                                             CV_KWLIST_STRUCT_T *list, uint32_t compartment_mode, const char *text,
                                             int32_t stop_at_first, int32_t report);
// Searches the namespaces reachable from keyword whose URI matches the pattern for the path; split < 0
// takes the pattern's last underscore. Returns 1 when found. The caller holds the store lock.
CVSTORE_API int32_t CvDbu_RecursivePathFinder(const char *path, CV_KWLIST_STRUCT_T *list, uint32_t keyword,
                                              uint32_t compartment_mode, const char *uri_pattern, int32_t split,
                                              const char *text, int32_t stop_at_first, const char *tag, int32_t report);
// Resolves an escaped text of the URI, a double quote and the path. Returns 1 when found.
CVSTORE_API int32_t CvDbE_RecursivePathHelper(const char *escaped_path, CV_KWLIST_STRUCT_T *list, const char *tag,
                                              int32_t report);
// Rebuilds every pointer link of the store from the pointer lists, then sets the global language.
CVSTORE_API void CvDbE_ProcessPointers(const char *language, const char *base_uri_prefix, const char *text);
// Makes the two keywords equivalent and records the pointer; 1, or 0 when they already were.
CVSTORE_API int32_t CvDbE_EquateNodes(perTreenode *a, perTreenode *b, int32_t type, intptr_t ignored1,
                                      intptr_t ignored2, intptr_t ignored3, const char *tag);
// Removes a's pointer to b and takes b out of its equivalence ring. The caller holds the store lock.
CVSTORE_API void CvDbE_RemovePointer(perTreenode *a, perTreenode *b, const char *tag);
CVSTORE_API void CvDb_VerifyPointers(void);
