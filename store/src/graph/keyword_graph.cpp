// The keyword graph on top of the keyword tree: walks, sibling sorting, namespace URIs, pointer paths with
// their resolution, the linking pass and the equivalence rings that tie keywords of several vocabularies.
#include "cvstore/keyword_graph.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "graph/undo_internal.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::uint64_t kFlags2Container = 0x40;
constexpr std::uint64_t kFlags2TagNode = 0x20;
constexpr std::uint8_t kParamChoice = 12;
constexpr std::uint8_t kCompartmentXmp = 3;

bool FreeSlot(std::uint32_t k) {
    return (g_kw.status[k] & CV_KS_FREE) != 0;
}

// A keyword without a record, or out of range, reads as having no link, which ends a ring walk at
// it.
std::uint32_t Link(std::uint32_t k) {
    const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r ? r->equivalence_link : 0;
}

void SetLink(std::uint32_t k, std::uint32_t to) {
    if (perTreenode *r = k < g_kw.count ? Record(k) : nullptr)
        r->equivalence_link = to;
}

// A link to itself counts as no ring, just like 0.
bool HasRing(std::uint32_t k) {
    const std::uint32_t l = Link(k);
    return l != 0 && l != k;
}

} // namespace

// The keyword asked about comes first even when it is in no ring, so the result is never empty.
// The others follow in link order, and in a closed ring the last one links back to k: links 4 to
// 9, 9 to 12 and 12 to 4 give 4, 9, 12 for k = 4.
std::vector<std::uint32_t> cvstore::RingOf(std::uint32_t k) {
    std::vector<std::uint32_t> members{k};
    // The size limit is for a damaged chain that loops without coming back to k.
    for (std::uint32_t x = Link(k); x != 0 && x != k && members.size() < g_kw.count; x = Link(x))
        members.push_back(x);
    return members;
}

void cvstore::LeaveRing(std::uint32_t k) {
    if (!HasRing(k)) {
        SetLink(k, 0);
        return;
    }
    const std::vector<std::uint32_t> members = RingOf(k);
    const std::uint32_t predecessor = members.back();
    const std::uint32_t next = Link(k);
    SetLink(k, 0);
    // A chain that never came back to k has no member linking to it.
    if (Link(predecessor) != k)
        return;
    // With 4, 9, 12 in a ring and 9 leaving, the predecessor is 4 and next is 12, so 4 now links
    // to 12. In a ring of two, predecessor and next are the same keyword, and the one left behind
    // gets 0 instead of a link to itself.
    SetLink(predecessor, predecessor == next ? 0 : next);
}

namespace {

bool InRing(std::uint32_t k, std::uint32_t d) {
    const std::vector<std::uint32_t> members = RingOf(k);
    return std::find(members.begin(), members.end(), d) != members.end();
}

// Swapping the links of two members of one ring would split it, so keywords already joined stay as
// they are.
void JoinRings(std::uint32_t a, std::uint32_t b) {
    if (a == b || InRing(a, b))
        return;
    const bool ring_a = HasRing(a);
    const bool ring_b = HasRing(b);
    if (ring_a && ring_b) {
        // Exchanging the two links splices the rings into one. With 1, 2 and 5, 6 as rings,
        // joining 1 and 5 links 1 to 6 and 5 to 2, which reads 1, 6, 5, 2 and back to 1.
        const std::uint32_t la = Link(a);
        SetLink(a, Link(b));
        SetLink(b, la);
    } else if (ring_a) {
        // The newcomer goes in right after a. It must take over a's link before that link is
        // changed, or the rest of the ring would be lost.
        SetLink(b, Link(a));
        SetLink(a, b);
    } else if (ring_b) {
        SetLink(a, Link(b));
        SetLink(b, a);
    } else {
        SetLink(a, b);
        SetLink(b, a);
    }
}

} // namespace

std::uint32_t cvstore::ResolveFirst(const char *path, std::uint32_t root, std::uint32_t mode, const char *text,
                                    const char *tag) {
    CV_KWLIST_STRUCT_T list{};
    // The root handed over has no effect, as CvDbE_MakePathComponents ignores it: the URI quoted
    // in the path decides where the search starts. The search stops at the first hit, and 0 means
    // that the path led nowhere.
    CvDbE_MakePathComponents(0, path, tag, root, &list, mode, text, 1, 1);
    const std::uint32_t first = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return first;
}

// True means that two separate rings have just been joined. Pointers of other kinds, keywords
// already in one ring and refused links give false, and LinkPointer then leaves the names and the
// display flags alone.
bool cvstore::CvDb_CheckPointerLoop(std::uint32_t a, std::uint32_t b, std::uint32_t kind) {
    if (!(kind & (CV_PTR_ISA | CV_PTR_GRABSA | CV_PTR_UPGRADESA)) || InRing(a, b))
        return false;
    // Set ahead of the parent test, so b is marked even when the link is refused below. It must
    // have a record.
    if (kind & CV_PTR_UPGRADESA)
        Record(b)->change_flags |= CV_CF_UPGRADED;
    // A pointer to one's own child would close a loop.
    const std::uint32_t parent = g_kw.parents[b];
    // Besides a itself, a member of a's ring that has a record is refused as the parent of b.
    // Higher ancestors are not looked at.
    if (parent == a || (Record(parent) && InRing(a, parent)))
        return false;
    JoinRings(a, b);
    return true;
}

