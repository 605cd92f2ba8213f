// Keyword lists: the growable key/value lists passed between the libraries and the programs, their
// 64-bit variants, the three-column prefix list, string and value lists, and the image tag list.
#pragma once

#include "cvmarkup/export.h"

#include <stdint.h>

// Keys and values may hold pointers (texts, tree items, node records), so both are pointer-sized.
typedef struct CV_KWLIST_STRUCT_T {
    int32_t count;
    int32_t capacity; // 0 = no arrays yet
    int32_t owned;    // 1 when the arrays are tagged blocks of the list itself
    uintptr_t *keys;
    uintptr_t *values;
} CV_KWLIST_STRUCT_T;

typedef struct CV_KWLIST_STRUCT_TP {
    int32_t count;
    int32_t capacity;
    int32_t owned;
    uint64_t *keys;
    uint32_t *values;
} CV_KWLIST_STRUCT_TP;

typedef struct CV_KWLIST_STRUCT_TQ {
    int32_t count;
    int32_t capacity;
    int32_t owned;
    uint32_t *keys;
    uint64_t *values;
} CV_KWLIST_STRUCT_TQ;

// Per entry: a namespace prefix text, the keyword of the namespace root and a third number.
typedef struct CV_PREFIX_URILIST_STRUCT_T {
    int32_t count;
    int32_t capacity;
    int32_t owned;
    uintptr_t *first;
    uintptr_t *second;
    uintptr_t *third;
} CV_PREFIX_URILIST_STRUCT_T;

// Image tag list: one entry per keyword of an image, with its value.
typedef struct CV_TAGS_T {
    uint32_t *node; // keyword number, or a negative marker (-1, -2, -3) of the caller
    uint32_t *index;
    uint32_t *third; // zero-filled, never written
    uint64_t *value;
    uint32_t capacity;
    uint32_t count;
} CV_TAGS_T;

// Operation codes of the modify functions.
enum {
    CV_KW_ADD_OR_REPLACE = 1,
    CV_KW_DELETE = 2,
    CV_KW_FIND = 3,
    CV_KW_LOOKUP = 4,
    CV_KW_APPEND = 5,
};

// Results: index of the replaced/deleted/found entry or -1; look-up gives the value or -1. Every call
// (a find included) first grows the arrays when count + 1 >= capacity.
CVMARKUP_API intptr_t CvMarkup_ModifyKwList(CV_KWLIST_STRUCT_T *list, uintptr_t key, uintptr_t value, int32_t operation,
                                            const char *tag);
CVMARKUP_API int32_t CvMarkup_ModifyKwList_p(CV_KWLIST_STRUCT_TP *list, uint64_t key, int32_t value, int32_t operation,
                                             const char *tag);
// Look-up gives the low 32 bits of the 64-bit value.
CVMARKUP_API int32_t CvMarkup_ModifyKwList_q(CV_KWLIST_STRUCT_TQ *list, uint32_t key, uint64_t value, int32_t operation,
                                             const char *tag);
// Removes n entries from index on, keeping the order; a range past the end changes nothing.
CVMARKUP_API void CvMarkup_DelFromKwList(CV_KWLIST_STRUCT_T *list, int32_t index, int32_t n);
// Sorts by key, ascending, keys compared as unsigned 32-bit numbers.
CVMARKUP_API void CvMarkup_SortKwList_q(CV_KWLIST_STRUCT_TQ *list);
// Takes any of the three keyword-list variants; frees owned arrays only. Returns the bytes released.
CVMARKUP_API uint32_t CvMarkup_FreeKwList(void *list);
// Frees every key as a tagged block, then the list.
CVMARKUP_API uint32_t CvMarkup_FreeKwAllocList(CV_KWLIST_STRUCT_T *list);
// Frees the tagged key at index and moves the last entry into its place. Returns 0.
CVMARKUP_API int32_t CvMarkup_PurgeIdentity(CV_KWLIST_STRUCT_T *list, int32_t index);
// Always appends (operation is not used); returns the index of the new entry.
CVMARKUP_API int32_t CvMarkup_AddToPrefixUriList(CV_PREFIX_URILIST_STRUCT_T *list, uintptr_t first, intptr_t second,
                                                 intptr_t third, int32_t operation, const char *tag);
CVMARKUP_API uint32_t CvMarkup_FreePrefixUriList(CV_PREFIX_URILIST_STRUCT_T *list);

// String list: `keys` holds tagged copies of texts (free with CvMarkup_FreeKwAllocList). A null text
// only grows the list. Returns the list.
CVMARKUP_API CV_KWLIST_STRUCT_T *CvMarkup_AddString(CV_KWLIST_STRUCT_T *list, const char *text);
// Value list: `keys` holds the values. Returns the list.
CVMARKUP_API CV_KWLIST_STRUCT_T *CvMarkup_AddToList(CV_KWLIST_STRUCT_T *list, uintptr_t value);
CVMARKUP_API void CvMarkup_AddPString(void);

// flag is accepted and not stored.
CVMARKUP_API CV_TAGS_T *CvMarkup_AugmentTags(CV_TAGS_T *tags, uint32_t node, uint32_t index, uint64_t value,
                                             int32_t flag);
CVMARKUP_API uint32_t CvMarkup_ReleaseTags(CV_TAGS_T *tags);
