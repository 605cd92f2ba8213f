// The search in namespace description files: mirror nodes, the filter over the description records of a
// mirror node, the counts of files that describe a node, the descriptions that offer updates, modules or
// language packs, and the way back from a description to the node it describes.
#include "cvstore/description_search.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/vaults.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "vocab/description_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// A vocabulary URI ends in "_", the three-digit minor version and a five-character extension.
constexpr std::size_t kVersionEnding = 9;
constexpr std::size_t kMaxUriSearchText = 192;

// Turns keyword 0, a number beyond the table, an empty entry and a tagged record all into null, so
// callers need one test.
perTreenode *RecordAt(std::uint32_t k) {
    if (k == 0 || k >= g_kw.count)
        return nullptr;
    perTreenode *r = Record(k);
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

bool IsUsableRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r);
}

bool IsTagNode(std::uint32_t k) {
    const perTreenode *r = RecordAt(k);
    return r && CvIsTabOrButtonKind(r->node_type);
}

// The parent of k; 0 at the top of the tree (a namespace root is its own parent).
std::uint32_t ParentOf(std::uint32_t k) {
    const std::uint32_t p = g_kw.parents[k];
    return p == k || p >= g_kw.count ? 0 : p;
}

// The keyword that the trees show for k: its visible equivalent when it is hidden.
std::uint32_t VisibleKeyword(std::uint32_t k) {
    const perTreenode *v = VisibleEquivalentOf(RecordAt(k));
    return IsUsableRecord(v) && v->keyword < g_kw.count ? v->keyword : k;
}

// The names of the tag nodes from k up to the top of the tree, the topmost first. With through_visible,
// each step goes to the visible equivalent of the parent.
std::vector<std::string> TagNamesUpward(std::uint32_t k, bool through_visible) {
    // Nodes that are not tag nodes are stepped over without a name. For an entry under button B on
    // tab A the result is A, B; if k is itself a tag node, its own name comes last.
    std::vector<std::string> names;
    // Besides reaching the top, the walk ends after as many steps as there are keywords, so that a
    // ring of visible equivalents cannot hold it forever.
    for (std::uint32_t steps = 0; k != 0 && steps < g_kw.count; ++steps) {
        if (IsTagNode(k))
            names.emplace_back(NameOf(k));
        k = ParentOf(k);
        if (k != 0 && through_visible)
            k = VisibleKeyword(k);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

// Follows the names downwards from start, each as a child of the keyword found before; 0 when one is missing.
std::uint32_t Descend(std::uint32_t start, const std::vector<std::string> &names) {
    std::uint32_t current = start;
    for (const std::string &name : names) {
        current = CvDb_LookUpKeywordUnlocked(name.c_str(), current, CV_LOOKUP_UNDER, 0, 0);
        if (current == 0)
            return 0;
    }
    return current;
}

// The list stores text pointers as integers; null comes back for a missing or empty list.
const char *FirstKey(const CV_KWLIST_STRUCT_T *list) {
    return list && list->count > 0 && list->keys ? reinterpret_cast<const char *>(list->keys[0]) : nullptr;
}

const char *UriOfNode(const perTreenode *node) {
    return node->root < g_kw.count ? UriOfRoot(node->root) : nullptr;
}

// Whether ancestor is k or lies above it. With through_visible each step goes to the visible equivalent
// of the parent.
bool IsAtOrBelow(std::uint32_t k, std::uint32_t ancestor, bool through_visible) {
    for (std::uint32_t steps = 0; k != 0 && steps < g_kw.count; ++steps) {
        if (k == ancestor)
            return true;
        k = ParentOf(k);
        if (k != 0 && through_visible)
            k = VisibleKeyword(k);
    }
    return false;
}

// The text of a slot, made resident when it is a string-vault reference; false when it stays one. An empty
// slot reads as the empty text.
bool SlotText(ImageRecord &r, std::int32_t slot, std::string_view &text) {
    // The low bit marks a vault reference; with it clear, the value is the address of a text. The
    // reference goes to the slot itself, so once made resident the text stays so for later
    // readers. The view points into the store and must not outlive the lock.
    std::uint64_t &value = r.slot_values()[slot];
    if (value & 1)
        CvDbe_MakeParamResident(&value, "cvsr");
    if (value & 1)
        return false;
    text = value ? std::string_view(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)))
                 : std::string_view();
    return true;
}

