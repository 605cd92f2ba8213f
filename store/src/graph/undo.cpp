// Undo and redo: the entries of the main program's undo list, the store-side steps of the item kinds,
// keyword paths that keep entries valid across renumbering, the release of entries, the removal of a
// keyword with its subtree, and the minor-version bump of a changed namespace.
#include "cvstore/undo.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/uri_info.h"
#include "graph/graph_internal.h"
#include "graph/undo_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Records, undoes and redoes changes to the keyword graph. CvDbE_Redoolet opens a group in the
// caller's list, CvDbE_ProcessUndooletItem adds items or carries them out again, and
// CvDbE_UndoEntry closes the group; the list holds a pointer and a kind for each entry. CarryOut
// sends an item to its forward or backward step. The steps leave paths, names and subtree copies
// in the detail record, so that they find their keywords again after renumbering. Adding an entry
// before the end of the list frees the redo history from there on.
constexpr std::uint32_t kNewVersionDue = 0x800000;
// Clones: the longest name, the prior type of a source without a type, the attribute flags they keep.
constexpr std::int32_t kCloneNameSize = 65;
constexpr std::uint8_t kPriorTypeOfUntyped = 79;
constexpr std::uint32_t kClonedAttributeFlags = 0xfbeffc0f;

std::atomic<CV_UNDO_BEEP_T> g_beep{nullptr};

bool IsLiveKeyword(std::uint32_t k) {
    return k != 0 && k < g_kw.count && g_kw.names[k] && !(g_kw.status[k] & CV_KS_FREE);
}

// The next child in a sibling chain; a child that is its own sibling ends the chain.
std::uint32_t NextSibling(std::uint32_t x) {
    const std::uint32_t s = g_kw.siblings[x];
    return s == x ? 0 : s;
}

// Gives a snapshot of the live children, which callers can walk while they link, move or free
// keywords. The size test ends the walk once more children were found than the table has keywords,
// as happens when a chain loops.
std::vector<std::uint32_t> ChildrenOf(std::uint32_t k) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t x = g_kw.childs[k]; x != 0 && out.size() <= g_kw.count; x = NextSibling(x))
        if (!(g_kw.status[x] & CV_KS_FREE))
            out.push_back(x);
    return out;
}

// Both links must lead back to the keyword: its record names it as its own root, and it is its own
// parent although it hangs in the chain of keyword 0.
bool IsNamespaceRoot(std::uint32_t k) {
    const perTreenode *r = Record(k);
    return r && r->root == k && g_kw.parents[k] == k;
}

std::string_view UriOrName(std::uint32_t root) {
    if (const char *uri = NamespaceUriText(root))
        return uri;
    return NameOf(root);
}

std::uint32_t RootOfUri(std::string_view uri) {
    for (std::uint32_t x = g_kw.childs[0]; x != 0; x = NextSibling(x))
        if (!(g_kw.status[x] & CV_KS_FREE) && IsNamespaceRoot(x) && UriOrName(x) == uri)
            return x;
    return 0;
}

// ---- copies of a keyword's subtree, kept by a delete item so that undo restores it as it was ----

// One keyword of a copied subtree. The copy keeps its keywords flat, in pre-order (a parent before its
// children, children in order), so that neither copying nor freeing it recurses: a branch can be very
// deep.
struct CopiedKeyword {
    std::string name;
    std::uint32_t old_keyword = 0;
    std::uint32_t status = 0;
    bool own_parent = false; // a namespace root is its own parent
    std::size_t place = 0;   // index among its parent's children
    std::size_t parent = 0;  // index of the parent in the copy; the first keyword has none
    perTreenode *record = nullptr;

    CopiedKeyword() = default;
    // Two copies would free the same record, so the struct can be moved but not copied.
    CopiedKeyword(const CopiedKeyword &) = delete;
    CopiedKeyword &operator=(const CopiedKeyword &) = delete;
    // The vector moves its elements when it grows; clearing the source's record leaves one owner
    // for the block.
    CopiedKeyword(CopiedKeyword &&other) noexcept
        : name(std::move(other.name)), old_keyword(other.old_keyword), status(other.status),
          own_parent(other.own_parent), place(other.place), parent(other.parent), record(other.record) {
        other.record = nullptr;
    }
    ~CopiedKeyword();
};

// The first element is the top of the subtree, on which RestoreUnder and the load steps rely.
struct SubtreeCopy {
    std::vector<CopiedKeyword> keywords;
};

// The keys of a pointer list are texts, so the copy gets a text of its own for each key; the
// values are plain words and are taken as they are.
CV_KWLIST_STRUCT_T *CopyPointerList(const CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return nullptr;
    auto *copy = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "unpl"));
    for (std::int32_t i = 0; i < list->count; ++i)
        CvMarkup_ModifyKwList(
            copy, reinterpret_cast<uintptr_t>(CopyText(reinterpret_cast<const char *>(list->keys[i]), "unpk")),
            list->values[i], CV_KW_APPEND, "unpl");
    return copy;
}

// Everything of a record that describes the keyword; tree items, image chains, has-a entries and the
// equivalence link belong to the keyword's present life and are made again by their owners.
perTreenode *CopyRecord(const perTreenode *src) {
    // The assignment also copies the pointers to the source's blocks. These must be replaced or
    // cleared below, or two records would free the same block; a new owned field needs a line here
    // and one in the freeing functions.
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "n4kw"));
    *r = *src;
    r->friendly_name = CopyText(src->friendly_name, "n4kt");
    r->tool_tip = CopyText(src->tool_tip, "n4kt");
    r->tap_prompt = CopyText(src->tap_prompt, "n4kt");
    r->synonym_list = CopyText(src->synonym_list, "n4kt");
    r->recommended_translation = CopyText(src->recommended_translation, "n4kt");
    r->node_name = CopyText(src->node_name, "n4kt");
    r->node_text = CopyText(src->node_text, "n4kt");
    r->pointer_list = CopyPointerList(src->pointer_list);
    r->namespace_record = nullptr;
    if (src->namespace_record) {
        const std::uint32_t size = CvMarkup_GetUsedSpace(src->namespace_record);
        r->namespace_record = CvMarkup_Calloc(1, static_cast<std::int32_t>(size), "n4ns");
        std::memcpy(r->namespace_record, src->namespace_record, size);
    }
    r->hasa_list = nullptr;
    r->node_flags &= ~CV_NF_HASA;
    r->equivalence_link = 0;
    r->search_tree_item = nullptr;
    r->all_tags_item = nullptr;
    r->active_tree_item = nullptr;
    std::fill(std::begin(r->tree_items), std::end(r->tree_items), nullptr);
    r->param_handler = nullptr;
    r->image_count = 0;
    r->image_count2 = 0;
    std::fill(std::begin(r->first_image_slot), std::end(r->first_image_slot), 0);
    std::fill(std::begin(r->last_image_slot), std::end(r->last_image_slot), 0);
    return r;
}

// The owned blocks of a record that the slot release leaves alone, then the record with the slot.
void FreeRecordExtras(perTreenode *r) {
    if (r->hasa_list) {
        if (r->hasa_list->owned) {
            CvMarkupFree(r->hasa_list->keys);
            CvMarkupFree(r->hasa_list->values);
        }
        CvMarkupFree(r->hasa_list);
    }
    FreePointerList(r->pointer_list);
    CvMarkupFree(r->namespace_record);
    CvMarkupFree(r->node_name);
    CvMarkupFree(r->friendly_name);
    CvMarkupFree(r->synonym_list);
    CvMarkupFree(r->recommended_translation);
}

