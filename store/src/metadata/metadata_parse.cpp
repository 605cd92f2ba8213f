// A media file's metadata into the catalogue: each compartment text is read by the packet reader into one
// fresh tag list, which then replaces the tags of the file's image.
#include "cvstore/metadata_parse.h"
#include "catalogue/catalogue_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/parsed_params.h"
#include "cvstore/vaults.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"
#include "vocab/vocabulary_writer.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Document kind of compartment c read into the catalogue.
constexpr std::int32_t kCompartmentKind = 0xa0;
// Document kind with which the special parameters' handlers run over the collected values.
constexpr std::int32_t kParsedParamsKind = 32;
// Option word of the compartments read after the own compartment.
constexpr std::uint32_t kOptionSecondary = 0x40;

// The parsed-parameter list of one file: the special-parameter handlers that collect values while the
// compartments are read, freed with the read.
struct ParsedParams {
    CV_KWLIST_STRUCT_T list{};
    ParsedParams() { CvDbE_InitParsedParams(&list, "ipa1"); }
    ~ParsedParams() { CvDbE_FlushParsedParams(&list); }
    ParsedParams(const ParsedParams &) = delete;
    ParsedParams &operator=(const ParsedParams &) = delete;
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

constexpr std::uint8_t kBagNone = 1;
constexpr std::uint8_t kBagSeq = 3;
// Parent position of an entry marked for removal.
constexpr std::int32_t kMarkedForRemoval = -2;

// The node record of a list entry's keyword; null for markers and keywords without one.
perTreenode *EntryRecord(std::uint32_t node) {
    return node != 0 && node < g_kw.count ? Record(node) : nullptr;
}

// Drops the entries marked for removal and every entry below one (parents come before their children),
// releasing the blocks they own and closing the gaps: a kept entry's parent position falls by the number
// of entries dropped at or before that parent.
void DropMarkedEntries(CV_TAGS_T &tags) {
    std::vector<std::uint32_t> dropped_upto(tags.count, 0);
    std::uint32_t dropped = 0;
    for (std::uint32_t e = 1; e < tags.count; ++e) {
        const auto parent = static_cast<std::int32_t>(tags.index[e]);
        const bool under_marked = parent > 0 && static_cast<std::uint32_t>(parent) < e &&
                                  static_cast<std::int32_t>(tags.index[parent]) == kMarkedForRemoval;
        if (under_marked)
            tags.index[e] = static_cast<std::uint32_t>(kMarkedForRemoval);
        if (static_cast<std::int32_t>(tags.index[e]) == kMarkedForRemoval)
            ++dropped;
        dropped_upto[e] = dropped;
    }
    if (dropped == 0)
        return;
    std::uint32_t kept = 1;
    for (std::uint32_t e = 1; e < tags.count; ++e) {
        const auto parent = static_cast<std::int32_t>(tags.index[e]);
        if (parent == kMarkedForRemoval) {
            ReleaseEntryValue(tags, e);
            continue;
        }
        tags.node[kept] = tags.node[e];
        tags.value[kept] = tags.value[e];
        tags.index[kept] = parent > 0 && static_cast<std::uint32_t>(parent) < tags.count
                               ? static_cast<std::uint32_t>(parent) - dropped_upto[parent]
                               : static_cast<std::uint32_t>(parent);
        ++kept;
    }
    tags.count = kept;
}

// Drops the entries of the statistics vocabulary (read again from the statistics compartment).
void RemoveStatEntries(CV_TAGS_T &tags) {
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    if (stat == 0)
        return;
    for (std::uint32_t e = 1; e < tags.count; ++e) {
        const std::uint32_t node = tags.node[e];
        if (node != 0 && node < g_kw.count && g_kw.parents[node] == stat)
            tags.index[e] = static_cast<std::uint32_t>(kMarkedForRemoval);
    }
    DropMarkedEntries(tags);
}

// Drops the entries of ordered lists that are read afresh every time (reacquire) with everything below
// them, and the entries already marked for removal.
CV_TAGS_T &CvDb_CompactTagList(CV_TAGS_T &tags) {
    for (std::uint32_t e = 1; e < tags.count; ++e) {
        const perTreenode *r = EntryRecord(tags.node[e]);
        if (r && (r->node_flags2 & CV_NF2_REACQUIRE) && r->bag_type == kBagSeq)
            tags.index[e] = static_cast<std::uint32_t>(kMarkedForRemoval);
    }
    DropMarkedEntries(tags);
    return tags;
}

// Compacts the list and logs the text parameters that came without a text; returns the new count.
std::uint32_t CvDb_CheckStringParams(CV_TAGS_T &tags) {
    CvDb_CompactTagList(tags);
    for (std::uint32_t e = 1; e < tags.count; ++e) {
        const std::uint32_t node = tags.node[e];
        const perTreenode *r = EntryRecord(node);
        if (r && !(r->node_flags & CV_NF_DISCOVERED) && r->param_type == CV_PT_TEXT && tags.value[e] == 0 &&
            (r->bag_type == 0 || r->bag_type == kBagNone))
            DebugLog(3, "kwg", "String param with null pointer... Keyword " + std::string(NameOf(node)) + "\n");
    }
    return tags.count;
}

// The keyword of the statistics vocabulary that marks an image whose file carries the own compartment.
std::uint32_t HasCvmdKeyword() {
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    return stat ? CvDb_LookUpKeywordUnlocked("hasCVMD", stat, CV_LOOKUP_UNDER, 0, 0) : 0;
}

std::uint32_t MainRatingKeyword() {
    const std::uint32_t ratings = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv");
    return ratings ? CvDb_LookUpKeywordUnlocked("Main_Rating", ratings, CV_LOOKUP_UNDER, 0, 0) : 0;
}

// A rating value as the number the image record keeps.
double RatingOf(const perTreenode &r, std::uint64_t value) {
    switch (r.param_type) {
    case CV_PT_FLOAT:
        return std::bit_cast<double>(value);
    case CV_PT_US_INTEGER:
        return static_cast<double>(value);
    default:
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
}

// Releases the value of a stored tag: blocks are freed and their size taken off the keyword's
// value-memory count, a vaulted text counts 128 bytes there. A polygon or position that is too small
// a number to be an address is logged and dropped, never freed.
void ReleaseStoredValue(std::uint32_t image, std::uint32_t slot) {
    ImageRecord &img = Image(image);
    const std::uint32_t node = img.slot_keywords()[slot];
    std::uint64_t &value = img.slot_values()[slot];
    perTreenode *r = EntryRecord(node);
    if (r && (r->param_type == CV_PT_POLYGON || r->param_type == CV_PT_GPS) && value != 0 && (value >> 32) == 0 &&
        (value & 0xFFFFFFFFu) < 65536) {
        DebugLog(3, "kwg",
                 "bad pointer in param lists: kw " + std::to_string(node) + " " + std::string(NameOf(node)) + " pt " +
                     static_cast<char>(r->param_type) + " pointer was " + std::to_string(value) + "\n");
    } else if (r && r->param_type == CV_PT_TEXT && (value & 1) != 0) {
        r->param_word -= 128;
    } else {
        CvDb_FreeSlotValue(image, slot);
    }
    value = 0;
}

} // namespace

void CvDbE_TidyImageKeywords(uint32_t image, CV_TAGS_T *tags, int32_t keep) {
    if (!tags || (tags->count != 0 && (!tags->node || !tags->index || !tags->value)))
        return;
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return;
    const std::uint32_t has_cvmd = HasCvmdKeyword();
    ImageRecord &r = Image(image);
    bool had_cvmd = false;
    if (!keep)
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            const auto slot = static_cast<std::uint32_t>(s);
            had_cvmd = had_cvmd || (has_cvmd != 0 && r.slot_keywords()[slot] == has_cvmd);
            CvDb_UnlinkImageSlot(image, slot);
            ReleaseStoredValue(image, slot);
        }
    FreeSlotArrays(r, 0);
    r.slot_count = 0;

