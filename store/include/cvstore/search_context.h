// The search context: one search over the catalogue (its terms in three sections, plain and qualified,
// its texts, date range, map circle and camera-model filter), the result chain of its last evaluation and
// the per-keyword counts the search trees show. The main program reads and writes many members in place,
// so the order and meaning of every member is fixed; pointers are pointer-sized.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/active_tree.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>
#include <stdio.h>

enum {
    CV_SEARCH_SLOTS = 32, // text slots per section, numbered by group
};

// Search bits of the context's status words; the store's own bits (0x10 enabled, 0x100 values in the
// string vault) sit beside them.
enum : uint32_t {
    CV_SS_ANY = 0x1,
    CV_SS_NONE = 0x2,
    CV_SS_ALL = 0x4,
    CV_SS_NOT = 0x8,
    CV_SS_ANNOTATED = 0x20,
    CV_SS_QUALIFIED = 0x200,
    CV_SS_TEXT_CONSTRAINT = 0x4000,
    CV_SS_WIDE_TEXT = 0x20000,
    CV_SS_PATTERN = 0x40000,
    // The bits a context keeps over a refresh; every other bit comes fresh from the store.
    CV_SS_KEPT = 0x420f,
};

// One term section: its entries (keyword, group 1 to 31) and the group bits computed from them before
// every evaluation.
typedef struct SearchTermList {
    int32_t *keyword_masks; // per keyword: bit g when it, an equivalent or a descendant is in group g
    uint32_t count;
    uint32_t spare;
    uint64_t group_mask; // bit g for every group in use; the all and not lists always have bit 0
    int32_t *keywords;
    uint8_t *groups;
    uint32_t capacity;
} SearchTermList;

// A compiled pattern of a text slot: made on first use and released by the store only.
typedef struct CvSearchPattern CvSearchPattern;

typedef struct SearchContext {
    uint32_t search_flags; // free-text search: 1 file and folder names, 2 text values, 4 match case, 8 partial
    int32_t pathsegment_keyword;
    int32_t filetitle_keyword;
    uint32_t image_count; // entries of the per-image arrays
    int32_t untagged_tail;
    int32_t spare_word_1;
    int32_t result_head; // first image of the result chain, 0 when empty
    int32_t spare_word_2;
    int32_t *result_next;    // per image: the next image of the result chain, 0 ends it
    int32_t *export_numbers; // per image: the number its export names took (0: none), filled by an export
    int32_t *spare_image_words_2;
    int32_t *untagged_next; // entry 0 holds the first untagged candidate
    uint32_t match_count;
    uint32_t reserved_1[3];
    CV_KWLIST_STRUCT_T model_filter;
    CV_KWLIST_STRUCT_T shown_keywords;
    uint32_t keyword_count; // keywords the per-keyword arrays were sized for
    int32_t *all_counts;
    int32_t *any_counts;
    int32_t *not_counts;
    int32_t *spare_counts;
    uint32_t sort_capacity;
    uint32_t sort_count;
    uint8_t *sort_flags;
    int32_t *sortable_keywords;
    uint8_t *count_marks;
    uint8_t *tree_marks;
    uint8_t *ancestor_marks;
    uint8_t *spare_marks;
    char *all_text[CV_SEARCH_SLOTS];
    char *any_text[CV_SEARCH_SLOTS];
    char *not_text[CV_SEARCH_SLOTS];
    uint32_t reserved_2[96];
    char16_t *all_wide[CV_SEARCH_SLOTS];
    char16_t *any_wide[CV_SEARCH_SLOTS];
    char16_t *not_wide[CV_SEARCH_SLOTS];
    char16_t *all_pattern[CV_SEARCH_SLOTS];
    char16_t *any_pattern[CV_SEARCH_SLOTS];
    char16_t *not_pattern[CV_SEARCH_SLOTS];
    CvSearchPattern *all_compiled[CV_SEARCH_SLOTS];
    CvSearchPattern *any_compiled[CV_SEARCH_SLOTS];
    CvSearchPattern *not_compiled[CV_SEARCH_SLOTS];
    int32_t all_text_length[CV_SEARCH_SLOTS];
    int32_t any_text_length[CV_SEARCH_SLOTS];
    int32_t not_text_length[CV_SEARCH_SLOTS];
    SearchTermList any_terms;
    SearchTermList all_terms;
    SearchTermList not_terms;
    uint32_t reserved_3[192];
    SearchTermList any_qualified_terms;
    SearchTermList all_qualified_terms;
    SearchTermList not_qualified_terms;
    uint32_t *status; // keyword_count + 1 entries: the store's status words with the search bits
    uint8_t *any_group;
    uint8_t *all_group;
    uint8_t *not_group;
    uint8_t *any_qualified_group;
    uint8_t *all_qualified_group;
    uint8_t *not_qualified_group;
    uint64_t *range_max;
    uint64_t *range_min;
    uint64_t *value_max;
    uint64_t *value_min;
    uint32_t summary_format; // 1 nstext, 2 text, 3 xml, 4 cstext
    uint32_t summary_naming; // 0 pathname, 5 dir_sep_title, 6 dir_count
    int32_t *summary_marks;
    uint32_t summary_mark_max;
    int32_t *spare_image_words_3;
    uint32_t root_expanded_bits;
    uint64_t date_min;
    uint64_t date_max;
    double gps_latitude;
    double gps_longitude;
    double gps_radius; // squared degrees; 0.0 switches the circle off
} SearchContext;

