// Keyword-graph edits that the tag-tree, tag-property and vocabulary panes make: parameter keywords,
// drag-and-drop moves, pending string texts, equivalence rings made, dissolved and cut, friendly-name
// repair and the gloss-over bits of TAP buttons.
#include "cvstore/keyword_edits.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_properties.h"
#include "cvstore/tag_tree_items.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

using namespace cvstore;

namespace {

// Pointer kinds that make a ring: isa, grabsa and upgradesa.
constexpr std::uint32_t kRingPointerKinds = CV_NF_ISA | CV_NF_GRABSA | CV_NF_UPGRADESA;
// Bits 4 to 9, the same mask CvDbE_ProcessPointers applies to a pointer word before it links
// anything. In node_flags they stand for the kinds of pointer in the record's list, so they have
// to go when that list does.
constexpr std::uint32_t kAllPointerKinds = 0x3F0;

bool IsUsableRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r);
}

// The node and the further members of its ring that have node records.
std::vector<perTreenode *> RecordsOfRing(perTreenode *node) {
    std::vector<perTreenode *> ring;
    for (std::uint32_t k : cvstore::RingOf(node->keyword))
        if (perTreenode *member = k == node->keyword ? node : Record(k); IsUsableRecord(member))
            ring.push_back(member);
    return ring;
}

// Takes one record out without mending the links of the others, so it has to be applied to the
// whole ring. For a single member leaving a ring that lives on, LeaveRing closes the gap instead.
void ReleaseFromRing(perTreenode *r) {
    r->node_flags &= ~CV_NF_HIDDEN;
    r->display_flags &= ~CV_DF_HIDDEN;
    r->equivalence_link = 0;
    if (CV_KWLIST_STRUCT_T *list = r->pointer_list) {
        // Counting down keeps the indexes still to come valid when an entry is purged.
        for (std::int32_t i = list->count - 1; i >= 0; --i)
            if (static_cast<std::uint32_t>(list->values[i]) & kRingPointerKinds)
                CvMarkup_PurgeIdentity(list, i);
        if (list->count == 0)
            FreePointerList(r->pointer_list);
    }
    r->node_flags &= ~kAllPointerKinds;
}

constexpr std::array<const char *, 6> kStringProperties = {
    "friendly_name", "help_string", "tool_tip", "TAP_prompt", "synonym_list", "recommended_translation",
};
// Classes of a node made equivalent to a master: its namespace is the user's own vocabulary, or another.
constexpr uintptr_t kClassOwnVocabulary = 2;
constexpr uintptr_t kClassOther = 1;
// The dynamic-flag bits whose absence lets a member without pointers count as linked to a live node.
constexpr std::uint32_t kLowDynamicFlags = 0x1FFFFFFF;
constexpr std::uint32_t kGlossOverBits = 10;

// Returns 0 for a record that can't be edited, so callers have one value to test. A number other
// than 0 is below g_kw.count and can index the keyword tables directly.
std::uint32_t KeywordOf(const perTreenode *r) {
    return IsUsableRecord(r) && r->keyword != 0 && r->keyword < g_kw.count ? r->keyword : 0;
}

void Release(std::uint32_t k) {
    CvDb_UnhashKeyword(k);
    CvDbE_FreeKeywordSlot(k);
}

// Removes every pointer of r whose path resolves to the destination; an emptied list goes with the
// record's pointer kinds.
void RemovePointersTo(perTreenode *r, std::uint32_t destination, const char *language) {
    CV_KWLIST_STRUCT_T *list = r->pointer_list;
    if (!list)
        return;
    for (std::int32_t i = list->count - 1; i >= 0; --i) {
        const char *path = reinterpret_cast<const char *>(list->keys[i]);
        const auto word = static_cast<std::uint32_t>(list->values[i]);
        if (path && ResolveFirst(path, r->root, word & CV_PTR_COMPARTMENT_MASK, language, "brkl") == destination)
            CvMarkup_PurgeIdentity(list, i);
    }
    if (list->count == 0) {
        FreePointerList(r->pointer_list);
        r->node_flags &= ~kAllPointerKinds;
    }
}

// Both flags must go together. CvDbE_ProcessPointers copies CV_NF_HIDDEN into CV_DF_HIDDEN, so a
// node with just the display flag cleared would vanish again at the next linking pass.
void ClearHidden(perTreenode *r) {
    r->node_flags &= ~CV_NF_HIDDEN;
    r->display_flags &= ~CV_DF_HIDDEN;
}

