// Small services around namespaces: the qualifier vocabularies that can qualify a tag, the parts of a
// vocabulary URI with the prefix the store knows it by, the forum record of a vocabulary among the
// namespace description records, a new preferred prefix, the user's module below a keyword and the user's
// namespaces and modules that can be published.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

// Values of the publishable list.
enum { CV_PUBLISH_NEW_MINOR = 1, CV_PUBLISH_EDITED = 2 };

// Appends (root node record, 1) for every top-level node that is a qualifier vocabulary. Takes the store
// lock.
CVSTORE_API void CvDbE_GetPotentialQualifiers(CV_KWLIST_STRUCT_T *list);
// Parses a vocabulary URI; 1 when it is a versioned URI under the vocabulary base, else 0. With a prefix
// buffer it receives the prefix the store holds for the URI's namespace (or the one the URI gives when the
// store has none), keywordized to at most 64 characters. Buffers hold 65 bytes. Takes the store lock when
// it looks the namespace up.
CVSTORE_API int32_t CvDb_GetURIInfo(const char *uri, int32_t *minor_position, int32_t *minor, int32_t *major,
                                    char *name, char *prefix, char *user, int32_t *kind);
// Finds the namespace description record of the URI's vocabulary (same URI up to its first underscore, the
// URI's user folder as preferred prefix) with the highest minor above 0 at the major (any when 0) and
// points *forum_id at its forum_id text. *forum_word receives the value word of every forum_id met; where
// forum ids are numbers, the chosen record's number ends in it and *forum_id stays untouched. Outputs stay
// untouched when nothing matches. Takes the store lock.
CVSTORE_API void CvDbE_SearchUriInfo(const char *uri, int32_t major, intptr_t unused1, uint32_t *forum_word,
                                     intptr_t unused2, intptr_t unused3, const char **forum_id);
// Gives the namespace root the preferred prefix; with force 0 a prefix that already has that name stays.
// The renamed prefix keyword is marked edited. Takes the store lock.
CVSTORE_API void CvDbE_SetNewPrefix(uint32_t root, const char *prefix, int32_t force);
// The first child of the keyword that is a live namespace root the user owns (under one of his bases or
// outside the vocabulary base); without one, with create a new module of the keyword, else 0. Takes the
// store lock.
CVSTORE_API uint32_t CvDbE_GetOwnedModule(uint32_t keyword, CV_KWLIST_STRUCT_T *user_bases, int32_t create,
                                          const char *language);
// Appends (root, CV_PUBLISH_NEW_MINOR) for each namespace or module root at or below the keyword whose URI
// lies under user_base with a minor above the one last recorded for publishing, and (root,
// CV_PUBLISH_EDITED) for the others that have edited nodes in the languages; a dead root ends the walk of
// its subtree. top is 1 on the caller's call. Takes the store lock.
CVSTORE_API void CvDbE_FindOwnedPublishables(CV_KWLIST_STRUCT_T *result, uint32_t keyword, int32_t top,
                                             const char *user_base, CV_KWLIST_STRUCT_T *languages);
