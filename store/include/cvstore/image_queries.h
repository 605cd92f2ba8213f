// Small questions about images and the metadata trees the main program shows: one parameter's value of
// an image or of a tree, ratings and own-compartment tag counts, the values of one keyword over many
// images (a sub-profile, for charts and the date order of episodes), the picture list of a slideshow
// project, and the marking walk that prepares a metadata tree for writing the own compartment.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
class CTreeCtrl;

// The values of one keyword over a set of images, shared with the main program: entry i is the value
// values[i] of image images[i]. The caller owns the record and frees both arrays.
typedef struct CV_PROFILE_T {
    uint32_t capacity;
    uint32_t count;
    uint32_t unused[2];
    uint32_t *images;
    uint64_t *values;
} CV_PROFILE_T;

// One picture of a slideshow-project export; the caller frees both texts.
typedef struct CV_PHOTOSTORY_T {
    char *path;      // folder and file name joined by "/"
    char *date_text; // 64-byte block, "ccyy/mm/dd hh:mm:ss PM" in the store's time zone
    int32_t width;
    int32_t height;
} CV_PHOTOSTORY_T;

// The value of the image's first tag of the keyword named under the namespace, 0 when none; the text of
// that value goes into buffer (size bytes, or characters for the U form), which is emptied first.
CVSTORE_API uint64_t CvDb_GetImageParamValue(uint32_t image, const char *uri, const char *name, char *buffer,
                                             uint32_t size);
CVSTORE_API uint64_t CvDb_GetImageParamValueU(uint32_t image, const char *uri, const char *name, char16_t *buffer,
                                              uint32_t size);
// The label of the first black or green value item below the keyword's item under item; an empty text
// when there is none or it does not fit. Always 0.
CVSTORE_API int32_t CvDb_GetMetadataParamValue(CTreeCtrl *tree, HTREEITEM item, const char *uri, const char *name,
                                               char16_t *buffer, uint32_t size);
CVSTORE_API double CvDbE_GetRating(uint32_t image);
// The number of the image's tags whose keyword belongs to the own compartment.
CVSTORE_API int32_t CvDbE_GetNumCVMDTags(uint32_t image);
// Fills the profile with (value, image) for every tag of the keyword (keyword 0: the episode date) of
// the listed images (null: every image in use), optionally only the first tag per image; text values
// that are not resident are left out. With sort set the entries are ordered by value as the parameter
// type orders them. Returns the number of entries.
CVSTORE_API int32_t CvDb_CreateSubProfile(const CV_KWLIST_STRUCT_T *images, intptr_t unused, int32_t param_type,
                                          uint32_t keyword, intptr_t unused2, CV_PROFILE_T *profile, int32_t sort,
                                          int32_t first_only);
// Fills one record per listed image that has both pixel dimensions; returns the number filled.
CVSTORE_API int32_t CvDb_DoPhotoStoryOutput(const CV_KWLIST_STRUCT_T *images, CV_PHOTOSTORY_T *records);
// Marks the nodes of the subtree for the own compartment (mode 0: bit 0x800 of their display flags) or
// as changed (modes 1 and 5: green or red items, bit 0x200); with clear set, clears both bits instead.
// Returns 1 when the item or an item below it is marked.
CVSTORE_API int32_t CvDb_MarkMetadataForCVMD(CTreeCtrl *tree, HTREEITEM item, int32_t inherited, int32_t clear,
                                             int32_t mode, int32_t compartment, uint32_t namespace_root,
                                             int32_t skip_raw);
