// Review adornment of tag-tree labels (edited or pending strings, usage counts, language content, modules
// and language packs on offer, ways to attractors), the refresh of a tree's visible items, tooltip paths,
// a node's items below the top items of a tree, the attractor-parent marks and the folders of the user's
// personal namespace that gather discovered keywords.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

struct SearchContext;

// Adornment modes: the high bits of a tree's display flags, tested in this order.
enum : uint32_t {
    CV_ADORN_EDITED = 0x100000,
    CV_ADORN_PENDING = 0x80000,
    CV_ADORN_ATTRACTOR_PARENT = 0x400000,
    CV_ADORN_MODULES = 0x40000,
    CV_ADORN_LANGUAGE_PACKS = 0x800000,
    CV_ADORN_PLAIN = 0x200000,
    CV_ADORN_LANGUAGE_CONTENT = 0x20000,
    CV_ADORN_USAGE = 0x10000,
};

// Change flag of the nodes on the way up from an attractor's folder.
enum : uint32_t { CV_CF_ATTRACTOR_PARENT = 0x1000000 };

// Room the adorned name needs beyond the name itself, in characters.
enum { CV_ADORN_EXTRA = 41 };

// Writes into *buffer (size characters, the terminator included) the node's name adorned for the mode
// that display_flags selects, and sets *bold to 1 where the mode marks the node (never clears it). The
// modules and language-pack modes search the description files with the description vocabulary's
// namespace_uri, module_root and lang_published keywords. Takes the store lock.
CVSTORE_API void CvDbE_AdornNodeName(perTreenode *node, CV_KWLIST_STRUCT_T *languages, const char16_t *name,
                                     char16_t **buffer, int32_t size, uint32_t display_flags, int32_t *bold,
                                     CV_KWLIST_STRUCT_T *user_prefixes, uint32_t namespace_uri, uint32_t module_root,
                                     uint32_t lang_published);

// Refreshes text, icon and bold state of the given item, or of every visible item; with whole_tree set
// and no item, walks the subtree of start (the first root item when null), redraws the subtrees of the
// collapsed node items through the tree drawing and relabels the node items it meets.
CVSTORE_API void CvDbE_RedrawVisibleItems(CTreeCtrl *tree, CTreeCtrl *second_tree, const char *language,
                                          CV_KWLIST_STRUCT_T *languages, struct SearchContext *search,
                                          CV_KWLIST_STRUCT_T *user_prefixes, int32_t value, HTREEITEM item,
                                          int32_t whole_tree, HTREEITEM start);

// "name/name/..." of the friendly names from below stop down to start, module roots left out; the text
// is cut where it would reach size characters.
CVSTORE_API void CvDbE_ComputeTooltipPath(perTreenode *stop, perTreenode *start, char16_t *text, int32_t size,
                                          const char *language);

// For each child item of parent whose subtree shows the node, appends (the node's item, 1 when the child
// item's data is a caller record tagged 5, else 0).
CVSTORE_API void CvDb_FindRootNodeList(perTreenode *node, CTreeCtrl *tree, HTREEITEM parent,
                                       CV_KWLIST_STRUCT_T *result);

// ORs flags into the change flags of the keyword and every node above it.
CVSTORE_API void CvDbE_SetAttractorParentFlags(uint32_t keyword, uint32_t flags);
// Clears the attractor-parent marks of one attractor (0 to 31), or of all with -1.
CVSTORE_API void CvDbE_FlushAttractorParentFlags(int32_t attractor);
// Marks the nodes above the folder of every keyword attractor.
CVSTORE_API void CvDbE_RedoAttractorParentFlags(void);

// Makes the four folders of the personal namespace that gather keywords (created in the tagging pane,
// discovered structured, unstructured and pseudo-structured) and binds their attractors.
CVSTORE_API void CvDbE_PersonalAttractors(perTreenode *personal_root, CTreeCtrl *tree);

// Kept for callers; does nothing.
CVSTORE_API void CvDbE_AddRectangle(int32_t unused1, int32_t unused2);
