// What the keyword store needs of the tree presentation: icons, attractors, effective parents, the
// active-tree-changed flag and the list of keywords made since it was last taken.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

enum { CV_ATTRACTOR_COUNT = 32, CV_ATTRACTOR_NO_NAMESPACE = 20 };

// One attractor: a keyword where tags of one origin are collected (kind 3), or a folder on disk where
// files of one kind are kept (kind 9). The main program reads the records directly.
typedef struct CV_ATTRACTOR_T {
    char16_t *folder_path;            // tagged, owned by the record: the keyword's slash path, or the folder's path
    int32_t kind;                     // the low four bits of the flags; 0 when not declared
    uint32_t keyword;                 // the keyword a keyword attractor is placed at; 0 when none
    char16_t *label;                  // tagged, owned by the record: the declaring keyword's friendly name
    HTREEITEM items[CV_TREE_SLOTS];   // the attractor item, by tree kind
    uint32_t flags;                   // the declaring keyword's attractor flags (CV_ATTRACTOR_FLAG_...)
    HTREEITEM parents[CV_TREE_SLOTS]; // the item each attractor item was inserted under, by tree kind
} CV_ATTRACTOR_T;

// Attractor kinds and flags (the declaring keyword's aux_binary_tag; its binary_tag is the number).
enum : uint32_t {
    CV_ATTRACTOR_KIND_MASK = 0xF,
    CV_ATTRACTOR_KEYWORD = 3,
    CV_ATTRACTOR_FOLDER = 9,
    CV_ATTRACTOR_FLAG_USER_NAMESPACE = 0x2000, // the keyword must lie in a namespace of the user's own
    CV_ATTRACTOR_FLAG_SPECIAL = 0x4000,        // a special folder instead of one below the data folder
    CV_ATTRACTOR_FLAG_FIRST_SPECIAL = 0x8000,
    CV_ATTRACTOR_FLAG_SECOND_SPECIAL = 0x10000,
    CV_ATTRACTOR_FLAG_PRODUCT = 0x20000, // third special folder/Corvane[/first child's name]
    CV_ATTRACTOR_FLAG_CVSI = 0x40000,    // third special folder/Corvane/cvsi
};

// Tree image index of an item: state block (state 0 to 4 x 115; any other state counts as 0) + the icon
// that the first scheme set in the display flags chooses for the item data (a node record or a tagged
// value); with no scheme, the node type (9 for a tagged value). Tree and item feed the whack scheme only
// and may be null.
CVSTORE_API int32_t CvDb_GetIcon(int32_t state, perTreenode *data, uint32_t display_flags, CV_KWLIST_STRUCT_T *bases,
                                 CV_KWLIST_STRUCT_T *languages, int32_t in_tab, CTreeCtrl *tree, HTREEITEM item);

// Display flags that choose the icon scheme, tested in this order.
enum : uint32_t {
    CV_ICONS_STRUCTURE = 0x8,
    CV_ICONS_OWNERSHIP = 0x4,
    CV_ICONS_HELP = 0x20,
    CV_ICONS_EDIT = 0x400,
    CV_ICONS_CONTRIBUTION = 0x800,
    CV_ICONS_COMPARTMENT = 0x10,
    CV_ICONS_MODERATION = 0x2,
    CV_ICONS_ACTIVE = 0x1,
    CV_ICONS_WHACK = 0x100,
    CV_ICONS_CHART = 0x40,
    CV_ICONS_DATA_TYPE = 0x80,
};

// The icon choosers of the schemes: an icon number for the item data (the whack chooser: a whole image
// index with the state's block). They read node records without the lock.
CVSTORE_API int32_t CvDb_ProperStructureIcon(perTreenode *data);
// Clears nothing: the discovered flag of the node stays as it is.
CVSTORE_API int32_t CvDb_ProperOwnershipIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases);
CVSTORE_API int32_t CvDb_ProperHelpIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages);
CVSTORE_API int32_t CvDb_ProperEditIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages, CV_KWLIST_STRUCT_T *bases);
CVSTORE_API int32_t CvDb_ProperContributionIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages,
                                                CV_KWLIST_STRUCT_T *bases);
CVSTORE_API int32_t CvDb_ProperCompartmentIcon(perTreenode *data);
CVSTORE_API int32_t CvDb_ProperModerationIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases);
CVSTORE_API int32_t CvDb_ProperActiveIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases, int32_t in_tab);
CVSTORE_API int32_t CvDb_ProperWhackStateIcon(int32_t state, perTreenode *data, CTreeCtrl *tree, int32_t unused,
                                              HTREEITEM item);
