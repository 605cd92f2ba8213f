// Undo and redo of vocabulary edits. The main program owns the undo list (a keyword list whose keys are
// entries and whose values are the entry kinds) and a position in it; the store adds entries, carries
// out their store-side steps forwards and backwards, and frees them. Entries name keywords by path, so
// they stay valid when keywords are deleted and made again under new numbers.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Entry kinds: the values of the undo list.
enum {
    CV_UNDO_ITEM = 1,
    CV_UNDO_OPENER = 2,
    CV_UNDO_CLOSER = 3,
};

// Item kinds the store carries out itself.
enum {
    CV_UNDO_DELETE_KEYWORD = 133,
    CV_UNDO_HIDE_KEYWORD = 134,
    CV_UNDO_MIGRATE_SUBTREE = 304,
    CV_UNDO_EQUATE = 305,
    CV_UNDO_CLONE_NODE = 306,
    CV_UNDO_OWNED_MODULE = 307,
    CV_UNDO_MAKE_POINTER_KEYWORD = 309,
    CV_UNDO_TAKE_OWNERSHIP = 310,
    CV_UNDO_SPLIT_EQUIVALENCE = 316,
    // A namespace that a load brought into the catalogue: recorded (before the load) with the details'
    // texts[1] holding the namespace URI; undo takes the namespace out with its subtree, redo puts it back.
    CV_UNDO_LOAD_NAMESPACE = 318,
};

// Group opener (tag "urit").
typedef struct CV_UNDO_OPENER_T {
    int32_t kind; // CV_UNDO_OPENER
    int32_t position;
    int32_t zero[2];
    char16_t *description; // tag "ids1"
    int32_t closer_index;  // -1 until the group is closed
} CV_UNDO_OPENER_T;

// Item (tag "pusr"). The store's kinds and the main program's keyword operations share the layout; the
// main program's names of the fields are given beside the store's.
typedef struct CV_UNDO_ITEM_T {
    int32_t item_kind; // the operation code
    int32_t position;  // the undo position the item was recorded at
    uint64_t flags;    // keyword operations: 0x10 when anchor_item and insertion_point hold for the next item
    uint32_t keyword;  // replaced by the keyword its path names when the item is replayed
    char *path;        // owned keyword path text
    uint32_t further_keyword;
    int32_t word; // keyword operations: the caller's variant
    uint64_t state_before;
    uint64_t state_after;
    uint64_t text;            // the old value: kinds 109, 120 to 125 and 130 own it as a text
    int32_t caller_values[2]; // the second value (64 bits)
    uint64_t details;         // the new value: CV_UNDO_DETAILS_T * owned by the item for the kinds with a
                              // record, an owned text for 109, 120 to 125 and 130, the owned saved-items
                              // list (CV_KWLIST_STRUCT_T *, texts as keys) for 140
    uint64_t anchor_item;     // HTREEITEM of the anchor that kind 313 inserted
    uint64_t insertion_point; // HTREEITEM after which the next item's node goes below the anchor
} CV_UNDO_ITEM_T;

// Group closer (tag "uriu").
typedef struct CV_UNDO_CLOSER_T {
    int32_t kind; // CV_UNDO_CLOSER
    int32_t position;
    int32_t zero[2];
    int32_t caller_values[2];
    uint32_t keyword;
    char *path; // made when keyword is not 0
    int32_t caller_values2[2];
    int32_t opener_index;
    char16_t *description; // tag "ids1"
    // The TagSet tree's item paths, saved by the main program's redraw before an undo and restored after
    // it; empty and not owned when the closer is made. Its keys are freed with the closer once it owns them.
    CV_KWLIST_STRUCT_T saved_items;
} CV_UNDO_CLOSER_T;

// Detail types: which of the texts below a detail record owns.
enum {
    CV_UNDO_DETAILS_THREE_TEXTS = 0,
    CV_UNDO_DETAILS_TWO_TEXTS = 1,
    CV_UNDO_DETAILS_FIVE_TEXTS = 2,
    CV_UNDO_DETAILS_LISTS = 5,
    CV_UNDO_DETAILS_NOTHING = 6,
    CV_UNDO_DETAILS_TWO_THEN_THREE = 7,
};

enum { CV_UNDO_NAME_SIZE = 65 };

