// The folder table: folder records by number, the folder hash (1024 chains of folder numbers threaded
// through watch_nexts), directory edits with the folder states the scan agent works from, the lists of
// folders by kind and the removal of folders.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "tables/image_state.h"
#include "tables/store_teardown.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace cvstore {

// Folder paths are turned into numbers that index parallel arrays of keys, records and chain
// links. Work by path starts from CvDb_FindFolderSlot, which returns the link to read or rewrite.
// Edits move a folder's flag bits from a requested scan to a finished one, and listing the
// requested folders marks them taken in between. The outer entry points take the store lock, while
// the slot search, CvDb_AddFolder, CvDb_LookupFolder and CvDb_EditFolderEntry need it held
// already. Some locking calls enter others, so the store mutex must be recursive.
FolderTables g_folders;

namespace {

// Fixed part of each growth: unless at_least asks for more, the capacity goes from 0 to 4096, then
// to 4096 + 1024 + 4096 = 9216.
constexpr std::uint32_t kFolderStep = 4096;
// Bits that a removing edit clears; a folder with none of the others left leaves the hash.
constexpr std::uint64_t kStoreFolderBits = 0x2BF;

const char *OrEmpty(const char *text) {
    return text ? text : "";
}

FolderRecord *RecordOf(std::uint32_t folder) {
    return IsFolder(folder) ? g_folders.records[folder] : nullptr;
}

// Excluded and required bits of the folder list kinds.
void ListKindBits(std::int32_t kind, std::uint64_t &excluded, std::uint64_t &required) {
    // In CvDb_ListFolders one excluded bit drops a folder, and one of the required bits is enough
    // to keep it.
    switch (kind) {
    case 1:
        excluded = CV_FOLDER_UNLISTED | CV_FOLDER_EXCLUDED;
        required = CV_FOLDER_MONITORED | CV_FOLDER_KNOWN | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_SCANNED;
        break;
    case 2:
        excluded = CV_FOLDER_EXCLUDED;
        required = CV_FOLDER_KNOWN;
        break;
    case 4:
        excluded = CV_FOLDER_EXCLUDED;
        required = CV_FOLDER_SCAN_REQUESTED;
        break;
    case 512:
        excluded = CV_FOLDER_EXCLUDED;
        required = CV_FOLDER_MONITORED;
        break;
    default:
        excluded = 0;
        required = 0;
        break;
    }
}

// Removes the images of the folder, marks it removed and no longer a library folder. Returns false for
// an unknown folder, which is left as it is: a removal never adds a folder.
bool RemoveFolderImages(const char *path) {
    const std::uint32_t folder = CvDb_LookupFolder(path, nullptr, 0);
    FolderRecord *record = RecordOf(folder);
    if (!record)
        return false;
    std::uint32_t records_in_use = 0;
    for (std::uint32_t image = record->first_image; image != 0;) {
        // Read before the removal, which may change the link.
        const std::uint32_t next = Image(image).next_image;
        CvDbE_RemoveImage(image, &records_in_use);
        image = next;
    }
    record->flags = (record->flags | CV_FOLDER_EXCLUDED) & ~static_cast<std::uint64_t>(CV_FOLDER_MONITORED);
    return true;
}

} // namespace

void GrowFolderTables(std::uint32_t at_least) {
    const std::uint32_t capacity = std::max(g_folders.capacity + g_folders.capacity / 4 + kFolderStep, at_least);
    // The arrays share one index and must have the same capacity. Growing can move them, so a
    // pointer from CvDb_FindFolderSlot into nexts must not be used afterwards.
    GrowArray(g_folders.keys, capacity, "dirl", "directory_list");
    GrowArray(g_folders.records, capacity, "lpid", "lpid_list");
    GrowArray(g_folders.nexts, capacity, "wnxt", "watch_nexts");
    g_folders.capacity = capacity;
}

std::uint32_t FreeFolderAndUriEntries(int measure_only) {
    std::uint32_t n = 0;
    if (g_uris.uris)
        for (std::uint32_t u = 0; u < g_side.uri_count && u < g_uris.capacity; ++u)
            n += CountedFree(g_uris.uris[u], measure_only);
    if (g_folders.keys)
        for (std::uint32_t f = 0; f < g_side.folder_count && f < g_folders.capacity; ++f)
            n += CountedFree(g_folders.keys[f], measure_only);
    return n;
}