// Meant for a record that no slot holds. It also frees the three texts that RemoveKeyword leaves
// to the slot release, so a field belongs either here or in FreeRecordExtras, not in both.
void FreeWholeRecord(perTreenode *&r) {
    if (!r)
        return;
    FreeRecordExtras(r);
    CvMarkupFree(r->tap_prompt);
    CvMarkupFree(r->tool_tip);
    CvMarkupFree(r->node_text);
    CvMarkupFree(r);
}

CopiedKeyword::~CopiedKeyword() {
    FreeWholeRecord(record);
}

// Reads the place among the live siblings, so it has to run while k is still linked. A root looks
// for itself below keyword 0, since its parent link points at itself.
CopiedKeyword CopyKeyword(std::uint32_t k, std::size_t parent) {
    CopiedKeyword copy;
    copy.name = std::string(NameOf(k));
    copy.old_keyword = k;
    copy.status = g_kw.status[k] & ~static_cast<std::uint32_t>(CV_KS_FREE);
    copy.own_parent = g_kw.parents[k] == k;
    copy.parent = parent;
    const std::vector<std::uint32_t> siblings = ChildrenOf(copy.own_parent ? 0 : g_kw.parents[k]);
    // If k is not in the chain, place is the number of siblings, and MoveToPlace then leaves the
    // restored keyword last.
    copy.place = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), k) - siblings.begin());
    if (const perTreenode *r = Record(k))
        copy.record = CopyRecord(r);
    return copy;
}

SubtreeCopy CaptureSubtree(std::uint32_t top) {
    SubtreeCopy copy;
    // (keyword, index of its parent's copy); children go on the stack last first, so they are copied in
    // order. A keyword reached again (a damaged child list) is not copied twice.
    std::vector<std::pair<std::uint32_t, std::size_t>> pending{{top, 0}};
    std::vector<bool> seen(g_kw.count, false);
    while (!pending.empty()) {
        const auto [k, parent] = pending.back();
        pending.pop_back();
        if (k >= g_kw.count || seen[k])
            continue;
        seen[k] = true;
        // Taken before the push, so it is the index where this copy will stand; the children carry
        // it as their parent.
        const std::size_t index = copy.keywords.size();
        copy.keywords.push_back(CopyKeyword(k, parent));
        const std::vector<std::uint32_t> children = ChildrenOf(k);
        // For a top with the children B and C, C goes on the stack first and B second, so B comes
        // off next, and its own children come before C.
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.emplace_back(*c, index);
    }
    return copy;
}

// A new keyword under parent, linked as its last child, without looking for a namesake: the caller knows
// the parent is new or has no child of that name.
std::uint32_t MakeChild(const std::string &name, std::uint32_t parent) {
    // The new keyword starts without children or status bits; callers that need another status or
    // parent link set it afterwards.
    const std::uint32_t n = CvDb_AllocKeywordSlot(name.c_str());
    NoteNewKeyword(n, parent);
    g_kw.parents[n] = parent;
    CvDb_AppendChild(parent, n);
    g_kw.childs[n] = 0;
    g_kw.status[n] = 0;
    return n;
}

// Moves the last child n of parent to the given index among the live children.
void MoveToPlace(std::uint32_t parent, std::uint32_t n, std::size_t place) {
    const std::vector<std::uint32_t> children = ChildrenOf(parent);
    // Nothing to move when n is to stay last or the place lies beyond the end. Past this test
    // there are at least two children, which the index children.size() - 2 needs.
    if (place + 1 >= children.size())
        return;
    const std::uint32_t before_n = children[children.size() - 2];
    // With A, B, C, n and place 1, C becomes the last child, n takes over A's link to B, and A
    // then leads to n, which gives A, n, B, C.
    g_kw.siblings[before_n] = 0;
    NoteLastChild(parent, before_n);
    if (place == 0) {
        g_kw.siblings[n] = g_kw.childs[parent];
        g_kw.childs[parent] = n;
    } else {
        const std::uint32_t after = children[place - 1];
        // The link is taken over before the sibling in front is redirected; the other way round
        // the rest of the chain would be lost.
        g_kw.siblings[n] = g_kw.siblings[after];
        g_kw.siblings[after] = n;
    }
}

// RestoreSubtree fills the map as it makes keywords. The two root numbers cover records whose
// namespace root lies outside the copied subtree and so has no entry in the map.
struct RestoreContext {
    std::map<std::uint32_t, std::uint32_t> renumbered; // old keyword -> new keyword
    std::uint32_t top_old_root = 0;
    std::uint32_t top_new_root = 0;
};

// Makes the copied keywords again, each as the last child of its parent's new keyword; the pre-order of
// the copy keeps siblings in their order. Returns the new number of the first keyword.
std::uint32_t RestoreSubtree(const SubtreeCopy &copy, std::uint32_t parent, RestoreContext &context) {
    std::vector<std::uint32_t> made(copy.keywords.size(), 0);
    for (std::size_t i = 0; i < copy.keywords.size(); ++i) {
        const CopiedKeyword &kw = copy.keywords[i];
        const std::uint32_t under = i == 0 ? parent : made[kw.parent];
        const std::uint32_t n = MakeChild(kw.name, kw.own_parent ? 0 : under);
        made[i] = n;
        // A namespace root is linked below keyword 0 but has itself as parent, so the parent that
        // MakeChild set is replaced.
        if (kw.own_parent)
            g_kw.parents[n] = n;
        g_kw.status[n] = kw.status;
        // Entered before the root lookup below, so that a namespace root finds its own new number.
        context.renumbered[kw.old_keyword] = n;
        if (kw.record) {
            // The record is copied once more, so the saved one stays whole for another undo or for
            // the release of the item.
            perTreenode *r = CopyRecord(kw.record);
            r->keyword = n;
            // The root is sought among the restored keywords first, then compared with the old
            // root outside the copy. If neither fits, the number in the record stays as it was.
            if (auto at = context.renumbered.find(kw.record->root); at != context.renumbered.end())
                r->root = at->second;
            else if (kw.record->root == context.top_old_root)
                r->root = context.top_new_root;
            g_kw.support[n] = r;
            CvDb_LinkWaitingSlots(n);
        }
    }
    return made.empty() ? 0 : made[0];
}

// Keyword-valued fields that point into the restored subtree follow it to its new numbers.
void RenumberPointers(const RestoreContext &context) {
    // Runs when the whole subtree is back, because a destination may come later in the pre-order
    // than the pointer to it. Destinations outside the copy have no entry in the map and are left
    // alone.
    for (const auto &[old_keyword, n] : context.renumbered) {
        perTreenode *r = Record(n);
        if (!r)
            continue;
        if (auto at = context.renumbered.find(r->pointer_destination); at != context.renumbered.end())
            r->pointer_destination = at->second;
    }
}

std::uint32_t RestoreUnder(const SubtreeCopy &copy, std::uint32_t parent) {
    RestoreContext context;
    if (copy.keywords.empty())
        return 0;
    const CopiedKeyword &top = copy.keywords.front();
    // Holds when the top is not a namespace root itself. If its root was 40 and the parent's
    // record now says 57, the restored records with root 40 get 57.
    if (top.record && top.record->root != top.old_keyword) {
        context.top_old_root = top.record->root;
        const perTreenode *p = parent ? Record(parent) : nullptr;
        context.top_new_root = p && p->root ? p->root : top.record->root;
    }
    const std::uint32_t n = RestoreSubtree(copy, parent, context);
    MoveToPlace(parent, n, top.place);
    RenumberPointers(context);
    if (const perTreenode *p = parent ? Record(parent) : nullptr; p && p->root && p->root < g_kw.count)
        if (perTreenode *root = Record(p->root))
            root->change_flags |= CV_CF_NAMESPACE_CHANGED;
    return n;
}

