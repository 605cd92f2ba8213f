// Namespaces and their universe roots: finding and creating the root keyword of a vocabulary URI, the
// namespace record a root carries, the user's personal namespace and the namespace declarations of
// vocabulary documents.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The record a namespace root's node record points to (zero-filled tagged block, tag "nsrc"). Field order
// and widths are the ones the catalogue file keeps.
typedef struct CV_NAMESPACE_RECORD {
    uint32_t words[4];
    uint32_t word5;
    uint64_t modification_time; // stamped when a keyword is added below the namespace
    uint16_t version1[2];
    uint16_t loaded_version[2]; // major, minor of the version the store holds
    uint16_t newest_version[2]; // major, minor of the newest version referred to
    uint16_t version4[2];
    uint64_t loaded_time;
    uint64_t newest_time;
    int32_t owning_module; // a module's owning keyword; -1 when unknown
} CV_NAMESPACE_RECORD;

// Mode flags of the root finder.
enum {
    CV_NS_LOOKUP_ONLY = 1,
    CV_NS_RECORD_NEWEST = 2, // with CV_NS_LOOKUP_ONLY: record the URI's version as the newest
    CV_NS_IMPORTED = 4,      // a new root's visible copy goes into the imported-vocabularies folder
    CV_NS_NO_COPY = 8,       // with CV_NS_IMPORTED: no visible copy
};

// Vocabulary kinds of the root finder.
enum { CV_NS_VOCABULARY = 0, CV_NS_QUALIFIER = 1, CV_NS_MODULE = 2 };

// The root keyword of the URI's namespace, found or (unless mode has bit 1) created; 0 when none. With an
// undo context (the position in undo_list), a new root's visible copy is made through undo items there.
CVSTORE_API uint32_t CvDbs_FindUniverseRootForNamespace(uint32_t parent, const char *name, const char *uri,
                                                        int32_t mode, int32_t compartment, int32_t kind,
                                                        uint32_t time_low, uint32_t time_high, int32_t *undo_context,
                                                        CV_KWLIST_STRUCT_T *undo_list,
                                                        CV_KWLIST_STRUCT_T *user_prefixes);
CVSTORE_API uint32_t CvDbs_FindUniverseRootForNamespaceU(uint32_t parent, const char16_t *name, const char16_t *uri,
                                                         int32_t mode, int32_t compartment, int32_t kind,
                                                         uint32_t time_low, uint32_t time_high, int32_t *undo_context,
                                                         CV_KWLIST_STRUCT_T *undo_list,
                                                         CV_KWLIST_STRUCT_T *user_prefixes);
// The root of a loaded namespace, or 0; never creates anything.
CVSTORE_API uint32_t CvDbs_GetRoot(const char *uri);
// The root of the user's personal namespace (made when missing); 0 for a null user name.
CVSTORE_API uint32_t CvDb_MakeDefaultPersonalNamespaceW(const char16_t *user_name, const char16_t *namespace_name,
                                                        int32_t major, int32_t minor);
CVSTORE_API uint32_t CvDb_MakeDefaultPersonalNamespaceA(const char *user_name, const char *namespace_name,
                                                        int32_t major, int32_t minor);
// *counter becomes the first number from its value on that no sibling of the keyword uses as
// "<name>_<number>"; the node is marked for a label edit and is no longer its own namespace root.
CVSTORE_API void CvDb_RevisePersonalNamespace(uint32_t keyword, int32_t *counter);
// Resizes a tagged block to size x count bytes (a null block gives a new one), the added bytes zero.
CVSTORE_API void *CvDb_Realloc(void *block, int32_t size, int32_t count, const char *tag);

// What the XML reader lends a namespace declaration.
typedef struct CV_NS_DECLARATION_CONTEXT {
    int32_t *undo_context; // the position in undo_list; used with reader flag CV_READER_UNDO
    CV_KWLIST_STRUCT_T *undo_list;
    CV_KWLIST_STRUCT_T *user_prefixes;
    uint64_t time;      // creation time of new roots
    const char *detail; // set to the reason of a refused declaration
} CV_NS_DECLARATION_CONTEXT;

// Reader flags the declaration reads.
enum { CV_READER_UNDO = 0x20, CV_READER_CHECKING = 0x80 };

// Reads `="uri"` or `:prefix="uri"` at position (just behind "xmlns") of text, binds the prefix to the
// namespace root (found or made) by appending (tagged prefix copy, root, minor version) to prefixes.
// Returns the position behind the attribute and the white space after it, or minus the position.
CVSTORE_API int32_t CvDb_ReadNamespaceDeclaration(int32_t reader_flags, const char *text, int32_t position,
                                                  uint32_t parent, CV_PREFIX_URILIST_STRUCT_T *prefixes,
                                                  int32_t compartment, CV_NS_DECLARATION_CONTEXT *context);

// Reads the XML of one node and its descendants into the store under keyword: a checking pass, then
// (unless check_only) the storing pass. words and reader_arguments go to the reader unchanged; the
// language tree is the "languages" child of language_keyword. 0, -1 (checking failed) or -3 (storing
// failed).
CVSTORE_API int32_t CvDbE_GetNamespaceFragment(const char *xml, uint32_t keyword, intptr_t word1, intptr_t word2,
                                               uint32_t language_keyword, CTreeCtrl *tree, void *reader_arguments,
                                               int32_t check_only);
