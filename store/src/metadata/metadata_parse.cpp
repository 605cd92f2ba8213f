// A media file's metadata into the catalogue: each compartment text is read by the packet reader into one
// fresh tag list, which then replaces the tags of the file's image.
#include "cvstore/metadata_parse.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/namespaces.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"
#include "tables/store_state.h"

#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Document kind of compartment c read into the catalogue.
constexpr std::int32_t kCompartmentKind = 0xa0;
// Option word of the compartments read after the own compartment.
constexpr std::uint32_t kOptionSecondary = 0x40;

std::uint32_t ApplicationLanguages() {
    char uri[256] = {};
    CvMarkup_MakeUri("cvap", "cvap", 1, 1, uri, sizeof uri, 0);
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root ? ChildByName(root, "languages") : 0;
}

// The parsed-parameter list of one file: the special-parameter handlers that collect values while the
// compartments are read. No handler is registered yet, so the list stays empty and running it does nothing.
struct ParsedParams {
    CV_KWLIST_STRUCT_T list{};
    ~ParsedParams() { CvMarkup_FreeKwList(&list); }
};

// Frees the block that an entry owns: texts, polygons and GPS blocks of parameters, and regions.
void ReleaseEntryValue(CV_TAGS_T &tags, std::uint32_t e) {
    const std::uint64_t value = tags.value[e];
    if (value == 0 || (value & 1) != 0)
        return;
    const std::uint32_t node = tags.node[e];
    const perTreenode *r = node < g_kw.count ? Record(node) : nullptr;
    if (node != CV_SLOT_REGION && !(r && (r->param_type == 4 || r->param_type == 13 || r->param_type == 14)))
        return;
    auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
    CvMarkup_Free(&block);
    tags.value[e] = 0;
}

// Drops the entries of the statistics vocabulary (read again from the statistics compartment), closing the
// gaps; an entry's index word names the entry it belongs to and follows its entry's new number.
void RemoveStatEntries(CV_TAGS_T &tags) {
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    if (stat == 0)
        return;
    std::vector<std::uint32_t> moved(tags.count, 0);
    std::uint32_t kept = 0;
    for (std::uint32_t e = 0; e < tags.count; ++e) {
        const std::uint32_t node = tags.node[e];
        const bool drop = e != 0 && node != 0 && node < g_kw.count && g_kw.parents[node] == stat;
        if (drop) {
            ReleaseEntryValue(tags, e);
            continue;
        }
        moved[e] = kept;
        tags.node[kept] = node;
        tags.index[kept] = tags.index[e];
        tags.value[kept] = tags.value[e];
        ++kept;
    }
    for (std::uint32_t e = 0; e < kept; ++e) {
        const std::uint32_t parent = tags.index[e];
        if (static_cast<std::int32_t>(parent) >= 0 && parent < moved.size())
            tags.index[e] = moved[parent];
    }
    tags.count = kept;
}

// Replaces the stored tags of the image by the list; entry e of the list becomes slot e.
void TidyImageKeywords(std::uint32_t image, const CV_TAGS_T &tags) {
    ImageRecord &r = Image(image);
    for (std::int32_t slot = r.slot_count - 1; slot >= 1; --slot) {
        CvDb_FreeSlotValue(image, static_cast<std::uint32_t>(slot));
        CvDb_UnlinkImageSlot(image, static_cast<std::uint32_t>(slot));
    }
    r.slot_count = 0;
    if (tags.count > 1)
        CvDbE_MoveImage(image, 0, &tags);
}

// Without an image to take them, the blocks that the entries own are released with the list.
void ReleaseUnplacedValues(CV_TAGS_T &tags) {
    for (std::uint32_t e = 0; e < tags.count; ++e)
        ReleaseEntryValue(tags, e);
}

} // namespace

void CvDbE_ParseXMLToDb(const char *const *texts, intptr_t, uint32_t image, const char16_t *file_name,
                        CV_ERROR_STRUCT_T *errors, intptr_t word1, intptr_t word2, intptr_t word3, CV_KWLIST_STRUCT_T *,
                        intptr_t, int32_t *status, intptr_t word4, intptr_t word5, uint32_t low_half,
                        uint32_t high_half, int32_t reading_mode) {
    if (status)
        *status = 0;
    if (!texts)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t languages = ApplicationLanguages();
    ParsedParams params;
    // Entry 0 stands for the image itself, so that top-level entries belong to entry 0 like slots to slot 0.
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);

    std::uint32_t options = 0;
    for (std::int32_t code = 0; code < CV_COMPARTMENT_COUNT; ++code) {
        if (!texts[code])
            continue;
        if (code == CV_COMPARTMENT_STAT)
            RemoveStatEntries(tags);
        // The reader repairs bad elements by blanking them: it works on a copy of the caller's text.
        std::string text(texts[code]);
        const std::int32_t mode =
            code == CV_COMPARTMENT_STAT ? 24 + 2 * g_zone_hours + (g_zone_minutes != 0 ? 1 : 0) : reading_mode;
        const std::int32_t result =
            CvDbE_ProcessXmlPacket(text.data(), nullptr, nullptr, 0, code + kCompartmentKind, file_name, image, word1,
                                   word2, errors, nullptr, word3, mode, word4, word5, 0, u"en", "en", nullptr, 1, 0,
                                   nullptr, reinterpret_cast<intptr_t>(&tags), reinterpret_cast<intptr_t>(&params.list),
                                   0, 0, 0, 0, 0, 0, 0, 0, options, 0, 0, languages, "en", 0, nullptr, 0);
        if (code == CV_COMPARTMENT_OWN && result > 0) {
            options |= kOptionSecondary;
            if (status)
                *status |= CV_PARSE_STATUS_OWN_READ;
        }
    }

    if (IsLiveImage(image)) {
        TidyImageKeywords(image, tags);
        Image(image).thumbstrip_date = static_cast<std::uint64_t>(high_half) << 32 | low_half;
    } else {
        ReleaseUnplacedValues(tags);
    }
    CvMarkup_ReleaseTags(&tags);
}

void CvDbE_FreeMediaRecord(CV_MEDIA_RECORD_T *record) {
    if (!record)
        return;
    StoreGuard lock(StoreMutex());
    for (std::int32_t i = 0; i < record->values.count; ++i) {
        auto *list = reinterpret_cast<CV_KWLIST_STRUCT_T *>(record->values.values[i]);
        if (!list)
            continue;
        for (std::int32_t j = 0; j < list->count; ++j)
            if (auto *text = reinterpret_cast<void *>(list->keys[j]))
                CvMarkup_Free(&text);
        CvMarkup_FreeKwList(list);
        void *block = list;
        CvMarkup_Free(&block);
    }
    CvMarkup_FreeKwList(&record->values);
    record->values = CV_KWLIST_STRUCT_T{};
}