// A fresh context for the current catalogue: date range 0 to 0, no file-title keyword.
CVSTORE_API void CvDb_CreateSearchContext(SearchContext **out);
// Creates the context when *ctx is null (date range 0 to 4293918720), then sizes it to the catalogue,
// keeping its terms, texts, search bits and filters.
CVSTORE_API void CvDb_ReallocSearchContext(SearchContext **ctx);
CVSTORE_API void CvDb_RefreshSearchContext(SearchContext **ctx);
// Frees the context and all it owns; the bytes released, 0 for null.
CVSTORE_API int32_t CvDb_DestroySearchContext(SearchContext *ctx);
// Makes the listed images (count at least 1) the context's result, in that order, and counts their keywords.
CVSTORE_API void CvDbE_CraftSearchContext(int32_t *images, int32_t count, SearchContext **ctx);
// Collects the keywords of one image (with their ancestors when with_ancestors) into *keywords and a
// sorted pointer array into *sorted, growing either buffer as needed.
CVSTORE_API void CvDbE_UpdateCounts(uint32_t image, uint32_t slot_count, uint32_t *count, int32_t **keywords,
                                    int32_t ***sorted, int32_t with_ancestors, int32_t *capacity, int32_t *owned,
                                    int32_t *sorted_capacity, int32_t *sorted_owned);

// The result chain: its first image, and the image after the given one.
CVSTORE_API int32_t Lookup_and_head(SearchContext *ctx);
CVSTORE_API int32_t Lookup_and_ptrs(uint32_t image, SearchContext *ctx);

// Runs the search of the context over every image and leaves the result chain in it.
CVSTORE_API void CvDbE_DoSearch(SearchContext **ctx);
// The evaluation proper; the caller holds the store lock. The number of images selected.
CVSTORE_API uint32_t CvDb_ConstrainDataBase(SearchContext *ctx);
// Kept for the main program, which calls it after a search; it has nothing to do.
CVSTORE_API void CvDbu_PropagateRangeCounts(uint32_t first, uint32_t second);
// Inserts the keyword as sort key at the position (the end when the position is past it; kind 22
// ascending, any other kind descending), or with keyword 0 removes the key at the position (the last key
// when the position is past it).
CVSTORE_API void CvDbu_ModifySortStructures(int32_t kind, uint32_t position, int32_t keyword, SearchContext *ctx);

// Stores a UTF-8 text in text slot `slot` of a section (kind 1 all, 2 any, 3 not); with mark, the keywords
// of that group in the section get the text-constraint bit.
CVSTORE_API void CvDb_AddSearchString(const char *text, const char *reserved, int32_t kind, SearchContext *ctx,
                                      int32_t slot, int32_t mark);
// Stores a UTF-16 character set in text slot `slot` of a section; the keywords of that group in the
// section get the text-constraint and wide-text bits.
CVSTORE_API void CvDb_AddSearchString2(const char16_t *text, int32_t kind, SearchContext *ctx, int32_t slot);
// Stores a UTF-16 regular expression (Perl syntax) in text slot `slot` of a section, discarding the slot's
// compiled pattern; the keywords of that group get the text-constraint and pattern bits.
CVSTORE_API void CvDb_AddSearchStringRe(const char16_t *pattern, int32_t kind, SearchContext *ctx, int32_t slot);
// Adds (operation 1), removes (0) or toggles (2) the keyword of the node, and every equivalent, as a term of
// a section (1 all, 2 any, 3 not), plain or qualified. A group of 0 takes the lowest free group of the
// section and is handed back, 0 when all 31 are in use. An add into no group or a group above 31 is
// refused and changes nothing. *result is the outcome of the last keyword changed (1 added, 0 removed or
// refused), 1 when nothing was changed otherwise.
CVSTORE_API void CvDbE_AugmentSearch(perTreenode *node, int32_t keyword, SearchContext *ctx, int32_t *group,
                                     int32_t qualified, int32_t section, int32_t operation, int32_t *result);

// Writes a summary of the context's last result, in its order, as the context's summary members ask
// (summary_format, summary_naming, the per-keyword summary_marks). With a stream the summary goes there
// and the result is null; without one it is returned as a tagged block "nsrm" that the caller frees with
// CvMarkup_Free (null when a text form has nothing to write). unused is not read; callers pass null.
CVSTORE_API char *CvDbE_OutputSearchSummary(FILE *stream, SearchContext *ctx, void *unused);

// Appends the keyword terms of the context (its any, none, all and not terms with their groups) to the
// document as a saved search, headed by the header's present texts and declaring every namespace the
// terms use. The header must be given; its fields may be null. Takes no store lock: the caller keeps the
// keyword tables still while it saves.
CVSTORE_API void CvDb_SaveSearch(SearchContext *ctx, CV_XML_STRUCT_T *doc, const CV_TAGSET_HEADER_T *header);
// The number of slots in the image's record, slot 0 counted; 0 for a number past the image table.
CVSTORE_API uint32_t CvDb_GetImageListLength(uint32_t image);

// Makes the pictures that carry the listed keywords (only the keys are read) the context's result: with
// all 0 those that carry one of them, otherwise those that carry every one; an equivalent counts as the
// keyword, and a keyword that is not of tab or button kind stands for its tab and button descendants. The
// result is sorted by the first keyword's values when it is a parameter, else by capture date. Terms,
// counts and filters are left alone.
CVSTORE_API void CvDbE_ShowImagesContaining(SearchContext *ctx, CV_KWLIST_STRUCT_T *keywords, int32_t all);
// Makes the pictures whose text value of the keyword (or of an equivalent) equals the text (the value's
// address of a UTF-8 text) byte for byte the context's result, in picture order. Values kept in the string
// vault are not compared.
CVSTORE_API void CvDbE_ShowImagesContainingParam(SearchContext *ctx, int32_t keyword, uint64_t value);