// A listed language accepts its variants but not the reverse: "en" accepts "en-GB", while "en-GB"
// does not accept "en". Without a list nothing is accepted.
bool StartsWithAny(std::string_view text, const CV_KWLIST_STRUCT_T *languages) {
    if (!languages || !languages->keys)
        return false;
    for (std::int32_t i = 0; i < languages->count; ++i) {
        const char *language = reinterpret_cast<const char *>(languages->keys[i]);
        if (language && text.starts_with(language))
            return true;
    }
    return false;
}

// The first keyword that a keyword path text leads to, resolved with the user base; 0 when none.
std::uint32_t ResolvePath(const char *path, const char *user_base) {
    CV_KWLIST_STRUCT_T found{};
    found.owned = 1;
    CvDbE_MakePathComponents(0, path, "cvsp", 0, &found, 0, user_base, 1, 0);
    const std::uint32_t k = found.count > 0 ? static_cast<std::uint32_t>(found.keys[0]) : 0;
    CvMarkup_FreeKwList(&found);
    return k < g_kw.count ? k : 0;
}

// What one filter run needs, set up once and then only read by the tests. uri_start is a view into
// the caller's URI text, which must live as long as the run.
struct FilterArguments {
    std::string_view uri_start; // the node's URI without its version ending
    bool uri_known = false;
    const CV_KWLIST_STRUCT_T *languages = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t uri_keyword = 0;
    std::uint32_t module_root_keyword = 0;
    std::uint32_t lang_keyword = 0;
    std::uint32_t node = 0;
    std::uint32_t node_root = 0;
    const char *user_base = nullptr;
    CV_KWLIST_STRUCT_T *counters = nullptr;
};

// With CV_CVSI_ACCEPT_ANY a root hit is enough by itself, while a module hit counts only if no
// language slot was seen. So a language pack for a module is refused unless it also names the
// namespace, even when its language is wanted. Without that flag, each requested bit must be in
// the state.
bool Accepted(std::uint32_t state, std::uint32_t flags) {
    if (flags & CV_CVSI_ACCEPT_ANY)
        return (state & CV_CVSI_TEST_ROOT) || ((state & CV_CVSI_TEST_MODULE) && !(state & CV_CVSI_SEEN_LANGUAGE));
    return (state & flags) == flags;
}

// Go_on moves to the next slot and Decided ends the record early with its state. Dropped refuses
// the record whatever its state holds by then.
enum class Verdict { Go_on, Decided, Dropped };

// The namespace named by the text has the node's own namespace root, or lies below the node.
bool NamesNodeNamespace(std::string_view uri, const FilterArguments &a) {
    // A URI whose namespace has no root here gives 0 and fails. That test also keeps it from
    // equalling a node_root of 0, which stands for an unusable node.
    const std::uint32_t root = NamespaceRootOfUri(uri);
    if (root == 0)
        return false;
    return root == a.node_root || IsAtOrBelow(root, a.node, true);
}

