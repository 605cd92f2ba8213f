// The metadata tree of an image: one tree control that shows an image's namespaces, keywords, parameters
// and their values, each item drawn in one of the five node states (image = state x 115 + icon). The XML
// reader fills it item by item while it reads a file's metadata; the main program reads it back and
// re-colours it. The parse state arguments are the reader's per-element state (CV_PARSESTATE_T) or null,
// which reads as an empty state. Runs on the caller's thread; CvDbE_MakeTagPath and the leaf and tag queries
// take the store lock.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"
#include "cvstore/xml_reader.h"

#include <stdint.h>

// Insertion modes: in which state new items appear and how existing ones react.
enum {
    CV_MDT_PLAIN = 0,
    CV_MDT_NEWLY_ADDED = 1,
    CV_MDT_WHACKED = 3,
    CV_MDT_REMOVED = 5,
    CV_MDT_IN_OTHERS = 7,
};

// Icons of metadata items (the same number in every state block).
enum {
    CV_MDT_ICON_NODE_VALUE = 3,
    CV_MDT_ICON_PARAM = 7,
    CV_MDT_ICON_TEXT = 9,
    CV_MDT_ICON_KEYWORD = 11,
    CV_MDT_ICON_BAD = 13,
    CV_MDT_ICON_BAD_TEXT = 16,
    CV_MDT_ICON_CONFLICT = 19,
    CV_MDT_ICON_BUTTON = 82,
};

// Bit of the result-flags word: a value was marked bad.
#define CV_MDT_RESULT_BAD 0x4

// Inserts the visible member of the keyword's equivalence ring, with any missing ancestors (top down),
// into the tree and returns its item; null only when the tree refuses the insertion. The returned item
// is stored in the node's item slot for the tree. Callers pass depth 0.
CVSTORE_API HTREEITEM CvDb_InsertKwPathIntoMetadata(void *parse_state, uint32_t keyword, CTreeCtrl *tree, int32_t mode,
                                                    intptr_t pass_through, int32_t blue, int32_t start_at_current,
                                                    int32_t depth, int32_t expand);
// Inserts a value item (label value) below parent for the parameter node, aware of Alt languages and of
// Bag and Seq positions; an equal value already there is re-coloured and returned instead. Null when
// only re-colouring happened. counter and result_flags are required; list_index may be null.
CVSTORE_API HTREEITEM CvDb_InsertMetadataTreeItem(void *parse_state, CTreeCtrl *tree, HTREEITEM parent,
                                                  const char16_t *value, int32_t text_flag, perTreenode *parameter,
                                                  perTreenode *item_node, perTreenode *unused_node, int32_t bad,
                                                  int32_t mode, int32_t *counter, int32_t green,
                                                  const char *unused_text, int32_t *result_flags, int32_t *list_index,
                                                  intptr_t unused1, intptr_t unused2);
// Fills the tree from the stored tag list of the image; item plays no part in placing.
CVSTORE_API void CvDb_MetaDataFromDB(CTreeCtrl *tree, HTREEITEM item, uint32_t image, int32_t mode, int32_t *counter,
                                     intptr_t unused, const char *language);
// The node's item below the given item, preferring the remembered one when it still lies there; the
// result is stored in the node's slot for the tree. Null (slot untouched) without an item to search below.
CVSTORE_API HTREEITEM CvDbu_findRealMetadataItem(CTreeCtrl *tree, HTREEITEM below, HTREEITEM remembered,
                                                 perTreenode *record);
// Expands every path down to a button-like tag of the own compartment; returns how many such tags lie
// at and below the item.
CVSTORE_API int32_t CvDb_ExpandAllCvmd(CTreeCtrl *tree, HTREEITEM item);
// The keyword itself unless it is a hidden member of its equivalence ring; then the first visible member
// (the keyword itself when there is none).
CVSTORE_API uint32_t CvDbu_FindVisibleEquivalent(uint32_t keyword);
// Appends the node records from the node up to the top of its namespace to the list (tag "patH"), each
// replaced by the visible member of its ring; a repetition ends the path. 1 when no node was given.
CVSTORE_API int32_t CvDbE_MakeTagPath(perTreenode *record, CV_KWLIST_STRUCT_T *list);
// Reads the UTF-8 XML text (left unchanged) into the tree below its first root item, which is made with
// the label when the tree is empty; returns the reader's result.
CVSTORE_API int32_t CvDb_XMLtoTree(const char *xml, CTreeCtrl *tree, uint32_t kind, CV_ERROR_STRUCT_T *errors,
                                   const char16_t *label);
// Re-colours an existing item for an insertion mode or a state override (1 to 4).
CVSTORE_API void CvDb_SetMetadataItemState(CTreeCtrl *tree, HTREEITEM item, int32_t mode, int32_t state_override);
// Marks the item and all its ancestors bad (image 13, or 16 for a free-text item).
CVSTORE_API void CvDb_MarkBadAncestors(CTreeCtrl *tree, HTREEITEM item);

// Appends the leaf items at and below the item to the list (keys the items, values 0, grown with tag):
// filter 1 takes only green items, 5 only red ones; skip_textless passes over items whose node has no
// value text. Items that are not own-compartment tags are taken only with keep_other while top is clear.
// Below a tag, a child from another vocabulary (top clear) and the siblings after it are taken whole,
// without descending; parameters below tags are not entered. parent is the enclosing tag or null; stop
// and top are the walk's own state for the recursion, which a caller starts as it needs.
CVSTORE_API void CvDb_MakeLeafList(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *list, int32_t filter,
                                   perTreenode *parent, int32_t stop, int32_t top, int32_t keep_other,
                                   int32_t skip_textless, const char *tag);
// Adds (keyword, 1) for each xmp keyword of the image that reacquiring takes off: one that is reacquired
// itself or has a reacquired equivalent outside xmp.
CVSTORE_API void CvDbE_GetAllRemovables(uint32_t image, CV_KWLIST_STRUCT_T *list, const char *tag);
// Appends (tag "ipli") the leaf items from first and its later siblings down that carry IPTC keywords:
// items without data, members of an equivalence ring and keywords without child nodes.
CVSTORE_API void CvDbE_GetIptcKeywordList(CTreeCtrl *tree, HTREEITEM first, CV_KWLIST_STRUCT_T *list);
// The record itself when it takes a parameter, else the nearest ancestor node that does; null at the top.
CVSTORE_API perTreenode *CvDbE_GetGoverningParamTaker(perTreenode *record);
