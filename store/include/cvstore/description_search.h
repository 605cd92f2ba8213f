// Finding the namespace description files (description pictures) that concern keywords of the
// vocabularies: their mirror nodes, the filter over the records tagged with a mirror node, the count of
// files that describe a node, the descriptions that offer updates, modules or language packs, and the way
// back from a description to the node it describes. Also the list of the nodes nearest below a keyword
// that make their own XML output.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

struct SearchContext;

// Test bits of the description filter; the same bits make the state of each record listed.
enum : uint32_t {
    CV_CVSI_TEST_URI = 0x1,         // namespace_uri begins with the node's URI without its version ending
    CV_CVSI_TEST_LANGUAGE = 0x2,    // lang_published starts with one of the languages
    CV_CVSI_TEST_MODULE = 0x4,      // module_root leads to the node
    CV_CVSI_TEST_DESCENDANTS = 0x8, // with 0x4: or to a descendant of the node
    CV_CVSI_TEST_ROOT = 0x10,       // namespace_uri names the node's namespace root or one below the node
    CV_CVSI_ACCEPT_ANY = 0x20,      // accept on the root test, or on the module test without a language slot
    CV_CVSI_SEEN_LANGUAGE = 0x80,   // state only: a lang_published slot was seen
};

// Modes of the relevant-description search.
enum { CV_CVSI_MODULES = 1, CV_CVSI_LANGUAGE_PACKS = 2 };

// Appends (keyword, 0) for the nodes nearest below keyword that are tag nodes (mode 0) or that are not
// (any other mode); a hidden node is replaced by its visible equivalent, or left out when that is hidden
// too. With skip_self set the keyword itself is never listed. Takes the store lock.
CVSTORE_API void CvDbE_MakeListOfXmlMakers(uint32_t keyword, CV_KWLIST_STRUCT_T *list, int32_t skip_self, int32_t mode);

// The node of the mirror vocabulary below cvsi_root whose path of names equals the keyword's path of tag
// nodes; cvsi_root itself for a keyword without tag nodes above it; 0 when a step is missing.
CVSTORE_API uint32_t CvDbE_GetCVSINode(uint32_t keyword, uint32_t cvsi_root);

// Appends (record number, state) for each description record tagged with the mirror node that passes the
// tests selected by flags. A slot whose text cannot be read from the string vault drops its record.
CVSTORE_API void CvDbE_FilterCvsiList(CV_KWLIST_STRUCT_T *result, perTreenode *mirror, const char *namespace_uri,
                                      CV_KWLIST_STRUCT_T *languages, uint32_t flags, uint32_t namespace_uri_keyword,
                                      uint32_t module_root_keyword, uint32_t lang_published_keyword,
                                      uint32_t node_keyword, const char *user_base, CV_KWLIST_STRUCT_T *counters);

// Collects into result the description records about node (see CvDbE_FilterCvsiList), adds the number of
// description files to file_count, and for a tag node stores into the search word of each non-tag node
// nearest below it the number of records that point into it. work is used and emptied.
CVSTORE_API void CvDbE_SearchInCvsiFiles(perTreenode *node, CV_KWLIST_STRUCT_T *result, CV_KWLIST_STRUCT_T *work,
                                         uint32_t cvsi_root, int32_t *file_count, CV_KWLIST_STRUCT_T *user_prefixes,
                                         CV_KWLIST_STRUCT_T *languages, uint32_t flags, uint32_t namespace_uri_keyword,
                                         uint32_t module_root_keyword, uint32_t lang_published_keyword);

// The description records that describe the keyword's namespace, or a module or language pack below it.
CVSTORE_API void CvDbE_FindUpdatables(CV_KWLIST_STRUCT_T *result, uint32_t keyword, uint32_t unused,
                                      CV_KWLIST_STRUCT_T *user_prefixes, CV_KWLIST_STRUCT_T *languages);

// Searches the description files that offer modules (mode 1) or language packs in the given language
// (mode 2) for the nodes of the list (keys: perTreenode*); the results are left in the search context.
// Returns 1 when no search context is given, else 0.
CVSTORE_API int32_t CvDbE_GetRelevantCVSIs(CV_KWLIST_STRUCT_T *nodes, struct SearchContext **search, int32_t mode,
                                           const char *language);

// Empties result, then appends the node's keyword (no description node) or the node that the description
// node stands for below node; nothing when the way cannot be followed.
CVSTORE_API void CvDbE_NavigateFromCVSIToModuleNode(perTreenode *node, perTreenode *description,
                                                    CV_KWLIST_STRUCT_T *result);