CVSTORE_API int32_t CvDb_ProperMetadataChartIcon(perTreenode *data);
CVSTORE_API int32_t CvDb_ProperDataTypeIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases);

// Re-images the item and its descendants for the display flags; each node item keeps its state block,
// attractor and other tagged items keep their image.
CVSTORE_API void CvDbE_RecursiveIconUpdate(CTreeCtrl *tree, HTREEITEM item, uint32_t display_flags,
                                           CV_KWLIST_STRUCT_T *bases, CV_KWLIST_STRUCT_T *languages, int32_t in_tab);

// Which string properties of the node have a text in one of the languages (keys: language codes):
// friendly_name 0x1, TAP_prompt 0x2, help_string 0x4, tool_tip 0x8, synonym_list 0x20. No lock.
CVSTORE_API int32_t CvDbE_GetHelpFlag(perTreenode *node, CV_KWLIST_STRUCT_T *languages);

// No lock and no range check: number must be 0 to 31.
CVSTORE_API CV_ATTRACTOR_T *CvDbE_GetAttractorList(int32_t number);
// Reads the attractors declared under "Attractors" of the application vocabulary (number, flags, name in
// the language), places keyword attractors (the configured path, else the built-in folder of numbers 2,
// 3, 4 and 21, else the default keyword; with the user-namespace flag the fallback keyword when the
// target is missing or built in) and creates folder attractors: the configured path (Windows-shaped
// paths through the store's volume map; a bare drive is its mount point and nothing is made), else the
// special folder the flags choose, else <data folder>/<name>. A failed creation writes "failed to create
// folder" to the system log, a name that is not a single path component is refused with one line. Does
// nothing without "Attractors". The two last arguments are not read. No lock of its own.
CVSTORE_API void CvDbE_InitAttractors(const char *language, const char16_t *const *paths, const char16_t *data_folder,
                                      const char16_t *special1, const char16_t *special2, const char16_t *special3,
                                      CV_KWLIST_STRUCT_T *bases, uint32_t default_keyword, uint32_t fallback_keyword,
                                      int32_t unused1, int32_t unused2);
// Places the attractor at the keyword (0: the first top-level keyword), renews the attractor-parent
// marks and makes the record's path the keyword's slash path. Takes the store lock.
CVSTORE_API void CvDbE_PlaceAttractor(int32_t number, uint32_t keyword);
// Bit n set for every attractor n placed at the keyword. An all-tags item of such an attractor that sits
// under another item than the given one is removed first, so that it can be inserted under this one.
CVSTORE_API uint32_t CvDbE_NeedsAttractor(int32_t tree_kind, CTreeCtrl *tree, HTREEITEM item, uint32_t keyword,
                                          const char16_t *unused);
// Removes the items of the attractors in the mask (bits 1 to 31) from the tree of the kind (3, 9, 10, 11).
CVSTORE_API void CvDbE_RemoveAttractors(int32_t tree_kind, uint32_t mask, CTreeCtrl *tree);
// Clears every record's kind and flags and frees its path and name.
CVSTORE_API void CvDbE_FreeAttractors(void);
// The keyword whose children the keyword's item shows: for a pointer, the first of its followed
// destinations that has a visible child with a node record, else the first that is an attractor's folder,
// else the first; the keyword itself when nothing resolves. With a parent item and a null *item, *item
// becomes the parent item. The scratch list is emptied on return. Takes the store lock.
CVSTORE_API uint32_t CvDbE_GetEffectiveParent(uint32_t keyword, HTREEITEM *item, HTREEITEM parent,
                                              CV_KWLIST_STRUCT_T *scratch, const char *first_base);
// The same as a node record (possibly null); a null scratch list uses one of its own.
CVSTORE_API perTreenode *CvDbE_GetEffectiveParentTS(uint32_t keyword, CV_KWLIST_STRUCT_T *scratch,
                                                    const char *first_base);
// The node as the trees show it: a hidden node (display flag 0x8) with equivalents gives the first ring
// member that is not hidden; when every member is hidden the node's own hidden flag is cleared and the node
// given. Any other record, null or a tagged value comes back unchanged. Takes the store lock.
CVSTORE_API perTreenode *CvDbE_GetVisibleEquivalentTS(perTreenode *record);
CVSTORE_API int32_t CvDb_WasActiveTreeChanged(void);
CVSTORE_API void CvDb_ResetWasActiveTreeChanged(void);
// Count of the new-keyword list; with a list, copies the entries there and empties the new-keyword list.
CVSTORE_API int32_t CvDbE_GetNewKeywordList(CV_KWLIST_STRUCT_T *list);
