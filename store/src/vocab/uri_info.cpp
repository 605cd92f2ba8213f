// Qualifier vocabularies, URI information with the store's prefix, the forum record of a vocabulary among
// the namespace description records, new preferred prefixes, owned modules and publishable namespaces.
#include "cvstore/uri_info.h"

#include "catalogue/vault_internal.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_languages.h"
#include "cvstore/user_modules.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "vocab/description_internal.h"
#include "vocab/namespace_internal.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {
namespace {

// Room for a name with its terminating zero. CvDb_GetURIInfo copies this many bytes whatever the
// text's length, so callers' name and prefix buffers must be at least this large.
constexpr std::size_t kNameRoom = 65;

// Says nothing about being live: a dead keyword that still has its record passes, so callers test
// for that separately where it matters.
bool HasRecord(std::uint32_t k) {
    return k != 0 && k < g_kw.count && Record(k) != nullptr;
}

// The text of a slot value: a pointer to a resident text, or a string-vault reference read into a copy.
// Nothing for a zero value or a reference that does not resolve.
std::optional<std::string> SlotText(std::uint64_t value) {
    if (value == 0)
        return std::nullopt;
    // The lowest bit tells the two forms apart: an even value is the address of a text, an odd one
    // a vault reference.
    if ((value & 1) == 0)
        return std::string(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)));
    std::string text;
    if (!ReadVaultText(value, text))
        return std::nullopt;
    return text;
}

// Keeps its own copy of the URI because the version is parsed from it only after all records have
// been scanned.
struct Candidate {
    std::uint32_t record;
    std::string namespace_uri;
};

// The description record's candidacy: its namespace_uri agrees with the URI over the compared length and
// its preferred_prefix is the wanted one. forum_id slots met on the way are reported through forum_word.
std::optional<Candidate> ScanRecord(std::uint32_t image, const DescriptionKeywords &d, std::string_view uri,
                                    std::size_t compared, std::string_view wanted_prefix, std::uint32_t *forum_word) {
    const ImageRecord &r = Image(image);
    bool uri_matched = false;
    bool prefix_matched = false;
    std::string matched_uri;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t k = r.slot_keywords()[s];
        // Skipping empty slots also covers description keywords the store lacks: their number is
        // 0, which no slot reaching the comparisons can equal.
        if (k == 0)
            continue;
        // Written before the record is accepted or refused, so after a scan of several records the
        // word is that of the last such slot met.
        if (k == d.forum_id) {
            if (forum_word)
                *forum_word = static_cast<std::uint32_t>(r.slot_values()[s]);
        } else if (k == d.namespace_uri) {
            const std::optional<std::string> text = SlotText(r.slot_values()[s]);
            // A stored URI shorter than the compared length differs as well: with 18 characters to
            // compare, a text of 10 is refused. One contradicting slot rules out the whole record.
            if (!text || text->empty() || text->compare(0, compared, uri.substr(0, compared)) != 0)
                return std::nullopt;
            uri_matched = true;
            matched_uri = *text;
            // The two slots may come in either order; whichever completes the pair returns the
            // candidate, and later slots are not read.
            if (prefix_matched)
                return Candidate{image, matched_uri};
        } else if (k == d.preferred_prefix) {
            const std::optional<std::string> text = SlotText(r.slot_values()[s]);
            if (!text || text->empty() || *text != wanted_prefix)
                return std::nullopt;
            prefix_matched = true;
            if (uri_matched)
                return Candidate{image, matched_uri};
        }
    }
    return std::nullopt;
}

// The keyword whose name is the root's preferred prefix: the first child of its "prefix" child; 0 when
// the root has none.
std::uint32_t PrefixKeywordOf(std::uint32_t root) {
    // Starting from root lets an unchanged value mean that no prefix was found.
    std::uint32_t prefix = root;
    CvDbE_GetNamespaceSupport(root, &prefix, nullptr);
    return prefix != root && IsLive(prefix) ? prefix : 0;
}

