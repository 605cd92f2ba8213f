// Small questions about images and metadata trees: one parameter's value of an image or of a tree, the
// rating and own-compartment tag count of an image, sub-profiles (one keyword's values over many images,
// sorted for charts and for the date order of episodes), the picture list of a slideshow project, and the
// walk that marks a metadata tree for writing the own compartment.
#include "cvstore/image_queries.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/param_values.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/image_state.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr const char *kExifUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
// Mode 0 of the marking walk sets or drops the first flag and the other modes the second; a
// clearing walk drops both together.
constexpr std::uint32_t kMarkedForOwnCompartment = 0x800; // display flags
constexpr std::uint32_t kMarkedAsChanged = 0x200;
constexpr std::int32_t kGreen = 1;
constexpr std::int32_t kRed = 4;

// The node record of a keyword, or null for keywords without one. The caller holds the store lock.
const perTreenode *NodeRecord(std::uint32_t k) {
    // The range test comes first, so Record is not asked about 0 or a number at or past the
    // keyword count. A tagged record is not handed out as a node, so callers may read the fields
    // of whatever is not null.
    const perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

// A text value in the string vault (odd) is not resident.
bool IsResidentText(std::uint64_t value) {
    // Only a non-zero even value is used as a pointer to characters. Zero means no text, so
    // callers must ask here before casting a value for strcmp.
    return value != 0 && (value & 1) == 0;
}

// The value order of a sub-profile for its parameter type; false for types that keep their order.
bool ValueOrder(std::int32_t param_type, std::function<bool(std::uint64_t, std::uint64_t)> &less) {
    // Dates and integers are compared by their low 32 bits alone; two values that differ only in
    // the high word count as equal and keep their order.
    const auto low = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    switch (param_type) {
    case CV_PT_DATE:
    case CV_PT_US_INTEGER:
        less = [low](std::uint64_t a, std::uint64_t b) { return low(a) < low(b); };
        return true;
    case CV_PT_S_INTEGER:
        // The cast to signed puts negatives first: a low word of 0xFFFFFFFF is -1 here and sorts
        // before 0, while the unsigned order above would put it last.
        less = [low](std::uint64_t a, std::uint64_t b) {
            return static_cast<std::int32_t>(low(a)) < static_cast<std::int32_t>(low(b));
        };
        return true;
    case CV_PT_TEXT:
        // Resident texts by their bytes, before the vault references, which are equal among themselves.
        less = [](std::uint64_t a, std::uint64_t b) {
            // Testing b first keeps the order strict: when b is not resident, a is less only if it
            // is resident itself, so two values that are not resident are equal. It also keeps
            // anything but real pointers away from strcmp.
            if (!IsResidentText(b))
                return IsResidentText(a);
            if (!IsResidentText(a))
                return false;
            return std::strcmp(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(a)),
                               reinterpret_cast<const char *>(static_cast<std::uintptr_t>(b))) < 0;
        };
        return true;
    case CV_PT_RATIONAL:
        // A negative numerator stands for a negative value.
        less = [](std::uint64_t a, std::uint64_t b) {
            // The low word holds the denominator less one, so the division can never be by zero.
            // High word 1 over low word 1 gives 1 / (1 + 1) = 0.5, and high word 0xFFFFFFFF over
            // the same low word gives -0.5.
            const auto value = [](std::uint64_t v) {
                return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32))) /
                       (static_cast<double>(static_cast<std::uint32_t>(v)) + 1.0);
            };
            return value(a) < value(b);
        };
        return true;
    default:
        // The comparison stays empty here, and calling an empty std::function throws, so the
        // caller must look at the result before it sorts.
        return false;
    }
}

