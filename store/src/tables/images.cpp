// The image table: image records with their free list, the folder chains of images, the image slots
// and the per-keyword chains that thread every slot naming a keyword, and the image exports.
#include "cvstore/images.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "tables/image_state.h"
#include "tables/store_caches.h"
#include "tables/store_teardown.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace cvstore {

// Keeps the image records in one growable mapping addressed by image number and threads three
// kinds of lists through them: the images of a folder, the free records, and for each keyword the
// slots that name it, headed in the keyword's node record. Naming a new picture takes a free or
// fresh record and appends it to its folder; adding tags then enlarges its slot block and links
// the new slots into the keyword chains. Removal undoes all of that before the number goes to the
// free list. Growth can move the whole mapping, so a record reference must be taken after any call
// that may grow the table.
ImageTables g_images;
std::uint64_t g_slot_generation = 0;
std::uint64_t g_value_generation = 0;

namespace {

// The fixed part of each growth step; a quarter of the present capacity is added to it in
// GrowImageTables.
constexpr std::uint32_t kImageStep = 8192;

// Codes from CV_SLOT_REGION upward share the keyword field of a slot but are not keyword numbers,
// so they must be ruled out before the keyword tables are indexed.
bool IsSpecialSlotCode(std::uint32_t keyword) {
    return keyword >= CV_SLOT_REGION;
}

// The node record that holds the chain of a slot's keyword, or null for codes and plain keywords.
perTreenode *ChainOwner(std::uint32_t keyword) {
    if (IsSpecialSlotCode(keyword) || keyword == 0 || keyword >= g_kw.count)
        return nullptr;
    return g_kw.support[keyword];
}

using SlotRef = ChainLink;

SlotRef NextOf(std::uint32_t image, std::uint32_t slot) {
    return NextLink(Image(image), slot);
}
SlotRef PreviousOf(std::uint32_t image, std::uint32_t slot) {
    return PreviousLink(Image(image), slot);
}
// Writes one direction only; the caller must set the matching previous link as well. at.slot must
// be 1 or more, because links are stored at slot - 1.
void SetNext(SlotRef at, SlotRef next) {
    SetNextLink(Image(at.image), at.slot, next);
}
void SetPrevious(SlotRef at, SlotRef previous) {
    SetPreviousLink(Image(at.image), at.slot, previous);
}

// An owner whose first image is 0 has an empty chain, so {0, 0} is what empties it. The last entry
// must be reset along with the first.
void SetFirst(perTreenode *owner, SlotRef at) {
    owner->first_image_slot[0] = static_cast<std::int32_t>(at.image);
    owner->first_image_slot[1] = static_cast<std::int32_t>(at.slot);
}
void SetLast(perTreenode *owner, SlotRef at) {
    owner->last_image_slot[0] = static_cast<std::int32_t>(at.image);
    owner->last_image_slot[1] = static_cast<std::int32_t>(at.slot);
}
SlotRef FirstOf(const perTreenode *owner) {
    return {static_cast<std::uint32_t>(owner->first_image_slot[0]),
            static_cast<std::uint32_t>(owner->first_image_slot[1])};
}
SlotRef LastOf(const perTreenode *owner) {
    return {static_cast<std::uint32_t>(owner->last_image_slot[0]),
            static_cast<std::uint32_t>(owner->last_image_slot[1])};
}

// Slots that named a keyword before it had its node record, per keyword, in the order they came: the
// record links them when it comes. An entry may have gone stale since (its image's slots were replaced);
// it is checked before it is linked.
std::unordered_map<std::uint32_t, std::vector<SlotRef>> g_unlinked;

// Unlike ChainOwner, this also accepts a keyword that has no node record yet, which is just the
// case that has to wait in g_unlinked.
bool IsChainKeyword(std::uint32_t keyword) {
    return !IsSpecialSlotCode(keyword) && keyword != 0 && keyword < g_kw.count;
}

} // namespace

std::uint32_t FreeSlotArrays(ImageRecord &r, int measure_only, bool reuse) {
    // A measuring pass only reports the size. After a real free slot_count still holds its old
    // value, so the caller must reset it or install a new block before the slots are read again.
    const std::uint32_t n = FreeImageBlock(r.slot_block, measure_only, reuse);
    if (!measure_only) {
        NoteSlotChange();
        r.slot_block = nullptr;
        r.slot_capacity = 0;
    }
    return n;
}