// The module-root test; counting toward the counters list leaves the state as it is.
Verdict ModuleTest(std::string_view path, const FilterArguments &a, std::uint32_t &state) {
    const std::string text(path);
    const std::uint32_t target = ResolvePath(text.c_str(), a.user_base);
    if (target == 0)
        return Verdict::Dropped;
    // Hidden targets are replaced by what the trees show, since the counters and the wanted node
    // are visible keywords.
    const std::uint32_t shown = VisibleKeyword(target);
    // Here a description of something that is not a tag node only raises the count of the listed
    // node it names. Two descriptions of one listed node leave its value at 2, and neither gains
    // the module bit.
    if (a.counters && !IsTagNode(shown)) {
        for (std::int32_t i = 0; i < a.counters->count; ++i)
            if (a.counters->keys[i] == shown)
                ++a.counters->values[i];
        return Verdict::Go_on;
    }
    // With CV_CVSI_TEST_DESCENDANTS a target anywhere below the node will do; otherwise it has to
    // be the node itself.
    const bool reaches = (a.flags & CV_CVSI_TEST_DESCENDANTS) ? IsAtOrBelow(shown, a.node, false) : shown == a.node;
    if (!reaches)
        return Verdict::Dropped;
    state |= CV_CVSI_TEST_MODULE;
    return state == (a.flags & 0x7) ? Verdict::Decided : Verdict::Go_on;
}

// Runs the selected tests on one slot of the record.
Verdict TestSlot(ImageRecord &r, std::int32_t slot, const FilterArguments &a, std::uint32_t &state) {
    const std::uint32_t k = r.slot_keywords()[slot];
    std::string_view text;
    if ((a.flags & CV_CVSI_TEST_URI) && k == a.uri_keyword) {
        // An unknown node URI drops the record, because there is nothing to compare with.
        if (!SlotText(r, slot, text) || !a.uri_known || !text.starts_with(a.uri_start))
            return Verdict::Dropped;
        state |= CV_CVSI_TEST_URI;
        if (state == a.flags)
            return Verdict::Decided;
    }
    if ((a.flags & CV_CVSI_TEST_ROOT) && k == a.uri_keyword) {
        if (!SlotText(r, slot, text))
            return Verdict::Dropped;
        // A foreign namespace is no reason to drop the record here, since its module root may
        // still qualify it.
        if (NamesNodeNamespace(text, a)) {
            state |= CV_CVSI_TEST_ROOT;
            if (state == (a.flags & 0x7))
                return Verdict::Decided;
        }
    }
    if ((a.flags & CV_CVSI_TEST_MODULE) && k == a.module_root_keyword) {
        if (!SlotText(r, slot, text))
            return Verdict::Dropped;
        if (const Verdict v = ModuleTest(text, a, state); v != Verdict::Go_on)
            return v;
    }
    if ((a.flags & CV_CVSI_TEST_LANGUAGE) && k == a.lang_keyword) {
        // Noted before the text is judged, so that Accepted can tell a description with a language
        // from one without.
        state |= CV_CVSI_SEEN_LANGUAGE;
        if (!SlotText(r, slot, text) || !StartsWithAny(text, a.languages))
            return Verdict::Dropped;
        state |= CV_CVSI_TEST_LANGUAGE;
        if (state == a.flags)
            return Verdict::Decided;
    }
    return Verdict::Go_on;
}

// Follows the chain of image slots that name the mirror node and tests each image met on it.
// Accepted images are appended with their state as value. A null result still runs the tests,
// which is enough to fill the counters.
void FilterRecords(CV_KWLIST_STRUCT_T *result, const perTreenode *mirror, const FilterArguments &a) {
    std::uint32_t image = static_cast<std::uint32_t>(mirror->first_image_slot[0]);
    std::uint32_t slot = static_cast<std::uint32_t>(mirror->first_image_slot[1]);
    std::uint32_t previous = 0;
    // The image count bounds the walk, so a chain that loops ends as well.
    for (std::int64_t steps = 0; image != 0 && steps <= mirror->image_count; ++steps) {
        if (!IsLiveImage(image))
            return;
        ImageRecord &r = Image(image);
        // Usable slots start at 1; slot 0 or one past the image's count ends the walk.
        if (slot == 0 || slot >= static_cast<std::uint32_t>(r.slot_count))
            return;
        // An image's slots naming the mirror node follow each other in the chain: one visit per image.
        if (image != previous) {
            previous = image;
            std::uint32_t state = 0;
            Verdict verdict = Verdict::Go_on;
            // The loop stops at the first verdict other than Go_on, so slots behind a deciding one
            // do not influence the state.
            for (std::int32_t s = 1; s < r.slot_count && verdict == Verdict::Go_on; ++s)
                verdict = TestSlot(r, s, a, state);
            if (verdict != Verdict::Dropped && Accepted(state, a.flags) && result)
                CvMarkup_ModifyKwList(result, image, state, CV_KW_APPEND, "cvsl");
        }
        const ChainLink next = NextLink(r, slot);
        image = next.image;
        slot = next.slot;
    }
}