void cvstore::UnlinkFromRing(std::uint32_t k) {
    perTreenode *r = Record(k);
    // Copied before the loop, since the first CvDbE_RemovePointer already takes k out of the ring
    // and the links would no longer lead to the others.
    const std::vector<std::uint32_t> ring = RingOf(k);
    for (auto m = ring.begin() + 1; r && m != ring.end(); ++m)
        if (perTreenode *mr = Record(*m))
            CvDbE_RemovePointer(mr, r, "dstr");
    LeaveRing(k);
}

namespace {

std::uint32_t RootOfKeyword(std::uint32_t k) {
    const perTreenode *r = Record(k);
    return r ? r->root : 0;
}

// Wildcards of a pointer URI: '*' any run, '~' the caller's text, '\' quotes the next character. At the
// first difference at or after split the URIs count as the same vocabulary in another version.
bool MatchFrom(std::string_view p, std::size_t i, std::string_view s, std::size_t j, std::size_t split,
               const char *text) {
    while (i < p.size()) {
        char c = p[i];
        if (c == '*') {
            // Tries each length for the run, beginning with none, and goes on with the rest of the
            // pattern. If the rest matches, or first differs at or after split, the whole counts
            // as a match.
            for (std::size_t k = j; k <= s.size(); ++k)
                if (MatchFrom(p, i + 1, s, k, split, text))
                    return true;
            return false;
        }
        if (c == '~') {
            // Without a text from the caller a '~' matches nothing.
            if (!text || !s.substr(j).starts_with(text))
                return false;
            j += std::strlen(text);
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < p.size())
            c = p[++i];
        const char sc = j < s.size() ? s[j] : '\0';
        // In the pattern "ns/auto_1" the last underscore gives a split of 7. Against "ns/auto_2"
        // the first difference is at 8, which counts as a match; against "ns/auxo_1" it is at 5
        // and fails. A split of 0 switches this off.
        if (c != sc)
            return split != 0 && j >= split;
        ++i;
        ++j;
    }
    return j == s.size();
}

bool UriPatternMatches(std::string_view pattern, std::string_view uri, std::size_t split, const char *text) {
    // A digit-run wildcard never completes a match.
    if (pattern.find('#') != std::string_view::npos)
        return false;
    return MatchFrom(pattern, 0, uri, 0, split, text);
}

// Looks for the path under every namespace root whose URI matches the pattern, starting at top and going
// down through pointer nodes only. Its own stack, not recursion: a chain of pointers may be deeper than the
// thread's stack allows.
std::int32_t PathFinder(const char *path, CV_KWLIST_STRUCT_T *list, std::uint32_t top, std::uint32_t mode,
                        std::string_view pattern, std::int32_t split, const char *text, bool stop_at_first,
                        const char *tag, std::int32_t report) {
    // A negative split asks for the last underscore of the pattern, from where on a difference is
    // taken for another version. Without an underscore it is 0 and the versions have to agree.
    if (split < 0) {
        const std::size_t underscore = pattern.rfind('_');
        split = underscore == std::string_view::npos ? 0 : static_cast<std::int32_t>(underscore);
    }
    // Whether the walk goes on below k: not once k's root gave the path, nor below anything but a pointer.
    const auto below = [&](std::uint32_t k, std::int32_t &found) {
        const perTreenode *r = Record(k);
        if (r && r->root == k) {
            const char *uri = UriOfRoot(k);
            // The plain comparison comes first so that a URI holding wildcard characters still
            // matches itself. CvDb_FindPointerDest runs only under a matching root, and its
            // success is what counts as a hit.
            if (uri && (pattern == uri || UriPatternMatches(pattern, uri, static_cast<std::size_t>(split), text)) &&
                CvDb_FindPointerDest(path, list, k, mode, 0, tag, report)) {
                found = 1;
                return false;
            }
        }
        return k == 0 || (r && (r->node_type == CV_NT_POINTER || r->node_type == CV_NT_BYPASSED_POINTER));
    };
    std::int32_t found = 0;
    // The top is examined here because the walk below leaves it out. If it gave the path, the
    // search ends, even when the caller wanted more than the first hit.
    if (!below(top, found))
        return found;
    // The visitor does the searching itself; its result says whether to go below x. Both lambdas
    // share found, so the second one ends the walk after a hit when stop_at_first is set.
    ForEachDescendant(
        top, [&](std::uint32_t x) { return !FreeSlot(x) && !IsDead(x) && x != top && below(x, found); },
        [&] { return found && stop_at_first; });
    return found;
}

// Shows one member of k's ring: the one under the namespace with the newest version, hiding the others.
void ChooseShownMember(std::uint32_t k) {
    std::uint64_t largest = 0;
    std::uint32_t candidate = 0;
    const std::vector<std::uint32_t> members = RingOf(k);
    for (std::uint32_t m : members) {
        const std::uint32_t parent = g_kw.parents[m];
        const perTreenode *p = Record(parent);
        const std::uint64_t newest = NewestTimeOfNamespace(p ? p->root : RootOfKeyword(m));
        if (newest == 0 || newest > largest) {
            largest = newest;
            if (!(p && (p->node_flags & CV_NF_HIDDEN)))
                candidate = m;
        }
    }
    // Without a candidate the whole ring is hidden here. ShowOneOfEachHiddenRing, near the end of
    // the linking pass, then brings one member back if it can.
    for (std::uint32_t m : members) {
        perTreenode *r = Record(m);
        if (m == candidate)
            r->display_flags &= ~CV_DF_HIDDEN;
        else
            r->display_flags |= CV_DF_HIDDEN;
    }
}

void LinkPointer(std::uint32_t k, std::uint32_t d, std::uint32_t word) {
    perTreenode *r = Record(k);
    perTreenode *dr = Record(d);
    if (d == 0 || !r || !dr)
        return;
    if (word & (CV_PTR_ISA | CV_PTR_GRABSA | CV_PTR_UPGRADESA)) {
        if (!CvDb_CheckPointerLoop(k, d, word))
            return;
        // The pointing keyword takes over the destination's name, so both read alike. A choice
        // parameter on either side prevents this.
        if (dr->param_type != kParamChoice && r->param_type != kParamChoice && dr->node_name) {
            const bool differs = !r->node_name || std::strcmp(r->node_name, dr->node_name) != 0;
            char *copy = CopyText(dr->node_name, differs && r->node_name ? "gpsc" : "gpsC");
            if (r->node_name)
                CvMarkupFree(r->node_name);
            r->node_name = copy;
        }
        // For isa the pointing keyword is simply shown. For grabsa and upgradesa the times of the
        // namespaces then decide over the whole ring, and this flag may be set again.
        r->display_flags &= ~CV_DF_HIDDEN;
        if (word & (CV_PTR_GRABSA | CV_PTR_UPGRADESA))
            ChooseShownMember(k);
    } else if (word & CV_PTR_HASA) {
        if (!r->hasa_list) {
            r->hasa_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "kphd"));
            r->hasa_list->owned = 1;
            r->node_flags |= CV_NF_HASA;
        }
        CvMarkup_ModifyKwList(r->hasa_list, d, 1, CV_KW_ADD_OR_REPLACE, "thdl");
    } else if (r->node_flags & (CV_NF_TAKESA | CV_NF_FINDSA)) {
        // Here the record's own flags decide, not the pointer word, and a later pointer overwrites
        // the destination of an earlier one.
        r->pointer_destination = d;
    }
}

