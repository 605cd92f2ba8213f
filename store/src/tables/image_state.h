// The folder, URI and image tables of the store and the internal operations on them, shared by the units
// of the library (the catalogue file, the vaults and the namespaces use them too). The counts live in
// g_side; every function here expects the caller to hold the store lock.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "tables/store_state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cvstore {

// Parallel arrays indexed by folder number (from 1), `capacity` entries each.
struct FolderTables {
    char **keys = nullptr;            // directory_list: the path as given, case kept
    FolderRecord **records = nullptr; // lpid_list
    std::uint32_t *nexts = nullptr;   // watch_nexts: next folder of the same hash chain
    std::uint32_t capacity = 0;
};

// Parallel arrays indexed by URI number (from 1).
struct UriTables {
    char **uris = nullptr;          // uri_list
    std::uint32_t *flags = nullptr; // directory_flags
    std::uint32_t *nexts = nullptr; // uri_nexts
    std::uint32_t *roots = nullptr; // ns_root_indices
    std::uint32_t capacity = 0;
};

// Where an image was taken. Altitude is negative below sea level; none of it is saved, like the rest
// of the fields computed from the tags.
struct ImageLocation {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

// The image records; record 0 exists and is never an image. The count of records in use is
// g_side.image_count. The locations run beside the records, by image number, from the first image
// placed on: many catalogues place none of their pictures.
struct ImageTables {
    ImageRecord *records = nullptr;
    ImageLocation *locations = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t free_head = 0;
    std::uint32_t free_count = 0;
};

// Advanced by every change to the slots of an image (their keywords, their number, the image's
// removal), so that a search can tell whether what it learnt of the slots before still holds.
extern std::uint64_t g_slot_generation;
inline void NoteSlotChange() {
    ++g_slot_generation;
}
// Advanced by a slot value written in place, which leaves the slots as they are but may change what is
// read from them (an image's date).
extern std::uint64_t g_value_generation;
inline void NoteValueChange() {
    ++g_value_generation;
}

extern FolderTables g_folders;
extern UriTables g_uris;
extern ImageTables g_images;

constexpr std::uint32_t kUriBoundToRoot = 0x40;

// The chain links of an image's slots follow its parents in the slot block: the next and previous
// images of slots 1 and up, then their next and previous slot numbers, as narrow as the image's slot
// capacity allows (8 bits for most images, 16, or 32 bits). Slot 0 is never in a chain and has no links.
struct ChainLink {
    std::uint32_t image;
    std::uint32_t slot;
};
constexpr std::uint32_t kByteSlotCapacity = 0x100;
constexpr std::uint32_t kNarrowSlotCapacity = 0x10000;

inline std::size_t ChainSlotWidth(std::uint32_t capacity) {
    return capacity <= kByteSlotCapacity ? 1 : capacity <= kNarrowSlotCapacity ? 2 : 4;
}
inline std::size_t SlotBlockBytes(std::uint32_t capacity) {
    if (capacity == 0)
        return 0;
    const std::size_t linked = capacity - 1;
    return 16 * static_cast<std::size_t>(capacity) + linked * (8 + 2 * ChainSlotWidth(capacity));
}
inline std::uint32_t *ChainImages(const ImageRecord &r) {
    return reinterpret_cast<std::uint32_t *>(r.slot_parents() + r.slot_capacity);
}
// Slot numbers: next ones at [slot - 1], previous ones one run further.
inline void *ChainSlots(const ImageRecord &r) {
    return ChainImages(r) + 2 * (static_cast<std::size_t>(r.slot_capacity) - 1);
}
inline std::uint32_t ChainSlotAt(const ImageRecord &r, std::size_t i) {
    if (r.slot_capacity <= kByteSlotCapacity)
        return static_cast<const std::uint8_t *>(ChainSlots(r))[i];
    if (r.slot_capacity <= kNarrowSlotCapacity)
        return static_cast<const std::uint16_t *>(ChainSlots(r))[i];
    return static_cast<const std::uint32_t *>(ChainSlots(r))[i];
}
inline void SetChainSlotAt(ImageRecord &r, std::size_t i, std::uint32_t slot) {
    if (r.slot_capacity <= kByteSlotCapacity)
        static_cast<std::uint8_t *>(ChainSlots(r))[i] = static_cast<std::uint8_t>(slot);
    else if (r.slot_capacity <= kNarrowSlotCapacity)
        static_cast<std::uint16_t *>(ChainSlots(r))[i] = static_cast<std::uint16_t>(slot);
    else
        static_cast<std::uint32_t *>(ChainSlots(r))[i] = slot;
}
// slot is 1 or more and below the image's slot capacity.
inline ChainLink NextLink(const ImageRecord &r, std::uint32_t slot) {
    return {ChainImages(r)[slot - 1], ChainSlotAt(r, slot - 1)};
}
inline ChainLink PreviousLink(const ImageRecord &r, std::uint32_t slot) {
    const std::size_t previous = r.slot_capacity - 1 + slot - 1;
    return {ChainImages(r)[previous], ChainSlotAt(r, previous)};
}
inline void SetNextLink(ImageRecord &r, std::uint32_t slot, ChainLink to) {
    ChainImages(r)[slot - 1] = to.image;
    SetChainSlotAt(r, slot - 1, to.slot);
}
inline void SetPreviousLink(ImageRecord &r, std::uint32_t slot, ChainLink to) {
    const std::size_t previous = r.slot_capacity - 1 + slot - 1;
    ChainImages(r)[previous] = to.image;
    SetChainSlotAt(r, previous, to.slot);
}

inline ImageRecord &Image(std::uint32_t image) {
    return g_images.records[image];
}
// Zeros for an image not placed (or not in the table).
inline ImageLocation LocationOf(std::uint32_t image) {
    return g_images.locations && image < g_images.capacity ? g_images.locations[image] : ImageLocation{};
}
// Places an image of the table; the locations are made when the first image is placed.
void SetLocation(std::uint32_t image, const ImageLocation &location);

// A number that names a record in use.
inline bool IsLiveImage(std::uint32_t image) {
    return image != 0 && image < g_side.image_count && g_images.records[image].file_name != nullptr;
}
inline bool IsFolder(std::uint32_t folder) {
    return folder != 0 && folder < g_side.folder_count;
}

// Calls visit(image) for the folder's images, first to last along their next-in-folder links. A link
// that leads back to its own image ends the walk, and so does a chain longer than the image table.
template <class Visit> void ForEachFolderImage(const FolderRecord &folder, Visit visit) {
    std::uint32_t steps = 0;
    for (std::uint32_t image = folder.first_image;
         image != 0 && image < g_side.image_count && steps < g_side.image_count; ++steps) {
        visit(image);
        const std::uint32_t next = Image(image).next_image;
        if (next == image)
            break;
        image = next;
    }
}

// Growth steps of the three tables, keeping their contents; at_least, when larger than the step, is the
// new capacity (a loader that knows the final count grows once).
void GrowFolderTables(std::uint32_t at_least = 0);
void GrowUriTables(std::uint32_t at_least = 0);
void GrowImageTables(std::uint32_t at_least = 0);

// Teardown steps of CvDb_FreeAll; each returns the bytes visited.
std::uint32_t FreeImageTables(int measure_only);
// The image records' table itself, last of all.
std::uint32_t FreeImageTable(int measure_only);
std::uint32_t FreeFolderAndUriTables(int measure_only);

// Frees the slot arrays of an image (one block, headed by the values) and clears their pointers; returns
// the bytes visited.
std::uint32_t FreeSlotArrays(ImageRecord &r, int measure_only, bool reuse = true);

// Blocks for image names and slot arrays (image_blocks.cpp): n bytes with the tagged allocator's head,
// zero-filled when asked; FreeImageBlock takes these and tagged blocks alike and returns the recorded
// size; a block freed without reuse waits for ReleaseImageBlocks, which gives every chunk back once no
// record holds a block.
void *NewImageBlock(std::size_t n, const char *tag, bool zeroed);
bool IsImageBlock(const void *data);
std::uint32_t FreeImageBlock(void *data, int measure_only, bool reuse = true);
void ReleaseImageBlocks();
// The image's name in such a block.
char *CopyImageName(std::string_view name);
// Mappings of the store's own that hold pointers to heap blocks: under the leak checker, they are
// searched for pointers like the heap (mapped), until they go (not mapped).
void NoteMappedRoots(const void *begin, std::size_t n, bool mapped);

// Wakes the folder-scan agent when it waits, marking it signalled for folders.
void SignalAgentForFolders();

// Visits the slots of the keyword chain that owner heads, in chain order, as visit(image record, slot),
// while visit returns true. A chain that leads to a record not in use, or past an image's slots, ends
// there; the walk takes at most one step per slot of the catalogue.
template <typename F> void ForEachChainSlot(const perTreenode &owner, F &&visit) {
    std::uint64_t limit = 0;
    for (std::uint32_t i = 1; i < g_side.image_count; ++i)
        if (IsLiveImage(i) && Image(i).slot_count > 0)
            limit += static_cast<std::uint64_t>(Image(i).slot_count);
    auto image = static_cast<std::uint32_t>(owner.first_image_slot[0]);
    auto slot = static_cast<std::uint32_t>(owner.first_image_slot[1]);
    for (std::uint64_t steps = 0; image != 0 && steps < limit; ++steps) {
        if (!IsLiveImage(image))
            return;
        ImageRecord &r = Image(image);
        if (slot == 0 || slot >= static_cast<std::uint32_t>(r.slot_count) || !visit(r, slot))
            return;
        const ChainLink next = NextLink(r, slot);
        image = next.image;
        slot = next.slot;
    }
}

} // namespace cvstore