    const std::uint32_t n = CvDb_CheckStringParams(*tags);
    const std::uint32_t main_rating = MainRatingKeyword();
    bool has = false;
    double rating = 0;
    for (std::uint32_t e = 1; e < n; ++e) {
        const std::uint32_t node = tags->node[e];
        has = has || (has_cvmd != 0 && node == has_cvmd);
        perTreenode *k = EntryRecord(node);
        if (!k)
            continue;
        std::uint64_t &value = tags->value[e];
        if (node == main_rating)
            rating = RatingOf(*k, value);
        if (k->param_type == CV_PT_TEXT && value != 0 && (value & 1) == 0) {
            const auto *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
            void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
            const std::uint32_t size = CvMarkup_FreeC(&block, 1);
            if (!(k->node_flags & CV_NF_DISCOVERED) && !(k->node_flags2 & CV_NF2_KEEP_RESIDENT) &&
                std::strlen(text) >= 128 && CvDbE_Vaultize(&value) == 0) {
                g_kw.status[node] |= CV_KS_USED_BY_IMAGE;
                k->param_word += 128;
            } else {
                k->param_word += static_cast<std::int32_t>(size);
            }
        }
        k->node_flags2 |= CV_NF2_INUSE;
    }
    if (n > 1) {
        CvDbE_MoveImage(image, 0, tags);
        r.slot_keywords()[0] = CV_SLOT_DESCRIPTION;
        r.slot_values()[0] = 0;
    }
    if (had_cvmd && g_catalogue.tagged_images > 0)
        --g_catalogue.tagged_images;
    if (has)
        ++g_catalogue.tagged_images;
    r.rating = rating;
}

namespace {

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
        // The reader repairs bad elements by blanking them: it works on a copy of the caller's text. Every
        // compartment is read in the caller's mode; the statistics' times are read in the store's zone, which
        // stays out of the mode, so that no zone changes what is read.
        std::string text(texts[code]);
        const std::int32_t result = CvDbE_ProcessXmlPacket(
            text.data(), nullptr, nullptr, 0, code + kCompartmentKind, file_name, image, word1, word2, errors, nullptr,
            word3, reading_mode, word4, word5, 0, u"en", "en", nullptr, 1, 0, nullptr,
            reinterpret_cast<intptr_t>(&tags), reinterpret_cast<intptr_t>(&params.list), 0, 0, 0, 0, 0, 0, 0, 0,
            options, 0, 0, languages, "en", 0, nullptr, 0);
        if (code == CV_COMPARTMENT_OWN && result > 0) {
            options |= kOptionSecondary;
            if (status)
                *status |= CV_PARSE_STATUS_OWN_READ;
        }
    }

    // The handlers turn what they collected into the image's tags.
    std::uint32_t result = (options & kOptionSecondary) ? CV_SPECIAL_RESULT_OWN_READ : 0;
    CvDbE_ProcessParsedParams(kParsedParamsKind, const_cast<char **>(texts), &params.list, nullptr, image, &tags,
                              errors, nullptr, "en", nullptr, "en", 0, &result, 0);

    if (IsLiveImage(image)) {
        CvDbE_TidyImageKeywords(image, &tags, 0);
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
