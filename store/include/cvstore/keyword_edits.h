// Keyword-graph edits that the tag-tree, tag-property and vocabulary panes make.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Makes a keyword without live child nodes a parameter keyword: clears CV_NF2_INUSE and its value
// counters and enables it (CV_KS_ENABLED, CV_NF_ENABLED). A keyword with a live child node stays as it is.
// The two words are not used. Takes the store lock.
CVSTORE_API void CvDbE_ParamizeKeyword(uint32_t keyword, int32_t unused1, int32_t unused2);
// Tree drag and drop: moves the node's keyword under the new parent (renamed by the increment rule when
// the name is taken there; a module root's owner becomes the new parent), then behind the sibling (0:
// first) unless it follows it already or is the sibling, and clears its status bits 0x800 and 0x1000.
// Takes the store lock.
CVSTORE_API void CvDbE_MoveKeywordItem(uint32_t new_parent, uint32_t sibling, perTreenode *node);
// The node's pending string texts of the language (held under "temp" + language): accepted (drop 0) they
// become the language's texts, marked CV_KS_EDITED; either way the pending entries and texts go. Takes the
// store lock.
CVSTORE_API void CvDbE_TransferNewStrings(perTreenode *node, const char *language, int32_t drop);
// The list's keys are node records, the first the master. Each value receives the node's class: 2 when its
// namespace is the user's own vocabulary (CvMarkup_IsUserOwned gives 0 for the bases), 1 otherwise, 0 for
// a null or tagged entry. Every further node joins the master's ring: class 2 with a grabsa pointer to
// the master and CV_DF_HIDDEN, class 1 with an isa pointer, CV_NF_HIDDEN and CV_DF_HIDDEN. A link that would
// close a loop is not made. The first word is not used. Takes the store lock.
CVSTORE_API void CvDbE_CreateEquivalences(int32_t unused, CV_KWLIST_STRUCT_T *nodes, CV_KWLIST_STRUCT_T *user_bases);
// Takes the node and every member of its equivalence ring out of the ring: hidden marks, ring links and
// the isa, grabsa and upgradesa pointers go, and so do the equivalences below each member. The list is
// emptied and receives the ring's node records (the node first); the caller frees it. Takes the store lock.
CVSTORE_API void CvDbE_RemoveEquivalences(perTreenode *node, CV_KWLIST_STRUCT_T *members);
// Cuts the pointer links between a node and the other members of its ring so that it shows on its own:
// a node without pointers loses the other members' pointers to it; a node with pointers loses those to
// the live member when no other member has a live link. Its hidden marks go with the links. A node in no
// ring changes nothing. Paths resolve with the language. Takes the store lock.
CVSTORE_API void CvDbE_BreakLinks(perTreenode *node, const char *language);

// Rebuilds the English friendly names of the node and every node below it from their keyword names
// (underscores become blanks, "aposs" and "apos;s" become 's), children first; a nameless keyword is named
// "was_null". A node whose cached name has underscores and is longer than its keyword name keeps its
// friendly name. Takes the store lock.
CVSTORE_API void CvDbE_FixFriendlyNames(perTreenode *node);
// Gloss-over bits 0 to 9 of a node (TAP buttons): with toggle the bit flips and its new state (1 or 0) is
// returned; otherwise it is set or cleared as set says and set is returned. Another bit number gives 0
// and changes nothing. Takes the store lock.
CVSTORE_API int32_t CvDbE_AdjustGlossOver(int32_t bit, perTreenode *node, int32_t toggle, int32_t set);
// Copies the source's gloss-over word to the destination. Takes the store lock.
CVSTORE_API void CvDbE_CloneGlossover(perTreenode *source, perTreenode *destination);
// Called at mode changes and document events; it has nothing to do and returns 0.
CVSTORE_API int32_t CvDbE_UpdateGlossover(intptr_t unused1, intptr_t unused2);