namespace {

// Parameter types whose slot values are owned blocks while resident (even and nonzero).
bool OwnsValueBlock(std::uint32_t keyword) {
    // The type is only half of the test: callers also check that the value is nonzero and even,
    // since an odd value is a reference and not a pointer. It reads the keyword's node record, so
    // the keyword tables must still be there when slot values are freed.
    const perTreenode *record = ChainOwner(keyword);
    return record && (record->param_type == 4 || record->param_type == 13 || record->param_type == 14);
}

} // namespace

namespace {

// The image table lives in a mapping of its own, headed like a tagged block (with a tag the allocator
// never frees) so that the counting teardown reports its size as before. Growing it remaps pages rather
// than copying and clearing them, and the room past the records in use stays untouched zero pages, which
// take no memory until a record is written there.
constexpr std::size_t kTableHead = 8;
constexpr unsigned char kTableTag[4] = {'{', 'n', 'i', 'l'};

std::size_t MappedBytes(std::uint32_t capacity) {
    // Rounds up to whole 2 MiB units, head included: 2097153 bytes become 4194304. The length of
    // an existing mapping is not stored but worked out again from the capacity, so
    // g_images.capacity must keep its old value until the remapping or unmapping is done.
    const std::size_t page = 1u << 21;
    return (kTableHead + static_cast<std::size_t>(capacity) * sizeof(ImageRecord) + page - 1) & ~(page - 1);
}

unsigned char *TableBase() {
    // The mapping starts 8 bytes before record 0. Only meaningful while g_images.records is set.
    return reinterpret_cast<unsigned char *>(g_images.records) - kTableHead;
}

std::size_t LocationBytes(std::uint32_t capacity) {
    // A location is three doubles, 24 bytes, so the first capacity of 8192 takes 196608 bytes,
    // exactly 48 pages.
    const std::size_t page = 4096;
    return (static_cast<std::size_t>(capacity) * sizeof(ImageLocation) + page - 1) & ~(page - 1);
}

// Untouched pages of the mapping read as zeros and take no memory.
ImageLocation *MapLocations(std::uint32_t capacity) {
    // With locations already mapped, the old length comes from g_images.capacity, so this has to
    // run before the new capacity is stored. The mapping may move.
    void *base =
        g_images.locations
            ? mremap(g_images.locations, LocationBytes(g_images.capacity), LocationBytes(capacity), MREMAP_MAYMOVE)
            : mmap(nullptr, LocationBytes(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        CvDb_ReportOutOfMemory("image locations");
    return static_cast<ImageLocation *>(base);
}

} // namespace

void SetLocation(std::uint32_t image, const ImageLocation &location) {
    // A number past the table is ignored. Numbers inside the capacity but not yet in use are
    // accepted.
    if (image >= g_images.capacity)
        return;
    if (!g_images.locations) {
        // Without a mapping every location already reads as zeros, so storing zeros needs none.
        // CvDb_NewImageRecord relies on this to clear a reused number without creating the
        // mapping.
        if (location.latitude == 0.0 && location.longitude == 0.0 && location.altitude == 0.0)
            return;
        g_images.locations = MapLocations(g_images.capacity);
    }
    g_images.locations[image] = location;
}

void GrowImageTables(std::uint32_t at_least) {
    // Counting starts at 1, which reserves record 0 as the "no image" value that ends folder
    // chains, keyword chains and the free list.
    if (g_images.capacity == 0)
        g_side.image_count = 1;
    // From an empty table the capacity goes 8192, then 8192 + 2048 + 8192 = 18432, then 18432 +
    // 4608 + 8192 = 31232, unless at_least asks for more.
    const std::uint32_t capacity = std::max(g_images.capacity + g_images.capacity / 4 + kImageStep, at_least);
    // Multiplied in 64 bits so that the product cannot wrap before the test. The limit keeps the
    // size within the 32-bit field of the head.
    if (static_cast<std::uint64_t>(capacity) * sizeof(ImageRecord) > 0x7FFFFFFF)
        CvDb_ReportOutOfMemory("image_list");
    const std::size_t bytes = MappedBytes(capacity);
    // The old range is withdrawn before the remap, which may leave those addresses unmapped; the
    // leak checker must not search them afterwards.
    if (g_images.records)
        NoteMappedRoots(TableBase(), MappedBytes(g_images.capacity), false);
    void *base = g_images.records ? mremap(TableBase(), MappedBytes(g_images.capacity), bytes, MREMAP_MAYMOVE)
                                  : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        CvDb_ReportOutOfMemory("image_list");
    // Must come before g_images.capacity changes, because MapLocations takes the old length from
    // it.
    if (g_images.locations)
        g_images.locations = MapLocations(capacity);
    // Only a hint: if it is refused, the table works on ordinary pages, so the result is not
    // checked.
    madvise(base, bytes, MADV_HUGEPAGE);
    NoteMappedRoots(base, bytes, true);
    auto *head = static_cast<unsigned char *>(base);
    // The head records the bytes of the records alone, without the head or the rounding of the
    // mapping. FreeImageTable reports this figure.
    const auto recorded = static_cast<std::uint32_t>(static_cast<std::size_t>(capacity) * sizeof(ImageRecord));
    std::memcpy(head, kTableTag, 4);
    std::memcpy(head + 4, &recorded, 4);
    // From here on, references and pointers to records taken before the call may dangle.
    g_images.records = reinterpret_cast<ImageRecord *>(head + kTableHead);
    g_images.capacity = capacity;
}

std::uint32_t FreeImageTable(int measure_only) {
    if (!g_images.records)
        return 0;
    // Read before the unmapping, since the head goes away with the records.
    std::uint32_t n;
    std::memcpy(&n, TableBase() + 4, 4);
    if (!measure_only) {
        NoteMappedRoots(TableBase(), MappedBytes(g_images.capacity), false);
        munmap(TableBase(), MappedBytes(g_images.capacity));
        g_images.records = nullptr;
        if (g_images.locations)
            munmap(g_images.locations, LocationBytes(g_images.capacity));
        g_images.locations = nullptr;
    }
    return n;
}

// Frees, or with measure_only merely counts, what hangs off the image and folder records. The slot
// values go first, because finding them needs the keywords stored in the slot blocks that the
// second loop frees. The record table itself stays for FreeImageTable.
std::uint32_t FreeImageEntries(int measure_only) {
    std::uint32_t n = 0;
    if (g_images.records) {
        // The smaller of the two, so that a count beyond the table cannot lead the loops past its
        // end.
        const std::uint32_t count = std::min(g_side.image_count, g_images.capacity);
        for (std::uint32_t i = 1; i < count; ++i) {
            ImageRecord &r = Image(i);
            if (!r.file_name || !r.slot_block)
                continue;
            for (std::int32_t s = 1; s < r.slot_count; ++s) {
                const std::uint32_t keyword = r.slot_keywords()[s];
                const std::uint64_t value = r.slot_values()[s];
                // A region is tested apart because its code has no node record, so OwnsValueBlock
                // would answer no and its block would be left behind.
                if (keyword == CV_SLOT_REGION || (value != 0 && (value & 1) == 0 && OwnsValueBlock(keyword))) {
                    auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
                    n += CvMarkup_FreeC(&block, measure_only);
                    if (!measure_only)
                        r.slot_values()[s] = 0;
                }
            }
        }
        for (std::uint32_t i = 1; i < count; ++i) {
            ImageRecord &r = Image(i);
            if (!r.file_name)
                continue;
            // Every block goes with its chunk below: none waits to be reused.
            n += FreeSlotArrays(r, measure_only, false);
            n += FreeImageBlock(r.file_name, measure_only, false);
            if (!measure_only)
                r.file_name = nullptr;
        }
        if (!measure_only)
            ReleaseImageBlocks();
    }
    // The waiting entries name slots that are gone; kept, they could match unrelated images loaded
    // later under the same numbers.
    if (!measure_only)
        g_unlinked.clear();
    if (g_folders.records)
        for (std::uint32_t f = 1; f < g_side.folder_count && f < g_folders.capacity; ++f) {
            FolderRecord *&record = g_folders.records[f];
            if (!record)
                continue;
            // The name and path are reached through the record, so they go before it.
            n += CountedFree(record->name, measure_only);
            n += CountedFree(record->path, measure_only);
            n += CountedFree(record, measure_only);
        }
    return n;
}

std::uint32_t FreeImageTables(int measure_only) {
    // The entries come first because their walk reads g_folders.records, which is freed on the
    // last line.
    const std::uint32_t n = FreeImageEntries(measure_only);
    // What the search built from the slots goes with them.
    if (!measure_only)
        Caches().search = SlotSearchIndex();
    return n + CountedFree(g_folders.records, measure_only);
}

} // namespace cvstore

using namespace cvstore;

void CvDb_NoteUnlinkedSlot(std::uint32_t image, std::uint32_t slot) {
    const std::uint32_t keyword = Image(image).slot_keywords()[slot];
    // Special codes, 0 and numbers outside the keyword table are dropped rather than kept waiting.
    if (!IsChainKeyword(keyword))
        return;
    std::vector<SlotRef> &waiting = g_unlinked[keyword];
    // Comparing with the last entry catches only an immediate repeat, which is cheap. Other
    // duplicates are removed when the entries are sorted in CvDb_LinkWaitingSlots.
    if (waiting.empty() || waiting.back().image != image || waiting.back().slot != slot)
        waiting.push_back({image, slot});
}

void CvDb_LinkWaitingSlots(std::uint32_t keyword) {
    const auto found = g_unlinked.find(keyword);
    // If the keyword still has no node record, its entries stay in the map for a later call.
    if (found == g_unlinked.end() || !ChainOwner(keyword))
        return;
    // Taken out of the map before linking, so the same entries are not processed again by a later
    // call.
    std::vector<SlotRef> waiting = std::move(found->second);
    g_unlinked.erase(found);
    const auto before = [](SlotRef a, SlotRef b) { return a.image != b.image ? a.image < b.image : a.slot < b.slot; };
    const auto same = [](SlotRef a, SlotRef b) { return a.image == b.image && a.slot == b.slot; };
    // For example, (5,2), (3,4), (5,2), (5,1) become (3,4), (5,1), (5,2). Appended to an empty
    // chain, they raise image_count by 3 and image_count2 by 2.
    std::sort(waiting.begin(), waiting.end(), before);
    waiting.erase(std::unique(waiting.begin(), waiting.end(), same), waiting.end());
    const perTreenode *owner = ChainOwner(keyword);
    for (const SlotRef at : waiting) {
        if (!IsLiveImage(at.image))
            continue;
        ImageRecord &r = Image(at.image);
        // Drops stale entries: the slot must still exist and still name the keyword. It must also
        // not be linked yet; a linked slot either has a predecessor or is the first of the chain,
        // and linking it twice would corrupt the chain.
        if (at.slot == 0 || at.slot >= static_cast<std::uint32_t>(r.slot_count) ||
            r.slot_keywords()[at.slot] != keyword || PreviousOf(at.image, at.slot).image != 0 ||
            same(FirstOf(owner), at))
            continue;
        // In image order, an image's slots follow each other, so each image is counted once.
        CvDb_LinkImageSlot(at.image, at.slot, 0);
    }
}

// Moves the slot arrays into a new block. Chain neighbours refer to a slot by image and slot
// number, not by address, so the kept slots stay linked without touching other images. Slots at
// kept and beyond lose their links here, so the caller must unlink them, and free their values,
// beforehand.
void CvDb_ResizeSlotArrays(ImageRecord &r, std::uint32_t kept, std::uint32_t count, const char *tag) {
    // A temporary record, so that the accessors work out the array positions for the new capacity.
    // Only its block and capacity are carried over to r.
    ImageRecord fresh{};
    fresh.slot_block = count ? NewImageBlock(SlotBlockBytes(count), tag, true) : nullptr;
    if (count && !fresh.slot_block)
        CvDb_ReportOutOfMemory("slot arrays");
    fresh.slot_capacity = count;
    // Limited by both the old and the new capacity, so the copies stay inside both blocks; 0 when
    // there was no block.
    kept = r.slot_block ? std::min({kept, count, r.slot_capacity}) : 0;
    if (kept) {
        std::memcpy(fresh.slot_values(), r.slot_values(), kept * sizeof(std::uint64_t));
        std::memcpy(fresh.slot_keywords(), r.slot_keywords(), kept * sizeof(std::uint32_t));
        std::memcpy(fresh.slot_parents(), r.slot_parents(), kept * sizeof(std::int32_t));
        // Links are copied one at a time because their place and width depend on the capacity:
        // growing from 256 to 257 slots turns the slot numbers from 8 into 16 bits and shifts the
        // run of previous links. Slot 0 has no links.
        for (std::uint32_t slot = 1; slot < kept; ++slot) {
            SetNextLink(fresh, slot, NextLink(r, slot));
            SetPreviousLink(fresh, slot, PreviousLink(r, slot));
        }
    }
    // The old block goes only after the copies are made. FreeSlotArrays also clears the pointer
    // and capacity of r, which are then set to the new ones.
    FreeSlotArrays(r, 0);
    NoteSlotChange();
    r.slot_block = fresh.slot_block;
    r.slot_capacity = fresh.slot_capacity;
}

std::uint32_t CvDb_NewImageRecord() {
    // Freed numbers are reused first, the latest freed before the others, so the table grows only
    // when the free list is empty.
    if (g_images.free_head != 0) {
        const std::uint32_t image = g_images.free_head;
        ImageRecord &r = Image(image);
        --g_images.free_count;
        g_images.free_head = r.next_image;
        if (g_images.free_head != 0)
            Image(g_images.free_head).previous_image = 0;
        // A new picture inherits nothing of the removed one: no backup time, rating, position or episode.
        r = ImageRecord{};
        SetLocation(image, {});
        return image;
    }
    // Keeps spare entries at the end: a table of 8192 grows once image_count reaches 8190. Growth
    // may move the records, so callers must not hold a record reference across this call.
    while (g_side.image_count + 2 >= g_images.capacity)
        GrowImageTables();
    const std::uint32_t image = g_side.image_count++;
    Image(image) = ImageRecord{};
    return image;
}

// The folder links double as the free list's links, so the image must have left its folder chain
// first. The caller must also have cleared file_name, otherwise IsLiveImage would still accept the
// number.
void CvDb_FreeImageRecord(std::uint32_t image) {
    ImageRecord &r = Image(image);
    r.next_image = g_images.free_head;
    r.previous_image = 0;
    if (g_images.free_head != 0)
        Image(g_images.free_head).previous_image = image;
    g_images.free_head = image;
    ++g_images.free_count;
}

void CvDb_UnlinkImageFromFolder(std::uint32_t image) {
    ImageRecord &r = Image(image);
    const std::uint32_t previous = r.previous_image;
    const std::uint32_t next = r.next_image;
    // With no valid folder the neighbours are still joined, but there are no folder ends to
    // adjust.
    FolderRecord *folder = IsFolder(r.folder) ? g_folders.records[r.folder] : nullptr;
    // With a predecessor the image is bridged over; if it was the last of the chain, the folder's
    // last_image steps back to the predecessor.
    if (previous != 0) {
        Image(previous).next_image = next;
        if (next != 0)
            Image(next).previous_image = previous;
        else if (folder)
            folder->last_image = previous;
    } else if (folder && folder->first_image == image) {
        folder->first_image = next;
        if (next != 0)
            Image(next).previous_image = 0;
        else
            folder->last_image = 0;
    } else {
        // A chain head that its folder does not know: find the folder whose chain holds it, say so, and
        // take it out of that chain so that the chain never leads into the free list.
        for (std::uint32_t m = 1; m < g_side.folder_count; ++m) {
            FolderRecord *other = g_folders.records[m];
            if (!other || other->first_image != image)
                continue;
            const auto key = [](std::uint32_t f) {
                const char *k = IsFolder(f) ? g_folders.keys[f] : nullptr;
                return std::string(k ? k : "");
            };
            DebugLog(3, "hash",
                     std::string("Found renegade image ") + (r.file_name ? r.file_name : "") +
                         " in database.\n requested folder " + std::to_string(r.folder) + " named " + key(r.folder) +
                         " but found in " + std::to_string(m) + " named " + key(m) + "\n");
            other->first_image = next;
            if (next != 0)
                Image(next).previous_image = 0;
            else
                other->last_image = 0;
            break;
        }
    }
    r.next_image = 0;
    r.previous_image = 0;
}

std::uint32_t CvDb_FreeSlotValue(std::uint32_t image, std::uint32_t slot) {
    ImageRecord &r = Image(image);
    const std::uint32_t keyword = r.slot_keywords()[slot];
    const std::uint64_t value = r.slot_values()[slot];
    // A region's block belongs to the image like any resident value; left behind it would leak.
    if (keyword == CV_SLOT_REGION) {
        auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
        // Cleared so that the slot does not keep a pointer to the freed block. A region code has
        // no node record, hence no param_word to adjust.
        r.slot_values()[slot] = 0;
        return CvMarkup_FreeC(&block, 0);
    }
    if (value == 0 || (value & 1) != 0 || !OwnsValueBlock(keyword))
        return 0;
    auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
    const std::uint32_t n = CvMarkup_FreeC(&block, 0);
    // The bytes freed are taken off the keyword's param_word. The record is known to exist here,
    // since OwnsValueBlock found it.
    g_kw.support[keyword]->param_word -= static_cast<std::int32_t>(n);
    r.slot_values()[slot] = 0;
    return n;
}

// Puts a slot that is not yet linked into its keyword's chain: at the end when after_slot is 0,
// else right behind after_slot, which must be a linked slot of the same image and keyword.
// image_count counts slots and image_count2 counts images, which holds only while the slots of an
// image are adjacent. A caller whose image already has a slot in the chain must therefore pass it.
void CvDb_LinkImageSlot(std::uint32_t image, std::uint32_t slot, std::uint32_t after_slot) {
    ImageRecord &r = Image(image);
    perTreenode *owner = ChainOwner(r.slot_keywords()[slot]);
    if (!owner) {
        CvDb_NoteUnlinkedSlot(image, slot);
        return;
    }
    const SlotRef self{image, slot};
    if (owner->first_image_slot[0] == 0) {
        SetFirst(owner, self);
        SetLast(owner, self);
        SetNext(self, {0, 0});
        SetPrevious(self, {0, 0});
        ++owner->image_count;
        ++owner->image_count2;
        return;
    }
    const SlotRef last = LastOf(owner);
    if (after_slot == 0 || (last.image == image && last.slot == after_slot)) {
        SetNext(last, self);
        SetPrevious(self, last);
        SetNext(self, {0, 0});
        SetLast(owner, self);
        ++owner->image_count;
        // The image is new to the chain only if the former last entry belongs to another image.
        if (after_slot == 0 && last.image != image)
            ++owner->image_count2;
        return;
    }
    // Inserting behind a slot of the same image leaves image_count2 alone. In (3,4), (5,1), (7,2),
    // linking slot 6 of image 5 after slot 1 gives (3,4), (5,1), (5,6), (7,2): four slots, still
    // three images.
    const SlotRef after{image, after_slot};
    const SlotRef old_next = NextOf(image, after_slot);
    SetNext(self, old_next);
    SetNext(after, self);
    if (old_next.image != 0)
        SetPrevious(old_next, self);
    SetPrevious(self, after);
    ++owner->image_count;
}

// Finds the chain through the keyword still stored in the slot, so it must run before that keyword
// is replaced or the slot block is freed.
void CvDb_UnlinkImageSlot(std::uint32_t image, std::uint32_t slot) {
    ImageRecord &r = Image(image);
    perTreenode *owner = ChainOwner(r.slot_keywords()[slot]);
    if (!owner)
        return;
    const SlotRef self{image, slot};
    const SlotRef previous = PreviousOf(image, slot);
    const SlotRef next = NextOf(image, slot);
    const bool has_previous = previous.image != 0;
    const bool has_next = next.image != 0;
    // A slot without a predecessor is in the chain only as its first entry.
    if (!has_previous) {
        const SlotRef first = FirstOf(owner);
        if (first.image != image || first.slot != slot)
            return;
    }
    if (!has_previous && !has_next) {
        SetFirst(owner, {0, 0});
        SetLast(owner, {0, 0});
        --owner->image_count;
        --owner->image_count2;
    } else if (has_previous && !has_next) {
        SetNext(previous, {0, 0});
        SetLast(owner, previous);
        --owner->image_count;
        // Slots of one image are adjacent, so if the neighbour left behind belongs to another
        // image, this was the image's last slot in the chain.
        if (previous.image != image)
            --owner->image_count2;
    } else if (!has_previous) {
        SetFirst(owner, next);
        SetPrevious(next, {0, 0});
        --owner->image_count;
        if (next.image != image)
            --owner->image_count2;
    } else {
        SetNext(previous, next);
        SetPrevious(next, previous);
        --owner->image_count;
        // The image leaves the count only if neither neighbour is its own. In (3,4), (5,1), (5,6),
        // (7,2), removing (5,1) keeps the count at three because (5,6) follows; removing (5,6)
        // next lowers it to two.
        if (previous.image != image && next.image != image)
            --owner->image_count2;
    }
    // With both links cleared, a second call finds no predecessor and no match with the chain's
    // first entry, and returns without lowering the counts again.
    SetNext(self, {0, 0});
    SetPrevious(self, {0, 0});
}

uint32_t CvDbE_SpecifyImageFilenameA(const char *folder_key, const char *file_name, char /*separator*/,
                                     int32_t lookup_only) {
    const char *name = file_name ? file_name : "";
    StoreGuard lock(StoreMutex());
    // Room is made up front, 16 entries ahead, which is more than the margin CvDb_NewImageRecord
    // asks for.
    if (!lookup_only)
        while (g_side.image_count + 16 >= g_images.capacity)
            GrowImageTables();
    // A lookup-only query never adds the folder either: a query must not grow the catalogue.
    const std::uint32_t folder = CvDb_LookupFolder(folder_key, nullptr, lookup_only ? 0 : 1);
    FolderRecord *record = IsFolder(folder) ? g_folders.records[folder] : nullptr;
    if (!record)
        return 0;
    // The step limit ends the search even if the folder chain loops. The search is linear and
    // compares names exactly, so its cost grows with the size of the folder.
    std::uint32_t steps = 0;
    for (std::uint32_t image = record->first_image; image != 0 && steps < g_side.image_count;
         image = Image(image).next_image, ++steps) {
        const char *stored = Image(image).file_name;
        if (stored && std::strcmp(stored, name) == 0)
            return image;
    }
    if (lookup_only)
        return 0;
    const std::uint32_t image = CvDb_NewImageRecord();
    ImageRecord &r = Image(image);
    // New images are appended, so a folder's chain keeps the order in which they were added.
    r.previous_image = record->last_image;
    r.next_image = 0;
    if (record->last_image != 0)
        Image(record->last_image).next_image = image;
    else
        record->first_image = image;
    record->last_image = image;
    // From this point IsLiveImage accepts the record.
    r.file_name = CopyImageName(name);
    r.folder = folder;
    r.flags = 0;
    r.transit_count = 0;
    return image;
}

uint32_t CvDbE_SpecifyImageFilenameU(const char16_t *path, char16_t separator, int32_t lookup_only) {
    if (!path)
        return 0;
    const std::u16string_view p(path);
    // Splits at the last separator: with '/', "/a/b/c.jpg" gives the folder "/a/b" and the name
    // "c.jpg". If the only separator comes first, as in "/c.jpg", or there is none, the folder key
    // is empty and the whole path is the name.
    const std::size_t cut = p.rfind(separator);
    std::string folder_key, file_name;
    // Folder keys keep their case: folder names on this platform are case-sensitive.
    if (cut == std::u16string_view::npos || cut == 0) {
        file_name = cvplat::Utf16ToUtf8(p);
    } else {
        folder_key = cvplat::Utf16ToUtf8(p.substr(0, cut));
        file_name = cvplat::Utf16ToUtf8(p.substr(cut + 1));
    }
    return CvDbE_SpecifyImageFilenameA(folder_key.c_str(), file_name.c_str(), static_cast<char>(separator),
                                       lookup_only);
}

const char *CvDbE_LookupImageFilename(uint32_t image) {
    StoreGuard lock(StoreMutex());
    // The record's own string, not a copy: it is valid only until the image is removed. A number
    // on the free list gives null, because its name was cleared.
    return image < g_side.image_count ? Image(image).file_name : nullptr;
}

const char *CvDbE_GetFolderName(uint32_t image) {
    StoreGuard lock(StoreMutex());
    if (image >= g_side.image_count)
        return nullptr;
    const std::uint32_t folder = Image(image).folder;
    return IsFolder(folder) ? g_folders.keys[folder] : nullptr;
}

// Returns the bytes freed, or 0 for a number not in use, in which case records_in_use is not
// written. The order matters: values and chain links need the keywords in the slot block, so both
// are dealt with before the block is freed.
uint32_t CvDbE_RemoveImage(uint32_t image, uint32_t *records_in_use) {
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return 0;
    ImageRecord &r = Image(image);
    std::uint32_t freed = 0;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const auto slot = static_cast<std::uint32_t>(s);
        freed += CvDb_FreeSlotValue(image, slot);
        CvDb_UnlinkImageSlot(image, slot);
    }
    r.slot_count = 0;
    freed += FreeSlotArrays(r, 0);
    r.model_index = 0;
    DropImageThumbnail(image);
    r.cache_slot = nullptr;
    // Done while the name is still there, since the message about a misplaced image prints it, and
    // before CvDb_FreeImageRecord overwrites the same links.
    CvDb_UnlinkImageFromFolder(image);
    freed += FreeImageBlock(r.file_name, 0);
    r.file_name = nullptr;
    r.time_value = 0;
    r.episode_date = 0;
    r.thumbnail_reference = 0;
    r.flags = 0;
    r.transit_count = 0;
    CvDb_FreeImageRecord(image);
    // Record 0 is included: with image_count 10 and two free records this gives 8, while
    // CvDbE_GetNumRealImages gives 7.
    if (records_in_use)
        *records_in_use = g_side.image_count - g_images.free_count;
    return freed;
}

