// The string vault, the thumbnail vault and the thumbnail cache.
//
// Long slot texts live in the string vault, an append-only file; a slot then holds the odd value
// 2 x offset + 1 in place of a text pointer. Thumbnails live in the thumbnail vault as records that
// start on 16-byte boundaries; an image refers to its record by (offset / 8) + 1. Both vaults append
// through a 512 KiB write buffer. Every operation returns its failure to the caller: 0 is success and
// -1 failure, unless said otherwise.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>
#include <stdio.h>

// What CvDbE_Get_ThumbNail hands out: the cache entry that owns the block (never 0 for a block from the
// cache), then a copy of the thumbnail record; the picture data starts 32 bytes into the block.
typedef struct CV_THUMBNAIL_BLOCK_T {
    uint32_t cache_entry;
    uint32_t record_size; // the data length plus 28, rounded up to a multiple of 16
    uint32_t value1;
    uint32_t value2;
    int32_t value3;
    char tag[4]; // "CvtN"
    int32_t width;
    int32_t height;
} CV_THUMBNAIL_BLOCK_T;

// Appends the resident text that *value points to, frees its tagged block and replaces *value by the
// vault reference. The caller holds the store lock. On failure *value and its text are left as they were.
CVSTORE_API int32_t CvDbE_Vaultize(uint64_t *value);
// Copies count bytes from the file's current position to the end of the string vault (the copy starts
// at the vault's logical size, taken before the call). A short read or a failed write leaves the vault
// as it was.
CVSTORE_API int32_t CvDbE_VaultizeFromFile(FILE *file, uint32_t count);
// Replaces the vault reference in *value by a pointer to a resident copy of its text (a new tagged block
// with the given tag, freed by the caller with CvMarkup_Free). An even value is left alone and counts as
// success; a reference that does not resolve leaves *value unchanged and fails.
CVSTORE_API int32_t CvDbe_MakeParamResident(uint64_t *value, const char *tag);
// Writes the string vault's buffer to its file.
CVSTORE_API int32_t CvDbE_VaultCommit(void);
// Empties the string vault file at path (null: the open vault's path). Every reference becomes void.
CVSTORE_API int32_t CvDbE_TurfStringVault(const char16_t *path);

// Writes the thumbnail vault's buffer to its file.
CVSTORE_API int32_t CvDbE_VaultThumbnailCommit(void);
// Appends a thumbnail record for the image (the three values are the caller's own and come back from
// CvDbE_Get_ThumbNail) and points the image at it. Fails for image 0, for data that a record cannot hold
// (above 524244 bytes) and when the vault cannot be written; the image keeps its old thumbnail then.
CVSTORE_API int32_t CvDbE_SaveThumbNail(uint32_t image, uint32_t value1, uint32_t value2, int32_t value3,
                                        int32_t ignored, uint32_t length, const void *data, int32_t width,
                                        int32_t height);
// The image's thumbnail from the cache, loading it from the vault when needed; null when the image has
// none or its record cannot be read. The block stays the cache's: it is valid until the cache reuses it.
// With sizes_only set, only the outputs are filled unless the thumbnail is cached already. Any output
// may be null.
CVSTORE_API CV_THUMBNAIL_BLOCK_T *CvDbE_Get_ThumbNail(uint32_t image, uint32_t *value1, uint32_t *value2,
                                                      int64_t *value3, uint32_t *length, int32_t sizes_only,
                                                      int32_t *width, int32_t *height);
// The image's thumbnail as CvDbE_Get_ThumbNail finds it, with the picture bytes copied into the caller's
// buffer while the store lock is held: a block of the cache may be reused by another thread's read or by
// a new thumbnail of the same image as soon as the lock is let go, a copy cannot. *length receives the
// byte count (the record's data, padding included). 0 when copied; 1 when the buffer is too small (nothing
// copied: call again with *length bytes); -1 when the image has no thumbnail that can be read. The sizes
// and the stored value3 are filled as by CvDbE_Get_ThumbNail; any output but length may be null.
CVSTORE_API int32_t CvDbE_CopyThumbNail(uint32_t image, uint32_t *value1, uint32_t *value2, int64_t *value3,
                                        int32_t *width, int32_t *height, void *buffer, uint32_t capacity,
                                        uint32_t *length);