// The hash slot (chain head or watch_nexts entry) holding the folder of path, or the empty slot that ends
// its chain. Folder keys are compared exactly.
std::uint32_t *CvDb_FindFolderSlot(const char *path, int32_t table);
// The folder's number and flags; with create, a missing folder is added and marked known. 0 otherwise.
std::uint32_t CvDb_LookupFolder(const char *path, std::uint64_t *flags, int32_t create);
// Adds a folder record for path and returns its number; the caller fills the slot (found again after
// this call, since growth moves watch_nexts).
std::uint32_t CvDb_AddFolder(const char *path);
// The URI hash slot of uri: all minor versions of one vocabulary under the vocabulary base share a slot.
std::uint32_t *CvDb_FindUriSlot(const char *uri, int32_t table);
// Adds the URI unless its slot holds one (whose text is then replaced); returns the URI number.
std::uint32_t CvDb_AddUri(const char *uri, std::uint32_t *&slot);
// Keyword chains of image slots.
// A slot whose keyword has no node record yet waits for it (CvDb_LinkWaitingSlots).
void CvDb_LinkImageSlot(std::uint32_t image, std::uint32_t slot, std::uint32_t after_slot);
void CvDb_NoteUnlinkedSlot(std::uint32_t image, std::uint32_t slot);
void CvDb_UnlinkImageSlot(std::uint32_t image, std::uint32_t slot);
std::uint32_t CvDb_NewImageRecord();
void CvDb_FreeImageRecord(std::uint32_t image);
// Gives the image room for count slots in one zeroed block holding all its slot arrays, keeping the
// first kept entries of each; slot_count is the caller's.
void CvDb_ResizeSlotArrays(ImageRecord &r, std::uint32_t kept, std::uint32_t count, const char *tag);
void CvDb_UnlinkImageFromFolder(std::uint32_t image);
std::uint32_t CvDb_FreeSlotValue(std::uint32_t image, std::uint32_t slot);
void CvDb_EditFolderEntry(const char *path, int32_t table, int32_t kind, std::uint64_t value, std::uint64_t mask,
                          int32_t remove);
void CvDb_ListFolders(CV_KWLIST_STRUCT_T *list, int32_t table, int32_t kind, std::uint64_t excluded,
                      std::uint64_t required, const char *tag);