// Appends the entries of tags to the image's slots and links them; the result is 0 in every case.
// Values are stored as passed, so a resident block of an owning type belongs to the image from
// then on and is freed with it.
int32_t CvDbE_MoveImage(uint32_t image, int32_t /*ignored*/, const CV_TAGS_T *tags) {
    if (!tags || tags->count == 0)
        return 0;
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return 0;
    ImageRecord &r = Image(image);
    const auto old_count = static_cast<std::uint32_t>(r.slot_count);
    const std::uint32_t count = old_count + tags->count;
    CvDb_ResizeSlotArrays(r, old_count, count, "sda3");
    for (std::uint32_t e = 0; e < tags->count; ++e) {
        const std::uint32_t slot = old_count + e;
        r.slot_keywords()[slot] = tags->node[e];
        r.slot_values()[slot] = tags->value[e];
        // The index word of an entry names the entry it belongs to, or is a negative marker; a top-level
        // entry (0) stays top level on an image that has slots already.
        const auto parent = static_cast<std::int32_t>(tags->index[e]);
        // Entry numbers become slot numbers: on an image with 5 slots, entry 0 becomes slot 5 and
        // a parent index of 3 becomes slot 8, while 0 and negative markers are stored unchanged.
        r.slot_parents()[slot] = parent <= 0 ? parent : parent + static_cast<std::int32_t>(old_count);
    }
    r.slot_count = static_cast<std::int32_t>(count);
    NoteSlotChange();
    for (std::uint32_t slot = old_count; slot < count; ++slot) {
        // Slot 0 has no chain links, and slot - 1 below would wrap around.
        if (slot == 0)
            continue;
        // Slots of one image that name one keyword stay together in its chain, so the image is counted
        // once however many of its slots name the keyword.
        std::uint32_t after = 0;
        // Looks backwards for the nearest earlier slot with the same keyword: if slots 2 and 7
        // name it, new slot 9 is linked after 7. Slot 0 is left out because it is in no chain.
        for (std::uint32_t t = slot - 1; t >= 1 && after == 0; --t)
            if (r.slot_keywords()[t] == r.slot_keywords()[slot])
                after = t;
        CvDb_LinkImageSlot(image, slot, after);
    }
    return 0;
}

