// Catalogue-wide tallies that dialogs of the main program ask for: the files to back up with their sizes,
// and the number of pictures per camera make and model.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/small_exports.h"

#include <stddef.h>
#include <stdint.h>

// The backup dialog's split of the backup list into parts, built and owned by the main program. Parts 1
// to count - 1 are in use; part 0 is not.
typedef struct CV_BACKUP_PARTS_T {
    int32_t count;
    int32_t words[2]; // the main program's
    CV_KWLIST_STRUCT_T **lists;
    CV_KWLIST_STRUCT_T **second_lists;
} CV_BACKUP_PARTS_T;

static_assert(offsetof(CV_BACKUP_PARTS_T, words) == 4, "shared layout");
static_assert(offsetof(CV_BACKUP_PARTS_T, lists) == 16, "shared layout");
static_assert(offsetof(CV_BACKUP_PARTS_T, second_lists) == 24, "shared layout");

// One camera make and model of the camera statistics (a tagged block "clmM" of 260 bytes).
typedef struct CV_CAMERA_MODEL_T {
    char model[128];       // zero-terminated, at most 127 characters
    uint32_t counters[32]; // pictures by statistics index: 1 own compartment, 2 XMP, 8 both
                           // DateTimeOriginal values agree, 16 a DateTime value
    uint32_t total;
} CV_CAMERA_MODEL_T;

static_assert(offsetof(CV_CAMERA_MODEL_T, counters) == 128, "shared layout");
static_assert(offsetof(CV_CAMERA_MODEL_T, total) == 256, "shared layout");
static_assert(sizeof(CV_CAMERA_MODEL_T) == 260, "shared layout");

// Backup kinds.
enum { CV_BACKUP_SINCE = 1, CV_BACKUP_ALL = 2, CV_BACKUP_NONE = 3 };

// Empties the list, then for kind CV_BACKUP_SINCE appends every image in use not backed up since time
// (never backed up, or before it), for CV_BACKUP_ALL every image in use: key the image, value its whole
// file size in bytes (0 without a size tag). Adds the sizes in kilobytes to total and sets count to the
// number listed; CV_BACKUP_NONE leaves count as it was. Takes the store lock.
CVSTORE_API void CvDbE_CreateBackupImageList(CV_KWLIST_STRUCT_T *list, uint64_t time, int32_t kind, int32_t *total,
                                             int32_t *count);
// Empties and frees both lists of every part in use and sets the count to 0.
CVSTORE_API void CvDbE_FreeBackupPartsImageList(CV_BACKUP_PARTS_T *parts);
// Counts the pictures (not kinds 0x02 and 0x08) per make and model into the list: key a tagged copy of
// the make ("clmN"), value its CV_CAMERA_MODEL_T; both belong to the caller. An image without a kind
// first gets the kind of its extension's group. Takes the store lock.
CVSTORE_API void CvDbE_GatherCameraStats(CV_KWLIST_STRUCT_T *stats, const CV_INFO_HELP_T *extensions);