// The value of the image's first slot of the keyword, made resident; empty when there is none.
std::string_view ValueIn(std::uint32_t image, std::uint32_t keyword) {
    if (!IsLiveImage(image))
        return {};
    ImageRecord &r = Image(image);
    for (std::int32_t s = 1; s < r.slot_count; ++s)
        if (r.slot_keywords()[s] == keyword) {
            std::string_view text;
            return SlotText(r, s, text) ? text : std::string_view();
        }
    return {};
}

// A module root value stands for the kept path when the two agree outside the nine characters before the
// path's last double quote (its closing quote excepted): descriptions of another minor version still match.
bool SamePathAnyMinor(std::string_view value, std::string_view path) {
    if (path.size() < 2)
        return false;
    // The search starts one before the end to pass over the closing quote. In u_001.cvtv"a" it
    // finds index 10, so lead is 1: "u" and the part from the quote on are compared, and
    // u_002.cvtv"a" matches.
    const std::size_t quote = path.rfind('"', path.size() - 2);
    // A value shorter than the quote's position cannot match, and substr would throw for it.
    if (quote == std::string_view::npos || value.size() < quote)
        return false;
    const std::size_t lead = quote >= kVersionEnding ? quote - kVersionEnding : 0;
    return value.substr(quote) == path.substr(quote) && value.substr(0, lead) == path.substr(0, lead);
}

// Keeps in the result chain only the results whose module root names one of the paths.
void KeepModulesOf(SearchContext *ctx, const std::vector<std::string> &paths, std::uint32_t module_root) {
    std::int32_t kept_tail = 0;
    for (std::int32_t image = ctx->result_head, steps = 0;
         image > 0 && static_cast<std::uint32_t>(image) < ctx->image_count && ctx->result_next &&
         steps < static_cast<std::int32_t>(ctx->image_count);
         ++steps) {
        // Read before anything is unlinked, because dropping an image clears its link.
        const std::int32_t next = ctx->result_next[image];
        const std::string_view value = ValueIn(static_cast<std::uint32_t>(image), module_root);
        const bool keep = !value.empty() && std::any_of(paths.begin(), paths.end(), [&](const std::string &p) {
            return SamePathAnyMinor(value, p);
        });
        if (keep) {
            kept_tail = image;
        } else {
            // While nothing has been kept, the head itself has to move on; afterwards the last
            // kept image is linked past the dropped one.
            if (kept_tail == 0)
                ctx->result_head = next;
            else
                ctx->result_next[kept_tail] = next;
            ctx->result_next[image] = 0;
            if (ctx->match_count > 0)
                --ctx->match_count;
        }
        image = next;
    }
}

// The group number is handed over by address and returned as the call leaves it. Passing it to the
// next call puts further terms into the same group, while 0 asks for none in particular.
std::int32_t AddTerm(SearchContext *ctx, std::uint32_t keyword, std::int32_t section, std::int32_t group) {
    std::int32_t result = 0;
    CvDbE_AugmentSearch(RecordAt(keyword), static_cast<std::int32_t>(keyword), ctx, &group, 0, section, 1, &result);
    return group;
}

constexpr std::int32_t kAllSection = 1;
constexpr std::int32_t kAnySection = 2;

} // namespace