// Room for needed entries: 1024 at first, then twice the capacity and 1024 more.
void ReserveProfile(CV_PROFILE_T &p, std::uint32_t needed) {
    // The arrays are tested along with the capacity, so a profile that has a capacity but lacks an
    // array still gets its blocks.
    if (needed <= p.capacity && p.images && p.values)
        return;
    const bool first = p.capacity == 0;
    std::uint32_t capacity = first ? 1024 : p.capacity * 2 + 1024;
    // A single step may not be enough for an image with many slots. With capacity 1024 and 8000
    // needed, the size goes to 3072, then 7168, then 15360.
    while (capacity < needed)
        capacity = capacity * 2 + 1024;
    GrowArray(p.values, capacity, first ? "prpa" : "prPa", "profile");
    GrowArray(p.images, capacity, "prpi", "profile");
    p.capacity = capacity;
}

// Sorts the entries by value, the image numbers following, into blocks of exact size.
void SortProfile(CV_PROFILE_T &p, std::int32_t param_type) {
    std::function<bool(std::uint64_t, std::uint64_t)> less;
    const bool ordered = ValueOrder(param_type, less);
    // Positions are sorted instead of the entries, so one permutation moves values and images
    // together and each value stays with its image. The sort is stable: entries of equal value
    // keep the order in which they were collected.
    std::vector<std::uint32_t> order(p.count);
    std::iota(order.begin(), order.end(), 0u);
    if (ordered)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return less(p.values[a], p.values[b]); });
    // A type without an order gets here with the identity permutation, so its entries are still
    // copied into blocks of exact size.
    auto *values = static_cast<std::uint64_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(p.count), 8, "spt3"));
    auto *images = static_cast<std::uint32_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(p.count), 4, "spt2"));
    for (std::uint32_t i = 0; i < p.count; ++i) {
        values[i] = p.values[order[i]];
        images[i] = p.images[order[i]];
    }
    // The old arrays may go only now, as the comparison and the copy loop both read them.
    CvMarkupFree(p.values);
    CvMarkupFree(p.images);
    p.values = values;
    p.images = images;
    // Capacity now equals the count, so a later fill that needs more grows from there: 10 entries
    // give 10 * 2 + 1024 = 1044.
    p.capacity = p.count;
}

// The keyword a pointer path names below the root, as its visible equivalent; 0 when none.
std::uint32_t PointerKeyword(const char *path, std::uint32_t root, const char *tag) {
    CV_KWLIST_STRUCT_T found{};
    found.owned = 1;
    std::uint32_t k = 0;
    if (root != 0 && CvDb_FindPointerDest(path, &found, root, 0, 0, tag, 1) == 1 && found.count > 0)
        k = static_cast<std::uint32_t>(found.keys[0]);
    // The list is released on every path, also after a search that found nothing; the keyword was
    // copied out before.
    CvMarkup_FreeKwList(&found);
    perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
    // A keyword without a node record has no equivalent to follow and is returned as found.
    return r && !IsTaggedRecord(r) ? VisibleEquivalentOf(r)->keyword : k;
}

// Text parameters whose values are raw bytes or escaped markup rather than text to show.
bool IsRawText(const perTreenode &r) {
    if (r.param_type != CV_PT_TEXT)
        return false;
    switch (r.data_type) {
    case CV_DT_UNDEFINED:
    case CV_DT_BINARY:
    case CV_DT_UNICODE:
    case CV_DT_ESCAPED_XML:
    case CV_DT_ESCAPED_UNICODE_XML:
        return true;
    default:
        return false;
    }
}

// Whether a member of the record's equivalence ring has the compartment and the namespace root.
bool RingMemberMatches(const perTreenode &r, std::int32_t compartment, std::uint32_t root) {
    // One and the same member must have both the compartment and the root; two members that each
    // have one of them do not match.
    for (const std::uint32_t q : RingOf(r.keyword)) {
        const perTreenode *m = NodeRecord(q);
        if (m && m->compartment == compartment && m->root == root)
            return true;
    }
    return false;
}

