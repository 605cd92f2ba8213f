// The node record that every keyword shown in trees carries, the node type codes, the node flag words and
// the keyword status bits.
#pragma once

#include "cvmarkup/kwlist.h"

#include <stdint.h>

struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
class CTreeCtrl;

// Number of per-tree item slots in a node record, one per tree control slot number.
enum { CV_TREE_SLOTS = 29 };

// Tree kinds: which tree a control is, as the store's bookkeeping knows them.
enum {
    CV_TREE_ACTIVE = 1,
    CV_TREE_METADATA = 2,
    CV_TREE_ALL_TAGS = 3,
    CV_TREE_SEARCH = 4,
    CV_TREE_ATTRACTOR_FOLDERS = 9,
};

// Item data of the anchor item of the active tree.
#define CV_ANCHOR_ITEM_DATA ((intptr_t)-6)

// Owned by the store's tables; callers read and write fields in place and never free it. The record
// stays at least 8-byte aligned: tree items tag their data in the three low bits of the pointer.
typedef struct perTreenode {
    uint32_t keyword;
    uint32_t root; // a namespace root holds its own number
    char *friendly_name;
    char *tool_tip;
    char *tap_prompt;
    char *synonym_list;
    char *recommended_translation;
    int32_t skip_code;
    int32_t code;
    int32_t code2;
    char *node_name;
    char *node_text;
    uint8_t compartment;
    uint8_t data_type;
    uint8_t param_type;
    uint8_t bag_type;
    uint8_t initial_data_type;
    uint8_t initial_param_type;
    uint8_t initial_bag_type;
    uint8_t keyword_kind;
    uint8_t node_type;
    uint8_t initial_node_type;
    uint32_t display_flags;
    uint32_t change_flags;
    uint32_t spare_flags;
    uint32_t node_flags;
    uint32_t load_flags;
    uint64_t node_flags2;
    int32_t image_count;
    uint64_t time_stamp2;
    uint64_t creation_time;
    void *namespace_record;
    int32_t persist_word;
    int32_t image_count2;
    int32_t param_word;
    CV_KWLIST_STRUCT_T *pointer_list; // keys: owned destination path texts; values: pointer words
    uint32_t uri_number;
    int32_t namespace_word;
    HTREEITEM search_tree_item;
    HTREEITEM all_tags_item;
    HTREEITEM active_tree_item;
    int32_t active_tree_state;
    HTREEITEM tree_items[CV_TREE_SLOTS];
    uint32_t equivalence_link;
    CV_KWLIST_STRUCT_T *hasa_list;
    int32_t persist_words[2];
    uint32_t pointer_destination;
    int32_t destination_word;
    int32_t first_image_slot[2];
    int32_t last_image_slot[2];
    void *param_handler;
    int32_t search_word;
    // Run-time only, never saved: the main program marks a message key that gives a command-bar control
    // its tool tip (CV_TOOLBAR_TIP_MARKER) with the control's command id and the control, so that an edit
    // of the text can reach the control.
    uint32_t toolbar_tip_marker;
    uint32_t toolbar_command;
    void *toolbar_control;
    // Run-time only, never saved: bits 0 to 9 that the TAP buttons set and toggle; clones inherit them.
    uint32_t gloss_over;
} perTreenode;

enum : uint32_t { CV_TOOLBAR_TIP_MARKER = 0x80000000u };

// Node type codes.
enum {
    CV_NT_TAB = 1,
    CV_NT_BUTTONTAB = 2,
    CV_NT_BUTTON = 3,
    CV_NT_BYPASSED_BUTTON = 4,
    CV_NT_BYPASSED_BUTTONTAB = 5,
    CV_NT_ROOT = 6,
    CV_NT_PARAM_NODE = 7,
    CV_NT_ICON_COMMENT = 8,
    CV_NT_ICON_TEXT = 9,
    CV_NT_ICON_FOLDER = 10,
    CV_NT_POINTER = 11,
    CV_NT_CHOICE_NODE = 12,
    CV_NT_BAD_NODE = 13,
    CV_NT_BYPASSED_TAB = 14,
    CV_NT_BYPASSED_POINTER = 15,
    CV_NT_BAD_TEXT_NODE = 16,
    CV_NT_OPAQUE_NODE = 21,
    CV_NT_TABLIKE = 88,
};

// Keyword status bits.
enum {
    CV_KS_ANY = 0x1,
    CV_KS_NONE = 0x2,
    CV_KS_ALL = 0x4,
    CV_KS_NOT = 0x8,
    CV_KS_ENABLED = 0x10,
    CV_KS_FREE = 0x80,
    CV_KS_USED_BY_IMAGE = 0x100,
    CV_KS_QUALIFIED = 0x200,
    CV_KS_EDITED = 0x400,
    CV_KS_REVIEW1 = 0x800,
    CV_KS_REVIEW2 = 0x1000,
    CV_KS_PURGE = 0x2000,
    CV_KS_SEARCH_MARK = 0x4000,
    CV_KS_LOAD_FIRST_CHILD = 0x8000,
    CV_KS_LOAD_NEXT_SIBLING = 0x10000,
};

