// The catalogue document (every image with its file name, backup state and metadata packets), the slot
// tree of one image, the images' backup times, and the dynamic-strings file.
#pragma once

#include "cvstore/dynamic_strings.h"
#include "cvstore/export.h"
#include "cvstore/store_dumps.h"

#include <stdint.h>

// A new tagged UTF-8 text (tag "es34", the caller frees it with CvMarkup_Free): the image's folder path,
// a separator and its file name, escaped for XML. Null for a number that names no image. Takes the store
// lock.
CVSTORE_API char *CvDbE_MakeImagePathXml(uint32_t image);

// Backup time values besides a real time: never backed up, and backed up at an unknown time.
enum : uint64_t { CV_BACKUP_NEVER = 0, CV_BACKUP_UNKNOWN_TIME = 1 };

// Writes the catalogue document to path through a temporary file renamed over it; a file that cannot be
// written leaves the old one and writes nothing. The store lock is taken per image. The last six words are
// passed on to the metadata packet writer.
CVSTORE_API void CvDb_SaveXML(const char16_t *path, intptr_t unused, int32_t reserved, uint32_t options,
                              intptr_t kept_pointer, const char *language, uint32_t kept_word, int32_t handler_word);
// The metadata packets of one image into texts[8] (each a CvMarkup_xml_alloc buffer tagged "cvx8" or null;
// the caller releases them with CvMarkup_xml_free). The caller holds the store lock.
CVSTORE_API void CvDb_CreateXMLFromDB(int32_t image, char **texts, intptr_t pointer, int32_t reserved, uint32_t options,
                                      intptr_t kept_pointer, const char *language, uint32_t kept_word,
                                      int32_t handler_word);
// Fills the slot tree of the image from its slot arrays; the five per-slot arrays of the record are the
// caller's, with room for slot_count entries. The caller clears the record and holds the store lock.
CVSTORE_API void CvDb_MakeDbTree(int32_t image, CV_DBTREE_STRUCT_T *tree, uint32_t slot_count);
// The image's backup time (0 never, 1 at an unknown time); numbers outside the table read 0 and change
// nothing.
CVSTORE_API void CvDbE_AckBackup(uint32_t image, uint32_t low, uint32_t high);
CVSTORE_API uint64_t CvDbE_GetBackupDate(uint32_t image);

// Saves entries 1 to count - 1 to path (empty or null: "CVLIB.cvds" in the user data folder), through a
// temporary file beside the target renamed over it; the file is replaced whole, never appended to.
CVSTORE_API void CvDb_SaveDStringsW(const char16_t *path, CV_DSTRING_SUPPORT_STRUCT_T *support,
                                    CV_PSTRING_STRUCT_T *strings);
CVSTORE_API void CvDb_SaveDStringsA(const char *path, CV_DSTRING_SUPPORT_STRUCT_T *support,
                                    CV_PSTRING_STRUCT_T *strings);
// Writes the cv:dstring element of entry index (whose line is text) at the start of buffer, NUL-terminated
// and never beyond size bytes; buffer is left pointing where it did. An element that does not fit leaves
// an empty text.
CVSTORE_API void CvDbU_SaveDString(char *&buffer, int32_t size, long index, intptr_t unused1, intptr_t unused2,
                                   const char *text, CV_DSTRING_SUPPORT_STRUCT_T *support);