// Mode 0 lists tag nodes, any other mode nodes that are not tag nodes. Each branch is followed
// down to its first match and no further: with mode 1, a tab holding a button that holds an entry
// yields the entry. skip_self keeps the starting node out while its children are still visited.
void CvDbE_MakeListOfXmlMakers(uint32_t keyword, CV_KWLIST_STRUCT_T *list, int32_t skip_self, int32_t mode) {
    if (!list)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return;
    struct Visit {
        std::uint32_t keyword;
        bool skip_self;
    };
    std::vector<Visit> pending{{keyword, skip_self != 0}};
    // An explicit stack replaces recursion, so deep trees use no call stack. The visit limit ends
    // the walk if links lead back to nodes already seen.
    for (std::uint32_t visits = 0; !pending.empty() && visits <= g_kw.count; ++visits) {
        const Visit v = pending.back();
        pending.pop_back();
        const perTreenode *n = RecordAt(v.keyword);
        if (!v.skip_self && n) {
            const bool tag = CvIsTabOrButtonKind(n->node_type);
            if (mode == 0 ? tag : !tag) {
                const perTreenode *shown =
                    (n->display_flags & CV_DF_HIDDEN) ? VisibleEquivalentOf(RecordAt(v.keyword)) : n;
                // A hidden match is listed as its visible equivalent, or left out if that is
                // hidden as well. In both cases its children are not searched.
                if (IsUsableRecord(shown) && !(shown->display_flags & CV_DF_HIDDEN))
                    CvMarkup_ModifyKwList(list, shown->keyword, 0, CV_KW_APPEND, "lxml");
                continue;
            }
        }
        std::vector<std::uint32_t> children;
        ForEachChild(v.keyword, [&](std::uint32_t x) {
            // A namespace root can appear in its own chain of children, as it is its own parent;
            // without this test it would be visited again.
            if (IsLive(x) && x != v.keyword)
                children.push_back(x);
            return true;
        });
        // Pushed in reverse, so that the stack hands the children back in their original order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, false});
    }
}

// The mirror repeats the tree's tag nodes by name, so the node's tag names are followed down from
// the mirror's root. The result is 0 if one name is missing there, and the root itself if the node
// has no tag node at or above it.
uint32_t CvDbE_GetCVSINode(uint32_t keyword, uint32_t cvsi_root) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count || cvsi_root == 0 || cvsi_root >= g_kw.count)
        return 0;
    return Descend(cvsi_root, TagNamesUpward(keyword, false));
}

void CvDbE_FilterCvsiList(CV_KWLIST_STRUCT_T *result, perTreenode *mirror, const char *namespace_uri,
                          CV_KWLIST_STRUCT_T *languages, uint32_t flags, uint32_t namespace_uri_keyword,
                          uint32_t module_root_keyword, uint32_t lang_published_keyword, uint32_t node_keyword,
                          const char *user_base, CV_KWLIST_STRUCT_T *counters) {
    if (!IsUsableRecord(mirror))
        return;
    StoreGuard lock(StoreMutex());
    if (mirror->first_image_slot[0] == 0)
        return;
    FilterArguments a;
    // Cutting the nine characters of the version ending lets descriptions of other minor versions
    // match: u_001.cvtv leaves "u", which u_002.cvtv also starts with. A shorter URI stays
    // unknown, and the URI test then drops each record it meets.
    if (namespace_uri && std::strlen(namespace_uri) >= kVersionEnding) {
        a.uri_start = std::string_view(namespace_uri, std::strlen(namespace_uri) - kVersionEnding);
        a.uri_known = true;
    }
    a.languages = languages;
    a.flags = flags;
    a.uri_keyword = namespace_uri_keyword;
    a.module_root_keyword = module_root_keyword;
    a.lang_keyword = lang_published_keyword;
    a.node = node_keyword;
    const perTreenode *node = RecordAt(node_keyword);
    a.node_root = node ? node->root : 0;
    a.user_base = user_base;
    a.counters = counters;
    FilterRecords(result, mirror, a);
}

