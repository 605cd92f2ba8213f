// Readers of image slot values: the value of a keyword (or of an equivalent keyword) in an image, within a
// context or below an ancestor slot, the test whether an image carries a keyword, and the count of
// images of a folder that carry the system's own compartment.
#include "catalogue/vault_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cvstore;

constexpr std::uint64_t kNoValue = 0xFFFFFFFFu;

// Parents of the image's slots, read only inside the slot arrays: a negative code or a slot out of
// range has no parent of its own (0).
struct SlotView {
    const ImageRecord &r;
    std::int32_t Parent(std::int32_t slot) const {
        return slot >= 0 && slot < r.slot_count ? r.slot_parents()[slot] : 0;
    }
    std::int32_t GrandParent(std::int32_t slot) const { return Parent(Parent(slot)); }
    // Whether climbing the parents from slot reaches ancestor (slot itself included).
    bool Reaches(std::int32_t slot, std::int32_t ancestor) const {
        for (std::int32_t x = slot, steps = 0; x >= 1 && x < r.slot_count && steps <= r.slot_count; ++steps) {
            if (x == ancestor)
                return true;
            x = r.slot_parents()[x];
        }
        return false;
    }
};

// The keyword's equivalence ring in search order: the members from its link on, the keyword last.
std::vector<std::uint32_t> RingOf(std::uint32_t keyword) {
    const perTreenode *record = keyword < g_kw.count ? g_kw.support[keyword] : nullptr;
    const std::uint32_t link = record ? record->equivalence_link : 0;
    if (link == 0 || link == keyword)
        return {keyword};
    std::vector<std::uint32_t> ring;
    for (std::uint32_t q = link; q != 0 && q != keyword && q < g_kw.count && ring.size() < g_kw.count;) {
        ring.push_back(q);
        const perTreenode *member = g_kw.support[q];
        q = member ? member->equivalence_link : 0;
    }
    ring.push_back(keyword);
    return ring;
}

// Replaces a vault reference in the slot by a resident copy of its text. A reference the vault cannot
// resolve stays as it is.
std::uint64_t MakeSlotResident(ImageRecord &r, std::int32_t slot) {
    const std::uint64_t value = r.slot_values()[slot];
    std::string text;
    if (!ReadVaultText(value, text))
        return value;
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "xSmw"));
    std::memcpy(copy, text.data(), text.size());
    r.slot_values()[slot] = reinterpret_cast<std::uintptr_t>(copy);
    return r.slot_values()[slot];
}

enum class Relation { Grandchild, Child };

struct Found {
    std::uint64_t value = 0;
    std::int32_t slot = 0;
};

// The search shared by the two readers: `relation` says how bag items and the context relate to a slot.
Found FindParam(std::uint32_t keyword, ImageRecord &r, CV_KWLIST_STRUCT_TP *list, std::int32_t make_resident,
                std::int32_t context, std::int32_t ancestor, Relation relation) {
    const SlotView view{r};
    if (context != -1)
        context = view.GrandParent(context);
    const auto related = [&](std::int32_t slot) {
        return relation == Relation::Grandchild ? view.GrandParent(slot) : view.Parent(slot);
    };
    Found found;
    for (const std::uint32_t q : RingOf(keyword)) {
        for (std::int32_t j = 1; j < r.slot_count; ++j) {
            if (r.slot_keywords()[j] != q)
                continue;
            const perTreenode *record = q < g_kw.count ? g_kw.support[q] : nullptr;
            if (record && record->bag_type != 0 && record->bag_type != 1) {
                // A bag, sequence or alternative: its items answer, and the search ends here.
                for (std::int32_t t = 1; t < r.slot_count; ++t) {
                    if (related(t) != j)
                        continue;
                    if (!list)
                        return {r.slot_values()[t], t};
                    CvMarkup_ModifyKwList_p(list, r.slot_values()[t], t, CV_KW_ADD_OR_REPLACE, "pl27");
                }
                return {kNoValue, 0};
            }
            if (context != -1 && context != related(j))
                continue;
            if (ancestor != -1 && (j < ancestor || !view.Reaches(j, ancestor)))
                continue;
            if (!list) {
                std::uint64_t value = r.slot_values()[j];
                if (make_resident && (value & 1) != 0)
                    value = MakeSlotResident(r, j);
                return {value, j};
            }
            CvMarkup_ModifyKwList_p(list, r.slot_values()[j], j, CV_KW_ADD_OR_REPLACE, "pl27");
            found.slot = j;
        }
    }
    return found;
}

