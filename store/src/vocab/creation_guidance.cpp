// Creation-guidance nodes made on the user's request: an empty guidance node named after the keyword, so
// that the user can shape what new keywords in that place receive.
#include "cvstore/guidance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "graph/graph_internal.h"

#include <string>
#include <string_view>

using namespace cvstore;

namespace {

constexpr std::string_view kGuidancePrefix = "creation_guidance_";
constexpr std::size_t kNameLength = 64;

bool IsGuidance(std::uint32_t k) {
    const perTreenode *r = Record(k);
    return r && (r->node_flags2 & CV_NF2_CREATION_GUIDANCE);
}

// The guidance that applies to a node, looked up within its own namespace.
perTreenode *GuidanceThatApplies(perTreenode *node, std::int32_t depth, std::int32_t mode_flag) {
    return CvDbE_GetCreateGuidance(node, depth, mode_flag ? CV_GUIDANCE_HERE : CV_GUIDANCE_FIND, node->root, nullptr,
                                   nullptr);
}

std::string BaseName(std::string_view name) {
    if (name.starts_with(kGuidancePrefix))
        name.remove_prefix(kGuidancePrefix.size());
    name = name.substr(0, kNameLength);
    if (const std::size_t underscore = name.rfind('_'); underscore != std::string_view::npos)
        name = name.substr(0, underscore);
    return std::string(name);
}

// The node itself when it is a tag node; else the highest node reached climbing through non-tag parents.
std::uint32_t PlaceOf(std::uint32_t k) {
    if (CvIsTabOrButtonKind(Record(k)->node_type))
        return k;
    std::uint32_t place = k;
    for (std::uint32_t steps = 0; steps < g_kw.count; ++steps) {
        const std::uint32_t p = g_kw.parents[place];
        const perTreenode *r = p != 0 && p != place ? Record(p) : nullptr;
        if (!r || CvIsTabOrButtonKind(r->node_type))
            break;
        place = p;
    }
    return place;
}

void MakeGuidanceNode(const perTreenode *node, const std::string &name) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, node->keyword, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "cgnn"));
    r->keyword = k;
    r->root = node->root;
    r->node_type = CV_NT_POINTER;
    r->initial_node_type = CV_NT_POINTER;
    r->node_flags2 = CV_NF2_CREATION_GUIDANCE | CV_NF2_MADE_NODE;
    r->creation_time = Now();
    r->destination_word = 1;
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
}

} // namespace

int32_t CvDbE_MakeNewCreationGuidanceNode(perTreenode *record, int32_t depth, int32_t mode_flag, int32_t check_only) {
    if (!record || IsTaggedRecord(record))
        return CV_GUIDANCE_NONE;
    StoreGuard lock(StoreMutex());
    if (GuidanceThatApplies(record, depth, mode_flag))
        return CV_GUIDANCE_EXISTS;
    const std::uint32_t k = record->keyword;
    const std::string base = BaseName(NameOf(k));
    const std::uint32_t place = PlaceOf(k);
    for (std::uint32_t n = 2;; ++n) {
        const std::string name = base + "_" + std::to_string(n);
        // The node is made under the node itself, so a name taken there counts as well as one at the place.
        const std::uint32_t at_place = LiveChildNamed(place, name);
        const std::uint32_t at_node = place == k ? 0 : LiveChildNamed(k, name);
        if (IsGuidance(at_place) || IsGuidance(at_node))
            return CV_GUIDANCE_EXISTS;
        if (at_place != 0 || at_node != 0)
            continue;
        if (!check_only)
            MakeGuidanceNode(record, name);
        return CV_GUIDANCE_MADE;
    }
}

void CvDbE_MakeNewCreationGuidance(perTreenode *record, const char16_t *text, int32_t depth, int32_t mode_flag,
                                   const char *language) {
    if (!record || IsTaggedRecord(record))
        return;
    StoreGuard lock(StoreMutex());
    if (perTreenode *guidance = GuidanceThatApplies(record, depth, mode_flag))
        CvDb_ChangeHelpStringW(guidance, text, language, 0, 0);
}