// Walks a metadata tree depth first and flags each node that matches or has a match below it, so
// the path from the start item down to every match is flagged too. The mode selects the test: 1
// takes green items, 5 takes red ones, and 0 goes by namespace root, with 0 as root accepting
// every namespace. The compartment matters only when a node is matched through its equivalence
// ring.
struct MarkWalk {
    CTreeCtrl &tree;
    bool clear;
    std::int32_t mode;
    std::int32_t compartment;
    std::uint32_t root;
    bool skip_raw;

    bool MarksItself(HTREEITEM item, const perTreenode *n) const {
        const std::int32_t state = mdtree::StateOf(mdtree::ImageOf(tree, item));
        // Modes 1 and 5 go by the item's icon alone, so an item without a node can match and pass
        // its match up to its parents. Mode 0 needs the node, and any other mode matches nothing.
        if (mode == 1)
            return state == kGreen;
        if (mode == 5)
            return state == kRed;
        if (mode != 0 || !n)
            return false;
        if (root == 0 || root == n->root)
            return !(skip_raw && IsRawText(*n));
        // A node of another namespace still counts when an equivalent of it lies in the wanted
        // compartment and root.
        return n->equivalence_link != 0 && RingMemberMatches(*n, compartment, root);
    }

    bool Visit(HTREEITEM item, std::int32_t inherited) const {
        auto *n = mdtree::NodeOf(tree.GetItemData(item));
        if (clear) {
            if (n)
                n->display_flags &= ~(kMarkedForOwnCompartment | kMarkedAsChanged);
            for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
                Visit(c, inherited);
            // A clearing walk reports no match, whatever flags it dropped.
            return false;
        }
        const bool self = MarksItself(item, n);
        bool any = self;
        // The recursive call must stand before the test of any: the other way round, the first
        // match would short-circuit the rest, and the later siblings would keep their old flags.
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
            any = Visit(c, inherited | (self ? 1 : 0)) || any;
        if (n) {
            // With skip_raw in mode 0, a text node of undefined data keeps the flag it had, set or
            // not. Its matches below still count for its parents.
            const bool keep = mode == 0 && skip_raw && n->param_type == CV_PT_TEXT && n->data_type == CV_DT_UNDEFINED;
            const std::uint32_t bit = mode == 0 ? kMarkedForOwnCompartment : kMarkedAsChanged;
            // The bit is also taken away where nothing matches, so a second walk with other
            // arguments leaves no marks of the first.
            if (!keep)
                n->display_flags = any ? n->display_flags | bit : n->display_flags & ~bit;
        }
        return any;
    }
};

} // namespace

uint64_t CvDb_GetImageParamValue(uint32_t image, const char *uri, const char *name, char *buffer, uint32_t size) {
    // The buffer is emptied before any check, so the caller finds a terminated string even when
    // the call gives up early.
    if (buffer && size)
        buffer[0] = '\0';
    if (!uri || !name)
        return 0;
    StoreGuard lock(StoreMutex());
    const std::uint32_t root = NamespaceRootOfUri(uri);
    const std::uint32_t keyword = root ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_UNDER, 0, 0) : 0;
    if (keyword == 0 || !IsLiveImage(image))
        return 0;
    const ImageRecord &r = Image(image);
    // The first slot with the keyword wins and later ones are not looked at. A stored value of 0
    // and a missing keyword both return 0.
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        if (r.slot_keywords()[s] != keyword)
            continue;
        const std::uint64_t value = r.slot_values()[s];
        if (buffer && size) {
            const perTreenode *record = NodeRecord(keyword);
            CvDbu_MakeParamToString(record ? record->param_type : 0, record ? record->data_type : 0, value, buffer,
                                    size);
        }
        return value;
    }
    return 0;
}

