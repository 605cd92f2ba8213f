// Adding a keyword with its parsed value to an image's tag list while metadata is read, the test for an
// equal value already there, and the release of the value blocks that a tag list owns.
#include "cvstore/param_values.h"

#include "cvmarkup/memory.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/keyword_creation.h"
#include "metadata/param_values_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace cvstore {
namespace {

constexpr std::uint32_t kListElementMarker = static_cast<std::uint32_t>(-1);
constexpr std::uint32_t kListElementMarker2 = static_cast<std::uint32_t>(-2);
constexpr std::uint8_t kBagAlt = 4;

const double *DoublesOf(std::uint64_t value) {
    return reinterpret_cast<const double *>(static_cast<std::uintptr_t>(value));
}

bool SameValue(std::int32_t param_type, std::uint64_t a, std::uint64_t b) {
    if (a == b)
        return true;
    if (a == 0 || b == 0)
        return false;
    switch (param_type) {
    case CV_PT_POLYGON: {
        // The first element counts the doubles; the count is checked against both blocks' sizes.
        const double *x = DoublesOf(a);
        const double *y = DoublesOf(b);
        if (!(x[0] >= 1 && x[0] <= 1e7) || x[0] != y[0])
            return false;
        const auto bytes = static_cast<std::size_t>(x[0]) * sizeof(double);
        if (bytes > CvMarkup_GetUsedSpace(const_cast<double *>(x)) ||
            bytes > CvMarkup_GetUsedSpace(const_cast<double *>(y)))
            return false;
        return std::memcmp(x, y, bytes) == 0;
    }
    case CV_PT_GPS:
        // Equal bytes: the latitudes agree as integers as well.
        return std::memcmp(DoublesOf(a), DoublesOf(b), 4 * sizeof(double)) == 0;
    case CV_PT_TEXT:
        // Vault references (odd) compare by their 64 bits only.
        if ((a & 1) || (b & 1))
            return false;
        return std::strcmp(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(a)),
                           reinterpret_cast<const char *>(static_cast<std::uintptr_t>(b))) == 0;
    default:
        return false;
    }
}

std::int32_t Append(CV_TAGS_T *tags, std::uint32_t keyword, std::int32_t parent, std::uint64_t value,
                    std::int32_t text_mark) {
    CvMarkup_AugmentTags(tags, keyword, static_cast<std::uint32_t>(parent), value, text_mark);
    return static_cast<std::int32_t>(tags->count) - 1;
}

} // namespace

void FreeParamValue(std::int32_t param_type, std::uint64_t value) {
    if (!IsBlockParamType(param_type) || value == 0 || (param_type == CV_PT_TEXT && (value & 1)))
        return;
    void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
    CvMarkup_Free(&block);
}

std::uint64_t ReformatParamValue(std::uint64_t value, std::int32_t old_param_type, std::int32_t old_data_type,
                                 std::int32_t param_type, std::int32_t data_type, std::uint32_t choice_root,
                                 const char *tag) {
    char text[kReformatTextLimit + 1] = {};
    CvDbu_MakeParamToString(old_param_type, old_data_type, value, text, sizeof text);
    const std::uint64_t reformatted =
        CvDbu_MakeParamFromString(text, choice_root, &param_type, &data_type, 0, tag, nullptr);
    // The old value's block (a text, polygon or position) has been turned into the new value.
    FreeParamValue(old_param_type, value);
    return reformatted;
}

void ReleaseTagValueBlocks(CV_TAGS_T *tags) {
    if (!tags || !tags->node || !tags->value)
        return;
    for (std::uint32_t i = 1; i < tags->count && i < tags->capacity; ++i) {
        const std::uint32_t k = tags->node[i];
        if (k == 0 || k >= g_kw.count || !Record(k))
            continue;
        FreeParamValue(Record(k)->param_type, tags->value[i]);
        tags->value[i] = 0;
    }
}

} // namespace cvstore

using namespace cvstore;

int32_t CvDb_TagValuePresent(uint32_t keyword, int32_t parent_position, uint64_t value, CV_TAGS_T *tags) {
    if (!tags || !tags->node || !tags->index || !tags->value || keyword == 0 || keyword >= g_kw.count)
        return 0;
    const perTreenode *r = Record(keyword);
    const std::int32_t type = r ? r->param_type : 0;
    for (std::uint32_t i = 1; i < tags->count && i < tags->capacity; ++i)
        if (tags->node[i] == keyword && static_cast<std::int32_t>(tags->index[i]) == parent_position &&
            SameValue(type, tags->value[i], value))
            return 1;
    return 0;
}

