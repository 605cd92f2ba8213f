// The catalogue file: the whole store (URIs, folders, keywords with their node records, the list of
// keyword lists, images with their slots) saved to and loaded from one binary file beside the vaults.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

// Result codes of CvDbE_LoadDataBase.
enum {
    CV_LOAD_OK = 0,
    CV_LOAD_NO_FILE = 1,     // the catalogue cannot be opened; the vaults are open, nothing else changed
    CV_LOAD_BAD_HEADER = 2,  // no header or folder tag, or a malformed header, URI or folder table
    CV_LOAD_NO_KEYWORDS = 4, // the keyword section is missing or malformed
    CV_LOAD_NO_IMAGES = 5,   // the list or image section is missing or malformed
    CV_LOAD_NO_END = 6,      // the end tag is missing
};

// Size of the statistics block that the store keeps for the main program.
enum { CV_SAVED_STATS_SIZE = 188 };

// Opens the vaults and loads the catalogue. Header texts are appended to texts (tagged copies);
// *lists receives the list of keyword lists (at least list_count lists). On any result but 0 and 1
// the store is left empty and usable, the caller's list as it was and *lists untouched.
CVSTORE_API int32_t CvDbE_LoadDataBase(int32_t ignored, const char16_t *catalogue_path, const char16_t *vault_path,
                                       CV_KWLIST_STRUCT_T *texts, CV_KWLIST_STRUCT_T **lists, int32_t list_count);
// Saves the catalogue (texts: the caller's header texts, may be null). The file is replaced only when
// the whole catalogue is on disk, and not at all when it already holds this catalogue byte for byte. 0 on
// success or when there is nothing to do (null path, empty store, nothing changed), -1 when anything
// failed; the previous file is then untouched.
CVSTORE_API int32_t CvDbE_SaveDataBase(int32_t ignored, const char16_t *catalogue_path,
                                       const CV_KWLIST_STRUCT_T *texts);
// Makes list_count empty owned lists, seeds list 14 with the two rating keywords when their namespaces
// are loaded, and hands the outer list out through *lists.
CVSTORE_API void CvDbE_SetListOfLists(CV_KWLIST_STRUCT_T **lists, int32_t list_count);
// Frees a list of lists made by the load or by CvDbE_SetListOfLists, and sets *lists to null; the
// catalogue forgets it when it is the one it saves.
CVSTORE_API void CvDbE_FreeListOfLists(CV_KWLIST_STRUCT_T **lists);
// Locked copies of the 188-byte statistics block.
CVSTORE_API void CvDbE_GetSavedStats(void *destination);
CVSTORE_API void CvDbE_UpdateSavedStats(const void *source);
// The catalogue's last-update date (the store's 64-bit time), kept in the catalogue file.
CVSTORE_API void CvDbE_SetLastUpdateDate(uint32_t low, uint32_t high);
CVSTORE_API void CvDbE_GetLastUpdateDate(uint64_t *out);
// The number of tagged images kept in the catalogue file.
CVSTORE_API int32_t CvDbE_GetNumTaggedImages(void);