// The string properties of a keyword are the children without a node record, with everything below
// them.
void CopyStrings(std::uint32_t from, std::uint32_t to) {
    // (source, copy's parent) pairs; the children of a source go on the stack last first, so that each
    // parent's copies keep their order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
    const auto push_children = [&](std::uint32_t source, std::uint32_t target) {
        std::vector<std::uint32_t> strings;
        for (std::uint32_t c : ChildrenOf(source))
            if (!Record(c))
                strings.push_back(c);
        for (auto c = strings.rbegin(); c != strings.rend(); ++c)
            pending.emplace_back(*c, target);
    };
    push_children(from, to);
    for (std::uint32_t steps = 0; !pending.empty() && steps < g_kw.count; ++steps) {
        const auto [c, parent] = pending.back();
        pending.pop_back();
        const std::uint32_t n = MakeChild(std::string(NameOf(c)), parent);
        g_kw.status[n] = g_kw.status[c];
        push_children(c, n);
    }
}

// ---- removing keywords ----

void RemoveKeyword(std::uint32_t k) {
    // The ring and the record's blocks are dealt with while the record is still attached; the slot
    // release further down takes the record away.
    UnlinkFromRing(k);
    if (perTreenode *r = Record(k))
        FreeRecordExtras(r);
    CvDb_UnhashKeyword(k);
    // A root hangs in the chain of keyword 0, so its parent is set to 0 before the slot is
    // released.
    if (g_kw.parents[k] == k)
        g_kw.parents[k] = 0;
    CvDbE_FreeKeywordSlot(k);
    g_kw.childs[k] = 0;
    g_kw.status[k] = CV_KS_FREE;
}

// Children first, in order, then the keyword itself; each keyword's children are listed before any of
// them goes. The walk keeps its own stack because a branch can be very deep.
void DestroySubtree(std::uint32_t top) {
    // The children are listed when the frame is made, and next marks the one to visit, so the walk
    // does not depend on links that RemoveKeyword changes.
    struct Frame {
        std::uint32_t keyword;
        std::vector<std::uint32_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({top, ChildrenOf(top)});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.children.size() && stack.size() <= g_kw.count) {
            // Read out first, because push_back can move the frames and leave the reference
            // dangling; continue then fetches a new one.
            const std::uint32_t child = frame.children[frame.next++];
            stack.push_back({child, ChildrenOf(child)});
            continue;
        }
        const std::uint32_t k = frame.keyword;
        stack.pop_back();
        RemoveKeyword(k);
    }
}

// A keyword of a vocabulary the user owns: the personal vocabulary, or another under one of the user's
// bases.
bool InUsersVocabulary(const perTreenode &r, CV_KWLIST_STRUCT_T *user_prefixes) {
    const char *uri = r.root < g_kw.count ? NamespaceUriText(r.root) : nullptr;
    return uri && CvMarkup_IsUserOwned(uri, user_prefixes) >= 0;
}

// What stands in the way of deleting a keyword with its subtree: 1 a tab or button of another owner's
// vocabulary that the user did not make, 2 pointers, 5 a ring.
std::int32_t CheckDestroy(std::uint32_t k, CV_KWLIST_STRUCT_T *user_prefixes) {
    // Looks at the record of k and reports the first obstacle in the order 1, 2, 5. A keyword
    // without a record, such as a string property, has none.
    const perTreenode *r = Record(k);
    if (!r)
        return 0;
    if (CvIsTabOrButtonKind(r->node_type) && !(r->display_flags & CV_DF_NEW_BY_USER) &&
        !InUsersVocabulary(*r, user_prefixes))
        return 1;
    if (r->pointer_list && r->pointer_list->count > 0)
        return 2;
    // A link to itself is a ring of one and does not stand in the way.
    if (r->equivalence_link != 0 && r->equivalence_link != k)
        return 5;
    return 0;
}

// ---- undo list entries ----

bool ValidList(const CV_KWLIST_STRUCT_T *list) {
    return list && list->count >= 0 && (list->count == 0 || (list->keys && list->values));
}

// Yields 0 outside the list, so callers can ask for p - 1 at the start of the list or for p at its
// end.
std::int32_t KindAt(const CV_KWLIST_STRUCT_T *list, std::int32_t i) {
    return i >= 0 && i < list->count ? static_cast<std::int32_t>(list->values[i]) : 0;
}

// Items keep text pointers in 64-bit integer fields. The pointer is rebuilt to be freed, and the
// field is zeroed so that it is not freed twice.
void FreeText64(std::uint64_t &text) {
    void *p = reinterpret_cast<void *>(static_cast<std::uintptr_t>(text));
    if (p)
        CvMarkup_Free(&p);
    text = 0;
}

void FreeTextList(CV_KWLIST_STRUCT_T *&list) {
    if (!list)
        return;
    CvMarkup_FreeKwAllocList(list);
    CvMarkupFree(list);
}

// all_texts: the record of a keyword operation, whose five texts are paths (and a typed name) whatever
// its sub-kind says.
void FreeDetails(CV_UNDO_DETAILS_T *&details, bool all_texts = false) {
    if (!details)
        return;
    int texts = all_texts ? 5 : 0;
    switch (details->detail_type) {
    case CV_UNDO_DETAILS_THREE_TEXTS:
        texts = 3;
        break;
    case CV_UNDO_DETAILS_TWO_TEXTS:
        texts = std::max(texts, 2);
        break;
    case CV_UNDO_DETAILS_FIVE_TEXTS:
    case CV_UNDO_DETAILS_TWO_THEN_THREE:
        texts = 5;
        break;
    case CV_UNDO_DETAILS_LISTS:
        FreeTextList(details->list);
        FreeTextList(details->text_list);
        break;
    default:
        break;
    }
    for (int i = 0; i < texts; ++i)
        CvMarkupFree(details->texts[i]);
    // The field is untyped; the cast back to SubtreeCopy makes delete run the destructors that
    // free the copied records.
    delete static_cast<SubtreeCopy *>(details->subtree);
    details->subtree = nullptr;
    CvMarkupFree(details);
}

// The keyword operations whose record holds keywords as paths beside their numbers.
bool IsKeywordOperationRecord(std::int32_t kind) {
    return kind == 300 || kind == 301 || kind == 303 || (kind >= 311 && kind <= 314);
}

// In its general branch FreeItem frees the details field for the kinds accepted here, so a new
// kind that brings a detail record has to be added.
bool OwnsDetailRecord(std::int32_t kind) {
    switch (kind) {
    case 98: // the file pair of a quick delete
    case 133:
    case 134:
    case 141:
    case 142:
    case 143:
    case 144:
    case 300:
    case 301:
    case CV_UNDO_LOAD_NAMESPACE:
        return true;
    default:
        return (kind >= 303 && kind <= 307) || (kind >= 309 && kind <= 316);
    }
}

void FreeItem(CV_UNDO_ITEM_T *item) {
    CvMarkupFree(item->path);
    const std::int32_t kind = item->item_kind;
    // What the fields of an item hold depends on its kind: here text and details are two texts,
    // for kind 140 details is a list, and otherwise it may be a detail record.
    if ((kind >= 120 && kind <= 125) || kind == 109 || kind == 130) {
        FreeText64(item->text);
        FreeText64(item->details);
        if (kind >= 120 && kind <= 125) {
            // The language code the item keeps as its second value.
            std::uint64_t language = 0;
            // The two 32-bit caller values together hold one 64-bit pointer, and memcpy joins
            // their bytes again. Kinds 142 and 143 pack a text in the same way.
            std::memcpy(&language, item->caller_values, sizeof language);
            FreeText64(language);
            std::memset(item->caller_values, 0, sizeof item->caller_values);
        }
    } else if (kind == 140) {
        auto *saved = reinterpret_cast<CV_KWLIST_STRUCT_T *>(static_cast<std::uintptr_t>(item->details));
        FreeTextList(saved);
        item->details = 0;
    } else {
        if (kind == 142 || kind == 143) {
            std::uint64_t text = 0;
            std::memcpy(&text, item->caller_values, sizeof text);
            FreeText64(text);
            std::memset(item->caller_values, 0, sizeof item->caller_values);
        }
        if (OwnsDetailRecord(kind)) {
            auto *details = reinterpret_cast<CV_UNDO_DETAILS_T *>(static_cast<std::uintptr_t>(item->details));
            FreeDetails(details, IsKeywordOperationRecord(kind));
            item->details = 0;
        }
    }
    CvMarkupFree(item);
}