namespace {

// No text, or a keyword that takes no value: a choice without its value is only reported (where one
// value is allowed); anything else is added bare.
void AddWithoutValue(CV_TAGS_T *tags, const perTreenode *p, const perTreenode *k, std::uint32_t keyword,
                     std::int32_t pos, std::uint32_t value_keyword, std::int32_t *position,
                     std::uint32_t *result_flags) {
    const bool marker_parent = pos > 0 && static_cast<std::uint32_t>(pos) < tags->count &&
                               (tags->node[pos] == kListElementMarker || tags->node[pos] == kListElementMarker2);
    if (k->param_type == CV_PT_CHOICE && value_keyword == 0 && (p->bag_type <= 1 || marker_parent)) {
        *result_flags |= CV_ADD_CHOICE_WITHOUT_VALUE;
        return;
    }
    *position = Append(tags, keyword, pos, k->param_type == CV_PT_CHOICE ? value_keyword : 0, 0);
}

// A value read as another type than the parameter's: a parameter without a type takes it, a discovered
// one not yet in use changes to it. False when the value does not fit the parameter.
bool AdoptValueType(perTreenode *p, std::uint32_t parameter, std::int32_t param_type, std::int32_t data_type) {
    if (param_type == p->param_type)
        return true;
    g_kw.status[parameter] |= CV_KS_ENABLED;
    const bool p_discovered = (p->node_flags & CV_NF_DISCOVERED) != 0;
    if (p->param_type == CV_PT_NONE) {
        p->param_type = p->initial_param_type = static_cast<std::uint8_t>(param_type);
        p->data_type = p->initial_data_type = static_cast<std::uint8_t>(data_type);
        CvDb_EnableKeyword(parameter);
        p->node_flags |= CV_NF_ENABLED;
        return true;
    }
    if (p_discovered && !(p->node_flags2 & CV_NF2_INUSE)) {
        p->param_type = static_cast<std::uint8_t>(param_type);
        p->data_type = static_cast<std::uint8_t>(data_type);
        return true;
    }
    return false;
}

// Compares the value with the slot's others: a list gains an element marker for it (and `pos` moves to
// the marker), an equal value present is reported. False when a single-valued slot refuses it.
bool FitIntoSlot(const char *text, std::uint64_t value, perTreenode *k, bool k_discovered, CV_TAGS_T *tags,
                 std::int32_t &pos, std::int32_t *list_index, std::uint32_t *result_flags) {
    if (k->node_flags2 & CV_NF2_PARALLEL_ELEMENT)
        return true;
    const bool k_unique = (k->node_flags & CV_NF_UNIQUE) != 0;
    const std::int32_t answer = CvDb_CompareSlotValue(
        text, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32), k,
        static_cast<std::uint32_t>(pos), 0, tags, list_index, list_index && *list_index > 0 ? 1 : 0);
    if (!k_unique && !k_discovered) {
        if (answer < 0)
            pos = Append(tags, kListElementMarker, -answer, k->bag_type == kBagAlt ? static_cast<std::uint64_t>(-1) : 0,
                         0);
        else if (answer == 1)
            *result_flags |= CV_ADD_OTHER_VALUE_PRESENT;
        return true;
    }
    if (answer > 1)
        return false;
    if (answer == 1)
        *result_flags |= CV_ADD_OTHER_VALUE_PRESENT;
    return true;
}

// The parameter's values already in the tag list were read under the type it had before it widened:
// they are rewritten in the new type, so that nothing reads an integer as a text address.
void ReformatEarlierValues(CV_TAGS_T *tags, std::uint32_t parameter, std::int32_t old_param_type,
                           std::int32_t old_data_type, const perTreenode &p) {
    for (std::uint32_t i = 1; i < tags->count && i < tags->capacity; ++i)
        if (tags->node[i] == parameter && tags->value[i] != 0)
            tags->value[i] = ReformatParamValue(tags->value[i], old_param_type, old_data_type, p.param_type,
                                                p.data_type, parameter, "ep51");
}

} // namespace