// A tag node is looked up through its own mirror node. Any other node is looked up through the
// mirrors of the tag nodes below its effective parent. file_count is added to rather than set, so
// the caller must start it at zero. The work list is filled and emptied here.
void CvDbE_SearchInCvsiFiles(perTreenode *node, CV_KWLIST_STRUCT_T *result, CV_KWLIST_STRUCT_T *work,
                             uint32_t cvsi_root, int32_t *file_count, CV_KWLIST_STRUCT_T *user_prefixes,
                             CV_KWLIST_STRUCT_T *languages, uint32_t flags, uint32_t namespace_uri_keyword,
                             uint32_t module_root_keyword, uint32_t lang_published_keyword) {
    if (!IsUsableRecord(node) || !work)
        return;
    StoreGuard lock(StoreMutex());
    if (node->keyword == 0 || node->keyword >= g_kw.count)
        return;
    const char *uri = UriOfNode(node);
    const char *user_base = FirstKey(user_prefixes);
    std::int32_t ignored_count = 0;
    std::int32_t &files = file_count ? *file_count : ignored_count;
    if (CvIsTabOrButtonKind(node->node_type)) {
        perTreenode *mirror = RecordAt(CvDbE_GetCVSINode(node->keyword, cvsi_root));
        if (mirror) {
            // The list doubles as the counters: its values start at 0, CvDbE_FilterCvsiList raises
            // them, and the loop below stores them in the nodes' search_word. It must therefore be
            // filled before the filter runs.
            CvDbE_MakeListOfXmlMakers(node->keyword, work, 1, 1);
            files += mirror->image_count2;
            if (mirror->first_image_slot[0] != 0)
                CvDbE_FilterCvsiList(result, mirror, uri, languages, flags, namespace_uri_keyword, module_root_keyword,
                                     lang_published_keyword, node->keyword, user_base, work);
            // Runs even when the mirror has no images, so that counts from an earlier search are
            // replaced by 0.
            for (std::int32_t i = 0; i < work->count; ++i)
                if (perTreenode *below = RecordAt(static_cast<std::uint32_t>(work->keys[i])))
                    below->search_word = static_cast<std::int32_t>(work->values[i]);
        }
    } else {
        const perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, user_base);
        if (IsUsableRecord(parent)) {
            CvDbE_MakeListOfXmlMakers(parent->keyword, work, 1, 0);
            for (std::int32_t i = 0; i < work->count; ++i) {
                const std::uint32_t tag = static_cast<std::uint32_t>(work->keys[i]);
                perTreenode *mirror = RecordAt(CvDbE_GetCVSINode(tag, cvsi_root));
                if (!mirror || mirror->image_count2 == 0)
                    continue;
                files += mirror->image_count2;
                // The URI remains that of the node asked about, while the node and module tests
                // run against the tag node. No counters are passed, so module hits go into the
                // state here.
                CvDbE_FilterCvsiList(result, mirror, uri, languages, flags, namespace_uri_keyword, module_root_keyword,
                                     lang_published_keyword, tag, user_base, nullptr);
            }
        }
    }
    CvMarkup_FreeKwList(work);
}

void CvDbE_FindUpdatables(CV_KWLIST_STRUCT_T *result, uint32_t keyword, uint32_t /*unused*/,
                          CV_KWLIST_STRUCT_T *user_prefixes, CV_KWLIST_STRUCT_T *languages) {
    StoreGuard lock(StoreMutex());
    perTreenode *node = RecordAt(keyword);
    const DescriptionKeywords p = FindDescriptionKeywords();
    // All three keywords are needed by the tests chosen below; with one missing, the result is
    // left as it came.
    if (!node || p.namespace_uri == 0 || p.lang_published == 0 || p.module_root == 0)
        return;
    const std::uint32_t cvsi_root = CvDbs_GetRoot(kMirrorVocabularyUri);
    CV_KWLIST_STRUCT_T work{};
    work.owned = 1;
    std::int32_t files = 0;
    CvDbE_SearchInCvsiFiles(node, result, &work, cvsi_root, &files, user_prefixes, languages,
                            CV_CVSI_TEST_ROOT | CV_CVSI_TEST_MODULE | CV_CVSI_TEST_DESCENDANTS | CV_CVSI_TEST_LANGUAGE |
                                CV_CVSI_ACCEPT_ANY,
                            p.namespace_uri, p.module_root, p.lang_published);
    // The search returns early for some nodes without emptying the list, so it is freed here too.
    CvMarkup_FreeKwList(&work);
}

