// Images and folders of the catalogue: the image and folder records, the image slots with their keyword
// chains, directory edits and lists, and the readers of slot values.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;

// One library folder. The main program reads and writes fields in place through CvDbE_GetFolderLpid,
// so the layout is shared by both deliverables.
typedef struct FolderRecord {
    char16_t *path; // owned
    uint32_t index; // the record's own folder number; non-zero while the record is in use
    uint64_t flags; // CV_FOLDER_* bits
    int32_t catalogue_word;
    int32_t main_words[3];
    uint32_t first_image;
    uint32_t last_image;
    char16_t *name; // last path component, owned
    HTREEITEM tree_items[3];
    // Images by kind, 0x02, 0x04, 0x10, 0x08 and 0x80 in this order (the last two are not saved), then
    // the number of images in the folder.
    int32_t analysis_counters[6];
    int32_t catalogue_word2; // tag slots of the own-compartment mark (hasCVMD) among the images
    float scaled_value;      // own-compartment tags per image, saved to 1/128
    int32_t catalogue_word3; // distinct own-compartment keywords
    // [0] images with at least one tag, [1] their latest date (undated ones left out, 0 for none).
    uint64_t folder_values[4];
    int32_t tree_values[3];
    int32_t main_word2;
} FolderRecord;

// Folder state bits. The store sets and tests the first ones; the main program's are only carried. A
// folder is in the library when it has KNOWN or MONITORED and not EXCLUDED.
enum : uint64_t {
    CV_FOLDER_SCANNED = 0x2,        // the folder-scan agent read it at least once
    CV_FOLDER_SCAN_REQUESTED = 0x4, // waiting for the agent
    CV_FOLDER_EXCLUDED = 0x10,      // taken out of the library (and so from monitoring)
    CV_FOLDER_KNOWN = 0x20,         // entered by a directory lookup or edit
    CV_FOLDER_TAKEN = 0x80,         // handed to the agent; never saved
    CV_FOLDER_CHANGED_WHILE_TAKEN = 0x100,
    CV_FOLDER_MONITORED = 0x200,          // a folder the user keeps in the library, watched for changes
    CV_FOLDER_UNLISTED = 0x400,           // left out of the library list (kind 1)
    CV_FOLDER_STATISTICS_PENDING = 0x800, // main program
    CV_FOLDER_ANCESTOR = 0x400000,        // main program: holds catalogue folders below it
    CV_FOLDER_FLUSHED = 0x8000000,        // set on every folder by the flush of all images
};

// Directory edit kinds with a meaning of their own.
enum { CV_EDIT_SCAN_FINISHED = 8, CV_EDIT_CHANGED = 32 };

// Special slot codes: slots that name no keyword and are never linked into a chain.
enum : uint32_t { CV_SLOT_LIST_ITEM = 0xFFFFFFFFu, CV_SLOT_DESCRIPTION = 0xFFFFFFFEu, CV_SLOT_REGION = 0xFFFFFFFDu };

// Image bits that the store itself uses.
enum : uint32_t { CV_IMAGE_IN_TRANSIT = 0x1, CV_IMAGE_VALUE_DROPPED = 0x40 };
// The kind bits of an image's flags, one per kind of file; the other bits are the main program's.
enum : uint32_t { CV_IMAGE_KIND_BITS = 0x9e };

// One image. Slot 0 exists and is never used, so an image with n tags has n + 1 slots. Each slot names
// a keyword (or a special code) and carries a 64-bit value: a number, or a pointer to a resident block,
// or for texts an odd string-vault reference (2 x offset + 1). The chain links thread each slot into
// the doubly linked chain of every slot that names the same keyword. A null file name marks a
// free record, whose next and previous images thread the free list.
typedef struct ImageRecord {
    // The fields a search reads first share the record's first 64 bytes; wider fields come before
    // narrower ones so that the record has no padding.
    char *file_name;
    // One block for all slot arrays: the values (8 bytes a slot), the keywords, the parents, then the
    // chain links of slots 1 and up, which only the store reads. Null when the image has no slots.
    void *slot_block;
    uint64_t episode_date;
    int32_t slot_count;
    uint32_t slot_capacity; // the slots the block has room for
    uint32_t flags;
    uint32_t folder;
    uint32_t next_image;
    uint32_t previous_image;
    void *cache_slot; // the image's block in the thumbnail cache, null when not cached
    uint64_t time_value;
    uint64_t backup_time;
    uint64_t thumbstrip_date;
    double rating;
    uint32_t image_id;
    int32_t transit_count;
    int32_t model_index; // the camera-model entry the model lister gave the image, 0 until then; in memory only
    // The thumbnail vault's word for the image's record (a 32-bit word in the file too), 0 when none.
    uint32_t thumbnail_reference;

    uint64_t *slot_values() const { return static_cast<uint64_t *>(slot_block); }
    uint32_t *slot_keywords() const { return reinterpret_cast<uint32_t *>(slot_values() + slot_capacity); }
    // 0 for a top-level slot; negative codes are kept as they are
    int32_t *slot_parents() const { return reinterpret_cast<int32_t *>(slot_keywords() + slot_capacity); }
} ImageRecord;