// The name made readable: "apos;s" and "aposs" become 's, underscores blanks.
std::string FriendlyFromKeywordName(std::string_view name) {
    // For example, "driveraposs_seat" gives "driver's seat": six letters are copied, five are
    // skipped for the 's, and the underscore turns into a blank.
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i).starts_with("apos;s")) {
            out += "'s";
            i += 6;
        } else if (name.substr(i).starts_with("aposs")) {
            out += "'s";
            i += 5;
        } else {
            out += name[i] == '_' ? ' ' : name[i];
            ++i;
        }
    }
    return out;
}

void FixFriendlyName(std::uint32_t k) {
    perTreenode *r = Record(k);
    // A nameless keyword is named first, because the friendly text is derived from the keyword
    // name.
    if (NameOf(k).empty()) {
        CvDb_UnhashKeyword(k);
        CvDb_SetKeywordName(k, "was_null");
    }
    const std::string name(NameOf(k));
    // With no cached name the keyword name stands in, the two sizes are equal and the text is
    // rewritten. A cached name that has an underscore and is longer is kept: for keyword "tire"
    // and cached "tire_size", 4 < 9 returns here.
    const std::string_view cached = r->node_name ? std::string_view(r->node_name) : std::string_view(name);
    if (cached.find('_') != std::string_view::npos && name.size() < cached.size())
        return;
    const std::string friendly = FriendlyFromKeywordName(name);
    // Property texts are kept escaped for XML.
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, friendly.c_str(), 0, static_cast<std::uint32_t>(friendly.size()), "fxfn");
    CvDb_ChangeFriendlyStringA(r, escaped ? escaped : friendly.c_str(), "en", 0, 0, "friendly_name", 0, nullptr,
                               nullptr, nullptr);
    CvMarkupFree(escaped);
}

} // namespace

// The members list, if given, is emptied and then filled with the record pointers of the node's
// own ring; rings dissolved further down are not reported. A node in no ring counts as a ring of
// one, so its subtree is still worked through.
void CvDbE_RemoveEquivalences(perTreenode *node, CV_KWLIST_STRUCT_T *members) {
    if (!IsUsableRecord(node))
        return;
    StoreGuard lock(StoreMutex());
    if (members)
        members->count = 0;
    // Each dissolved ring sends the search on into the children of its members; a keyword's children are
    // visited once, and the walk keeps its own stack because a branch can be very deep.
    std::unordered_set<std::uint32_t> descended;
    std::vector<perTreenode *> pending{node};
    bool first = true;
    while (!pending.empty()) {
        perTreenode *start = pending.back();
        pending.pop_back();
        // Taken before a link is cleared: ReleaseFromRing zeroes equivalence_link, and RingOf
        // would find just the start afterwards.
        const std::vector<perTreenode *> ring = RecordsOfRing(start);
        for (perTreenode *member : ring) {
            if (first && members)
                CvMarkup_ModifyKwList(members, reinterpret_cast<uintptr_t>(member), 0, CV_KW_APPEND, "rmeq");
            ReleaseFromRing(member);
        }
        first = false;
        // Members and children go on the stack back to front, so that the first child of the first
        // member is popped first. The insert into descended also ends the walk where rings and
        // children lead back to a keyword already handled.
        for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
            const std::uint32_t k = (*it)->keyword;
            if (k == 0 || k >= g_kw.count || !descended.insert(k).second)
                continue;
            std::vector<perTreenode *> children;
            ForEachChild(k, [&](std::uint32_t child) {
                if (perTreenode *r = Record(child); IsUsableRecord(r))
                    children.push_back(r);
                return true;
            });
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
}

// Lists a keyword before what lies below it, so reading the result backwards meets children before
// their parent. With 5 over 6 and 7, the stack gives 5, 7, 6, and backwards 6, 7, 5. The top goes
// in untested, so the caller has to check it.
std::vector<std::uint32_t> cvstore::NodesOfSubtree(std::uint32_t top) {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> pending{top};
    // The size limit ends the walk even if the child links form a loop.
    while (!pending.empty() && order.size() < g_kw.count) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        order.push_back(k);
        ForEachChild(k, [&](std::uint32_t child) {
            if (IsLive(child) && IsUsableRecord(Record(child)))
                pending.push_back(child);
            return true;
        });
    }
    return order;
}

void CvDbE_ParamizeKeyword(uint32_t keyword, int32_t /*unused1*/, int32_t /*unused2*/) {
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || !IsLive(keyword))
        return;
    bool has_node_child = false;
    ForEachChild(keyword, [&](std::uint32_t child) {
        has_node_child = IsLive(child) && IsUsableRecord(Record(child));
        return !has_node_child;
    });
    if (has_node_child)
        return;
    if (perTreenode *r = Record(keyword); IsUsableRecord(r)) {
        r->node_flags2 &= ~static_cast<std::uint64_t>(CV_NF2_INUSE);
        r->image_count2 = 0;
        r->param_word = 0;
    }
    CvDb_EnableKeyword(keyword);
}

