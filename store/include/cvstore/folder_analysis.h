// Folder figures for the library and folder views: how many files of each kind a folder holds, how
// richly they are tagged and their latest date, and whether a file changed since its metadata was read.
#pragma once

#include "cvstore/export.h"
#include "cvstore/images.h"
#include "cvstore/small_exports.h"

#include <stdint.h>

struct stat;

// Gives every image of the folder without a kind the kind bit of its extension's group (the extension
// tag, else the file name's), then counts the images by kind into the folder's kind counts (an image
// under its first kind in the order 0x04, 0x02, 0x10, 0x08, 0x80) and the image count. Takes the store
// lock.
CVSTORE_API void CvDbE_FolderSummary(FolderRecord *folder, const CV_INFO_HELP_T *kinds);
// For a folder in use: recomputes the dates of its images and fills the image count, own-compartment
// count, tags per image, distinct tags, tagged images and latest date; adds one to counters[i] for each
// image whose extension equals extensions[i] (the first equal one, ignoring ASCII case). Takes the store
// lock.
CVSTORE_API void CvDb_AnalyzeFolder(FolderRecord *folder, void *unused, const char *const *extensions,
                                    int32_t *counters, uint32_t count);
// 1 when the file must be read again: the image has no tags, its file changed after the metadata was
// read (a parse time of 0 is unknown), or its mtime tag is missing or differs from the file's time.
// 0 when the catalogue is up to date. Takes the store lock.
CVSTORE_API int32_t CvDb_CheckModified(int32_t image, const struct stat *status);