// Builds a search for descriptions of the given nodes and runs it. Mirror nodes form the any-part,
// and the keywords that the mode calls for form the all-part. The result is 1 only when there is
// no context; an unsupported mode and a search without hits both give 0.
int32_t CvDbE_GetRelevantCVSIs(CV_KWLIST_STRUCT_T *nodes, SearchContext **search, int32_t mode, const char *language) {
    if (!search || !*search)
        return 1;
    SearchContext *ctx = *search;
    ctx->search_flags = 8;
    StoreGuard lock(StoreMutex());
    if (mode < CV_CVSI_MODULES || mode > 5)
        return 0;
    const std::uint32_t cvsi_root = CvDbs_GetRoot(kMirrorVocabularyUri);
    std::string uri;
    std::vector<std::string> paths;
    std::int32_t any_group = 0;
    for (std::int32_t i = 0; nodes && nodes->keys && i < nodes->count; ++i) {
        // Unlike the keyword lists elsewhere in this file, this list holds record addresses.
        auto *node = reinterpret_cast<perTreenode *>(nodes->keys[i]);
        if (!IsUsableRecord(node) || node->keyword == 0 || node->keyword >= g_kw.count)
            continue;
        // One URI serves the whole search: the last usable node that has one supplies it.
        if (const char *u = UriOfNode(node))
            uri = u;
        char *path = CvDb_CreatePath(node, "cvrp", 0);
        const std::uint32_t mirror = cvsi_root ? CvDbE_GetCVSINode(node->keyword, cvsi_root) : 0;
        // Only nodes with a mirror contribute a path, since the others add nothing to the search
        // either.
        if (mirror != 0) {
            if (path)
                paths.emplace_back(path);
            any_group = AddTerm(ctx, mirror, kAnySection, any_group);
        }
        if (path)
            CvMarkup_Free(reinterpret_cast<void **>(&path));
    }
    const DescriptionKeywords p = FindDescriptionKeywords();
    const bool described = p.license != 0 && (mode != CV_CVSI_MODULES || (p.module != 0 && p.module_root != 0)) &&
                           (mode != CV_CVSI_LANGUAGE_PACKS || (p.lang_published != 0 && p.namespace_uri != 0));
    if (any_group == 0 || !described) {
        // Without the description vocabulary or a mirror node nothing can describe the nodes.
        ctx->result_head = 0;
        ctx->match_count = 0;
        return 0;
    }
    AddTerm(ctx, p.license, kAllSection, 0);
    if (mode == CV_CVSI_MODULES) {
        AddTerm(ctx, p.module, kAllSection, 0);
        AddTerm(ctx, p.module_root, kAllSection, 0);
    } else if (mode == CV_CVSI_LANGUAGE_PACKS) {
        const std::int32_t language_group = AddTerm(ctx, p.lang_published, kAllSection, 0);
        // The language text joins the group of lang_published, tying it to that keyword; the URI
        // text below is tied to namespace_uri in the same way.
        CvDb_AddSearchString(language ? language : "", nullptr, kAllSection, ctx, language_group, 1);
        const std::int32_t uri_group = AddTerm(ctx, p.namespace_uri, kAllSection, 0);
        // Cuts the minor version: x_01_001.cvtv becomes x_01. Without an underscore rfind gives
        // the largest value, and the minimum keeps the whole text.
        std::string uri_text = uri.substr(0, std::min(uri.rfind('_'), uri.size()));
        if (uri_text.size() > kMaxUriSearchText)
            uri_text.resize(kMaxUriSearchText);
        CvDb_AddSearchString(uri_text.c_str(), nullptr, kAllSection, ctx, uri_group, 1);
    }
    ctx->date_min = 0;
    ctx->date_max = 0xFFFFFFFFu;
    CvDbE_DoSearch(search);
    // The search gets the address of the context pointer and may replace it, so the local copy is
    // read again and tested for null.
    ctx = *search;
    // The search only asks that a module_root be there. Which module it names is checked
    // afterwards, against the paths collected above.
    if (mode == CV_CVSI_MODULES && ctx)
        KeepModulesOf(ctx, paths, p.module_root);
    return 0;
}