void CvDbE_MoveKeywordItem(uint32_t new_parent, uint32_t sibling, perTreenode *node) {
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = KeywordOf(node);
    if (k == 0 || new_parent >= g_kw.count || !IsLive(k))
        return;
    if (g_kw.parents[k] != new_parent) {
        // The parent is read back from the table after this call, so that a move that did not take
        // place changes neither the owning module nor the sibling order.
        CvDbE_MoveKeywordABit(k, new_parent);
        // A module is attached under the keyword it hangs below.
        if ((node->node_flags2 & CV_NF2_IS_MODULE) && g_kw.parents[k] == new_parent)
            if (CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(k))
                ns->owning_module = static_cast<std::int32_t>(new_parent);
    }
    if (g_kw.parents[k] == new_parent)
        CvDbE_RearrangeSiblings(k, sibling);
    g_kw.status[k] &= ~static_cast<std::uint32_t>(CV_KS_REVIEW1 | CV_KS_REVIEW2);
}

// A pending text sits three levels below the node: for the help string in "en" the path is
// help_string, tempen, and then a keyword whose name is the text itself. A nonzero drop throws the
// text away; otherwise it is first stored as the property's text.
void CvDbE_TransferNewStrings(perTreenode *node, const char *language, int32_t drop) {
    if (!IsUsableRecord(node) || !language || !*language)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = KeywordOf(node);
    if (k == 0)
        return;
    const std::string pending_name = std::string("temp") + language;
    for (const char *property : kStringProperties) {
        const std::uint32_t p = LiveChildNamed(k, property);
        if (p == 0 || Record(p))
            continue;
        const std::uint32_t pending = LiveChildNamed(p, pending_name);
        if (pending == 0)
            continue;
        const std::uint32_t text = g_kw.childs[pending];
        if (!drop && text != 0 && g_kw.names[text]) {
            const std::string value(NameOf(text));
            std::uint32_t entry = 0;
            CvDb_ChangeFriendlyStringA(node, value.c_str(), language, 0, 0, property, 0, nullptr, nullptr, &entry);
            if (entry == 0)
                entry = LiveChildNamed(p, language);
            if (entry != 0)
                g_kw.status[entry] = (g_kw.status[entry] | CV_KS_EDITED) & ~(CV_KS_REVIEW1 | CV_KS_REVIEW2);
        }
        // The text's number was read from the pending keyword beforehand, and the child is
        // released ahead of its parent.
        if (text != 0)
            Release(text);
        Release(pending);
    }
}

// The nodes list is both input and output: its keys are records with the master first, and its
// values are overwritten with the class found for each. The classes are filled in before the
// master is checked, so the caller gets them even when no ring is made.
void CvDbE_CreateEquivalences(int32_t /*unused*/, CV_KWLIST_STRUCT_T *nodes, CV_KWLIST_STRUCT_T *user_bases) {
    if (!nodes || nodes->count <= 0 || !nodes->keys || !nodes->values)
        return;
    StoreGuard lock(StoreMutex());
    for (std::int32_t i = 0; i < nodes->count; ++i) {
        const auto *r = reinterpret_cast<const perTreenode *>(nodes->keys[i]);
        if (KeywordOf(r) == 0) {
            nodes->values[i] = 0;
            continue;
        }
        const char *uri = UriOfRoot(r->root);
        nodes->values[i] = CvMarkup_IsUserOwned(uri, user_bases) == 0 ? kClassOwnVocabulary : kClassOther;
    }
    auto *master = reinterpret_cast<perTreenode *>(nodes->keys[0]);
    const std::uint32_t m = KeywordOf(master);
    if (m == 0)
        return;
    for (std::int32_t i = 1; i < nodes->count; ++i) {
        auto *r = reinterpret_cast<perTreenode *>(nodes->keys[i]);
        const std::uint32_t s = KeywordOf(r);
        if (s == 0 || s == m)
            continue;
        if (nodes->values[i] == kClassOwnVocabulary) {
            // This case hides the display flag alone, which CvDbE_ProcessPointers clears and works
            // out again; the isa case also sets the node flag, which that pass honours.
            CvDbE_MakeHasa(r, master, CV_NF_GRABSA, nullptr);
            r->display_flags |= CV_DF_HIDDEN;
            // The arguments swap places between the two cases because the parent of the second one
            // is tested: here the master must not hang directly below r or its ring, in the isa
            // case r must not hang directly below the master or its ring.
            CvDb_CheckPointerLoop(s, m, CV_PTR_GRABSA);
        } else {
            CvDbE_MakeHasa(r, master, CV_NF_ISA, nullptr);
            r->node_flags |= CV_NF_HIDDEN;
            r->display_flags |= CV_DF_HIDDEN;
            CvDb_CheckPointerLoop(m, s, CV_PTR_ISA);
        }
    }
}