void FindPublishables(CV_KWLIST_STRUCT_T *result, std::uint32_t keyword, bool top, std::string_view user_base,
                      CV_KWLIST_STRUCT_T *languages, std::uint32_t depth) {
    const perTreenode *r = HasRecord(keyword) ? Record(keyword) : nullptr;
    // The depth bound ends the recursion even if the child links form a loop.
    if (!r || depth > g_kw.count)
        return;
    // At the top the namespace containing the keyword is judged, even if the keyword is not its
    // root; below that, only keywords that are roots themselves.
    if (top || r->root == keyword) {
        const std::uint32_t root = r->root;
        if (root == 0 || root >= g_kw.count || IsDead(root))
            return;
        const char *uri = RootUriText(root);
        std::int32_t position = 0, minor = 0;
        const bool parsed = uri && CvMarkup_GetURIInfo(uri, position, minor, nullptr, nullptr, nullptr, nullptr) == 1;
        const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
        // A namespace without a record counts as published at minor 0, so a URI with minor 1 is
        // already new.
        const std::int32_t published_minor = ns ? ns->version4[1] : 0;
        // The URI must lie under the user's base, parse, and be ahead of the published version:
        // minor 3 against a published 2 qualifies, 2 against 2 does not and is left to the edit
        // count.
        const bool new_minor = uri && std::string_view(uri).starts_with(user_base) && parsed && minor > published_minor;
        // At most one entry per visit: a new minor version takes precedence and the edited nodes
        // are then not counted.
        if (new_minor)
            CvMarkup_ModifyKwList(result, root, CV_PUBLISH_NEW_MINOR, CV_KW_APPEND, "fopl");
        else if (CvDbE_CountEditedNodes(root, 0, languages) > 0)
            CvMarkup_ModifyKwList(result, root, CV_PUBLISH_EDITED, CV_KW_APPEND, "fopl");
    }
    // Goes on through ordinary keywords too, since an owned module may be mounted at any depth.
    ForEachChild(keyword, [&](std::uint32_t child) {
        FindPublishables(result, child, false, user_base, languages, depth + 1);
        return true;
    });
}

} // namespace
} // namespace cvstore

using namespace cvstore;

void CvDbE_GetPotentialQualifiers(CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return;
    StoreGuard lock(StoreMutex());
    if (g_kw.count == 0)
        return;
    // Only the direct children of keyword 0 are looked at. The list receives record pointers, not
    // keyword numbers.
    ForEachChild(0, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (r && (r->node_flags2 & CV_NF2_IS_QUALIFIER))
            CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(r), 1, CV_KW_APPEND, "gpql");
        return true;
    });
}

int32_t CvDb_GetURIInfo(const char *uri, int32_t *minor_position, int32_t *minor, int32_t *major, char *name,
                        char *prefix, char *user, int32_t *kind) {
    std::int32_t position = 0, minor_value = 0;
    // The parser needs somewhere to write both values, so locals stand in for those the caller
    // left out.
    std::int32_t &pos = minor_position ? *minor_position : position;
    std::int32_t &min = minor ? *minor : minor_value;
    // Without a prefix to fill, the URI is only parsed; the store is neither locked nor searched.
    if (!prefix)
        return CvMarkup_GetURIInfo(uri, pos, min, major, name, user, kind);
    // If no name is wanted, the prefix buffer takes it. Either way prefix then holds the URI's own
    // name, which is the last resort below.
    const std::int32_t parsed = CvMarkup_GetURIInfo(uri, pos, min, major, name ? name : prefix, user, kind);
    if (name)
        std::memcpy(prefix, name, kNameRoom);
    StoreGuard lock(StoreMutex());
    const std::uint32_t root = uri && g_kw.count != 0
                                   ? CvDbs_FindUniverseRootForNamespace(0, nullptr, uri, CV_NS_LOOKUP_ONLY, 0, 0, 0, 0,
                                                                        nullptr, nullptr, nullptr)
                                   : 0;
    char held[kNameRoom] = {};
    // A vocabulary found in the store supplies its prefix; failing that, a URI that parsed is
    // looked up by its text; otherwise the name from the parse is used.
    if (root != 0)
        CvDbE_GetPrefixName(0, nullptr, root, held);
    else if (parsed == 1)
        CvDbE_GetPrefixName(1, uri, 0, held);
    else
        std::memcpy(held, prefix, kNameRoom);
    // The copied bytes need not contain a zero, and strlen below depends on one.
    held[kNameRoom - 1] = '\0';
    CvMarkup_KeywordizeA(prefix, held, static_cast<std::uint32_t>(std::strlen(held)), 0, 0);
    return parsed;
}

