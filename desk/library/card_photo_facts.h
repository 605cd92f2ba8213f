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
// Empty a card's list and free what it owns: the file records it keys (the planning's and put-back lists),
// the UTF-16 paths in its values (the card's file and import lists), the texts it keys (the shared and
// pre-sync lists).
void EmptyCardRecordList(CV_KWLIST_STRUCT_T &list);
void EmptyCardPathList(CV_KWLIST_STRUCT_T &list);
void EmptyCardNameList(CV_KWLIST_STRUCT_T &list);
// Frees every list and template packet the card record holds, leaving them empty: the record itself
// belongs to whoever made it.
void FreeCardLists(KARDLE_CARD &card);

// The oldest, second newest and newest times of the card's files (files of a phone's own folder left out
// of the newest); the newest file's path goes into `newestPath` (room for `size` characters) when given.
void FindNewestCardPhotos(KARDLE_CARD *pCard, char16_t *newestPath, int size);
// The camera's photo folder (relative to the card's root) and naming pattern, from the newest photo.
void DeriveCardPhotoPattern(KARDLE_CARD *pCard);
// The maker and model of the card's camera, read from the newest photo when the card keeps none.
void ReadCameraIdentity(KARDLE_CARD *pCard);
// The path under which the file at `path` (an eight-character name in an eight-character folder) takes
// the record's camera number, into `out`; makes the numbered folder when the number names another one.
// 0, or -1 when the path cannot carry the number or the folder cannot be made (reported to the user).
int MakeNumberedCardPath(HWND hOwner, const KARDLE_FILE_RECORD &record, std::u16string_view path, std::u16string &out);
// The clock correction that makes the newest photo's time the real time it was taken at.
void ComputeTimeAdjustment(KARDLE_CARD *pCard, std::uint64_t realTime);
// The remark on the camera clock: how far it is slow or fast, in seconds, minutes or hours.
std::u16string FormatClockRemark(const KARDLE_CARD *pCard);
// True when the volume holding the root has a readable medium.
BOOL IsVolumeReady(const char16_t *root);