std::uint32_t FreeFolderAndUriTables(int measure_only) {
    std::uint32_t n = FreeFolderAndUriEntries(measure_only);
    n += CountedFree(g_uris.uris, measure_only);
    n += CountedFree(g_folders.keys, measure_only);
    n += CountedFree(g_uris.roots, measure_only);
    // A measuring call must leave counts and capacities alone, since the tables stay in use.
    if (!measure_only) {
        g_side.folder_count = 0;
        g_side.uri_count = 0;
        g_folders.capacity = 0;
        g_uris.capacity = 0;
    }
    n += CountedFree(g_folders.nexts, measure_only);
    n += CountedFree(g_uris.nexts, measure_only);
    n += CountedFree(g_uris.flags, measure_only);
    n += CountedFree(g_side.folder_hash, measure_only);
    n += CountedFree(g_side.uri_hash, measure_only);
    return n;
}

} // namespace cvstore

using namespace cvstore;

// Returns the address of a link, not a folder number: a chain head in folder_hash or an entry of
// nexts. With the chain 7, 12, 0, a search for folder 12 gives the address of nexts[7], and an
// unknown path gives that of nexts[12], which holds 0. Writing a new number there appends a
// folder; writing the successor unlinks one. The pointer holds until the tables grow.
std::uint32_t *CvDb_FindFolderSlot(const char *path, int32_t /*table*/) {
    const char *key = OrEmpty(path);
    std::uint32_t *slot = &g_side.folder_hash[CvDb_HashName(key, 0, 0) % kSideHashChains];
    // Folder names on this platform are case-sensitive: the hash folds case, the comparison does not.
    while (*slot != 0) {
        const char *stored = g_folders.keys[*slot];
        if (stored && std::strcmp(stored, key) == 0)
            break;
        slot = &g_folders.nexts[*slot];
    }
    return slot;
}

// Creates the record and the key but does not link them into the hash; the caller writes the
// number into the slot. Duplicates are not looked for, so the path must have been searched first.
std::uint32_t CvDb_AddFolder(const char *path) {
    const std::string_view key = OrEmpty(path);
    // Number 0 ends the hash chains and means no folder, so numbering starts at 1.
    if (g_side.folder_count == 0)
        g_side.folder_count = 1;
    while (g_folders.capacity < g_side.folder_count + 2)
        GrowFolderTables();
    const std::uint32_t folder = g_side.folder_count++;
    auto *record = static_cast<FolderRecord *>(CvMarkup_Calloc(1, sizeof(FolderRecord), "sfsl"));
    const std::u16string wide = cvplat::Utf8ToUtf16(key);
    // The name is what follows the last slash: "/a/photos" gives "photos", a path ending in a
    // slash gives an empty name, and a path without a slash is its own name.
    const std::size_t cut = wide.rfind(u'/');
    record->name = CopyText16(
        cut == std::u16string::npos ? std::u16string_view(wide) : std::u16string_view(wide).substr(cut + 1), "fnam");
    record->path = CopyText16(wide, "fpth");
    record->index = folder;
    g_folders.records[folder] = record;
    g_folders.nexts[folder] = 0;
    g_folders.keys[folder] = CopyText(key, "fudl");
    return folder;
}

std::uint32_t CvDb_LookupFolder(const char *path, std::uint64_t *flags, int32_t create) {
    const std::uint32_t *slot = CvDb_FindFolderSlot(path, 1);
    if (*slot == 0) {
        if (!create) {
            if (flags)
                *flags = 0;
            return 0;
        }
        // Adding can grow nexts and leave slot pointing into the old block, so the slot is
        // searched for again before it is written.
        const std::uint32_t folder = CvDb_AddFolder(path);
        g_folders.records[folder]->flags |= CV_FOLDER_KNOWN;
        *CvDb_FindFolderSlot(path, 1) = folder;
        if (flags)
            *flags = g_folders.records[folder]->flags;
        return folder;
    }
    const FolderRecord *record = g_folders.records[*slot];
    if (flags)
        *flags = record ? record->flags : 0;
    return *slot;
}