uint64_t CvDb_GetImageParamValueU(uint32_t image, const char *uri, const char *name, char16_t *buffer, uint32_t size) {
    if (!buffer || size == 0)
        return CvDb_GetImageParamValue(image, uri, name, nullptr, 0);
    // The size counts UTF-16 units for the caller and bytes for the UTF-8 text in between. One
    // unit is kept for the terminator.
    std::string text(size, '\0');
    const std::uint64_t value = CvDb_GetImageParamValue(image, uri, name, text.data(), size);
    std::u16string wide = cvplat::Utf8ToUtf16(text.c_str());
    if (wide.size() >= size)
        wide.resize(size - 1);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return value;
}

int32_t CvDb_GetMetadataParamValue(CTreeCtrl *tree, HTREEITEM item, const char *uri, const char *name, char16_t *buffer,
                                   uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    buffer[0] = u'\0';
    if (!tree || !uri || !name)
        return 0;
    const perTreenode *record = nullptr;
    {
        // The lock covers only the keyword lookup and is released before the tree is searched.
        // Afterwards the record serves by its address alone, as the value to search for; its
        // fields are not read here.
        StoreGuard lock(StoreMutex());
        const std::uint32_t root = NamespaceRootOfUri(uri);
        record = root ? NodeRecord(CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_SAME_NAMESPACE, 0, 0)) : nullptr;
    }
    if (!record)
        return 0;
    const HTREEITEM found = CvDb_RecursiveFindTS(tree, item, reinterpret_cast<std::uintptr_t>(record));
    if (!found)
        return 0;
    // Blue, yellow and red values are not the picture's own: the first black or green one is shown.
    for (HTREEITEM c = tree->GetChildItem(found); c; c = tree->GetNextSiblingItem(c)) {
        const std::int32_t state = mdtree::StateOf(mdtree::ImageOf(*tree, c));
        if (state != 0 && state != kGreen)
            continue;
        const std::u16string label = tree->GetItemText(c);
        // A label that does not fit with its terminator is left out rather than cut: size 8 takes
        // up to 7 units, and a longer label leaves the buffer empty. The search ends at this child
        // either way.
        if (label.size() < size)
            std::copy(label.c_str(), label.c_str() + label.size() + 1, buffer);
        break;
    }
    return 0;
}

double CvDbE_GetRating(uint32_t image) {
    StoreGuard lock(StoreMutex());
    return IsLiveImage(image) ? Image(image).rating : 0.0;
}

// Counts slots and not distinct keywords, so a keyword with three values in the own compartment
// adds three. Slots whose keyword has no node record are passed over.
int32_t CvDbE_GetNumCVMDTags(uint32_t image) {
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return 0;
    const ImageRecord &r = Image(image);
    std::int32_t n = 0;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const perTreenode *record = NodeRecord(r.slot_keywords()[s]);
        if (record && record->compartment == 0)
            ++n;
    }
    return n;
}

int32_t CvDb_CreateSubProfile(const CV_KWLIST_STRUCT_T *images, intptr_t /*unused*/, int32_t param_type,
                              uint32_t keyword, intptr_t /*unused2*/, CV_PROFILE_T *profile, int32_t sort,
                              int32_t first_only) {
    if (!profile)
        return 0;
    // Only the count is reset; the arrays and their capacity stay for reuse, so the caller must
    // pass a profile that is either zeroed or filled by an earlier call.
    profile->count = 0;
    StoreGuard lock(StoreMutex());
    std::vector<std::uint32_t> listed;
    if (images) {
        for (std::int32_t i = 0; i < images->count; ++i)
            listed.push_back(static_cast<std::uint32_t>(images->keys[i]));
    } else {
        for (std::uint32_t i = 1; i < g_side.image_count; ++i)
            if (IsLiveImage(i))
                listed.push_back(i);
    }
    CV_PROFILE_T &p = *profile;
    for (const std::uint32_t image : listed) {
        if (!IsLiveImage(image))
            continue;
        const ImageRecord &r = Image(image);
        // Room is made for the whole image before anything is written. With 5 slots at most 4
        // entries follow, as slot 0 is not read; the minimum of 1 covers the single date entry of
        // an image without slots.
        ReserveProfile(p, p.count + static_cast<std::uint32_t>(std::max(r.slot_count, 1)));
        // Keyword 0 asks for the episode date: one entry for each image, taken from the record
        // without reading its slots.
        if (keyword == 0) {
            p.values[p.count] = r.episode_date;
            p.images[p.count++] = image;
            continue;
        }
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            if (r.slot_keywords()[s] != keyword)
                continue;
            const std::uint64_t value = r.slot_values()[s];
            p.values[p.count] = value;
            p.images[p.count] = image;
            // The entry is written first and counted only if it is kept. A text that is empty or
            // in the vault stays uncounted, and the next entry overwrites it.
            if (param_type != CV_PT_TEXT || IsResidentText(value))
                ++p.count;
            if (first_only)
                break;
        }
    }
    // Fewer than two entries need no sorting, so the arrays then keep their spare room.
    if (p.count >= 2 && sort)
        SortProfile(p, param_type);
    return static_cast<std::int32_t>(p.count);
}