// Finds the image of a path split at the last separator (position 1 or later); unless lookup_only,
// adds the folder and the image when missing. 0 when not found.
CVSTORE_API uint32_t CvDbE_SpecifyImageFilenameU(const char16_t *path, char16_t separator, int32_t lookup_only);
CVSTORE_API uint32_t CvDbE_SpecifyImageFilenameA(const char *folder_key, const char *file_name, char separator,
                                                 int32_t lookup_only);
// Store-owned texts, valid while the image (or its folder) stays.
CVSTORE_API const char *CvDbE_LookupImageFilename(uint32_t image);
CVSTORE_API const char *CvDbE_GetFolderName(uint32_t image);
// Frees the image's slots and values and puts its number on the free list; returns the bytes freed.
CVSTORE_API uint32_t CvDbE_RemoveImage(uint32_t image, uint32_t *records_in_use);
// Appends the list's entries as slots of the image, each linked at its keyword's chain. Returns 0.
CVSTORE_API int32_t CvDbE_MoveImage(uint32_t image, int32_t ignored, const CV_TAGS_T *tags);
CVSTORE_API uint32_t CvDbE_GetNumImages(void);
CVSTORE_API uint32_t CvDbE_AcquireDatabaseSize(void);
CVSTORE_API uint32_t CvDbE_GetNumRealImages(void);
CVSTORE_API uint32_t CvDbE_GetNumRealFolders(void);
// Appends (image, slot) once for each image that carries the keyword; returns the list's count.
CVSTORE_API int32_t CvDbE_GetListOfImagesContaining(CV_KWLIST_STRUCT_T *list, uint32_t keyword, const char *tag);
CVSTORE_API void CvDbE_GetFolderImageList(const FolderRecord *folder, CV_KWLIST_STRUCT_T *list);
CVSTORE_API int32_t CvDbE_GetParentIndex(uint32_t image, int32_t slot);
// The slot of the keyword (or an equivalent) in the image and its value; with a list, every match is
// collected as (value, slot). context and ancestor are slots or -1.
CVSTORE_API int32_t CvDbE_GetParamFromDatabase(uint32_t keyword, uint32_t image, CV_KWLIST_STRUCT_TP *list,
                                               uint64_t *value, int32_t make_resident, int32_t context,
                                               int32_t ancestor);
CVSTORE_API int32_t CvDbE_GetUncleParamFromDatabase(uint32_t keyword, uint32_t image, CV_KWLIST_STRUCT_TP *list,
                                                    uint64_t *value, int32_t make_resident, int32_t context);
// The first slot of the image naming the keyword (slot + 1 for an equivalent), -1 when none, 0 when the
// image is unknown. Never adds the image.
CVSTORE_API int32_t CvDbE_HasCVMD(const char *path, char separator, uint32_t keyword, uint32_t *image,
                                  int32_t *slot_count);
CVSTORE_API void CvDbE_GetUntaggedCount(uint32_t folder, int32_t *total, int32_t *carrying);
CVSTORE_API int32_t CvDbE_GetImageList(void *a, void *b, void *c, void *d, void *e);
CVSTORE_API void CvDb_ReleaseFreeImageIdList(void);

CVSTORE_API uint32_t CvDbE_LookupDirectory(const char *path, uint64_t *flags, int32_t create);
CVSTORE_API uint32_t CvDbE_LookupFolderName(const char16_t *path);
CVSTORE_API uint32_t CvDbi_GetFolderIndex(const char *path, int32_t table);
CVSTORE_API uint32_t CvDbE_GetDirectoryIndexA(const char *path);
CVSTORE_API uint64_t CvDbE_GetDirectoryFlagsA(const char *path);
CVSTORE_API uint64_t CvDbE_GetDirectoryFlagsW(const char16_t *path);
CVSTORE_API void CvDbE_GetFolderLpid(uint32_t folder, FolderRecord **record);
CVSTORE_API void CvDbE_SetFolderLpid(uint32_t folder, FolderRecord *record);
// mode > 0: edit and wake the folder-scan agent (not for kind 8); mode <= 0: clear the store's bits and
// forget the folder when no bit remains.
CVSTORE_API int32_t CvDb_EditDirectoryItemA(const char *path, int32_t ignored, int32_t kind, uint64_t value,
                                            uint64_t mask, int32_t mode);
CVSTORE_API int32_t CvDb_EditDirectoryItemW(const char16_t *path, int32_t ignored, int32_t kind, int32_t value,
                                            int32_t mask, int32_t ignored2);
CVSTORE_API int32_t CvDbE_RemoveFolderFromDatabaseA(const char *path);
CVSTORE_API int32_t CvDbE_RemoveFolderFromDatabase(const char16_t *path);
// Appends a tagged copy of the key of each folder of the list kind (1, 2, 4, 512; others: all).
CVSTORE_API int32_t CvDb_GetDirectoryList(CV_KWLIST_STRUCT_T *list, int32_t kind, int32_t ignored, const char *tag);
CVSTORE_API int32_t CvDb_GetExtensionList(const char ***list, int32_t *count, int32_t a, int32_t b, int32_t c);
CVSTORE_API uint32_t CvDb_ReleaseList(const char **list, int32_t ignored);
CVSTORE_API int32_t CvDb_search(void *a, void *b);
CVSTORE_API uint32_t CvDb_Version(void);
