// Small services on the trees the store fills: adding or relabelling a keyword in the all-tags tree,
// finding a node's item in a metadata tree, sorting, expanding and re-expanding subtrees, dropping hidden
// duplicates, tracking the keywords whose dynamic strings a metadata tree shows, and declaring the
// namespaces of a subtree. None of these takes the store lock; they run on the thread that owns the tree.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The keywords whose dynamic strings a metadata tree shows: count entries of keywords (a block tagged
// "ads1" that grows by 256 entries, freed by its owner). A zero-filled record is an empty tracker.
typedef struct CV_DSTRINGS_TRACKER_T {
    int32_t count;
    int32_t capacity;
    int32_t unused;
    uint32_t *keywords;
} CV_DSTRINGS_TRACKER_T;

// Puts the node into the all-tags tree: under the all-tags item of its nearest ancestor with a node record
// (that ancestor's visible equivalent; null when that has no item), or under the tree's first root item
// when no ancestor has a record, after its nearest preceding sibling that has an item. Returns the new
// item. A node that has an all-tags item already only gets its friendly name in the language as that
// item's text, and null comes back.
CVSTORE_API HTREEITEM AddNodeToTagTree(CTreeCtrl *tree, perTreenode *node, CV_KWLIST_STRUCT_T *bases,
                                       uint32_t display_flags, const char *language, CV_KWLIST_STRUCT_T *languages);
// The tree's first root item when it has no child item; else null.
CVSTORE_API HTREEITEM CvDb_TheOnlyNode(CTreeCtrl *tree);
// Sorts the children of every item at and below the item alphabetically, the deepest first.
CVSTORE_API void CvDbu_SortChildNodes(CTreeCtrl *tree, HTREEITEM item);
// Expands the item and every item below it that has children, except the subtrees of items whose
// namespace has `reacquire` and items whose label holds "=" over a single child (left as they are).
CVSTORE_API void CvDbu_ExpandAllNodes(CTreeCtrl *tree, HTREEITEM item);
// Gives the node of the item and of every item below it that has children `metadata_tree_expand`.
CVSTORE_API void CvDbu_AutoExpandAllNodesOn(CTreeCtrl *tree, HTREEITEM item);
// The record's item below the given item (null: the tree's first root item), depth first; items of
// parameter nodes and items without data end their branch.
CVSTORE_API HTREEITEM CvDbu_isMetaDescendant(CTreeCtrl *tree, HTREEITEM below, perTreenode *node);
// Expands again what was expanded in a metadata tree: with force, or when the item's node carries
// CV_DF_METADATA_EXPANDED, the item's children are restored (without force) and the item expanded.
// Takes the store lock.
CVSTORE_API void CvDbT_RestoreExpansion(CTreeCtrl *tree, HTREEITEM item, int32_t force);
// With add, puts the keyword into the tracker unless it is there; without, takes it out (the last entry
// fills its place).
CVSTORE_API void CvDbu_TrackDStrings(uint32_t keyword, int32_t add, CV_DSTRINGS_TRACKER_T *tracker);
// Deletes, deepest first, the leaf items at and below the item whose nodes are hidden behind another member
// of their equivalence ring that has an item in this tree (kept when none has).
CVSTORE_API void CvDb_RecursiveDeleteInvisibleNodes(CTreeCtrl *tree, HTREEITEM item);
// For the keyword's subtree (with siblings, also the following siblings' subtrees): each namespace root
// among a keyword and its equivalents is marked as used (mark), or, in the write pass, declared once as
// "  xmlns:prefix='uri'" on its own line in the document, escaped. A mark pass then a write pass declares
// every namespace of the subtree exactly once.
CVSTORE_API void CvDbu_ShowAllContainedNamespaces(CV_XML_STRUCT_T *doc, uint32_t keyword, int32_t mark,
                                                  int32_t siblings);
// Kept for the main program's calls; they do nothing.
CVSTORE_API void CvDbu_DumpDB(intptr_t ignored);
CVSTORE_API void DumpFlags(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
CVSTORE_API void CvDb_ReportExpandedMetaKeywords(void);
