// The active tree (the user's working set of tags) as the store fills it: nodes with their missing
// ancestors, pointer items, and the anchor items under which anchored keywords hang.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The header of a tag set (and of a saved search): eight UTF-16 texts (tagged blocks, each may be null) in
// this order: title, author, description, image URL, URI, prefix, checksum, category. Reading a document
// stores its `tsh_` attribute texts here; the header owns them.
typedef struct CV_TAGSET_HEADER_T {
    char16_t *texts[8];
} CV_TAGSET_HEADER_T;

// Positions of CvDbE_ProcessXMLFile's otherwise unnamed parameters through which a reading of a tag set,
// saved search or listing gets the caller's records: the all-tags tree control whose items are checked,
// the tag-set header (kinds 2 and 4) or the string list of a listing (kind 14), and the user's vocabulary
// bases (their first key resolves pointer paths).
#define CV_FILE_PARAM_ALL_TAGS_TREE 13
#define CV_FILE_PARAM_OUT_RECORD 17
#define CV_FILE_PARAM_USER_BASES 22

// Item data of an anchor item, and the image it shows.
#define CV_ANCHOR_ITEM_DATA ((intptr_t)-6)
#define CV_ANCHOR_IMAGE 112

// Puts the node (its visible equivalent; a module root stands for the keyword it hangs from) with its
// missing ancestors into the active tree under parent (top level when null), and with check set checks its
// all-tags item. With keep_position set it goes right under parent (even an anchor) after insert_after
// (last when null); otherwise it lands among its siblings in the keyword store's order, under its parent
// node's item. With depth 1 a node already in the tree keeps its item; with any other depth the node's
// item is made anew and the pointer items (other than isa, grabsa, upgradesa) of its effective parent and
// its user-made children that are no creation guidance come in below it, depth - 1 levels (a depth of 0
// or less: the whole subtree). The active tree keeps the image it shows as the node's prior type. Refused
// (null, nothing inserted): a button-like effective parent without the user-made flag, or one without a
// value text under a parameter item. Takes the store lock. Returns the node's item, or null.
CVSTORE_API HTREEITEM CvDbE_PutTsInActiveTree(perTreenode *node, HTREEITEM parent, HTREEITEM insert_after,
                                              CTreeCtrl *active, CTreeCtrl *all_tags, int32_t depth, int32_t check,
                                              int32_t ignored, CV_KWLIST_STRUCT_T *bases, int32_t icon_kind, void *tabs,
                                              const char *language, int32_t keep_position);

// Inserts a pointer item for a keyword path (UTF-8, or else the UTF-16 form) at the end of parent's
// children: no data, the path as text, the destination's node type as image. Nothing is inserted for a path
// that does not resolve, or when a data-less child with that text is there already.
CVSTORE_API void CvDbT_PutInPointer(CTreeCtrl *tree, HTREEITEM parent, const char *path, const char16_t *path_w);

// Finds the anchor item among parent's children right after insert_after (the first child when it is
// null; never with TVI_LAST), or inserts a new one there. Takes the store lock. Returns the anchor item.
CVSTORE_API HTREEITEM CvDbE_InsertAnchorPoint(CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after);

// Resolves an anchor destination (a parent path, optionally followed by "^" or "-" and a sibling path) and
// returns its anchor item, placing one beside a sibling that has an item. With report set, parent_out and
// position_out tell where a missing anchor belongs. Null when the parent path names no keyword.
CVSTORE_API HTREEITEM CvDbE_GetAnchorNode(CTreeCtrl *tree, const char *destination, CV_KWLIST_STRUCT_T *bases,
                                          int32_t report, HTREEITEM *parent_out, HTREEITEM *position_out);

// The anchor next to the keywords' items: the after keyword's, else the before keyword's, else the parent
// keyword's first child. Writes both outputs when it finds one. No lock.
CVSTORE_API HTREEITEM FindExistingAnchor(CTreeCtrl *tree, int32_t parent_keyword, int32_t after_keyword,
                                         int32_t before_keyword, HTREEITEM *parent_out, HTREEITEM *position_out);

// Writes the active tree below root (an item without data) as a tag-set file: the header's texts as
// attributes, then one element per node, anchor and pointer item. An empty path writes
// <APPDATA>/Corvane/Tagwright/CVLIB.cvts. The file is replaced only when the whole text is written.
// first_base (the first user base) resolves pointer paths; the file's own namespaces are the system's
// vocabularies under the vocabulary base, whoever saves it.
// Returns 0, or -1 when the file cannot be written (the old file stays as it was).
CVSTORE_API int32_t CvDb_SaveActiveTree(CTreeCtrl *tree, HTREEITEM root, const char16_t *path,
                                        const CV_TAGSET_HEADER_T *header, const char *first_base);

// Sets the flag that the active tree changed since the caller last saved it.
CVSTORE_API void CvDb_SetWasActiveTreeChanged(void);
// The item itself or its nearest ancestor showing a tab (image 1) or buttontab (2); null when none.
CVSTORE_API HTREEITEM CvDbu_TabIdFromTreeNodeActiveTree(CTreeCtrl *tree, HTREEITEM item);
// Expansion notes of the active tree: kept nowhere, always 0.
CVSTORE_API int32_t NoteActiveTreeNodeExpand(CTreeCtrl *tree, HTREEITEM item);
CVSTORE_API int32_t NoteActiveTreeNodeCollapse(CTreeCtrl *tree, HTREEITEM item);