// Appends (path, word) to the record's pointer list unless the path is listed already; takes the text.
void AddPointer(perTreenode *r, char *path, std::uint32_t word, const char *tag) {
    if (!r->pointer_list) {
        r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), tag));
        r->pointer_list->owned = 1;
    }
    CV_KWLIST_STRUCT_T *list = r->pointer_list;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const char *listed = reinterpret_cast<const char *>(list->keys[i]);
        // The entry already listed keeps its word, even if the new one names another kind. The
        // text belongs to this function by now, so it is freed here.
        if (listed && std::strcmp(listed, path) == 0) {
            CvMarkupFree(path);
            return;
        }
    }
    CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(path), word, CV_KW_APPEND, tag);
}

bool HasChildWithRecord(std::uint32_t k) {
    bool found = false;
    ForEachChild(k, [&](std::uint32_t x) {
        found = Record(x) != nullptr && !FreeSlot(x);
        return !found;
    });
    return found;
}

// The keywords below k, looking through bypassed tabs and pointers to what they hold; module roots are
// left out. Its own stack: bypassed levels may be nested deeper than the thread's stack allows.
void ListChildKeywords(std::uint32_t k, CV_KWLIST_STRUCT_T *list) {
    ForEachDescendant(k, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (!r || FreeSlot(x) || (r->node_flags2 & CV_NF2_IS_MODULE))
            return false;
        // A bypassed node is looked through: the keywords it holds are listed in its place. A
        // bypassed tab with two plain keywords adds those two and not itself. The test against k
        // below keeps a loop from entering k again.
        const bool bypassed = r->node_type == CV_NT_BYPASSED_TAB || r->node_type == CV_NT_BYPASSED_BUTTONTAB ||
                              r->node_type == CV_NT_BYPASSED_POINTER;
        if (!bypassed)
            CvMarkup_ModifyKwList(list, x, 1, CV_KW_ADD_OR_REPLACE, "gloc");
        return bypassed && x != k;
    });
}

