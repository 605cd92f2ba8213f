// Destroying keywords: a keyword goes together with the other members of its equivalence ring, marked
// destroyed and hidden in place, and the namespace root among a node's equivalents.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Destroys the keyword and every other member of its ring once all of them may go: each member with a
// node record loses its pointers and extra list, leaves the ring and is marked hidden and CV_NF_DEAD; its
// slot, name and links stay, and lookups pass over it. A destroyed namespace root's URI leaves the URI
// hash. Returns 0 when destroyed (with check_only set: when it may be, changing nothing), or the first
// refusal, which changes nothing: 1 a tapped button-like node (unless forced), 2 a grabsa node in a ring,
// 5 the same when the member two places along its ring is hidden, 3 a child other than a string property
// (friendly_name, help_string, tool_tip, TAP_prompt, synonym_list, recommended_translation, a nameless or
// "/" child, or one destroyed already). A keyword destroyed already gives 0. Takes the store lock.
CVSTORE_API int32_t CvDbE_DestroyKeyword(uint32_t keyword, int32_t force, int32_t check_only);
// The node record of the namespace root among the node's equivalents: the first member along its ring,
// from its link on, that is its own root (the node itself is not considered); for a node without a ring,
// the node when it is a namespace root. Null otherwise, and for null and tagged values. Takes the store
// lock.
CVSTORE_API perTreenode *CvDbE_FindEquivalentRoot(perTreenode *node);
