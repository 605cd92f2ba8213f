// Camera models: which cameras took the catalogue's pictures (of a track's time span, when one is
// given), with their picture counts, so that a camera whose clock was wrong can be told apart before
// the pictures are placed along a GPS track.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/gps_tracks.h"

#include <stddef.h>
#include <stdint.h>

// One camera: a tagged block ("modi") whose pointer is a key of the caller's models list. Texts are
// NUL-ended UTF-8, cut to 63 bytes at a character boundary. Entry 0 stands for pictures without make or
// model ("---", "---", no serial).
typedef struct CV_MODEL_ENTRY_T {
    char model[64];
    char make[64];
    char serial[64];
    uint64_t reserved;
    int32_t pictures;
    int32_t with_gps;  // pictures with a GPS latitude
    int32_t with_cvmd; // pictures that carry the own compartment
    int32_t restamped; // pictures whose history says "restamped"
    int32_t rotated;   // pictures with an orientation other than 0 and 1
} CV_MODEL_ENTRY_T;

#ifdef __cplusplus
// The main program reads the entries by layout.
static_assert(offsetof(CV_MODEL_ENTRY_T, make) == 64);
static_assert(offsetof(CV_MODEL_ENTRY_T, serial) == 128);
static_assert(offsetof(CV_MODEL_ENTRY_T, reserved) == 192);
static_assert(offsetof(CV_MODEL_ENTRY_T, pictures) == 200);
static_assert(offsetof(CV_MODEL_ENTRY_T, rotated) == 216);
#endif

// Counts the pictures of every image in use (within the info's start and end times when set) by camera
// into models, appending entry 0 to an empty list and a new entry for each make, model and serial not
// listed yet, and sets each counted image's model_index to its entry's number. With CV_GPX_SKIP_PLACED
// in info's flags, pictures that carry a GPS latitude are left out. info may be null. Takes the store
// lock.
CVSTORE_API void CvDbE_GetModelsList(uint64_t unused1, uint64_t unused2, uint32_t unused3, CV_KWLIST_STRUCT_T *models,
                                     const CV_GPX_INFO_STRUCT_T *info);
