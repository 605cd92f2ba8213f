// Facts learned from a memory card's photos: the camera file number of a path, and the put-back record
// by which the card pane restores a harvested photo to its card.
#pragma once

#include "cvmarkup/kwlist.h"

#include <cstdint>
#include <string>

// The camera file number of a card path: folder number x 10,000 + file number for names in the cameras'
// common folder layout, the file number alone for other numbered names, -1 for a name without one.
std::int32_t ParseCameraFileNumber(const std::u16string &path);

// One entry of a card's put-back list: a file record (kind 3) naming a copy of a card photo that goes
// back onto the card. The list's owner frees the entries (FreeCardRestoreEntry).
struct CardRestoreEntry {
    std::uint64_t size;
    std::int32_t image;
    std::int32_t sourceRecordValue;
    std::int32_t number;
    std::int32_t reserved[3];
    std::uint64_t secondTime;
    std::int32_t kind;
    std::int32_t marker;
    char16_t *path;
    char16_t cardFileName[260];
    char16_t cardName[64];
};

// Appends the put-back entry of a harvested photo to the list: its copy at `path`, taken at `dateTaken`,
// from `cardFileName` on the card named `cardName`. Returns the entry (the list owns it) or null.
CardRestoreEntry *AppendCardRestoreEntry(CV_KWLIST_STRUCT_T *list, const std::u16string &path, std::uint64_t dateTaken,
                                         const std::u16string &cardFileName, const std::u16string &cardName);
void FreeCardRestoreEntry(CardRestoreEntry *entry);
