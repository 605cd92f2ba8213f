// Command ids of the thumbstrip's list that no menu carries: they reach the list itself.
#pragma once

#include "cvplatform/types.h"

namespace cvcmd {

// Shifts or sets the capture dates of the selected files.
inline constexpr UINT ID_ADJUST_DATE_TIME = 135;

// Sorting the strip by a key; each command turns the direction round.
inline constexpr UINT ID_SORT_BY_NAME = 104;
inline constexpr UINT ID_SORT_BY_CREATE_DATE = 105;
inline constexpr UINT ID_SORT_BY_SIZE = 106;
inline constexpr UINT ID_SORT_BY_MODIFIED_DATE = 107;
inline constexpr UINT ID_SORT_BY_FOLDER = 108;
inline constexpr UINT ID_SORT_BY_DATE_TAKEN = 112;
inline constexpr UINT ID_SORT_BY_RATING = 215;
inline constexpr UINT ID_SORT_BY_TAG_COUNT = 847;
// Searching for the items taken where the selected ones were, and loading the clicked file's episode.
inline constexpr UINT ID_OTHER_ITEMS_FROM_THIS_PLACE = 214;
inline constexpr UINT ID_FIND_EPISODE = 113;
// Batch work on the files: restoring backups, reduced copies, installing named vocabularies.
inline constexpr UINT ID_RESTORE_ORIGINAL = 114;
inline constexpr UINT ID_MAKE_LOW_RESOLUTION = 115;
inline constexpr UINT ID_LOW_RES_FOR_EMAIL = 117;
inline constexpr UINT ID_LOW_RES_FOR_WEB = 118;
inline constexpr UINT ID_LOW_RES_FOR_VIDEO = 119;
inline constexpr UINT ID_LOAD_VOCABULARY = 122;
// The strip's items: removing the unlocked ones, new thumbnails for all, a random order, the photos of the
// selected items' days, renaming the selected files.
inline constexpr UINT ID_REMOVE_UNLOCKED = 125;
inline constexpr UINT ID_REFRESH_ALL_THUMBNAILS = 109;
inline constexpr UINT ID_RANDOMIZE = 134;
inline constexpr UINT ID_SHOW_SAME_DAY = 32935;
inline constexpr UINT ID_RENAME_FILES = 32959;
// Exporting the selected files to a folder: the strip's command and the main frame's, which does the work.
inline constexpr UINT ID_EXPORT_FILES = 120;
inline constexpr UINT ID_CREATE_EXPORT_FOLDER = 33092;
// Making the selected language packs' contributors the reference translators of their vocabularies.
inline constexpr UINT ID_SET_REFERENCE_TRANSLATION = 158;

} // namespace cvcmd