// Applies one edit to a folder's flags, or with remove set tries to take the folder out of the
// hash. An edit adds an unknown folder, while a removal only logs it. Kind drives the scan state,
// then value and mask are applied over the result.
void CvDb_EditFolderEntry(const char *path, int32_t table, int32_t kind, std::uint64_t value, std::uint64_t mask,
                          int32_t remove) {
    std::uint32_t *slot = CvDb_FindFolderSlot(path, table);
    if (remove) {
        if (*slot == 0) {
            DebugLog(3, "hash",
                     std::string("Hey. it's trying to remove something not in the database anymore.\n") +
                         OrEmpty(path) + "\n");
            return;
        }
        const std::uint32_t folder = *slot;
        if (FolderRecord *record = g_folders.records[folder]) {
            // Flags of 0x41 become 0x40 and the folder stays in the hash; flags of 0x01 become 0
            // and it is unlinked.
            record->flags &= ~kStoreFolderBits;
            if (record->flags != 0)
                return;
        }
        *slot = g_folders.nexts[folder];
        // The predecessor already points past this folder. The record stays in the table under its
        // number, which CvDb_AddFolder does not reuse.
        g_folders.nexts[folder] = 0;
        CountedFree(g_folders.keys[folder], 0);
        return;
    }
    std::uint32_t folder = *slot;
    if (folder == 0) {
        folder = CvDb_AddFolder(path);
        g_folders.records[folder]->flags = CV_FOLDER_KNOWN;
        *CvDb_FindFolderSlot(path, table) = folder;
    }
    FolderRecord *record = g_folders.records[folder];
    if (!record)
        return;
    std::uint64_t flags = record->flags;
    if (kind == CV_EDIT_SCAN_FINISHED) {
        // A change that came in during the scan turns into a fresh request; otherwise the request
        // is done.
        if (flags & CV_FOLDER_CHANGED_WHILE_TAKEN)
            flags = (flags & ~static_cast<std::uint64_t>(CV_FOLDER_CHANGED_WHILE_TAKEN | CV_FOLDER_TAKEN)) |
                    CV_FOLDER_SCAN_REQUESTED;
        else
            flags &= ~static_cast<std::uint64_t>(CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_TAKEN);
        flags |= CV_FOLDER_SCANNED;
    } else if (kind == CV_EDIT_CHANGED) {
        // While the folder is taken the change is noted in a bit of its own, because finishing the
        // scan clears CV_FOLDER_SCAN_REQUESTED and would lose it.
        flags |= (flags & CV_FOLDER_TAKEN) ? CV_FOLDER_CHANGED_WHILE_TAKEN : CV_FOLDER_SCAN_REQUESTED;
    }
    // Masked bits come from value and the rest from flags, so the mask has the last word over the
    // scan state. Flags 0x5, value 0x2 and mask 0x3 give 0x2 | 0x4 = 0x6.
    record->flags = (value & mask) | (flags & ~mask);
}

void CvDb_ListFolders(CV_KWLIST_STRUCT_T *list, int32_t /*table*/, int32_t kind, std::uint64_t excluded,
                      std::uint64_t required, const char *tag) {
    // Walks the chains rather than the record table, so folders taken out of the hash do not
    // appear. The order follows the hash, not the path.
    for (std::uint32_t chain = 0; chain < kSideHashChains; ++chain)
        for (std::uint32_t folder = g_side.folder_hash[chain]; folder != 0; folder = g_folders.nexts[folder]) {
            FolderRecord *record = g_folders.records[folder];
            const std::uint64_t flags = record ? record->flags : 0;
            if ((flags & excluded) || (required != 0 && !(flags & required)))
                continue;
            const std::string_view key = OrEmpty(g_folders.keys[folder]);
            CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(CopyText(key, tag ? tag : "gdlt")), 1, CV_KW_APPEND,
                                  tag);
            // Kind 4 hands out the folders with a requested scan. The mark sends a later change to
            // CV_FOLDER_CHANGED_WHILE_TAKEN, and a CV_EDIT_SCAN_FINISHED edit clears it.
            if (kind == 4 && record)
                record->flags |= CV_FOLDER_TAKEN;
        }
}

uint32_t CvDbE_LookupDirectory(const char *path, uint64_t *flags, int32_t create) {
    StoreGuard lock(StoreMutex());
    return CvDb_LookupFolder(path, flags, create);
}

uint32_t CvDbE_LookupFolderName(const char16_t *path) {
    const std::string key = cvplat::Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
    StoreGuard lock(StoreMutex());
    return CvDb_LookupFolder(key.c_str(), nullptr, 0);
}

uint32_t CvDbi_GetFolderIndex(const char *path, int32_t table) {
    StoreGuard lock(StoreMutex());
    return *CvDb_FindFolderSlot(path, table);
}

// The hash walks below take the lock too: a chain read while another thread grows watch_nexts would
// read a freed block.
uint32_t CvDbE_GetDirectoryIndexA(const char *path) {
    StoreGuard lock(StoreMutex());
    return *CvDb_FindFolderSlot(path, 1);
}

uint64_t CvDbE_GetDirectoryFlagsA(const char *path) {
    StoreGuard lock(StoreMutex());
    std::uint64_t flags = 0;
    CvDb_LookupFolder(path, &flags, 0);
    return flags;
}

uint64_t CvDbE_GetDirectoryFlagsW(const char16_t *path) {
    const std::string key = cvplat::Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
    return CvDbE_GetDirectoryFlagsA(key.c_str());
}