int32_t CvDb_DoPhotoStoryOutput(const CV_KWLIST_STRUCT_T *images, CV_PHOTOSTORY_T *records) {
    if (!images || !records)
        return 0;
    StoreGuard lock(StoreMutex());
    const std::uint32_t exif = NamespaceRootOfUri(kExifUri);
    // Both keywords are looked up once for the whole list. Either may be 0, which the loop tests
    // for, so that it never matches a slot whose keyword is 0.
    const std::uint32_t x_keyword = PointerKeyword("/PixelXDimension", exif, "fpd8");
    const std::uint32_t y_keyword = PointerKeyword("/PixelYDimension", exif, "fpd9");
    std::int32_t filled = 0;
    for (std::int32_t n = 0; n < images->count; ++n) {
        const auto image = static_cast<std::uint32_t>(images->keys[n]);
        // Records are filled without gaps, so the result can be shorter than the list and its
        // positions need not match. An array of images->count records is enough, as filled never
        // passes n. Old contents are overwritten without being freed.
        CV_PHOTOSTORY_T &out = records[filled];
        out = CV_PHOTOSTORY_T{};
        if (!IsLiveImage(image))
            continue;
        const ImageRecord &r = Image(image);
        // The loop does not stop at a match, so the last slot of each dimension counts.
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            if (x_keyword != 0 && r.slot_keywords()[s] == x_keyword)
                out.width = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.slot_values()[s]));
            if (y_keyword != 0 && r.slot_keywords()[s] == y_keyword)
                out.height = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.slot_values()[s]));
        }
        // A picture without both dimensions cannot be placed on a slide; its record serves the next one.
        if (out.width == 0 || out.height == 0)
            continue;
        // The date text and the path are allocated only for a record that is kept, so a skipped
        // picture leaves no block behind in the record that the next one overwrites.
        out.date_text = static_cast<char *>(CvMarkup_Calloc(64, 1, "lsd1"));
        CvMarkup_MakeDateA(r.episode_date, CV_DATE_SLASHED_12H, out.date_text, 64, g_zone_hours, g_zone_minutes);
        // An unknown folder gives an empty prefix, so the path is then a slash and the file name.
        const char *folder = IsFolder(r.folder) ? g_folders.keys[r.folder] : "";
        out.path = CopyText(std::string(folder ? folder : "") + "/" + r.file_name, "pils");
        ++filled;
    }
    return filled;
}

int32_t CvDb_MarkMetadataForCVMD(CTreeCtrl *tree, HTREEITEM item, int32_t inherited, int32_t clear, int32_t mode,
                                 int32_t compartment, uint32_t namespace_root, int32_t skip_raw) {
    if (!tree || !item)
        return 0;
    const MarkWalk walk{*tree, clear != 0, mode, compartment, namespace_root, skip_raw != 0};
    // Returns 1 when the item or anything below it matched, and 0 after a clearing walk.
    return walk.Visit(item, inherited) ? 1 : 0;
}
