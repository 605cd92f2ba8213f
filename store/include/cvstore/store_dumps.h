// Diagnostic dumps into the log folder: the items of a tree control with their colour states
// ("tree.ttx") and the slot tree of an image's metadata ("tree.tdx"). Nothing reads them back.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>
#include <stdio.h>

// The tag tree of one image: per slot its keyword (or -1 list item, -2 description, -3 subregion), its
// value and its parent, with the child counts, first child, next sibling and last child of each slot.
typedef struct CV_DBTREE_STRUCT_T {
    uint32_t *slot_keywords;
    uint64_t *slot_values;
    uint32_t *slot_parents;
    uint8_t *spare;
    uint32_t *child_counts;
    uint32_t *first_child;
    uint32_t *next_sibling;
    uint32_t *last_child;
    uint32_t words[4];
} CV_DBTREE_STRUCT_T;

// Arguments of CvDbT_DumpTree: the main program passes its tree, its root item, depth 0 and no file.
typedef struct CV_TREEDUMP_T {
    CTreeCtrl *tree;
    HTREEITEM item;
    intptr_t depth;
    FILE *file;
} CV_TREEDUMP_T;

// Arguments of CvDbT_DumpDbTree: the slot tree, the slot whose children are dumped, depth 0 and no file.
typedef struct CV_DBTREEDUMP_T {
    CV_DBTREE_STRUCT_T *tree;
    intptr_t slot;
    intptr_t depth;
    FILE *file;
} CV_DBTREEDUMP_T;

// Writes the item's subtree; with no file, into a fresh "tree.ttx" in the log folder.
CVSTORE_API void CvDbT_DumpTree(CV_TREEDUMP_T args);
// Writes the slot's subtree; with no file, into a fresh "tree.tdx" in the log folder.
CVSTORE_API void CvDbT_DumpDbTree(CV_DBTREEDUMP_T args);
// Clears the record's third 32-bit word.
CVSTORE_API void CvDb_NewCreateXMLFromDB(intptr_t ignored, uint32_t *record);