// The first matching choice item below top, depth first; the search does not go below a choice item that
// matches. Its own stack, not recursion: a vocabulary may be deeper than the thread's stack allows.
template <typename Match> std::uint32_t FindDescendant(std::uint32_t top, const Match &matches) {
    std::vector<std::uint32_t> stack{top};
    std::vector<std::uint32_t> children;
    while (!stack.empty()) {
        const std::uint32_t k = stack.back();
        stack.pop_back();
        if (k != top) {
            const perTreenode *r = Record(k);
            if ((r->node_flags & CV_NF_CHOICE_ITEM) && matches(k, r))
                return k;
        }
        children.clear();
        ForEachChild(k, [&](std::uint32_t x) {
            if (Record(x) && !FreeSlot(x) && x != k)
                children.push_back(x);
            return true;
        });
        // Pushed back to front so that the first child is popped next, which makes the search
        // follow the order of the tree.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return 0;
}

// Every URI of the URI table whose namespace root has a node record.
template <typename F> void ForEachNamespace(F &&visit) {
    for (std::uint32_t n = 1; n < g_side.uri_count && g_uris.uris; ++n)
        if (const char *uri = g_uris.uris[n])
            if (const std::uint32_t root = NamespaceRootOfUri(uri))
                visit(root, std::string_view(uri));
}

perTreenode *RecordOfItem(CTreeCtrl *tree, HTREEITEM item) {
    const DWORD_PTR data = tree->GetItemData(item);
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

void UnHideChildren(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree)
        return;
    std::uint32_t k = 0;
    if (item && item != TVI_ROOT) {
        const perTreenode *r = RecordOfItem(tree, item);
        if (!r)
            return;
        k = r->keyword;
    }
    StoreGuard lock(StoreMutex());
    ForEachChild(k, [&](std::uint32_t x) {
        // The node flag is left alone, so a node that has CV_NF_HIDDEN can be hidden again by the
        // next CvDbE_ProcessPointers.
        if (perTreenode *r = Record(x))
            r->display_flags &= ~CV_DF_HIDDEN;
        return true;
    });
}

HTREEITEM FindItemWithData(CTreeCtrl *tree, HTREEITEM parent, DWORD_PTR data) {
    for (HTREEITEM item = tree->GetChildItem(parent); item; item = tree->GetNextSiblingItem(item)) {
        if (tree->GetItemData(item) == data)
            return item;
        if (HTREEITEM found = FindItemWithData(tree, item, data))
            return found;
    }
    return nullptr;
}

} // namespace

namespace cvstore {

const char *UriOfRoot(std::uint32_t root) {
    return RootUriText(root);
}

std::uint32_t NamespaceRootOfUri(std::string_view uri) {
    RootRequest lookup;
    lookup.mode = CV_NS_LOOKUP_ONLY;
    return FindRoot(uri, lookup);
}

std::uint64_t NewestTimeOfNamespace(std::uint32_t root) {
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    return ns ? ns->newest_time : 0;
}

perTreenode *EquivalentRoot(perTreenode *record) {
    if (!record || IsTaggedRecord(record))
        return record;
    // RingOf starts with the record's own keyword, so a record that is a namespace root comes back
    // itself. Without a root in the ring the record is returned as it came.
    for (std::uint32_t m : RingOf(record->keyword))
        if (perTreenode *r = Record(m); r && r->root == m)
            return r;
    return record;
}

} // namespace cvstore

uint32_t CvDbE_GetFirstVisibleChild(uint32_t keyword, int32_t visible_only) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return 0;
    std::uint32_t found = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (r && (!visible_only || !(r->display_flags & CV_DF_HIDDEN)))
            found = x;
        return found == 0;
    });
    return found;
}

uint32_t CvDbE_GetDropPosition(uint32_t keyword) {
    if (keyword == 0 || keyword >= g_kw.count)
        return 0;
    std::uint32_t position = 0;
    bool seen = false;
    // Counts the siblings in front of the keyword, with or without records: under children 11, 14,
    // 17 the answer for 17 is 2. The first child gives 0, and so does a keyword out of range.
    ForEachChild(g_kw.parents[keyword], [&](std::uint32_t x) {
        seen = x == keyword;
        if (!seen)
            ++position;
        return !seen;
    });
    return seen ? position : 0;
}

uint32_t CvDbE_FindSibling(uint32_t keyword) {
    if (keyword == 0 || keyword >= g_kw.count)
        return 0;
    std::uint32_t nearest = 0;
    bool seen = false;
    // The nearest candidate is overwritten until the keyword is reached, which leaves the closest
    // sibling before it that has a record. With children 11, 14, 17 and no record for 14, the
    // answer for 17 is 11.
    ForEachChild(g_kw.parents[keyword], [&](std::uint32_t x) {
        seen = x == keyword;
        if (!seen && Record(x))
            nearest = x;
        return !seen;
    });
    return seen ? nearest : 0;
}

void CvDbE_GetListOfChildKeywords(perTreenode *record, CV_KWLIST_STRUCT_T *list) {
    if (!record || IsTaggedRecord(record) || !list)
        return;
    StoreGuard lock(StoreMutex());
    ListChildKeywords(record->keyword, list);
}

