// List entries of RDF containers while metadata is read: marker entries in the tag list of the image
// being read, or list items in the metadata tree control. The reader calls these with the store lock held.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

struct CV_PARSESTATE_T;

// Item data and tag-list node words of list markers.
#define CV_LIST_ITEM_MARKER ((intptr_t)-1)
#define CV_DESCRIPTION_MARKER ((intptr_t)-2)
// Language item value of "x-default": language keyword 0, low three bits 7.
#define CV_LANG_ITEM_DEFAULT 7

// Appends a marker (-2 with description set, else -1) belonging to the current entry, makes it the current
// entry and returns its number; -1 when the state has no tag list.
CVSTORE_API int32_t CvDb_PutInLiToDb(CV_PARSESTATE_T *state, int32_t description);
// Appends a list marker carrying a language item value (language keyword x 8 + 7), makes it current and
// returns its number; -1 when the state has no tag list.
CVSTORE_API int32_t CvDb_PutInLangLiToDb(CV_PARSESTATE_T *state, uint64_t language_item);
// The list item under the state's current tree item (top level when it has none): with description set
// the "rdf:Description" item and with a language code the item of that language (both reused when
// present), otherwise a new "List Item". Null when the code names no language of the state's languages
// keyword, or without a tree.
CVSTORE_API HTREEITEM CvDb_PutInLi(CV_PARSESTATE_T *state, const char *language_code, CTreeCtrl *tree,
                                   int32_t description);

// Inserts the node's path into the active tree: the node (its visible equivalent) goes under its parent's
// active-tree item, the parent's path being inserted first when it has none; a module root stands for the
// keyword the module hangs from, and a hidden parent ends the insertion. With under_given set the node
// goes under item after insert_after instead. depth, ignored, bases, icon_kind, tabs and language are
// handed to the active-tree insertion. Takes the store lock.
CVSTORE_API void CvDb_InsertActiveTreePath(perTreenode *node, CTreeCtrl *active, CTreeCtrl *all_tags, int32_t depth,
                                           int32_t ignored, CV_KWLIST_STRUCT_T *bases, int32_t icon_kind, void *tabs,
                                           const char *language, HTREEITEM item, HTREEITEM insert_after,
                                           int32_t under_given);