// Frees one entry by the kind stored beside it. The kind has to match the block, because it alone
// selects the cast; unknown kinds and zero keys are left alone.
void FreeEntry(uintptr_t key, std::int32_t kind) {
    if (!key)
        return;
    switch (kind) {
    case CV_UNDO_OPENER: {
        auto *opener = reinterpret_cast<CV_UNDO_OPENER_T *>(key);
        CvMarkupFree(opener->description);
        CvMarkupFree(opener);
        break;
    }
    case CV_UNDO_CLOSER: {
        auto *closer = reinterpret_cast<CV_UNDO_CLOSER_T *>(key);
        // This list lies inside the closer, so its contents are freed here but not its header.
        if (closer->saved_items.owned)
            CvMarkup_FreeKwAllocList(&closer->saved_items);
        CvMarkupFree(closer->path);
        CvMarkupFree(closer->description);
        CvMarkupFree(closer);
        break;
    }
    case CV_UNDO_ITEM:
        FreeItem(reinterpret_cast<CV_UNDO_ITEM_T *>(key));
        break;
    default:
        break;
    }
}

// Frees the entries from index to the end and shortens the list; the arrays stay for later
// entries. An index outside the list does nothing.
void FreeSwathe(std::int32_t index, CV_KWLIST_STRUCT_T *list) {
    if (index < 0 || index >= list->count)
        return;
    for (std::int32_t i = index; i < list->count; ++i) {
        FreeEntry(list->keys[i], static_cast<std::int32_t>(list->values[i]));
        list->keys[i] = 0;
        list->values[i] = 0;
    }
    list->count = index;
}

// Adding at p: appended at the end, otherwise the redo history from p on goes first. p then advances.
void AddEntry(CV_KWLIST_STRUCT_T *list, std::int32_t &p, void *entry, std::int32_t kind) {
    if (p < 0 || p > list->count)
        p = list->count;
    // With 6 entries and p at 4, entries 4 and 5 go, the new one is appended at index 4 and p
    // becomes 5.
    if (p < list->count)
        FreeSwathe(p, list);
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(entry), static_cast<uintptr_t>(kind), CV_KW_APPEND, "mus2");
    ++p;
}

// ---- the store-side steps of the item kinds ----

CV_UNDO_DETAILS_T *DetailsOf(const CV_UNDO_ITEM_T *item) {
    return reinterpret_cast<CV_UNDO_DETAILS_T *>(static_cast<std::uintptr_t>(item->details));
}

void StoreName(CV_UNDO_DETAILS_T *d, std::uint32_t k) {
    const std::string_view name = NameOf(k);
    const std::size_t n = std::min(name.size(), sizeof d->name - 1);
    std::memcpy(d->name, name.data(), n);
    d->name[n] = '\0';
}

// The stored parent: by its path when the item has one, else by number.
std::uint32_t StoredParent(const CV_UNDO_DETAILS_T *d) {
    // A path that no longer resolves gives 0 without a second try by number, since the number may
    // belong to another keyword by now.
    if (d->texts[0])
        return ResolveKeywordPath(d->texts[0]);
    return IsLiveKeyword(d->parent) ? d->parent : 0;
}

void RememberParent(CV_UNDO_DETAILS_T *d, std::uint32_t k) {
    std::uint32_t parent = g_kw.parents[k];
    // A namespace root has no parent to return to; it is stored as 0 and without a path.
    if (parent == k)
        parent = 0;
    d->parent = parent;
    CvMarkupFree(d->texts[0]);
    if (parent != 0)
        d->texts[0] = CopyText(MakeKeywordPath(parent), "udpp");
}

// Records what the undo needs, copies the subtree and then destroys it. If CheckDestroy objects,
// the keyword stays and no copy is kept, which DeleteBackward takes as nothing to undo.
void DeleteForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d, CV_KWLIST_STRUCT_T *user_prefixes) {
    const std::uint32_t k = item->keyword;
    if (!IsLiveKeyword(k))
        return;
    d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    StoreName(d, k);
    RememberParent(d, k);
    if (const perTreenode *r = Record(k)) {
        d->root = r->root;
        d->node_type = r->node_type;
        d->keyword_kind = r->keyword_kind;
        d->creation_time = r->creation_time;
        d->time_stamp2 = r->time_stamp2;
        d->skip_code = r->skip_code;
        d->namespace_word = r->namespace_word;
    }
    // A copy from an earlier run is out of date, as the keyword was restored from it and may have
    // changed since.
    delete static_cast<SubtreeCopy *>(d->subtree);
    d->subtree = nullptr;
    if (CheckDestroy(k, user_prefixes) != 0)
        return;
    d->subtree = new SubtreeCopy(CaptureSubtree(k));
    DestroySubtree(k);
}

void DeleteBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const auto *copy = static_cast<const SubtreeCopy *>(d->subtree);
    if (!copy || copy->keywords.empty())
        return;
    // Namespace roots hang in the top-level chain; any other keyword needs its parent back first.
    const CopiedKeyword &top = copy->keywords.front();
    const std::uint32_t parent = top.own_parent ? 0 : StoredParent(d);
    // A live namesake under the parent stops the restore, because MakeChild does not look for one.
    if ((!top.own_parent && parent == 0) || LiveChildNamed(parent, top.name) != 0)
        return;
    // The keyword may come back under a new number, so the item follows it. The copy stays in the
    // details until a redo replaces it or the item is freed.
    item->keyword = RestoreUnder(*copy, parent);
}

void HideForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const std::uint32_t k = item->keyword;
    if (!IsLiveKeyword(k))
        return;
    d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    StoreName(d, k);
    RememberParent(d, k);
    if (perTreenode *r = Record(k)) {
        r->node_flags |= CV_NF_HIDDEN;
        r->display_flags |= CV_DF_HIDDEN;
    }
}

void HideBackward(CV_UNDO_DETAILS_T *d) {
    const std::uint32_t parent = StoredParent(d);
    // Goes by parent and name rather than by the stored number; with parent 0 this searches the
    // top level.
    const std::uint32_t k = LiveChildNamed(parent, d->name);
    if (perTreenode *r = k ? Record(k) : nullptr) {
        r->node_flags &= ~CV_NF_HIDDEN;
        r->display_flags &= ~CV_DF_HIDDEN;
    }
}

// Makes a small pointer node under the stored parent, with the root and compartment of the source.
// Nothing happens without a source record, a parent or a name, or when the name is taken, which
// MakeChild does not check.
void MakePointerForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const std::uint32_t source = item->keyword;
    const perTreenode *s = IsLiveKeyword(source) ? Record(source) : nullptr;
    const std::uint32_t parent = StoredParent(d);
    if (!s || parent == 0 || d->name[0] == '\0' || LiveChildNamed(parent, d->name) != 0)
        return;
    d->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
    if (!d->texts[0])
        d->texts[0] = CopyText(MakeKeywordPath(parent), "udpp");
    const std::uint32_t n = MakeChild(d->name, parent);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "cgwr"));
    r->keyword = n;
    r->root = s->root;
    r->compartment = s->compartment;
    r->creation_time = d->creation_time;
    r->node_type = CvIsTabOrButtonKind(s->node_type) ? CV_NT_BUTTONTAB : CV_NT_POINTER;
    r->initial_node_type = r->node_type;
    r->node_flags2 |= CV_NF2_MADE_NODE;
    g_kw.support[n] = r;
    CvDb_LinkWaitingSlots(n);
    item->further_keyword = n;
    CvMarkupFree(d->texts[1]);
    // The undo finds the node by this path and not by further_keyword, whose number may have
    // changed by then.
    d->texts[1] = CopyText(MakeKeywordPath(n), "udmp");
}

void MakePointerBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const std::uint32_t n = d->texts[1] ? ResolveKeywordPath(d->texts[1]) : 0;
    if (n != 0)
        DestroySubtree(n);
    item->further_keyword = 0;
}

// Serves both recording and redo. The destination's path lets a redo find its place, and the
// clone's path lets CloneBackward find what to destroy.
void CloneForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    perTreenode *source = IsLiveKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    const std::uint32_t destination = StoredParent(d);
    if (!source || destination == 0)
        return;
    d->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
    if (!d->texts[0])
        d->texts[0] = CopyText(MakeKeywordPath(destination), "udpp");
    // A record the caller kept for the copy goes to the store's tables with it.
    perTreenode *copy = d->clone_record;
    // The details give the record up before the call, so a redo does not use it a second time and
    // lets CvDbE_DoCloneNode make a new one.
    d->clone_record = nullptr;
    const std::uint32_t n = CvDbE_DoCloneNode(d->name[0] ? d->name : nullptr, source, &copy, destination, 0, nullptr,
                                              static_cast<std::uint32_t>(d->creation_time),
                                              static_cast<std::uint32_t>(d->creation_time >> 32));
    // When no clone was made the record did not enter the tables, so it is still this function's
    // to free.
    if (n == 0)
        CvMarkupFree(copy);
    item->further_keyword = n;
    CvMarkupFree(d->texts[1]);
    if (n != 0)
        d->texts[1] = CopyText(MakeKeywordPath(n), "udcl");
}

void CloneBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const std::uint32_t n = d->texts[1] ? ResolveKeywordPath(d->texts[1]) : 0;
    if (n != 0)
        DestroySubtree(n);
    item->further_keyword = 0;
}

// The partner of an equivalence, found again by the path taken when the item was recorded.
std::uint32_t EquatePartner(CV_UNDO_DETAILS_T *d) {
    if (d->texts[0])
        d->partner = ResolveKeywordPath(d->texts[0]);
    return IsLiveKeyword(d->partner) ? d->partner : 0;
}

void EquateForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d, std::int32_t direction) {
    perTreenode *r = IsLiveKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    if (!r)
        return;
    // Flags and partner path are taken on the first run, before the records are equated. A redo
    // keeps them, because they describe the state to which the undo returns.
    if (direction == 1) {
        d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
        d->remembered_display_flags = r->display_flags;
        d->remembered_change_flags = r->change_flags;
        CvMarkupFree(d->texts[0]);
        if (IsLiveKeyword(d->partner))
            d->texts[0] = CopyText(MakeKeywordPath(d->partner), "udeq");
    }
    const std::uint32_t partner = EquatePartner(d);
    perTreenode *p = partner ? Record(partner) : nullptr;
    if (!p)
        return;
    CvDbE_EquateNodes(r, p, item->caller_values[0], 0, 0, 0, "udeq");
    if (item->further_keyword == 8) {
        r->display_flags |= CV_DF_HIDDEN;
        r->change_flags |= CV_CF_UPGRADED;
    }
}

void EquateBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    perTreenode *r = IsLiveKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    const std::uint32_t partner = EquatePartner(d);
    perTreenode *p = partner ? Record(partner) : nullptr;
    if (!r || !p)
        return;
    // The caller values decide the order of the two records: 2 with 0 passes r first, any other
    // pair passes p first.
    if (item->caller_values[0] == 2 && item->caller_values[1] == 0)
        CvDbE_RemovePointer(r, p, "udeq");
    else
        CvDbE_RemovePointer(p, r, "udeq");
    // Restores one bit in each word and leaves the others, so other flags changed since the
    // recording survive. If CV_DF_HIDDEN was clear when remembered, it ends clear, whatever
    // EquateForward set.
    r->display_flags = (r->display_flags & ~CV_DF_HIDDEN) | (d->remembered_display_flags & CV_DF_HIDDEN);
    r->change_flags = (r->change_flags & ~CV_CF_UPGRADED) | (d->remembered_change_flags & CV_CF_UPGRADED);
}

// The live child of the holder with a pointer that leads to the keyword; 0 when none.
std::uint32_t CopyPointingTo(std::uint32_t holder, std::uint32_t keyword) {
    std::uint32_t found = 0;
    ForEachChild(holder, [&](std::uint32_t c) {
        const perTreenode *r = IsLive(c) ? Record(c) : nullptr;
        for (std::int32_t i = 0; r && r->pointer_list && i < r->pointer_list->count && found == 0; ++i) {
            const char *path = reinterpret_cast<const char *>(r->pointer_list->keys[i]);
            const auto word = static_cast<std::uint32_t>(r->pointer_list->values[i]);
            if (path && ResolveFirst(path, r->root, word & CV_PTR_COMPARTMENT_MASK, nullptr, "sple") == keyword)
                found = c;
        }
        return found == 0;
    });
    return found;
}

// The copy under the stored keyword that points to the item's keyword leaves the ring and is destroyed;
// the keyword shows on its own.
void SplitForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    perTreenode *r = IsLiveKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    const std::uint32_t holder = StoredParent(d);
    if (!r || holder == 0)
        return;
    d->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
    if (!d->texts[0])
        d->texts[0] = CopyText(MakeKeywordPath(holder), "udpp");
    r->node_flags &= ~CV_NF_HIDDEN;
    r->display_flags &= ~CV_DF_HIDDEN;
    r->change_flags &= ~CV_CF_UPGRADED;
    const std::uint32_t copy = CopyPointingTo(holder, item->keyword);
    perTreenode *c = copy ? Record(copy) : nullptr;
    if (!c)
        return;
    // Taken before the copy is destroyed, because SplitBackward gives this name to the new copy.
    StoreName(d, copy);
    FreePointerList(c->pointer_list);
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    CvDbE_RemoveEquivalences(c, &ring);
    CvMarkup_FreeKwList(&ring);
    c->node_flags |= CV_NF_HIDDEN;
    c->display_flags |= CV_DF_HIDDEN;
    CvDbE_DestroyKeyword(copy, 1, 0);
}

// A new copy of the item's keyword under the stored keyword, equated with it by a grabsa pointer; the
// links of every pointer are made again.
void SplitBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d, CV_KWLIST_STRUCT_T *user_prefixes) {
    perTreenode *r = IsLiveKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    const std::uint32_t holder = StoredParent(d);
    if (!r || holder == 0)
        return;
    perTreenode *copy = nullptr;
    const std::uint32_t n = CvDbE_DoCloneNode(d->name[0] ? d->name : nullptr, r, &copy, holder, 0, nullptr,
                                              static_cast<std::uint32_t>(d->creation_time),
                                              static_cast<std::uint32_t>(d->creation_time >> 32));
    item->further_keyword = n;
    if (n == 0)
        return;
    CvDbE_MakeHasa(copy, r, CV_NF_GRABSA, nullptr);
    const char *prefix = user_prefixes && user_prefixes->count > 0 && user_prefixes->keys
                             ? reinterpret_cast<const char *>(user_prefixes->keys[0])
                             : nullptr;
    char user[CV_UNDO_NAME_SIZE] = {};
    CvMarkup_GetUsernameI(user_prefixes, 0, user, sizeof user);
    // A copy of the code, so that the pointer handed over does not lead into the shared language
    // buffer.
    const std::string language = GlobalLanguage();
    CvDbE_ProcessPointers(language.c_str(), prefix, user);
}