uint32_t CvDb_FindDescendantByName(const char *name, uint32_t keyword, int32_t /*depth*/) {
    if (!name || keyword >= g_kw.count)
        return 0;
    return FindDescendant(keyword, [&](std::uint32_t, const perTreenode *r) {
        return r->node_name && std::strcmp(r->node_name, name) == 0;
    });
}

uint32_t CvDb_FindDescendantByCode(int32_t code, uint32_t keyword, int32_t /*depth*/) {
    if (keyword >= g_kw.count)
        return 0;
    // A choice item whose keyword name starts with '/' is passed over even if its code fits, and
    // the search goes on below it.
    return FindDescendant(
        keyword, [&](std::uint32_t x, const perTreenode *r) { return r->code == code && !NameOf(x).starts_with('/'); });
}

const char *CvDbu_GetURI(uint32_t keyword) {
    const std::uint32_t root = RootOfKeyword(keyword);
    return root ? UriOfRoot(root) : nullptr;
}

char *CvDbE_GetPrefixName(int32_t from_uri, const char *uri, uint32_t keyword, char *buffer) {
    if (!buffer)
        return nullptr;
    // The buffer has to hold 65 bytes: up to 64 characters and the closing null. It is emptied at
    // once, so the early returns below leave an empty string.
    constexpr std::size_t kMax = 64;
    buffer[0] = '\0';
    StoreGuard lock(StoreMutex());
    std::string_view prefix;
    if (from_uri) {
        if (!uri)
            return buffer;
        std::string_view last(uri);
        if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos)
            last.remove_prefix(slash + 1);
        if (last.size() > kMax)
            return buffer;
        // The last two underscores cut off the version: "ns/demo_car_1_2" gives "demo_car". With
        // fewer than two, as in "demo_1", the name is kept whole. A second of 0 is set apart
        // because second - 1 would wrap around.
        const std::size_t second = last.rfind('_');
        const std::size_t first =
            second == std::string_view::npos || second == 0 ? std::string_view::npos : last.rfind('_', second - 1);
        prefix = first == std::string_view::npos ? last : last.substr(0, first);
    } else {
        if (keyword >= g_kw.count)
            return buffer;
        std::uint32_t preferred = keyword;
        CvDbE_GetNamespaceSupport(keyword, &preferred, nullptr);
        // A preferred name over 64 characters is dropped for the keyword's own, which is cut to
        // fit if need be.
        prefix = NameOf(preferred).size() <= kMax ? NameOf(preferred) : NameOf(keyword);
        if (prefix.size() > kMax)
            prefix = prefix.substr(0, kMax);
    }
    std::memcpy(buffer, prefix.data(), prefix.size());
    buffer[prefix.size()] = '\0';
    return buffer;
}

void CvDbE_GetListOfMatchingVocabs(const char *prefix, CV_KWLIST_STRUCT_T *list, int32_t vocabularies_only) {
    if (!prefix || !list)
        return;
    StoreGuard lock(StoreMutex());
    list->count = 0;
    ForEachNamespace([&](std::uint32_t root, std::string_view uri) {
        if (!uri.starts_with(prefix))
            return;
        if (vocabularies_only && (Record(root)->node_flags2 & (CV_NF2_IS_MODULE | CV_NF2_IS_QUALIFIER)))
            return;
        CvMarkup_ModifyKwList(list, root, 1, CV_KW_ADD_OR_REPLACE, "ml2w");
    });
}

void CvDbE_FindAllUserOwnedVocab(CV_KWLIST_STRUCT_T *prefixes, CV_KWLIST_STRUCT_T *list) {
    if (!prefixes || !list)
        return;
    StoreGuard lock(StoreMutex());
    for (std::int32_t i = 0; i < prefixes->count; ++i) {
        const char *prefix = reinterpret_cast<const char *>(prefixes->keys[i]);
        if (!prefix)
            continue;
        ForEachNamespace([&](std::uint32_t root, std::string_view uri) {
            if (uri.starts_with(prefix))
                CvMarkup_ModifyKwList(list, root, 0, CV_KW_ADD_OR_REPLACE, "fuov");
        });
    }
}