void CvDbE_SearchUriInfo(const char *uri, int32_t major, intptr_t /*unused1*/, uint32_t *forum_word,
                         intptr_t /*unused2*/, intptr_t /*unused3*/, const char **forum_id) {
    std::int32_t position = 0, minor = 0;
    char user[kNameRoom] = {};
    // The outputs are left untouched if the URI does not parse. The user part read here is the
    // preferred prefix a record must carry.
    if (!uri || CvMarkup_GetURIInfo(uri, position, minor, nullptr, nullptr, user, nullptr) != 1)
        return;
    StoreGuard lock(StoreMutex());
    const std::string_view text(uri);
    // The vocabulary's own part of the URI: everything up to and with the underscore of its version
    // suffix. (Its first underscore may already lie in a short user folder such as "b/o/b_".)
    const std::size_t compared = static_cast<std::size_t>(position) - 3 + 1;
    const DescriptionKeywords d = FindDescriptionKeywords();
    if (d.namespace_uri == 0 && d.preferred_prefix == 0 && d.forum_id == 0)
        return;
    std::vector<Candidate> candidates;
    for (std::uint32_t image = 1; image < g_side.image_count; ++image)
        if (IsLiveImage(image))
            if (std::optional<Candidate> c = ScanRecord(image, d, text, compared, user, forum_word))
                candidates.push_back(std::move(*c));

    const Candidate *chosen = nullptr;
    std::int32_t best = 0;
    // The highest minor version wins, and of equals the first: minors 1, 3, 3 choose the second
    // candidate. best starts at 0, so a minor has to be above 0. A major of 0 accepts all major
    // versions.
    for (const Candidate &c : candidates) {
        std::int32_t c_position = 0, c_minor = 0, c_major = 0;
        if (CvMarkup_GetURIInfo(c.namespace_uri.c_str(), c_position, c_minor, &c_major, nullptr, nullptr, nullptr) != 1)
            continue;
        if ((major == 0 || c_major == major) && c_minor > best) {
            best = c_minor;
            chosen = &c;
        }
    }
    if (!chosen || d.forum_id == 0)
        return;
    std::uint64_t value = 0;
    CvDbE_GetParamFromDatabase(d.forum_id, chosen->record, nullptr, &value, 1, -1, -1);
    // A catalogue that keeps forum ids as numbers holds the number itself, which is no text to point at:
    // the chosen record's number is the word.
    const perTreenode *forum = Record(d.forum_id);
    // Replaces whatever word the scan left behind with the number of the chosen record.
    if (forum && (forum->param_type == CV_PT_S_INTEGER || forum->param_type == CV_PT_US_INTEGER)) {
        if (forum_word)
            *forum_word = static_cast<std::uint32_t>(value);
        return;
    }
    // Only a resident text can be handed out as a pointer; it remains the store's, so the caller
    // must not free it.
    if (forum_id && value != 0 && (value & 1) == 0)
        *forum_id = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
}

void CvDbE_SetNewPrefix(uint32_t root, const char *prefix, int32_t force) {
    if (!prefix || !*prefix)
        return;
    StoreGuard lock(StoreMutex());
    if (!HasRecord(root))
        return;
    const std::uint32_t current = PrefixKeywordOf(root);
    if (current == 0) {
        // Builds the shape PrefixKeywordOf reads, a "prefix" child under the root with the
        // prefix's name as its child, so the next call finds it and renames it.
        const std::uint32_t holder = CvDb_FindOrCreateKeyword("prefix", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0);
        if (holder != 0)
            CvDb_FindOrCreateKeyword(prefix, CV_CREATE_PLAIN, holder, nullptr, 0, 0, 0);
        return;
    }
    // An unchanged name is neither renamed nor marked as edited unless forced.
    if (!force && NameOf(current) == prefix)
        return;
    // Taken out of the hash while it still carries its old name; the new one is set only
    // afterwards.
    CvDb_UnhashKeyword(current);
    CvDb_SetKeywordName(current, prefix);
    // The renamed prefix is what the user changed: it is the keyword that shows as edited.
    g_kw.status[current] |= CV_KS_EDITED;
}

uint32_t CvDbE_GetOwnedModule(uint32_t keyword, CV_KWLIST_STRUCT_T *user_bases, int32_t create, const char *language) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return 0;
    std::uint32_t owned = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        // Only a live child that is its own root can be a module, and one without a URI cannot be
        // tested for ownership.
        const char *uri = r && !IsDead(x) && r->root == x ? RootUriText(x) : nullptr;
        if (uri && CvMarkup_IsUserOwned(uri, user_bases) >= 0)
            owned = x;
        // Iteration stops at the first owned module, so later ones are not considered.
        return owned == 0;
    });
    // Creation needs a record to mount the module under, which rules out keyword 0, although its
    // children were searched.
    if (owned != 0 || !create || !HasRecord(keyword))
        return owned;
    return CvDbE_MakeModule(Record(keyword), nullptr, nullptr, user_bases, language);
}

void CvDbE_FindOwnedPublishables(CV_KWLIST_STRUCT_T *result, uint32_t keyword, int32_t top, const char *user_base,
                                 CV_KWLIST_STRUCT_T *languages) {
    if (!result)
        return;
    StoreGuard lock(StoreMutex());
    // A missing base becomes the empty text, which every URI starts with, so the version alone
    // then decides about a new minor.
    FindPublishables(result, keyword, top != 0, user_base ? user_base : "", languages, 0);
}
