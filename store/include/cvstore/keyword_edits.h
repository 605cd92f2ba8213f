// Keyword-graph edits that the tag-tree, tag-property and vocabulary panes make.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

// Takes the node and every member of its equivalence ring out of the ring: hidden marks, ring links and
// the isa, grabsa and upgradesa pointers go, and so do the equivalences below each member. The list is
// emptied and receives the ring's node records (the node first); the caller frees it. Takes the store lock.
CVSTORE_API void CvDbE_RemoveEquivalences(perTreenode *node, CV_KWLIST_STRUCT_T *members);