void CvDbE_BreakLinks(perTreenode *node, const char *language) {
    // Resolving a path further down takes the same lock again inside CvDbE_MakePathComponents, so
    // StoreMutex has to allow re-entry by one thread.
    StoreGuard lock(StoreMutex());
    const std::uint32_t self = KeywordOf(node);
    // A node in no ring has no links to cut.
    if (self == 0 || node->equivalence_link == 0 || node->equivalence_link == self)
        return;
    const std::vector<std::uint32_t> ring = RingOf(self);
    // Holds the last visible keyword met, either a member itself or the destination of a member's
    // pointer. The node's own pointers to it are what the second case below cuts.
    std::uint32_t live = 0;
    bool any_pointer_list = false;
    bool other_live_link = false;
    for (std::uint32_t m : ring) {
        perTreenode *r = Record(m);
        if (!IsUsableRecord(r))
            continue;
        if (!(r->display_flags & CV_DF_HIDDEN))
            live = m;
        bool live_link = false;
        if (CV_KWLIST_STRUCT_T *list = r->pointer_list) {
            any_pointer_list = true;
            for (std::int32_t i = 0; i < list->count; ++i) {
                const char *path = reinterpret_cast<const char *>(list->keys[i]);
                const auto word = static_cast<std::uint32_t>(list->values[i]);
                const std::uint32_t d =
                    path ? ResolveFirst(path, r->root, word & CV_PTR_COMPARTMENT_MASK, language, "brkl") : 0;
                const perTreenode *dr = d != 0 ? Record(d) : nullptr;
                if (IsUsableRecord(dr) && !(dr->display_flags & CV_DF_HIDDEN)) {
                    live = d;
                    live_link = true;
                }
            }
        } else {
            live_link = (r->display_flags & kLowDynamicFlags) == 0;
        }
        if (m != self && live_link)
            other_live_link = true;
    }
    // A node without pointers is a target, so the other members' pointers to it are removed. A
    // node with pointers loses its own to the live keyword, provided no other member has a live
    // link. The equivalence_link values stay until CvDbE_ProcessPointers rebuilds the rings from
    // what the pointer lists still hold.
    if (!node->pointer_list) {
        for (std::uint32_t m : ring)
            if (perTreenode *r = Record(m); m != self && IsUsableRecord(r))
                RemovePointersTo(r, self, language);
        if (any_pointer_list)
            ClearHidden(node);
    } else if (!other_live_link) {
        RemovePointersTo(node, live, language);
        ClearHidden(node);
    }
}

void CvDbE_FixFriendlyNames(perTreenode *node) {
    StoreGuard lock(StoreMutex());
    const std::uint32_t top = KeywordOf(node);
    if (top == 0)
        return;
    // Children before their parent.
    const std::vector<std::uint32_t> order = NodesOfSubtree(top);
    for (auto k = order.rbegin(); k != order.rend(); ++k)
        FixFriendlyName(*k);
}

int32_t CvDbE_AdjustGlossOver(int32_t bit, perTreenode *node, int32_t toggle, int32_t set) {
    if (bit < 0 || static_cast<std::uint32_t>(bit) >= kGlossOverBits || !IsUsableRecord(node))
        return 0;
    StoreGuard lock(StoreMutex());
    const std::uint32_t mask = 1u << bit;
    if (toggle) {
        // With bit 3 the mask is 8: a gloss_over of 5 becomes 13 and the result is 1; a second
        // call gives back 5 and returns 0. Without toggle the caller's own set value is returned,
        // not the state of the bit.
        node->gloss_over ^= mask;
        return (node->gloss_over & mask) ? 1 : 0;
    }
    if (set)
        node->gloss_over |= mask;
    else
        node->gloss_over &= ~mask;
    return set;
}

void CvDbE_CloneGlossover(perTreenode *source, perTreenode *destination) {
    if (!IsUsableRecord(source) || !IsUsableRecord(destination))
        return;
    StoreGuard lock(StoreMutex());
    destination->gloss_over = source->gloss_over;
}

int32_t CvDbE_UpdateGlossover(intptr_t /*unused1*/, intptr_t /*unused2*/) {
    return 0;
}