void CvDbE_NavigateFromCVSIToModuleNode(perTreenode *node, perTreenode *description, CV_KWLIST_STRUCT_T *result) {
    if (!result)
        return;
    StoreGuard lock(StoreMutex());
    // Cleared before the checks, so each later return without a hit leaves an empty list, not an
    // old answer.
    result->count = 0;
    if (!IsUsableRecord(node) || node->keyword == 0 || node->keyword >= g_kw.count)
        return;
    // Without a description to follow, the answer is the node itself.
    if (!IsUsableRecord(description)) {
        CvMarkup_ModifyKwList(result, node->keyword, 0, CV_KW_APPEND, "nvcv");
        return;
    }
    const std::uint32_t cvsi_root = CvDbs_GetRoot(kMirrorVocabularyUri);
    if (cvsi_root == 0)
        return;
    // Climbs through visible equivalents, unlike CvDbE_GetCVSINode, so a node shown elsewhere in
    // the tree is matched by the place where the user sees it.
    const std::uint32_t mirror = Descend(cvsi_root, TagNamesUpward(node->keyword, true));
    if (mirror == 0 || description->keyword == 0 || description->keyword >= g_kw.count)
        return;
    // The tag nodes between the description node and the mirror name the way down from the node; a
    // description node that does not lie below the mirror describes nothing below it.
    std::vector<std::string> names;
    std::uint32_t k = description->keyword;
    // If the description is the mirror node itself, no names are gathered and the answer is the
    // starting node. With the description at A, B below the mirror, the names A and B are followed
    // down from the node.
    for (std::uint32_t steps = 0; k != mirror; ++steps) {
        // Reaching the top without meeting the mirror means the description lies elsewhere, and
        // the list stays empty.
        if (k == 0 || steps >= g_kw.count)
            return;
        if (IsTagNode(k))
            names.emplace_back(NameOf(k));
        k = ParentOf(k);
    }
    std::reverse(names.begin(), names.end());
    const std::uint32_t reached = Descend(node->keyword, names);
    if (reached != 0)
        CvMarkup_ModifyKwList(result, reached, 0, CV_KW_APPEND, "nvcv");
}

namespace cvstore {

// Each lookup stands alone: a name missing under particulars gives 0 for that field only, while a
// missing vocabulary or particulars node leaves all fields 0. Callers must test the fields they
// use, as 0 is no keyword.
DescriptionKeywords FindDescriptionKeywords() {
    StoreGuard lock(StoreMutex());
    DescriptionKeywords d;
    const std::uint32_t vocabulary = CvDbs_GetRoot(kDescriptionVocabularyUri);
    d.particulars = vocabulary ? CvDb_LookUpKeywordUnlocked("particulars", vocabulary, CV_LOOKUP_UNDER, 0, 0) : 0;
    if (d.particulars == 0)
        return d;
    const auto child = [&](const char *name) {
        return CvDb_LookUpKeywordUnlocked(name, d.particulars, CV_LOOKUP_UNDER, 0, 0);
    };
    d.namespace_uri = child("namespace_uri");
    d.module_root = child("module_root");
    d.lang_published = child("lang_published");
    d.license = child("license");
    d.module = child("module");
    d.preferred_prefix = child("preferred_prefix");
    d.forum_id = child("forum_id");
    return d;
}

} // namespace cvstore