void CvDbE_SortTagTreeNodes(CTreeCtrl *tree, HTREEITEM item, const char *language) {
    if (!tree || !item)
        return;
    StoreGuard lock(StoreMutex());
    // Sorts the item together with its siblings. An item at the top has no parent item, and then
    // nothing is done.
    const HTREEITEM parent_item = tree->GetParentItem(item);
    if (!parent_item)
        return;
    const perTreenode *first = nullptr;
    for (HTREEITEM child = tree->GetChildItem(parent_item); child && !first; child = tree->GetNextSiblingItem(child))
        first = RecordOfItem(tree, child);
    if (!first)
        return;
    const std::uint32_t p = g_kw.parents[first->keyword];

    std::vector<std::uint32_t> plain;
    std::vector<std::pair<std::u16string, std::uint32_t>> sorted;
    ForEachChild(p, [&](std::uint32_t x) {
        // Free slots fall out of the sibling chain here, as it is rewritten from the collected
        // keywords alone.
        if (x == p || FreeSlot(x))
            return true;
        if (Record(x))
            sorted.emplace_back(FriendlyNameOf(x, language), x);
        else
            plain.push_back(x);
        return true;
    });
    if (sorted.size() < 2)
        return;
    // Exchange sort, so that equal names keep the order the comparisons leave them in.
    for (std::size_t j = 0; j + 1 < sorted.size(); ++j)
        for (std::size_t k = j + 1; k < sorted.size(); ++k)
            if (sorted[j].first > sorted[k].first)
                std::swap(sorted[j], sorted[k]);

    // Keywords without records keep their order and go in front. Among the sorted ones equal names
    // can change places: with b1, b2, a the first exchange gives a, b2, b1, so a stable sort in
    // its place would give another order.
    std::vector<std::uint32_t> order = plain;
    for (const auto &entry : sorted)
        order.push_back(entry.second);
    g_kw.childs[p] = order.front();
    for (std::size_t i = 0; i < order.size(); ++i)
        g_kw.siblings[order[i]] = i + 1 < order.size() ? order[i + 1] : 0;
    // The chain has a new end, and the note of the last child has to name it.
    NoteLastChild(p, order.back());
}

void CvDbu_UnHideNodes(CTreeCtrl *tree, HTREEITEM item) {
    UnHideChildren(tree, item);
}

void CvDbT_UnHideNonAliasedNodes(CTreeCtrl *tree, HTREEITEM item) {
    UnHideChildren(tree, item);
}

HTREEITEM CvDbT_GetSearchTreeItem(uint32_t keyword, CTreeCtrl *tree) {
    if (keyword >= g_kw.count)
        return nullptr;
    if (const perTreenode *r = Record(keyword))
        return r->search_tree_item;
    if (!tree)
        return nullptr;
    // A keyword without a record has no cached item, so the search starts at the item of the
    // nearest ancestor that has a record and looks for the keyword number as item data. The step
    // limit ends a loop among the parents.
    std::uint32_t a = g_kw.parents[keyword];
    for (std::uint32_t steps = 0; a != 0 && !Record(a) && steps < g_kw.count; ++steps)
        a = g_kw.parents[a];
    const perTreenode *ancestor = Record(a);
    if (!ancestor || !ancestor->search_tree_item)
        return nullptr;
    return FindItemWithData(tree, ancestor->search_tree_item, keyword);
}

int32_t CvDbE_MakePathComponents(int32_t /*ignored*/, const char *path, const char *tag, uint32_t /*root*/,
                                 CV_KWLIST_STRUCT_T *list, uint32_t compartment_mode, const char *text,
                                 int32_t stop_at_first, int32_t report) {
    if (!path || !list)
        return 0;
    const std::string_view p(path);
    if (p.size() < 2 || (p[1] != '\'' && p[1] != '"'))
        return 0;
    StoreGuard lock(StoreMutex());
    // The quote that opened the URI has to close it. In ("ns/demo_1"):car it closes at 11, so the
    // URI is the 9 characters from 2 and the rest starts at 14. The first character and the two
    // after the closing quote are skipped without a check.
    const std::size_t close = p.find(p[1], 2);
    if (close == std::string_view::npos)
        return CV_PATH_NO_CLOSING_QUOTE;
    if (close + 3 >= p.size())
        return CV_PATH_NOTHING_AFTER_URI;
    const std::string uri(p.substr(2, close - 2));
    const std::string below(p.substr(close + 3));
    const std::uint32_t root = NamespaceRootOfUri(uri);
    // Unlike the format errors above, which leave the list as it was, an unknown URI empties it.
    if (root == 0) {
        list->count = 0;
        return 0;
    }
    const std::int32_t found =
        PathFinder(below.c_str(), list, root, compartment_mode, uri, -1, text, stop_at_first != 0, tag, report);
    // A path not found in the wanted compartment is tried again with mode 0. The outcome is to be
    // read from the list, since the result is 0 whether or not something was found.
    if (!found && compartment_mode != 0)
        PathFinder(below.c_str(), list, root, 0, uri, -1, text, stop_at_first != 0, tag, report);
    return 0;
}

int32_t CvDbu_RecursivePathFinder(const char *path, CV_KWLIST_STRUCT_T *list, uint32_t keyword,
                                  uint32_t compartment_mode, const char *uri_pattern, int32_t split, const char *text,
                                  int32_t stop_at_first, const char *tag, int32_t report) {
    if (!path || !list || !uri_pattern || keyword >= g_kw.count)
        return 0;
    return PathFinder(path, list, keyword, compartment_mode, uri_pattern, split, text, stop_at_first != 0, tag, report);
}