// The folder table grows under the lock while the Library's refresh thread looks folders up.
void CvDbE_GetFolderLpid(uint32_t folder, FolderRecord **record) {
    StoreGuard lock(StoreMutex());
    if (record)
        *record = folder < g_side.folder_count ? g_folders.records[folder] : nullptr;
}

void CvDbE_SetFolderLpid(uint32_t folder, FolderRecord *record) {
    StoreGuard lock(StoreMutex());
    if (folder < g_side.folder_count)
        g_folders.records[folder] = record;
}

// A mode of 0 or less removes the entry, and kind, value and mask then have no effect.
int32_t CvDb_EditDirectoryItemA(const char *path, int32_t /*ignored*/, int32_t kind, uint64_t value, uint64_t mask,
                                int32_t mode) {
    StoreGuard lock(StoreMutex());
    if (mode > 0) {
        CvDb_EditFolderEntry(path, 1, kind, value, mask, 0);
        if (kind != CV_EDIT_SCAN_FINISHED)
            SignalAgentForFolders();
    } else {
        CvDb_EditFolderEntry(path, 1, kind, value, mask, 1);
    }
    return 0;
}

int32_t CvDb_EditDirectoryItemW(const char16_t *path, int32_t /*ignored*/, int32_t kind, int32_t value, int32_t mask,
                                int32_t /*ignored2*/) {
    const std::string key = cvplat::Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
    // Sign extension keeps inverted masks whole: -1 becomes 64 set bits, not 32. The mode is fixed
    // at 1, so this form does not remove.
    return CvDb_EditDirectoryItemA(key.c_str(), 0, kind, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)),
                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(mask)), 1);
}

int32_t CvDbE_RemoveFolderFromDatabaseA(const char *path) {
    StoreGuard lock(StoreMutex());
    // The folder stays in the hash, marked excluded. The scan request is in the mask but not in
    // the value, so it is cleared. The nested call takes the store lock again.
    if (RemoveFolderImages(path))
        CvDb_EditDirectoryItemA(path, 0, 1, CV_FOLDER_EXCLUDED, CV_FOLDER_EXCLUDED | CV_FOLDER_SCAN_REQUESTED, 1);
    return 0;
}

int32_t CvDbE_RemoveFolderFromDatabase(const char16_t *path) {
    const std::string key = cvplat::Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
    StoreGuard lock(StoreMutex());
    // Unlike the narrow form, mode -1 takes the entry out of the hash, unless bits outside
    // kStoreFolderBits keep it there.
    if (RemoveFolderImages(key.c_str()))
        CvDb_EditDirectoryItemA(key.c_str(), 0, 1, 0, 0, -1);
    return 0;
}

int32_t CvDb_GetDirectoryList(CV_KWLIST_STRUCT_T *list, int32_t kind, int32_t /*ignored*/, const char *tag) {
    if (!list)
        return 0;
    std::uint64_t excluded = 0, required = 0;
    ListKindBits(kind, excluded, required);
    StoreGuard lock(StoreMutex());
    CvDb_ListFolders(list, 1, kind, excluded, required, tag);
    return 0;
}

uint32_t CvDbE_GetNumRealFolders(void) {
    StoreGuard lock(StoreMutex());
    return 1;
}

namespace {
// The extensions of the files the library scans; the list hands out pointers to these texts.
constexpr const char *kExtensions[5] = {"jpg", "png", "tif", "tiff", "cvsi"};
} // namespace

int32_t CvDb_GetExtensionList(const char ***list, int32_t *count, int32_t, int32_t, int32_t) {
    // Six zeroed entries for five texts, so a null pointer ends the array.
    auto **array = static_cast<const char **>(CvMarkup_Calloc(6, sizeof(const char *), "extk"));
    for (std::size_t i = 0; i < 5; ++i)
        array[i] = kExtensions[i];
    if (list)
        *list = array;
    else
        CvMarkupFree(array);
    if (count)
        *count = 5;
    return 0;
}

uint32_t CvDb_ReleaseList(const char **list, int32_t /*ignored*/) {
    if (!list)
        return 0;
    std::uint32_t n = 0;
    // The extension texts are constants, not blocks: only a tagged first text is released.
    const char *first = list[0];
    bool constant = false;
    // Addresses are compared, not characters: an allocated copy of "jpg" in first place counts as
    // a block and is released.
    for (const char *extension : kExtensions)
        constant = constant || first == extension;
    if (first && !constant)
        n += static_cast<std::uint32_t>(CvMarkupFree(first));
    n += static_cast<std::uint32_t>(CvMarkupFree(list));
    return n;
}

int32_t CvDb_search(void *, void *) {
    return 0;
}

uint32_t CvDb_Version(void) {
    return CVSTORE_VERSION;
}