// The module's URI is kept rather than a path, and OwnedModuleBackward finds the module by it. No
// subtree is saved, so a redo asks CvDbE_GetOwnedModule again.
void OwnedModuleForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d, CV_KWLIST_STRUCT_T *user_prefixes) {
    const std::uint32_t owner = StoredParent(d);
    if (owner == 0)
        return;
    d->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
    if (!d->texts[0])
        d->texts[0] = CopyText(MakeKeywordPath(owner), "udpp");
    const std::uint32_t module = CvDbE_GetOwnedModule(owner, user_prefixes, 1, nullptr);
    item->further_keyword = module;
    CvMarkupFree(d->texts[1]);
    d->texts[1] = module != 0 ? CopyText(NamespaceUriText(module), "ruri") : nullptr;
}

void OwnedModuleBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    item->further_keyword = 0;
    if (!d->texts[1])
        return;
    const perTreenode *r = nullptr;
    for (std::uint32_t n = 1; n < g_side.uri_count && g_uris.uris; ++n) {
        if (!g_uris.uris[n] || std::strcmp(g_uris.uris[n], d->texts[1]) != 0)
            continue;
        const std::uint32_t root = g_uris.roots[n];
        r = IsLiveKeyword(root) ? Record(root) : nullptr;
        // The URI stays known to the table but is bound to no root any more.
        g_uris.roots[n] = 0;
        g_uris.flags[n] &= ~kUriBoundToRoot;
        if (r)
            DestroySubtree(root);
        return;
    }
}

// The URI table entry of a namespace URI, 0 when the table does not know it.
std::uint32_t UriNumber(const char *uri) {
    const std::uint32_t *slot = uri ? CvDb_FindUriSlot(uri, 0) : nullptr;
    return slot ? *slot : 0;
}

// Undo of a load: the namespace the URI names leaves the catalogue with its subtree, kept for a redo.
void LoadBackward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const std::uint32_t number = UriNumber(d->texts[1]);
    const std::uint32_t root = number != 0 ? g_uris.roots[number] : 0;
    // After the undo the item names no keyword until LoadForward sets the new number.
    item->keyword = 0;
    if (!IsLiveKeyword(root) || !IsNamespaceRoot(root))
        return;
    delete static_cast<SubtreeCopy *>(d->subtree);
    d->subtree = new SubtreeCopy(CaptureSubtree(root));
    // The URI stays known to the table but is bound to no root any more.
    g_uris.roots[number] = 0;
    g_uris.flags[number] &= ~kUriBoundToRoot;
    DestroySubtree(root);
}

// Redo of a load: the namespace comes back as it was when the undo took it out, bound to its URI again.
void LoadForward(CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *d) {
    const auto *copy = static_cast<const SubtreeCopy *>(d->subtree);
    const std::uint32_t number = UriNumber(d->texts[1]);
    // A redo needs a copy whose top is a namespace root, a URI the table still knows, and no live
    // namespace bound to that URI, which the binding below would otherwise displace.
    if (!copy || copy->keywords.empty() || !copy->keywords.front().own_parent || number == 0 ||
        IsLiveKeyword(g_uris.roots[number]))
        return;
    const std::uint32_t root = RestoreUnder(*copy, 0);
    perTreenode *r = root ? Record(root) : nullptr;
    if (!r)
        return;
    // Record and URI table refer to each other, so both sides are set: the record gets its URI
    // number and the table entry the new root.
    r->root = root;
    r->uri_number = number;
    g_uris.roots[number] = root;
    g_uris.flags[number] |= kUriBoundToRoot;
    item->keyword = root;
}

// Direction 1 records, 2 undoes and 3 redoes; recording and redo share the forward step, except
// for a load. A kind without a case stays in the list, but this function does nothing for it.
void CarryOut(CV_UNDO_ITEM_T *item, std::int32_t direction, CV_KWLIST_STRUCT_T *user_prefixes) {
    CV_UNDO_DETAILS_T *d = DetailsOf(item);
    if (!d)
        return;
    const bool forward = direction != 2;
    switch (item->item_kind) {
    case CV_UNDO_DELETE_KEYWORD:
        forward ? DeleteForward(item, d, user_prefixes) : DeleteBackward(item, d);
        break;
    case CV_UNDO_HIDE_KEYWORD:
        forward ? HideForward(item, d) : HideBackward(d);
        break;
    case CV_UNDO_CLONE_NODE:
        forward ? CloneForward(item, d) : CloneBackward(item, d);
        break;
    case CV_UNDO_EQUATE:
        forward ? EquateForward(item, d, direction) : EquateBackward(item, d);
        break;
    case CV_UNDO_MAKE_POINTER_KEYWORD:
        forward ? MakePointerForward(item, d) : MakePointerBackward(item, d);
        break;
    case CV_UNDO_OWNED_MODULE:
        forward ? OwnedModuleForward(item, d, user_prefixes) : OwnedModuleBackward(item, d);
        break;
    case CV_UNDO_SPLIT_EQUIVALENCE:
        forward ? SplitForward(item, d) : SplitBackward(item, d, user_prefixes);
        break;
    case CV_UNDO_LOAD_NAMESPACE:
        // Recording changes nothing: the load itself follows.
        if (direction == 3)
            LoadForward(item, d);
        else if (direction == 2)
            LoadBackward(item, d);
        break;
    default:
        break;
    }
}

} // namespace

namespace cvstore {

// Tries the name itself, then variants until taken says no. A variant function is asked with 1, 2
// and so on; without one the last candidate is incremented again, so the variants build on each
// other. An empty result means that no try succeeded, and callers must check for it.
std::string FreeName(std::string_view name, std::size_t max_length, const std::function<bool(const char *)> &taken,
                     const std::function<std::string(std::uint32_t)> &variant) {
    std::string candidate(name.substr(0, max_length));
    // One try more than there are keywords: if the candidates differ from one another and taken
    // compares them with keywords, at least one is free.
    for (std::uint32_t i = 0; i <= g_kw.count; ++i) {
        if (i > 0 && variant) {
            candidate = variant(i);
        } else if (i > 0) {
            std::vector<char> next(max_length + 1, '\0');
            candidate.copy(next.data(), max_length);
            CvMarkup_IncrementKeywordName(next.data(), next.data(), static_cast<std::int32_t>(max_length));
            candidate = next.data();
        }
        if (!taken(candidate.c_str()))
            return candidate;
    }
    return {};
}

// The texts are freed whatever owned says, which is why CopyPointerList gives a copy texts of its
// own; owned decides about the two arrays alone.
void FreePointerList(CV_KWLIST_STRUCT_T *&list) {
    if (!list)
        return;
    for (std::int32_t i = 0; i < list->count; ++i) {
        void *key = reinterpret_cast<void *>(list->keys[i]);
        CvMarkup_Free(&key);
    }
    if (list->owned) {
        CvMarkupFree(list->keys);
        CvMarkupFree(list->values);
    }
    CvMarkupFree(list);
}

// Hands out the text in the URI table itself, not a copy. CvDbE_AddingNode relies on that, as
// BumpUriMinor changes the version in place. Null means that the root has no record or no entry in
// the table.
char *NamespaceUriText(std::uint32_t root) {
    const perTreenode *r = root < g_kw.count ? Record(root) : nullptr;
    if (!r || r->uri_number == 0 || r->uri_number >= g_side.uri_count || !g_uris.uris)
        return nullptr;
    return g_uris.uris[r->uri_number];
}

// Walks down names from a root and gives 0 when a step fails. For /"u":"a/b" the first closing
// quote is at index 3, so the URI is u; rest becomes a/b, and a is sought below that root and b
// below a. Without the URI part the walk starts at keyword 0.
std::uint32_t ResolveKeywordPath(const char *text) {
    if (!text)
        return 0;
    const std::string_view path(text);
    if (path.size() < 4 || path[0] != '/' || (path[1] != '"' && path[1] != '\''))
        return 0;
    const char quote = path[1];
    const std::size_t close = path.find(quote, 2);
    if (close == std::string_view::npos)
        return 0;
    std::uint32_t at = 0;
    std::string_view rest;
    if (close + 1 < path.size() && path[close + 1] == ':') {
        at = RootOfUri(path.substr(2, close - 2));
        rest = path.substr(close + 2);
        // The second part has to use the same quote as the first and end with it. An empty second
        // part gives the root itself.
        if (at == 0 || rest.size() < 2 || rest.front() != quote || rest.back() != quote)
            return 0;
        rest = rest.substr(1, rest.size() - 2);
    } else {
        if (close + 1 != path.size())
            return 0;
        rest = path.substr(2, close - 2);
    }
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(rest.find('/'), rest.size());
        at = LiveChildNamed(at, rest.substr(0, end));
        if (at == 0)
            return 0;
        rest.remove_prefix(end);
    }
    return at;
}