// Node flag bits (node_flags).
enum : uint32_t {
    CV_NF_DSTRINGS = 0x2,
    CV_NF_READONLY = 0x4,
    CV_NF_HIDDEN = 0x8,
    CV_NF_ISA = 0x10,
    CV_NF_HASA = 0x20,
    CV_NF_TAKESA = 0x40,
    CV_NF_FINDSA = 0x80,
    CV_NF_GRABSA = 0x100,
    CV_NF_UPGRADESA = 0x200,
    CV_NF_METADATA_TREE_EXPAND = 0x400,
    CV_NF_METADATA_TREE_NO_EXPAND = 0x800,
    CV_NF_ENABLED = 0x1000,
    CV_NF_UNIQUE = 0x2000,
    CV_NF_ATTRIBUTE = 0x8000,
    CV_NF_STAY_ON_TAB = 0x10000,
    CV_NF_COPY_SPECIAL = 0x20000,
    CV_NF_COPY_TYPE = 0x40000,
    CV_NF_CATCH_ALL = 0x80000,
    CV_NF_DISCOVERED = 0x100000,
    CV_NF_USER_OWNED = 0x400000,
    CV_NF_EXPORTED = 0x800000,
    CV_NF_COPY_FROM_DESCRIPTION = 0x1000000,
    CV_NF_COPY_FROM_OWNER = 0x2000000,
    CV_NF_CHOICE_ITEM = 0x4000000,
    CV_NF_HAS_RESOURCE = 0x10000000,
    CV_NF_IN_RESOURCE = 0x20000000,
    CV_NF_INTERNAL = 0x40000000,
    CV_NF_DEAD = 0x80000000u,
};

// Node flags 2 bits (node_flags2).
enum : uint64_t {
    CV_NF2_AUTO_CHECK = 0x1,
    CV_NF2_DISMISSED = 0x2,
    CV_NF2_PROCESS_DOTS = 0x4,
    CV_NF2_TEMPLATE = 0x8,
    CV_NF2_INUSE = 0x10,
    CV_NF2_EMBEDS_XML = 0x20,
    CV_NF2_CONTAINER = 0x40,
    CV_NF2_DONT_SORT_BUTTONS = 0x80,
    CV_NF2_OBSOLETE_NAMESPACE = 0x100,
    CV_NF2_REACQUIRE = 0x200,
    CV_NF2_KEEP_RESIDENT = 0x400,
    CV_NF2_CREATION_GUIDANCE = 0x800,
    CV_NF2_IS_QUALIFIER = 0x10000,
    CV_NF2_IS_MODULE = 0x20000,
    CV_NF2_MADE_NODE = 0x40000,
    CV_NF2_NO_REEMBED = 0x80000,
    CV_NF2_PARALLEL_ELEMENT = 0x100000,
    CV_NF2_MADE_NODE_2 = 0x40000000000ull,
    CV_NF2_CREATE_CHILDREN_AS_COLLECTIONS = 0x800000000000ull,
    CV_NF2_CREATE_COLLECTION_CHILD = 0x1000000000000ull,
};

// Display flag bits (display_flags).
enum : uint32_t {
    CV_DF_HIDDEN = 0x8,
    CV_DF_ACCEPTED = 0x20,
    CV_DF_NEW_BY_USER = 0x40,
    CV_DF_NEVER_WHACKED = 0x40,
    CV_DF_SPECIAL_PARAM = 0x8000,
    CV_DF_ACTIVE_TREE_EXPANDED = 0x10000,
    CV_DF_METADATA_EXPANDED = 0x20000,
    CV_DF_TAG_TREE_EXPANDED = 0x40000,
    CV_DF_SEARCH_TREE_EXPANDED = 0x100000,
    CV_DF_CREATED = 0x10000000,
};

// Change flag bits (change_flags).
enum : uint32_t {
    // Nodes with pointers: cleared by the linking pass before it sets it again where they remain.
    CV_CF_HAS_POINTERS = 0x8,
    // Hidden behind the member of its equivalence ring that stays visible: the destination of an
    // upgradesa pointer, or a node equated with type 1.
    CV_CF_UPGRADED = 0x800,
    // The node's namespace URI begins with the base URI given to the linking pass.
    CV_CF_BASE_URI = 0x40000,
    // A node with a hasa destination, or a child guided by creation guidance that has one; set as child
    // lists are collected.
    CV_CF_HASA_DESTINATION = 0x8000000,
    CV_CF_NAMESPACE_CHANGED = 0x10000000,
    CV_CF_REBUILD_ALL_TAGS_ITEM = 0x40000000,
    CV_CF_SEEN = 0x20000000,
};

#ifdef __cplusplus
// The display flag that remembers a node's item expanded in a tree of the kind; 0 for kinds that keep none.
inline uint32_t CvExpandedBitOfKind(int32_t kind) {
    switch (kind) {
    case 1:
        return CV_DF_ACTIVE_TREE_EXPANDED;
    case 2:
        return CV_DF_METADATA_EXPANDED;
    case 3:
        return CV_DF_TAG_TREE_EXPANDED;
    case 4:
    case 5:
    case 6:
    case 7:
        return CV_DF_SEARCH_TREE_EXPANDED;
    default:
        return 0;
    }
}

// Tab, buttontab, pointer and the codes 78 and 79: the containers, whose children are their content.
inline bool CvIsContainerKind(uint32_t node_type) {
    switch (node_type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_POINTER:
    case 78:
    case 79:
        return true;
    default:
        return false;
    }
}

// Tab, buttontab, button, their bypassed forms and the tab-like code 88.
inline bool CvIsTabOrButtonKind(uint32_t node_type) {
    switch (node_type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_BUTTON:
    case CV_NT_BYPASSED_BUTTON:
    case CV_NT_BYPASSED_BUTTONTAB:
    case CV_NT_BYPASSED_TAB:
    case CV_NT_TABLIKE:
        return true;
    default:
        return false;
    }
}
#endif
