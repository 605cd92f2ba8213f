// Facts learned from a memory card's photos: the camera file number of a path, and the put-back record
// by which the card pane restores a harvested photo to its card.
#pragma once

#include "cvmarkup/kwlist.h"
#include "library/kardle_card.h"

#include <cstdint>
#include <string>
#include <string_view>

// The camera file number of a path on the card whose root is `root`: folder number x 10,000 + file number
// for names in the cameras' common folder layout, the file number alone for other numbered names, -1 for
// a name without one and for a file in the card's root folder.
std::int32_t ParseCameraFileNumber(std::u16string_view path, std::u16string_view root);

// Appends the put-back record (kind 3) of a harvested photo to the list: its copy at `path`, taken at
// `dateTaken`, from `cardFileName` on the card whose root is `cardRoot`. Returns the record (the list owns
// it; FreeCardRestoreEntry frees it) or null.
KARDLE_FILE_RECORD *AppendCardRestoreEntry(CV_KWLIST_STRUCT_T *list, const std::u16string &path,
                                           std::uint64_t dateTaken, const std::u16string &cardFileName,
                                           std::u16string_view cardRoot);
void FreeCardRestoreEntry(KARDLE_FILE_RECORD *entry);