// With minor 7 in the URI, a newest minor of 9 and a forward bump, from is 9 and to is 10: the
// version is overwritten with 010, old_minor gets 9, new_minor gets 10, and the return value is 7.
// On -1 the text and the outputs are unchanged.
std::int32_t BumpUriMinor(char *uri, std::int32_t newest_minor, bool reverse, std::int32_t *old_minor,
                          std::int32_t *new_minor) {
    if (!uri)
        return -1;
    std::int32_t minor_position = 0;
    std::int32_t m = 0;
    std::int32_t major = 0;
    std::int32_t kind = 0;
    char name[65] = {};
    char user[65] = {};
    if (CvMarkup_GetURIInfo(uri, minor_position, m, &major, name, user, &kind) != 1 || m >= 999)
        return -1;
    char *underscore = std::strrchr(uri, '_');
    if (!underscore)
        return -1;
    // A newer version may exist than the one the URI names, so counting starts from the higher of
    // the two.
    std::int32_t from = std::max(m, newest_minor);
    const std::int32_t to = reverse ? from - 1 : from + 1;
    // Three digits are all the version field has; a bump out of them would write a malformed URI.
    if (to < 0 || to > 999)
        return -1;
    const char *format = kind == CV_URI_MODULE ? "%03d.cvtvm" : kind == CV_URI_QUALIFIER ? "%03d.cvtvq" : "%03d.cvtv";
    char suffix[32];
    const int length = std::snprintf(suffix, sizeof suffix, format, to);
    // The new suffix must be as long as the old one, since it is written over it without a
    // terminator. A URI with another extension or number of digits is refused.
    if (length < 0 || static_cast<std::size_t>(length) != std::strlen(underscore + 1))
        return -1;
    std::memcpy(underscore + 1, suffix, static_cast<std::size_t>(length));
    if (old_minor)
        *old_minor = from;
    if (new_minor)
        *new_minor = to;
    return m;
}

} // namespace cvstore

void CvDbE_SetUndoBeep(CV_UNDO_BEEP_T beep) {
    g_beep.store(beep);
}

// Opens a group and returns 0. It refuses with -1 when the entry before the position is an item,
// because that group has not been closed yet, and sounds the beep if one is set.
int32_t CvDbE_Redoolet(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list, int32_t *opener_index,
                       int32_t *position) {
    if (!ValidList(undo_list) || !position)
        return -1;
    std::int32_t p = *position;
    if (KindAt(undo_list, p - 1) == CV_UNDO_ITEM) {
        if (CV_UNDO_BEEP_T beep = g_beep.load())
            beep(1024, 64);
        return -1;
    }
    auto *opener = static_cast<CV_UNDO_OPENER_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_OPENER_T), "urit"));
    opener->kind = CV_UNDO_OPENER;
    opener->description = CopyText16(description, "ids1");
    opener->closer_index = -1;
    if (p < 0 || p > undo_list->count)
        p = undo_list->count;
    opener->position = p;
    AddEntry(undo_list, p, opener, CV_UNDO_OPENER);
    if (opener_index)
        *opener_index = p - 1;
    *position = p;
    return 0;
}

// Direction 1 records an item at the position and carries it out. Directions 2 and 3 undo or redo
// the item that stands there and leave the position to the caller. On recording, the details block
// goes over to the item, and FreeItem frees it for the kinds that own one. Returns 1 when an item
// was handled, otherwise 0.
int32_t CvDbE_ProcessUndooletItem(int32_t *position, int32_t direction, uint32_t keyword, uint64_t details,
                                  int32_t caller_value1, int32_t caller_value2, int32_t item_kind,
                                  uint32_t further_keyword, CV_KWLIST_STRUCT_T *undo_list,
                                  CV_KWLIST_STRUCT_T *user_prefixes) {
    if (!ValidList(undo_list) || !position || direction < 1 || direction > 3)
        return 0;
    StoreGuard lock(StoreMutex());
    std::int32_t p = *position;
    if (KindAt(undo_list, p - 1) == CV_UNDO_CLOSER)
        return 0;
    CV_UNDO_ITEM_T *item = nullptr;
    if (direction == 1) {
        item = static_cast<CV_UNDO_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_ITEM_T), "pusr"));
        item->item_kind = item_kind;
        item->keyword = keyword;
        item->further_keyword = further_keyword;
        item->caller_values[0] = caller_value1;
        item->caller_values[1] = caller_value2;
        item->details = details;
        // Taken before CarryOut, since a delete step removes the keyword from which the path is
        // built.
        if (IsLiveKeyword(keyword))
            item->path = CopyText(MakeKeywordPath(keyword), "pusp");
        if (p < 0 || p > undo_list->count)
            p = undo_list->count;
        item->position = p;
        AddEntry(undo_list, p, item, CV_UNDO_ITEM);
        *position = p;
    } else {
        if (KindAt(undo_list, p) != CV_UNDO_ITEM)
            return 0;
        item = reinterpret_cast<CV_UNDO_ITEM_T *>(undo_list->keys[p]);
        // The undo of a delete or a hide finds its place through the stored parent, so the number
        // is not looked up again; after a delete the path would lead to nothing.
        const bool keeps_keyword =
            direction == 2 && (item->item_kind == CV_UNDO_DELETE_KEYWORD || item->item_kind == CV_UNDO_HIDE_KEYWORD);
        if (item->path && !keeps_keyword)
            item->keyword = ResolveKeywordPath(item->path);
    }
    CarryOut(item, direction, user_prefixes);
    // These two kinds get the list and the position already advanced past their own item.
    if (direction == 1 && item->item_kind == CV_UNDO_MIGRATE_SUBTREE)
        MigrateRecordedItem(item, position, undo_list, user_prefixes);
    if (direction == 1 && item->item_kind == CV_UNDO_TAKE_OWNERSHIP)
        TakeOwnershipRecordedItem(item, position, undo_list, user_prefixes);
    return 1;
}

// With 0 the delete step would go ahead, as DeleteForward applies the same CheckDestroy. Obstacles
// come back as 1, 2 or 5, and -1 means that the keyword is not live.
int32_t CvDbE_CheckUndoableDelete(uint32_t keyword, CV_KWLIST_STRUCT_T *user_prefixes) {
    StoreGuard lock(StoreMutex());
    return IsLiveKeyword(keyword) ? CheckDestroy(keyword, user_prefixes) : -1;
}

