// Modules and revisions of namespaces: moving a namespace to another minor version of its URI,
// renumbering after edits, major revisions of a personal namespace, settling a module under the node
// that owns it, and keyword nodes for importers.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Ways of CvDbE_RenumberNodeNamespace.
enum {
    CV_RENUMBER_NEXT_MINOR = 0,  // the URI's minor plus 1
    CV_RENUMBER_NEWEST = 1,      // the newest minor referred to
    CV_RENUMBER_PAST_NEWEST = 2, // the newest minor plus 1
};

// Binds the root to the URI of its namespace with the given minor version; the old URI keeps finding it.
CVSTORE_API void CvDbE_MoveNamespaceToVersion(const char *uri, int32_t minor, perTreenode *root,
                                              CV_KWLIST_STRUCT_T *user_prefixes);
// Moves the root's namespace to a new minor version; a root whose URI is not a vocabulary URI stays.
CVSTORE_API void CvDbE_RenumberNodeNamespace(perTreenode *root, int32_t way, CV_KWLIST_STRUCT_T *user_prefixes);
// Makes (or finds) the user's personal namespace with the name at the major version, minor 1.
CVSTORE_API void CvDb_CreateMajorRevision(uint32_t root, int32_t major, const char *namespace_name,
                                          const char *user_name);
// Shows a module under its owning node instead of in an attractor folder; with flag clear, an owning
// node whose parent is 0 or -1 leaves the module as it is.
CVSTORE_API void CvDbE_EnsconceModule(perTreenode *module_root, uint32_t ignored_low, uint32_t ignored_high,
                                      int32_t flag);
// The existing node child of that name (its record into *record when that is null), or 0 after making
// one; the new keyword's number is then in the record.
CVSTORE_API uint32_t CvDbE_MakeKeywordNode(const char *name, int32_t kind, uint32_t parent, perTreenode **record,
                                           int32_t word, uint32_t time_low, uint32_t time_high, int32_t node_type);

// Equivalence kind bits of the migration mode, and the bit that forces a copy even where a counterpart
// exists.
enum { CV_MIGRATE_EQUIVALENCE_MASK = 0x7, CV_MIGRATE_FORCE_COPY = 0x8 };

// Moves the node's subtree into the destination (or the user's own module of it), recording and carrying
// out undo items at *undo_position (null: at the end of the list) of undo_list. Returns 0, or -1 when a
// node that needs a new name has a name longer than 60 characters (its subtree is not visited).
// An undo item of kind 304 carries the same request: keyword = the node, further keyword = the
// destination, caller values = (mode, merge flag); its details give the language in texts[0], the time
// in creation_time and the use-destination flag in skip_code.
CVSTORE_API int32_t CvDbE_RecursivelyMigrate(perTreenode *node, uint32_t destination, const char *language,
                                             intptr_t ignored1, uint32_t time_low, uint32_t time_high,
                                             int32_t use_destination, CV_KWLIST_STRUCT_T *user_prefixes, int32_t merge,
                                             int32_t mode, intptr_t ignored2, CV_KWLIST_STRUCT_T *undo_list,
                                             int32_t *undo_position);