std::int32_t ReadParam(std::uint32_t keyword, std::uint32_t image, CV_KWLIST_STRUCT_TP *list, std::uint64_t *value,
                       std::int32_t make_resident, std::int32_t context, std::int32_t ancestor, Relation relation) {
    Found found;
    if (keyword != 0 && image != 0 && image < g_side.image_count)
        found = FindParam(keyword, Image(image), list, make_resident, context, ancestor, relation);
    if (value)
        *value = found.value;
    return found.slot;
}

// The root keyword bound to a vocabulary URI (any minor version), or 0.
std::uint32_t RootOfUri(const char *uri) {
    const std::uint32_t number = *CvDb_FindUriSlot(uri, 0);
    return number != 0 ? g_uris.roots[number] : 0;
}

} // namespace

int32_t CvDbE_GetParamFromDatabase(uint32_t keyword, uint32_t image, CV_KWLIST_STRUCT_TP *list, uint64_t *value,
                                   int32_t make_resident, int32_t context, int32_t ancestor) {
    StoreGuard lock(StoreMutex());
    return ReadParam(keyword, image, list, value, make_resident, context, ancestor, Relation::Grandchild);
}

int32_t CvDbE_GetUncleParamFromDatabase(uint32_t keyword, uint32_t image, CV_KWLIST_STRUCT_TP *list, uint64_t *value,
                                        int32_t make_resident, int32_t context) {
    StoreGuard lock(StoreMutex());
    return ReadParam(keyword, image, list, value, make_resident, context, -1, Relation::Child);
}

int32_t CvDbE_HasCVMD(const char *path, char separator, uint32_t keyword, uint32_t *image, int32_t *slot_count) {
    StoreGuard lock(StoreMutex());
    std::uint32_t local = 0;
    std::uint32_t &i = image ? *image : local;
    if (i == 0) {
        const std::u16string wide = cvplat::Utf8ToUtf16(path ? path : "");
        i = CvDbE_SpecifyImageFilenameU(wide.c_str(), static_cast<char16_t>(static_cast<unsigned char>(separator)), 1);
    }
    if (i == 0 || i >= g_side.image_count || keyword == 0 || keyword >= g_kw.count || !g_kw.support[keyword])
        return 0;
    const ImageRecord &r = Image(i);
    if (slot_count)
        *slot_count = r.slot_count;
    const std::vector<std::uint32_t> ring = RingOf(keyword);
    for (std::int32_t j = 1; j < r.slot_count; ++j) {
        const std::uint32_t q = r.slot_keywords()[j];
        if (q == keyword)
            return j;
        if (ring.size() > 1)
            for (const std::uint32_t member : ring)
                if (member == q)
                    return j + 1;
    }
    return -1;
}

void CvDbE_GetUntaggedCount(uint32_t folder, int32_t *total, int32_t *carrying) {
    std::int32_t local_total = 0, local_carrying = 0;
    std::int32_t &all = total ? *total : local_total;
    std::int32_t &with = carrying ? *carrying : local_carrying;
    all = 0;
    with = 0;
    StoreGuard lock(StoreMutex());
    const std::uint32_t root = RootOfUri(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    if (root == 0)
        return;
    const std::uint32_t has_cvmd = CvDbE_LookUpKeyword("hasCVMD", root, CV_LOOKUP_UNDER, 0, 0);
    const FolderRecord *record = IsFolder(folder) ? g_folders.records[folder] : nullptr;
    if (has_cvmd == 0 || !record)
        return;
    std::uint32_t steps = 0;
    for (std::uint32_t image = record->first_image; image != 0 && steps < g_side.image_count;
         image = Image(image).next_image, ++steps) {
        ++all;
        std::uint32_t i = image;
        if (CvDbE_HasCVMD(nullptr, '/', has_cvmd, &i, nullptr) > 0)
            ++with;
    }
}