uint32_t CvDbE_GetNumImages(void) {
    StoreGuard lock(StoreMutex());
    // One past the highest number handed out, counting record 0 and the free records, so it serves
    // as a limit for image numbers rather than as a count of pictures.
    return g_side.image_count;
}

uint32_t CvDbE_AcquireDatabaseSize(void) {
    return CvDbE_GetNumImages();
}

uint32_t CvDbE_GetNumRealImages(void) {
    StoreGuard lock(StoreMutex());
    // Leaves out the free records and record 0. The test for 0 keeps the unsigned subtraction from
    // wrapping before the table exists.
    return g_side.image_count == 0 ? 0 : g_side.image_count - g_images.free_count - 1;
}

int32_t CvDbE_GetListOfImagesContaining(CV_KWLIST_STRUCT_T *list, uint32_t keyword, const char *tag) {
    if (!list)
        return 0;
    StoreGuard lock(StoreMutex());
    const perTreenode *owner = ChainOwner(keyword);
    if (!owner)
        return list->count;
    // An image's slots naming the keyword follow each other in the chain: list the image at its first.
    std::uint32_t listed = 0;
    std::int64_t steps = 0;
    // image_count counts the slots of the chain, so it bounds the walk should the links loop. For
    // (3,4), (5,1), (5,6) the list receives image 3 with slot 4 and image 5 with slot 1.
    for (SlotRef at = FirstOf(owner); at.image != 0 && steps <= owner->image_count;
         at = NextOf(at.image, at.slot), ++steps)
        if (at.image != listed) {
            CvMarkup_ModifyKwList(list, at.image, at.slot, CV_KW_APPEND, tag ? tag : "gloi");
            listed = at.image;
        }
    return list->count;
}

void CvDbE_GetFolderImageList(const FolderRecord *folder, CV_KWLIST_STRUCT_T *list) {
    if (!folder || !list)
        return;
    StoreGuard lock(StoreMutex());
    // Bounds the walk by the number of records, in case the chain loops.
    std::uint32_t steps = 0;
    for (std::uint32_t image = folder->first_image; image != 0 && steps < g_side.image_count;
         image = Image(image).next_image, ++steps)
        CvMarkup_ModifyKwList(list, image, 0, CV_KW_ADD_OR_REPLACE, "gfil");
}

int32_t CvDbE_GetParentIndex(uint32_t image, int32_t slot) {
    StoreGuard lock(StoreMutex());
    // The 0 returned for a bad image or slot is the same as that of a top-level slot, so callers
    // cannot tell them apart. A valid slot may also give a negative marker.
    if (slot < 1 || image >= g_side.image_count || slot >= Image(image).slot_count)
        return 0;
    return Image(image).slot_parents()[slot];
}

int32_t CvDbE_GetImageList(void *, void *, void *, void *, void *) {
    return 0;
}

// The free list is threaded through the image records and has no memory of its own, so there is
// nothing to release.
void CvDb_ReleaseFreeImageIdList(void) {}