// Closes a group. With the opener at 3, items at 4 and 5 and a position of 6, the closer lands at
// 6, the opener's closer_index becomes 6 and the position 7.
void CvDbE_UndoEntry(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list, int32_t opener_index,
                     int32_t *position, int32_t caller_value1, int32_t caller_value2, int32_t caller_value3,
                     int32_t caller_value4, uint32_t keyword, CV_KWLIST_STRUCT_T * /*user_prefixes*/) {
    if (!ValidList(undo_list) || !position)
        return;
    StoreGuard lock(StoreMutex());
    std::int32_t p = *position;
    if (p < 0 || p > undo_list->count)
        p = undo_list->count;
    auto *closer = static_cast<CV_UNDO_CLOSER_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_CLOSER_T), "uriu"));
    closer->kind = CV_UNDO_CLOSER;
    closer->position = p;
    closer->caller_values[0] = caller_value1;
    closer->caller_values[1] = caller_value2;
    closer->caller_values2[0] = caller_value3;
    closer->caller_values2[1] = caller_value4;
    closer->keyword = keyword;
    if (IsLiveKeyword(keyword))
        closer->path = CopyText(MakeKeywordPath(keyword), "urip");
    closer->opener_index = opener_index;
    closer->description = CopyText16(description, "ids1");
    AddEntry(undo_list, p, closer, CV_UNDO_CLOSER);
    // Looked up after AddEntry, which may have dropped entries from the position on; the kind test
    // makes sure that an opener still stands at the index.
    if (KindAt(undo_list, opener_index) == CV_UNDO_OPENER)
        reinterpret_cast<CV_UNDO_OPENER_T *>(undo_list->keys[opener_index])->closer_index = p - 1;
    *position = p;
}

// The index is the position after the group, so the closer stands at index - 1. Closer and opener
// get separate copies of the description, because each entry frees its own.
void CvDbE_TouchUpUndoDescription(const char16_t *description, CV_KWLIST_STRUCT_T *undo_list, int32_t index) {
    if (!ValidList(undo_list) || KindAt(undo_list, index - 1) != CV_UNDO_CLOSER)
        return;
    auto *closer = reinterpret_cast<CV_UNDO_CLOSER_T *>(undo_list->keys[index - 1]);
    CvMarkupFree(closer->description);
    closer->description = CopyText16(description, "news");
    if (KindAt(undo_list, closer->opener_index) == CV_UNDO_OPENER) {
        auto *opener = reinterpret_cast<CV_UNDO_OPENER_T *>(undo_list->keys[closer->opener_index]);
        CvMarkupFree(opener->description);
        opener->description = CopyText16(description, "news");
    }
}

void CvDbE_FreeUndoSwathe(int32_t index, CV_KWLIST_STRUCT_T *undo_list) {
    if (!ValidList(undo_list))
        return;
    FreeSwathe(index, undo_list);
}

// Returns -1 when the version cannot be bumped, 0 when no bump is due, and otherwise the minor
// version that the URI had before.
int32_t CvDbE_AddingNode(perTreenode *record, int32_t force, int32_t *old_minor, int32_t *new_minor, int32_t *pending,
                         int32_t reverse) {
    if (!record || IsTaggedRecord(record))
        return -1;
    StoreGuard lock(StoreMutex());
    perTreenode *root = record->root < g_kw.count ? Record(record->root) : nullptr;
    if (!root)
        return -1;
    const bool due = (root->node_flags & kNewVersionDue) != 0;
    if (!due && !force && !reverse)
        return 0;
    // A forward call reports through pending that a bump was due and clears the flag; a reverse
    // call puts the flag back from that value, 1 setting it and 0 clearing it. When no bump was
    // due pending is not written, so the caller gives it a starting value.
    if (!reverse) {
        if (pending && due)
            *pending = 1;
        root->node_flags &= ~kNewVersionDue;
    } else if (pending) {
        if (*pending == 1)
            root->node_flags |= kNewVersionDue;
        else if (*pending == 0)
            root->node_flags &= ~kNewVersionDue;
    }
    // Without a namespace record 0 stands in, and BumpUriMinor then counts from the version in the
    // URI.
    std::int32_t newest = 0;
    if (const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(record->root))
        newest = ns->newest_version[1];
    return BumpUriMinor(NamespaceUriText(record->root), newest, reverse != 0, old_minor, new_minor);
}

// Makes a node under destination from a copy of the record. The copy_record argument works both
// ways: a record passed in becomes the clone's, and the record used comes back. Returns 0, with
// the graph unchanged, when source or destination is not usable or no name is free.
uint32_t CvDbE_DoCloneNode(const char *name, perTreenode *record, perTreenode **copy_record, uint32_t destination,
                           int32_t unique_name, const char * /*ignored*/, uint32_t time_low, uint32_t time_high) {
    if (!record || IsTaggedRecord(record))
        return 0;
    // CloneForward gets here with the store lock already held, so StoreMutex has to let the same
    // thread in again.
    StoreGuard lock(StoreMutex());
    const std::uint32_t source = record->keyword;
    if (!IsLiveKeyword(source) || Record(source) != record || (destination != 0 && !IsLiveKeyword(destination)))
        return 0;
    char wanted[kCloneNameSize] = {};
    // The buffer is zeroed and its last byte held back, so a name cut at 64 characters is still
    // terminated. The temporary string lives until the end of this statement, long enough for the
    // copy.
    std::strncpy(wanted, name && name[0] ? name : std::string(NameOf(source)).c_str(), kCloneNameSize - 1);
    // A namesake without a node record is taken over; one with a record keeps it, and the clone takes the
    // next free name as a unique clone does.
    std::uint32_t n = unique_name ? 0 : LiveChildNamed(destination, wanted);
    if (n == 0 || Record(n)) {
        const std::string free =
            FreeName(wanted, kCloneNameSize - 1, [&](const char *c) { return LiveChildNamed(destination, c) != 0; });
        if (free.empty())
            return 0;
        n = MakeChild(free, destination);
    }
    perTreenode *fresh = CopyRecord(record);
    perTreenode *r = fresh;
    if (copy_record && *copy_record && !IsTaggedRecord(*copy_record)) {
        r = *copy_record;
        *r = *fresh;
        // Frees the struct alone, because its texts and lists now belong to the caller's record.
        CvMarkupFree(fresh);
    }
    r->keyword = n;
    // The clone joins the namespace of its destination. Without one, a source that was its own
    // root makes the clone its own root too; otherwise the root copied from the source stays.
    if (const perTreenode *d = destination ? Record(destination) : nullptr; d && d->root != 0)
        r->root = d->root;
    else if (record->root == source)
        r->root = n;
    r->creation_time = (std::uint64_t{time_high} << 32) | time_low;
    g_kw.support[n] = r;
    CvDb_LinkWaitingSlots(n);
    if (copy_record)
        *copy_record = r;
    CopyStrings(source, n);
    r->compartment = unique_name ? record->compartment : 0;
    if (record->param_type != 0)
        g_kw.status[n] |= CV_KS_ENABLED;
    // The clone remembers what the source was; a source of no type counts as a bypassed pointer there,
    // while the source itself stays unchanged.
    r->initial_node_type = record->node_type != 0 ? record->node_type : kPriorTypeOfUntyped;
    r->node_flags = record->node_flags & kClonedAttributeFlags;
    r->node_flags2 = record->node_flags2 | CV_NF2_MADE_NODE;
    r->display_flags = CV_DF_NEVER_WHACKED;
    CvDbE_CloneGlossover(record, r);
    return n;
}