int32_t CvDbE_RecursivePathHelper(const char *escaped_path, CV_KWLIST_STRUCT_T *list, const char *tag, int32_t report) {
    if (!escaped_path || !list)
        return 0;
    StoreGuard lock(StoreMutex());
    char *plain = nullptr;
    CvMarkup_DeEscapeTextA(0, &plain, escaped_path, 0, "ptr1");
    const std::string text = plain ? plain : "";
    if (plain)
        CvMarkupFree(plain);
    // Here the URI has a closing quote but no opening one: ns/demo_1":car gives the URI ns/demo_1
    // and the path car.
    const std::size_t quote = text.find('"');
    if (quote == std::string::npos)
        return 0;
    const std::string uri = text.substr(0, quote);
    std::string below = text.substr(quote + 1);
    if (below.starts_with(':'))
        below.erase(0, 1);
    const std::uint32_t root = NamespaceRootOfUri(uri);
    if (root == 0)
        return 0;
    return PathFinder(below.c_str(), list, root, 0, uri, -1, nullptr, true, tag, report);
}

namespace {

// Before the pointers are followed: the keyword's name made a valid element name, its container and tag
// flags set from its type, and its pointer state, base namespace mark and rings cleared.
void ResetForPointers(std::uint32_t i) {
    if (g_kw.siblings[i] == i)
        DebugLog(3, "kwg",
                 "There's a loop in the database at " + std::to_string(i) + " with name " +
                     (g_kw.names[i] ? std::string(g_kw.names[i]) : std::string("Null name")) + "\n");
    perTreenode *r = Record(i);
    if (!r)
        return;
    if (!NameOf(i).empty()) {
        char name[65];
        CvMarkup_KeywordizeA(name, g_kw.names[i], 64, 0, 0);
        // Renamed only if the cleaned name differs. When nothing is left of it, or it starts with
        // an underscore, the slot number makes a name: "k_37" for keyword 37.
        if (NameOf(i) != name) {
            std::string renamed = name;
            if (renamed.empty() || renamed.front() == '_')
                renamed = "k_" + std::to_string(i);
            CvDb_UnhashKeyword(i);
            CvDb_SetKeywordName(i, renamed.c_str());
        }
    }
    switch (r->node_type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_POINTER:
    case 78:
    case 79:
        r->node_flags2 |= kFlags2Container;
        break;
    default:
        break;
    }
    if (CvIsTabOrButtonKind(r->node_type))
        r->node_flags2 |= kFlags2TagNode;
    r->pointer_destination = 0;
    r->change_flags &= ~CV_CF_BASE_URI;
    r->display_flags &= ~CV_DF_HIDDEN;
    // The first member to come by clears the whole ring; the others then have link 0 and skip
    // this.
    if (r->equivalence_link)
        for (std::uint32_t m : RingOf(i))
            SetLink(m, 0);
}

// Namespaces whose URI starts with the base prefix are marked, and every keyword takes its root's mark.
void MarkBaseNamespaces(const char *base_uri_prefix) {
    const std::string_view base = base_uri_prefix ? base_uri_prefix : "";
    // Roots get a pass of their own first, as a keyword can have a lower number than the root
    // whose mark it takes. With a null prefix no root is marked.
    for (std::uint32_t i = 1; i < g_kw.count; ++i) {
        perTreenode *r = Record(i);
        if (!r || NameOf(i).empty() || r->root != i)
            continue;
        const char *uri = UriOfRoot(i);
        if (base_uri_prefix && uri && std::string_view(uri).starts_with(base))
            r->change_flags |= CV_CF_BASE_URI;
        else
            r->change_flags &= ~CV_CF_BASE_URI;
    }
    for (std::uint32_t i = 1; i < g_kw.count; ++i) {
        perTreenode *r = Record(i);
        if (!r || NameOf(i).empty() || r->root == i)
            continue;
        const perTreenode *root = r->root < g_kw.count ? Record(r->root) : nullptr;
        r->change_flags = (r->change_flags & ~CV_CF_BASE_URI) | (root ? root->change_flags & CV_CF_BASE_URI : 0);
    }
}

// Resolves every keyword's pointer paths and links the keyword to each destination its pointer kind asks.
void FollowPointers(const char *text) {
    for (std::uint32_t i = 1; i < g_kw.count; ++i) {
        perTreenode *r = Record(i);
        if (!r || !r->pointer_list || r->pointer_list->count == 0)
            continue;
        r->change_flags &= ~CV_CF_HAS_POINTERS;
        for (std::int32_t e = 0; e < r->pointer_list->count; ++e) {
            const char *path = reinterpret_cast<const char *>(r->pointer_list->keys[e]);
            const auto word = static_cast<std::uint32_t>(r->pointer_list->values[e]);
            if (!path || !path[0])
                continue;
            // A path that leads nowhere gives 0, which LinkPointer ignores, and a word without
            // kind bits links nothing.
            const std::uint32_t d = ResolveFirst(path, r->root, word & CV_PTR_COMPARTMENT_MASK, text, "prop");
            if (word & 0x3F0)
                LinkPointer(i, d, word);
        }
    }
}

// A ring whose members are all hidden would vanish from every tree: show its first member that is not
// an XMP keyword.
void ShowOneOfEachHiddenRing() {
    std::unordered_set<std::uint32_t> visited;
    for (std::uint32_t i = 1; i < g_kw.count; ++i) {
        if (!HasRing(i) || visited.contains(i))
            continue;
        const std::vector<std::uint32_t> members = RingOf(i);
        visited.insert(members.begin(), members.end());
        const bool all_hidden = std::all_of(members.begin(), members.end(),
                                            [](std::uint32_t m) { return Record(m)->display_flags & CV_DF_HIDDEN; });
        if (!all_hidden)
            continue;
        for (std::uint32_t m : members)
            if (perTreenode *r = Record(m); r->compartment != kCompartmentXmp) {
                // Clearing the node flag as well keeps the next linking pass from hiding it again.
                // A ring of XMP keywords alone stays hidden.
                r->display_flags &= ~CV_DF_HIDDEN;
                r->node_flags &= ~CV_NF_HIDDEN;
                break;
            }
    }
}

} // namespace