void CvDb_AddParamValueToTags(intptr_t /*ignored*/, const char *text, uint32_t value_keyword, int32_t parent_position,
                              int32_t reject, CV_TAGS_T *tags, uint32_t parameter, uint32_t keyword, int32_t *position,
                              int32_t *list_index, uint32_t *result_flags, void *parse_state) {
    std::int32_t own_position = 0;
    std::uint32_t own_flags = 0;
    if (!position)
        position = &own_position;
    if (!result_flags)
        result_flags = &own_flags;
    perTreenode *p = parameter < g_kw.count ? Record(parameter) : nullptr;
    perTreenode *k = keyword < g_kw.count ? Record(keyword) : nullptr;
    if (!tags || !p || !k) {
        *position = -1;
        return;
    }
    std::int32_t pos = parent_position;

    if (p->param_type != k->param_type) {
        if (k->param_type == CV_PT_DATE || k->param_type == CV_PT_TEXT || reject) {
            if (reject)
                *position = -1;
            return;
        }
    }
    if ((p->param_type >= 5 && p->param_type <= 8) || (p->param_type >= 15 && p->param_type <= 17))
        p->param_type = CV_PT_RATIONAL;

    const bool k_discovered = (k->node_flags & CV_NF_DISCOVERED) != 0;
    if (!text || (k->param_type == CV_PT_NONE && !k_discovered)) {
        AddWithoutValue(tags, p, k, keyword, pos, value_keyword, position, result_flags);
        return;
    }

    // The parser may cut its text, so it reads a copy.
    const std::size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), 1, "hev1"));
    if (!copy)
        return;
    std::memcpy(copy, text, length);
    const auto finish = [&] { CvMarkup_Free(reinterpret_cast<void **>(&copy)); };

    if (k_discovered && tags->count > 1 && tags->node[tags->count - 1] == parameter &&
        tags->value[tags->count - 1] == 0) {
        pos = static_cast<std::int32_t>(tags->index[tags->count - 1]);
        --tags->count;
    }
    std::int32_t param_type = p->param_type;
    std::int32_t data_type = p->data_type;
    if (data_type == CV_DT_UNDEFINED || data_type == CV_DT_STRUCT || data_type == CV_DT_BINARY)
        param_type = CV_PT_TEXT;
    const std::uint64_t value =
        CvDbu_MakeParamFromString(copy, parameter, &param_type, &data_type, k_discovered ? 1 : 0, "ep51", parse_state);
    // An unreadable date or a text that does not read as the parameter's number adds nothing.
    if ((param_type == CV_PT_DATE && value == 0) || param_type == CV_PT_NONE) {
        finish();
        return;
    }
    const std::int32_t old_param_type = p->param_type;
    const std::int32_t old_data_type = p->data_type;
    if (!AdoptValueType(p, parameter, param_type, data_type)) {
        FreeParamValue(param_type, value);
        finish();
        return;
    }
    if (old_param_type != CV_PT_NONE && p->param_type != old_param_type)
        ReformatEarlierValues(tags, parameter, old_param_type, old_data_type, *p);
    if (!FitIntoSlot(copy, value, k, k_discovered, tags, pos, list_index, result_flags)) {
        FreeParamValue(param_type, value);
        finish();
        return;
    }

    const bool k_unique = (k->node_flags & CV_NF_UNIQUE) != 0;
    if ((!k_unique && !k_discovered) || !CvDb_TagValuePresent(keyword, pos, value, tags))
        *position = Append(tags, keyword, pos, value, k->param_type == CV_PT_TEXT ? 1 : 0);
    else
        FreeParamValue(param_type, value);
    finish();
}

void CvDbE_GetAllParamValues(perTreenode *node, CV_KWLIST_STRUCT_TP *values, int32_t options) {
    if (!values)
        return;
    values->count = 0;
    if (!node || IsTaggedRecord(node) || node->param_type == CV_PT_NONE)
        return;
    const bool text = node->param_type == CV_PT_TEXT;
    {
        StoreGuard lock(StoreMutex());
        ForEachChainSlot(*node, [&](ImageRecord &r, std::uint32_t slot) {
            const std::uint64_t value = r.slot_values()[slot];
            if (!text)
                CvMarkup_ModifyKwList_p(values, value, 0, CV_KW_APPEND, "parc");
            else if (value != 0 && !(value & 1))
                CvMarkup_ModifyKwList_p(
                    values,
                    reinterpret_cast<std::uintptr_t>(
                        CopyText(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)), "parc")),
                    0, CV_KW_APPEND, "parc");
            return true;
        });
    }
    if (!text || !(options & CV_ALL_VALUES_DISTINCT) || values->count == 0)
        return;
    const auto textOf = [](std::uint64_t key) {
        return std::string_view(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(key)));
    };
    std::uint64_t *begin = values->keys;
    std::uint64_t *end = begin + values->count;
    std::stable_sort(begin, end, [&](std::uint64_t a, std::uint64_t b) { return textOf(a) < textOf(b); });
    std::uint64_t *kept = begin;
    for (std::uint64_t *at = begin + 1; at != end; ++at) {
        if (textOf(*at) == textOf(*kept)) {
            void *copy = reinterpret_cast<void *>(static_cast<std::uintptr_t>(*at));
            CvMarkup_Free(&copy);
        } else {
            *++kept = *at;
        }
    }
    values->count = static_cast<std::int32_t>(kept - begin + 1);
}
