// Picture dates, places and episodes: the best date and the position of every image, computed from its
// tags and kept in its record, the in-transit flag and the kind bits, and the episode items that the
// main program's library pane shows by year, month, day and episode.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/image_queries.h"

#include <stdint.h>

struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
class CTreeCtrl;
struct SearchContext;

// The episode date of an image without any date tag: 7 January 2106.
#define CV_UNDATED 4294967295ull

// Episode item flags.
enum : uint64_t {
    CV_EPISODE_MORE_CHILDREN = 0x20000, // children may still be inserted
    CV_EPISODE_LEFTOVERS = 0x4000000,
};

// The grouping parameters, one record per caller; shared with the main program member for member.
typedef struct CV_EPISODE_PARAM_STRUCT_T {
    double guard_size;  // exclusion zone around an episode, as a multiple of its duration
    double guard_ratio; // how many more images an episode holds than each zone may
    uint32_t minimum_file_count;
    CV_PROFILE_T date_order; // every image in use, in ascending episode date
    int32_t mtime_keyword;
    int32_t date_time_original_keyword;
    int32_t date_time_keyword;
    int32_t caller_keyword;
    int32_t offset; // seconds subtracted from dates before they become calendar days
    int32_t zone_hours;
    int32_t zone_minutes;
    CV_KWLIST_STRUCT_T items; // keys: the CV_EPISODE_ITEM_T created so far; an item's id is its index
} CV_EPISODE_PARAM_STRUCT_T;

// One node of the caller's episode tree, created by the store and never freed by it.
typedef struct CV_EPISODE_ITEM_T {
    int32_t kind;   // always 5
    char16_t *path; // the captions from the top down to this item, joined by "\"
    uint64_t flags; // CV_EPISODE_*
    int32_t id;
    uint32_t level;            // 1 year, 2 month, 3 day, 4 episode, 5 and more sub-episodes
    CV_KWLIST_STRUCT_T images; // keys: image numbers in date order
    char16_t *caption;
    HTREEITEM tree_item;
    uint64_t first_date;
    uint64_t last_date;
    void *reserved;
} CV_EPISODE_ITEM_T;

// Recomputes (with force, or when no date is stored) the image's episode date, cached modification time
// and position from its tags. Keywords given as 0 are looked up. Returns the stored episode date: 0 for
// an image without tags or when a date vocabulary is not loaded, CV_UNDATED when no tag holds a date.
CVSTORE_API uint64_t CvDbE_GetEpisodeDate(uint32_t image, int32_t date_time_original, int32_t date_time, int32_t mtime,
                                          int32_t force);
// The accessors give 0 (and store nothing) for an image number out of range or a free record.
CVSTORE_API uint64_t CvDbE_AccessEpisodeDate(uint32_t image);
CVSTORE_API uint64_t CvDbE_AccessThumbstripDate(uint32_t image);
CVSTORE_API void CvDbE_SetThumbstripDate(uint32_t image, uint64_t date);
CVSTORE_API void CvDbE_AccessLocation(uint32_t image, double *latitude, double *longitude);
CVSTORE_API uint64_t CvDbE_GetEpisodeId(uint32_t image);

// Marks the image in transit once more.
CVSTORE_API void CvDb_SetIntransit(uint32_t image);
// Takes one mark back; 1 when none is left and the flag was cleared, else 0.
CVSTORE_API int32_t CvDb_ClearIntransit(uint32_t image);
// The whole dynamic flag word.
CVSTORE_API int32_t CvDb_GetIntransit(uint32_t image);
// Clears, then sets the bits; returns the new word.
CVSTORE_API int32_t CvDb_ModifyDynamicFlag(uint32_t image, int32_t set, int32_t clear);
// Replaces the kind bits (CV_IMAGE_KIND_BITS) by the given bits.
CVSTORE_API void CvDb_SetMusic(uint32_t image, int32_t bits);

// Makes an episode item of the images first..last (both included) of the list, or of the parameters'
// date order without a list, appends it to the parameters' items and inserts its tree item as the last
// child of parent_item. Returns the tree item.
CVSTORE_API HTREEITEM CvDbE_InsertEpisode(CV_EPISODE_ITEM_T *parent, CV_EPISODE_ITEM_T **out,
                                          CV_EPISODE_PARAM_STRUCT_T *params, uint32_t first, uint32_t last,
                                          HTREEITEM parent_item, CTreeCtrl *tree, const CV_KWLIST_STRUCT_T *images,
                                          int32_t leftovers);
// Makes the context's result the item's images still in the catalogue, dropping the others from the
// item (changed becomes 1 then). Always 1.
CVSTORE_API int32_t CvDb_GetEpisodeItems(CV_EPISODE_ITEM_T *item, SearchContext *&ctx, int32_t &changed);
// Captions are not kept apart from their tree items; changes nothing and returns 0.
CVSTORE_API int32_t CvDb_SetEpisodeCaption(uint32_t id, const char16_t *caption);

// Groups positions start..start+count-1 of the list (null: of the parameters' date order) below parent
// (null and TVI_ROOT at the top, which also restarts the item list and every episode id): into date
// buckets by year, month and day below a day, into episodes with their sub-episodes at day level and
// below. Pictures in no episode go to the collector when one is given, else into a leftovers item.
// With lazy set, a new bucket gets a placeholder child "x" in place of its contents. Holds the store
// lock throughout; always 1.
CVSTORE_API int32_t CvDbE_GetEpisodeList(const CV_KWLIST_STRUCT_T *images, CV_EPISODE_PARAM_STRUCT_T *params,
                                         uint32_t start, uint32_t count, CV_EPISODE_ITEM_T *parent,
                                         HTREEITEM parent_item, CTreeCtrl *tree, int32_t skip_first,
                                         CV_KWLIST_STRUCT_T *collector, int32_t lazy);
