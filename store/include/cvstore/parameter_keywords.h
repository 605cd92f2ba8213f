// Parameter keywords and the values that images store for them: making a keyword a parameter taker,
// listing the choice values of a choice parameter, loading stored texts, converting stored values when a
// parameter's type changes and replacing one stored value.
//
// Slot 0 of an image is never a parameter slot: the operations walk the slots from the second one.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Makes a user-made (display flag 0x40), writable node a parameter with the given types; a node that is not
// yet a parameter is made one first. Takes the store lock.
CVSTORE_API void CvDbE_ConvertToParamTaker(perTreenode *node, int32_t param_type, int32_t data_type);
// Appends (choice keyword, 1) for every named child below a parameter node, depth first in child order.
// top (1 on the caller's call) empties the result first. Takes the store lock.
CVSTORE_API void CvDbE_GetPersistentChoiceList(perTreenode *node, CV_KWLIST_STRUCT_T *result, int32_t top);
// Makes every string-vault value that an image stores for the keyword resident. Takes the store lock.
CVSTORE_API void CvDbE_RetrieveParamValues(uint32_t keyword);
// After the keyword's types changed from the old ones, rewrites each non-zero stored value as the value of
// its text under the old types read with the new ones. Values of an untyped or text parameter stay as they
// are. Takes the store lock.
CVSTORE_API void CvDbE_DoParamValueCleanup(uint32_t keyword, int32_t old_param_type, int32_t old_data_type);
// Stores the value in the image's first slot (from the second) of the keyword and returns that slot, or -1
// when the image has none. Takes no lock: called while no other thread uses the image table.
CVSTORE_API int32_t CvDbE_UpdateStoredMetadataDatabase(uint32_t image, uint32_t keyword, uint32_t value_low,
                                                       uint32_t value_high);
// Metadata item modes of CvDbu_UpdateMetadata.
enum { CV_UPDATE_REPLACE = 0, CV_UPDATE_ADD = 1, CV_UPDATE_POINTER = 2 };
// Sets the parameter's value below the item of a metadata tree, inserting the missing items of its path.
// The namespace is a URI, or with a parent keyword the name of the parent's child; mode CV_UPDATE_REPLACE
// first marks the parameter's existing item removed, CV_UPDATE_POINTER puts the namespace node in as a
// pointer instead. The tracker, item data, change list and picture count go to CvDb_NoteWhackedPath.
// Returns the item inserted or changed; 0 without an item, namespace or parameter. Takes no lock of its own.
CVSTORE_API HTREEITEM CvDbu_UpdateMetadata(CTreeCtrl *tree, HTREEITEM item, const char *namespace_name,
                                           const char *parameter, uint32_t parent, const char16_t *value, int32_t mode,
                                           void *dstrings_tracker, intptr_t value_item_data,
                                           CV_KWLIST_STRUCT_T *change_list, const char *language,
                                           int32_t picture_count);
// Keeps in images (keys: image numbers) the images whose namespace parameter holds a non-empty text naming a
// namespace that the store does not know or knows only as discovered, and whose prefix parameter holds a
// text that, from its third character on, starts with a key of prefixes (compared over the length that is
// the key's value). A removed entry is replaced by the last one. Takes the store lock.
CVSTORE_API void CvDbE_FilterImageList(uint32_t prefix_parameter, uint32_t namespace_parameter,
                                       CV_KWLIST_STRUCT_T *prefixes, CV_KWLIST_STRUCT_T *images);
// Removes every image, marks every folder flushed (CV_FOLDER_FLUSHED) and lists each library folder (also
// marked CV_FOLDER_EXCLUDED until it is scanned again) in folders as (tagged UTF-16 copy of its path, its
// FolderRecord*), shortest path first, equal lengths in folder order; the caller frees the copies. Then
// empties the thumbnail vault and the string vault at the given paths. Takes no lock: called while no
// other thread uses the image and folder tables.
CVSTORE_API void CvDbE_FlushVaults(CV_KWLIST_STRUCT_T *folders, const char16_t *string_vault_path,
                                   const char16_t *thumbnail_vault_path);
// Forgets every folder's item in the third folder tree and its third tree value. Takes no lock.
CVSTORE_API void CvDbE_FlushFolderOptionsReferences(void);
