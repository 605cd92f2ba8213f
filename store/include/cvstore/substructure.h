// Creation guidance and substructure: the guidance that applies where a new keyword is made, the branches
// that guidance asks for (each made as an undoable step), guidance applied to whole subtrees afterwards,
// the nodes with structure below them, tabs with children gathered into bypassed tabs of the active tree
// and restored, and the nodes that an import added below a node of the active tree.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Values of a guidance path entry: the node passed while climbing was a tag node, or any other node.
enum { CV_GUIDANCE_PATH_TAG = 1, CV_GUIDANCE_PATH_OTHER = 2 };

// Modes of CvDbE_GetCreateGuidance: 0 the caller's ordinary call (climbs like 1), 1 climb through the
// ancestors, 2 look at the node alone.
enum { CV_GUIDANCE_FIND = 0, CV_GUIDANCE_CLIMB = 1, CV_GUIDANCE_HERE = 2 };

// Change flag bits that an import leaves for the augmentations of the active tree.
enum : uint32_t {
    CV_CF_CHILD_ADDED = 0x2000, // on a node the import added
    CV_CF_NODES_ADDED = 0x4000, // on a node below which the import added nodes
};

// Appends (child, 0) for each child with a record in child order; a namespace root among them (a module
// mounted here) is looked through, its own children standing in its place. Below a guidance node every
// listed child that is no namespace root becomes a guidance node too. Takes no lock: call it with the
// store lock held.
CVSTORE_API void CvDbE_GetListOfNonModuleChildren(uint32_t keyword, CV_KWLIST_STRUCT_T *list);
// Counts the guidance's branches (its non-module children) and those of them that are not tag nodes; with a
// list, appends (branch record, branch keyword name) for each. Takes the store lock.
CVSTORE_API void CvDbE_CountCgBranches(perTreenode *guidance, int32_t *branches, int32_t *non_tag_branches,
                                       CV_KWLIST_STRUCT_T *list);
// The guidance node that applies to the node, or null. Callers pass depth 0, mode 0 or 2, the node's own
// namespace root as scope and a null path; the deeper calls climb through the ancestors (within scope, and
// out of a module into the namespace of the keyword it is settled under) collecting the path, then descend
// the guidance along it. *deepest, when given, is raised to the deepest level climbed. Takes the store lock.
CVSTORE_API perTreenode *CvDbE_GetCreateGuidance(perTreenode *node, int32_t depth, int32_t mode, uint32_t scope,
                                                 CV_KWLIST_STRUCT_T *path, int32_t *deepest);
// Makes the guidance's branches missing under the target, each through an undo item of kind 309 recorded
// and carried out at *undo_position of undo_list (so the caller opens an undo group first); the value
// travels with each item as its first caller value. Appends the target's keyword (value 0) to created_list
// once per branch made. May turn the target into a buttontab or collection as the guidance asks. Returns
// the number of branches made. Takes the store lock.
CVSTORE_API int32_t CvDbE_CreateAutoBranches(perTreenode *target, perTreenode *guidance, uint32_t created_low,
                                             uint32_t created_high, uint32_t value, CV_KWLIST_STRUCT_T *created_list,
                                             CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position,
                                             CV_KWLIST_STRUCT_T *user_prefixes);
// Makes the branches of every node of the keyword's subtree (guidance nodes and what lies below them left
// out) whose guidance is a key of guidance_keywords. Returns the total number of branches made. Takes the
// store lock.
CVSTORE_API int32_t CvDbE_ApplySubStructure(uint32_t keyword, CV_KWLIST_STRUCT_T *guidance_keywords,
                                            uint32_t created_low, uint32_t created_high, uint32_t value,
                                            CV_KWLIST_STRUCT_T *created_list, CV_KWLIST_STRUCT_T *undo_list,
                                            int32_t *undo_position, CV_KWLIST_STRUCT_T *user_prefixes);
// Appends (node, 0), in pre-order, for every node of the keyword's subtree that has at least two non-module
// children. Takes the store lock.
CVSTORE_API void CvDbE_FindSubstructuredNodes(uint32_t keyword, CV_KWLIST_STRUCT_T *list);
// Gathers (restore 0) the node's subtree in the active tree: every tab, collection or buttontab with
// children shows its bypassed form (the top node itself keeps its form with keep_top); restore non-zero
// brings the unbypassed forms back. The items of the active tree that the nodes have get the new images.
// Takes the store lock.
CVSTORE_API void CvDbE_RecursiveGather(CTreeCtrl *tree, perTreenode *node, int32_t restore, int32_t keep_top);
// When an import added nodes below the node: appends (child, 1) for each child the import added and
// (descendant, 1) for everything below such a child, in pre-order, and clears the import's marks. Takes
// the store lock.
CVSTORE_API void CvDbE_GetActiveTreeAugmentations(perTreenode *node, CV_KWLIST_STRUCT_T *list);