// The details of an item, shared by the main program (which makes the record, tag "cont") and the store
// (which fills, reads and frees it). texts[0] is the path of the stored parent for the kinds 133, 134,
// 306 and 309, and of the partner for 305; texts[1] the path of the keyword that 306 or 309 made.
typedef struct CV_UNDO_DETAILS_T {
    int32_t detail_type;
    char name[CV_UNDO_NAME_SIZE];
    uint32_t parent;
    uint32_t root;
    uint32_t node_type;
    uint32_t keyword_kind;
    uint64_t creation_time;
    uint64_t time_stamp2;
    int32_t skip_code;
    int32_t namespace_word;
    uint32_t partner; // 305: the keyword to equate with
    uint32_t remembered_display_flags;
    uint32_t remembered_change_flags;
    char *texts[5];
    // Detail type 5 (an item set of the keyword operations): list is the saved-items list, text_list the
    // listed keywords (keys their paths, values their numbers); both own their key texts.
    CV_KWLIST_STRUCT_T *list;      // a tagged block; keys: owned texts
    CV_KWLIST_STRUCT_T *text_list; // a tagged block; keys: owned texts
    perTreenode *clone_record;
    void *subtree; // the store's copy of a deleted keyword's subtree; owned and freed by the store
} CV_UNDO_DETAILS_T;

// Called where the user should hear that an undo group could not be opened.
typedef void (*CV_UNDO_BEEP_T)(uint32_t frequency_hz, uint32_t duration_ms);

// The main program sets the beep; without one the refusal is silent.
CVSTORE_API void CvDbE_SetUndoBeep(CV_UNDO_BEEP_T beep);

// Opens a group. 0, or -1 (nothing added, beep) when the entry before the position is an item.
CVSTORE_API int32_t CvDbE_Redoolet(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list, int32_t *opener_index,
                                   int32_t *position);
// direction 1 records a new item at *position and carries it out; 2 undoes and 3 redoes the item at
// *position. Returns 1 when an item was carried out, 0 when nothing happened.
CVSTORE_API int32_t CvDbE_ProcessUndooletItem(int32_t *position, int32_t direction, uint32_t keyword, uint64_t details,
                                              int32_t caller_value1, int32_t caller_value2, int32_t item_kind,
                                              uint32_t further_keyword, CV_KWLIST_STRUCT_T *undo_list,
                                              CV_KWLIST_STRUCT_T *user_prefixes);
// What a delete item (CV_UNDO_DELETE_KEYWORD) recorded now would find in its way: 0 when the keyword would
// go; 1 a tab or button that the user neither made nor owns through the vocabulary's URI (user_prefixes
// are the user's bases); 2 pointers it holds; 5 an equivalence ring; -1 no live keyword. Takes the store
// lock.
CVSTORE_API int32_t CvDbE_CheckUndoableDelete(uint32_t keyword, CV_KWLIST_STRUCT_T *user_prefixes);
// Closes the group opened at opener_index.
CVSTORE_API void CvDbE_UndoEntry(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list, int32_t opener_index,
                                 int32_t *position, int32_t caller_value1, int32_t caller_value2, int32_t caller_value3,
                                 int32_t caller_value4, uint32_t keyword, CV_KWLIST_STRUCT_T *user_prefixes);
// Replaces the description of the group that ends just before index, in its closer and its opener.
CVSTORE_API void CvDbE_TouchUpUndoDescription(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list,
                                              int32_t index);
// Frees every entry from index to the end; the list's count becomes index.
CVSTORE_API void CvDbE_FreeUndoSwathe(int32_t index, CV_KWLIST_STRUCT_T *undo_list);

// Announces a change below a namespace: when a new minor version is due (or forced), bumps the minor
// version of the namespace's URI. Returns the URI's minor version before the change, 0 when nothing was
// due, or -1 (a null or tagged record, an unreadable URI, or a version that would leave 000..999).
CVSTORE_API int32_t CvDbE_AddingNode(perTreenode *record, int32_t force, int32_t *old_minor, int32_t *new_minor,
                                     int32_t *pending, int32_t reverse);

// Copies the node (its record fields and string properties, not its child nodes) under destination as a
// node made by the user, named after name (or the node's own name). With unique_name, or when a namesake
// there has a node record, the name goes up by the increment rule ("Paris" gives "Paris2") until it is
// free; a namesake without a record becomes the clone. The clone keeps the source's node type as its prior
// type (79 for a source of type 0) and, with unique_name, its compartment. *copy_record may bring a
// zero-filled record for the copy; it receives the copy's record. The source stays unchanged. Returns the
// copy's keyword, or 0. Takes the store lock.
CVSTORE_API uint32_t CvDbE_DoCloneNode(const char *name, perTreenode *record, perTreenode **copy_record,
                                       uint32_t destination, int32_t unique_name, const char *ignored,
                                       uint32_t time_low, uint32_t time_high);