void CvDbE_ProcessPointers(const char *language, const char *base_uri_prefix, const char *text) {
    StoreGuard lock(StoreMutex());
    // The resets have to be finished before the first pointer is followed: resetting a keyword
    // zeroes its whole ring, which would undo links made by then.
    for (std::uint32_t i = 1; i < g_kw.count; ++i)
        ResetForPointers(i);
    MarkBaseNamespaces(base_uri_prefix);
    FollowPointers(text);
    // Comes after the linking, because LinkPointer clears display flags and CV_NF_HIDDEN has to
    // override that. The check for rings left hidden must follow this in turn.
    for (std::uint32_t i = 1; i < g_kw.count; ++i)
        if (perTreenode *r = Record(i); r && (r->node_flags & CV_NF_HIDDEN))
            r->display_flags |= CV_DF_HIDDEN;
    ShowOneOfEachHiddenRing();
    CvDbu_SetGlobalLanguage(language, 0);
}

int32_t CvDbE_EquateNodes(perTreenode *a, perTreenode *b, int32_t type, intptr_t /*ignored1*/, intptr_t /*ignored2*/,
                          intptr_t /*ignored3*/, const char *tag) {
    if (!a || !b || IsTaggedRecord(a) || IsTaggedRecord(b))
        return 0;
    StoreGuard lock(StoreMutex());
    a = EquivalentRoot(a);
    if (a == b)
        return 0;
    const std::uint32_t ka = a->keyword;
    const std::uint32_t kb = b->keyword;
    // Isa puts a path to b into a's list; the other types put a path to a into b's list. The word
    // joins the compartment of the keyword pointed to with the kind of pointer.
    char *path = CopyText(MakeKeywordPath(type == CV_EQUATE_ISA ? kb : ka), tag ? tag : "eqnp");

    std::uint32_t word;
    if (type == CV_EQUATE_UPGRADE) {
        word = a->compartment | CV_PTR_UPGRADESA;
        a->change_flags |= CV_CF_UPGRADED;
        a->display_flags |= CV_DF_HIDDEN;
    } else {
        word = (type == CV_EQUATE_ISA ? b->compartment | CV_PTR_ISA : a->compartment | CV_PTR_GRABSA);
        a->node_flags |= CV_NF_HIDDEN;
        a->display_flags |= CV_DF_HIDDEN;
    }

    if (type == CV_EQUATE_ISA) {
        AddPointer(a, path, word, tag ? tag : "eqnl");
        if (a->param_type && (b->display_flags & CV_DF_NEW_BY_USER) && !HasChildWithRecord(kb)) {
            b->param_type = a->param_type;
            b->bag_type = a->bag_type;
            b->data_type = a->data_type;
            b->initial_data_type = a->initial_data_type;
            b->initial_param_type = a->initial_param_type;
            b->initial_bag_type = a->initial_bag_type;
        }
    } else {
        AddPointer(b, path, word, tag ? tag : "eqnl");
    }

    // The pointer and the flags have been dealt with by now, so 0 here does not mean that nothing
    // changed; 1 means that two rings were joined.
    if (InRing(kb, ka))
        return 0;
    JoinRings(ka, kb);
    return 1;
}

void CvDbE_RemovePointer(perTreenode *a, perTreenode *b, const char * /*tag*/) {
    if (!a || !b || IsTaggedRecord(a) || IsTaggedRecord(b))
        return;
    if (CV_KWLIST_STRUCT_T *list = a->pointer_list) {
        for (std::int32_t i = 0; i < list->count; ++i) {
            const char *path = reinterpret_cast<const char *>(list->keys[i]);
            if (!path || !path[0])
                continue;
            const auto word = static_cast<std::uint32_t>(list->values[i]);
            if (ResolveFirst(path, a->root, word & CV_PTR_COMPARTMENT_MASK, nullptr, "tAgp") == b->keyword) {
                CvMarkup_PurgeIdentity(list, i);
                break;
            }
        }
    }
    // The keyword of b leaves its ring whether or not a pointer to it was found; at most one entry
    // of a's list was removed.
    LeaveRing(b->keyword);
}

void CvDb_VerifyPointers(void) {}
