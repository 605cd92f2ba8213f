// Tree paths and annotations: the child list of a tab, the label annotation of parameter items, the check
// for items that show a hidden member of an equivalence ring, and the following of delimited keyword paths
// under a root.
#include "cvstore/tree_paths.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// The buffer for a keywordized segment is one character longer than this, for the terminator.
constexpr std::uint32_t kKeywordLength = 64;
constexpr std::int32_t kNoNamespaceAttractor = CV_ATTRACTOR_NO_NAMESPACE;

// The copy has one element more than the text because u16string_view::copy writes no terminator.
// The block belongs to the list entry that Append makes of it.
char16_t *SegmentCopy(std::u16string_view text) {
    auto *copy = static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 2, "fnks"));
    if (copy)
        text.copy(copy, text.size());
    return copy;
}

// The key is a keyword number or 0 and the value is the text's address. A failed allocation still
// appends an entry, with a null value that CvDbE_GetIptcPath reads as empty text.
void Append(CV_KWLIST_STRUCT_T *list, std::uint32_t key, std::u16string_view text) {
    CvMarkup_ModifyKwList(list, key, reinterpret_cast<std::uintptr_t>(SegmentCopy(text)), CV_KW_APPEND, "fnks");
}

// The delimiter of the set that occurs most often in the text (the earlier on a tie); 0 when none occurs.
char16_t WinningDelimiter(std::u16string_view text, std::u16string_view set) {
    // For "a/b;c/d" with the set ";/" the slash wins by 2 to 1, and the semicolon stays part of a
    // segment's text.
    char16_t best = 0;
    std::size_t best_count = 0;
    for (const char16_t d : set) {
        std::size_t n = 0;
        for (const char16_t c : text)
            n += c == d ? 1 : 0;
        if (n > best_count) {
            best = d;
            best_count = n;
        }
    }
    return best;
}

// The segments, last of the text first; a delimiter at the very start stays with the first segment.
void AppendSegments(CV_KWLIST_STRUCT_T *list, std::u16string_view text, char16_t delimiter, std::uint32_t start) {
    std::size_t end = text.size();
    bool last = true;
    // Index 0 is never tested, and empty segments are dropped. "/a//b" split at '/' gives "b" with
    // the start keyword as its key, then "/a" with key 0.
    for (std::size_t i = text.size(); i-- > 1;) {
        if (text[i] != delimiter)
            continue;
        if (end > i + 1) {
            Append(list, last ? start : 0, text.substr(i + 1, end - i - 1));
            last = false;
        }
        end = i;
    }
    if (end > 0)
        Append(list, last ? start : 0, text.substr(0, end));
}

// Lists the start first and its topmost ancestor last, the same order AppendSegments gives, so the
// caller can consume both from the end. The stop keyword is left out, and the step bound ends a
// parent chain that loops.
void AppendAncestry(CV_KWLIST_STRUCT_T *list, std::uint32_t k, std::uint32_t stop) {
    for (std::uint32_t steps = 0; k != 0 && k != stop && k < g_kw.count && steps < g_kw.count; ++steps) {
        Append(list, k, cvplat::Utf8ToUtf16(std::string(NameOf(k))));
        const std::uint32_t parent = g_kw.parents[k];
        if (parent == k)
            break;
        k = parent;
    }
}

// Node types a child list takes as the end of a branch, and those it takes as buttons in buttons mode.
bool IsLeafType(const perTreenode *r) {
    return CvIsContainerKind(r->node_type);
}

bool IsButtonType(const perTreenode *r) {
    switch (r->node_type) {
    case CV_NT_BUTTON:
    case CV_NT_BUTTONTAB:
    case CV_NT_POINTER:
    case CV_NT_TABLIKE:
        return true;
    default:
        return false;
    }
}

bool HasHasaDestination(const perTreenode *r) {
    const CV_KWLIST_STRUCT_T *pointers = r->pointer_list;
    if (!pointers || !pointers->values)
        return false;
    for (std::int32_t i = 0; i < pointers->count; ++i)
        if (pointers->values[i] & CV_PTR_HASA)
            return true;
    return false;
}

// Marks the record when one of its destinations is a hasa pointer; returns whether it carries the mark.
bool MarkHasa(perTreenode *r) {
    // The mark is sticky: once it is set, the pointer list is not scanned again.
    if (!(r->change_flags & CV_CF_HASA_DESTINATION) && HasHasaDestination(r))
        r->change_flags |= CV_CF_HASA_DESTINATION;
    return (r->change_flags & CV_CF_HASA_DESTINATION) != 0;
}

// One child list in the making. The collection is recursive in nature (pointers lead to other branches,
// children to their own children) and the keyword graph can be far deeper than the call stack, so the
// pending steps wait on an explicit stack: a visit of a keyword, a resolved destination keyword, or a child
// of a visited keyword, each with the depth it was reached at.
class ChildCollector {
public:
    ChildCollector(CV_KWLIST_STRUCT_T *list, bool buttons, bool leaf_mode, const char *first_base, CTreeCtrl *tree,
                   HTREEITEM item)
        : list_(list), buttons_(buttons), leaf_mode_(leaf_mode), first_base_(first_base), tree_(tree), item_(item) {}

    // The most recently pushed step runs next, which makes the walk depth-first. Results are added
    // to the caller's list without clearing it.
    void Run(const char *destination, std::uint32_t keyword, std::int32_t depth) {
        pending_.push_back({Step::Visit, keyword, depth, false, destination ? destination : ""});
        while (!pending_.empty()) {
            // The step is moved out before it runs, because its handler pushes onto the same
            // vector and could otherwise invalidate the strings it reads.
            Pending p = std::move(pending_.back());
            pending_.pop_back();
            switch (p.step) {
            case Step::Visit:
                Visit(p.destination, p.keyword, p.depth);
                break;
            case Step::Resolved:
                Resolved(p.keyword, p.depth);
                break;
            case Step::Child:
                Child(p.keyword, p.depth, p.guided);
                break;
            }
        }
    }

private:
    enum class Step { Visit, Resolved, Child };
    // Only a visit uses the destination, and only a child step uses the guided mark; the other
    // steps leave them empty.
    struct Pending {
        Step step;
        std::uint32_t keyword;
        std::int32_t depth;
        bool guided;
        std::string destination;
    };

    // The value stored with a keyword is the item below item_ that shows its record, or 0 without
    // a tree or a match. A keyword reached twice keeps a single entry.
    void Add(std::uint32_t keyword, const char *tag) {
        const HTREEITEM found =
            tree_ && item_ ? CvDb_RecursiveFindTS(tree_, item_, reinterpret_cast<std::uintptr_t>(Record(keyword)))
                           : nullptr;
        CvMarkup_ModifyKwList(list_, keyword, reinterpret_cast<std::uintptr_t>(found), CV_KW_ADD_OR_REPLACE, tag);
    }

    // Handles either a keyword or, when the keyword is 0, a path text that is first resolved to
    // keywords.
    void Visit(const std::string &destination, std::uint32_t keyword, std::int32_t depth) {
        // At depth 0 or below nothing is resolved, listed or followed through pointers, but the
        // children of the keyword are still queued.
        const bool exhausted = depth <= 0;
        perTreenode *node = keyword != 0 && keyword < g_kw.count ? Record(keyword) : nullptr;
        if (node && !exhausted)
            MarkHasa(node);
        bool guided = false;
        // A node without the mark may get it indirectly: if its creation guidance has a hasa
        // destination, the children queued below are marked in its place.
        if (node && !(node->change_flags & CV_CF_HASA_DESTINATION)) {
            perTreenode *guidance = CvDbE_GetCreateGuidance(node, 0, CV_GUIDANCE_FIND, node->root, nullptr, nullptr);
            guided = guidance && !IsTaggedRecord(guidance) && MarkHasa(guidance);
        }

        // Steps wait in reverse: the resolved destinations first, then the pointers, then the children.
        std::vector<Pending> steps;
        bool listed = false;
        if (!node && !exhausted) {
            CV_KWLIST_STRUCT_T resolved{};
            resolved.owned = 1;
            if (!destination.empty())
                CvDbE_MakePathComponents(0, destination.c_str(), "sgc2", 0, &resolved, 0, first_base_, 0, 1);
            // The keyword numbers are copied into steps before the list is freed; a resolved
            // destination keeps the depth of its path.
            for (std::int32_t i = 0; i < resolved.count; ++i)
                steps.push_back({Step::Resolved, static_cast<std::uint32_t>(resolved.keys[i]), depth, false, {}});
            CvMarkup_FreeKwList(&resolved);
        } else if (node && !exhausted && (buttons_ ? IsButtonType(node) : IsLeafType(node))) {
            Add(keyword, "sgcl");
            // In buttons mode a listed node's pointers are not followed. Outside it they are
            // followed even for a node that was just listed.
            listed = buttons_;
        }
        // A path costs one level. From depth 2 it is resolved at depth 1; from depth 1 it arrives
        // at depth 0, where a path visit does nothing.
        if (node && !exhausted && !listed && node->pointer_list)
            for (std::int32_t i = 0; i < node->pointer_list->count; ++i)
                if (const char *path = reinterpret_cast<const char *>(node->pointer_list->keys[i]))
                    steps.push_back({Step::Visit, 0, depth - 1, false, path});
        if (keyword != 0 && keyword < g_kw.count)
            ForEachChild(keyword, [&](std::uint32_t c) {
                steps.push_back({Step::Child, c, depth, guided, {}});
                return true;
            });
        for (auto s = steps.rbegin(); s != steps.rend(); ++s)
            pending_.push_back(std::move(*s));
    }

    // A keyword already in the list is skipped, which also keeps destinations that several paths
    // share from being walked again.
    void Resolved(std::uint32_t keyword, std::int32_t depth) {
        if (keyword >= g_kw.count || CvMarkup_ModifyKwList(list_, keyword, 0, CV_KW_FIND, "dumt") >= 0)
            return;
        // The leaf test looks at the shown equivalent, and that one is listed. If it is no leaf,
        // the original keyword is visited instead, one level down.
        perTreenode *shown = CvDbE_GetVisibleEquivalentTS(Record(keyword));
        if (shown && !IsTaggedRecord(shown) && IsLeafType(shown))
            Add(shown->keyword, "sgcl");
        else
            pending_.push_back({Step::Visit, keyword, depth - 1, false, {}});
    }

    void Child(std::uint32_t child, std::int32_t depth, bool guided) {
        perTreenode *r = Record(child);
        if (!r || IsTaggedRecord(r) || !IsLive(child) || (r->node_flags2 & CV_NF2_CREATION_GUIDANCE))
            return;
        // The mark stays on the child's record, so the child's own visit no longer asks for
        // guidance.
        if (guided)
            r->change_flags |= CV_CF_HASA_DESTINATION;
        // In leaf mode a child at depth 0 is listed whatever its type. Starting from depth 1, a
        // non-leaf child is visited at depth 0 and its own children are then listed. Outside leaf
        // mode nothing is listed here, only by visits.
        if ((leaf_mode_ && IsLeafType(r)) || (depth == 0 && leaf_mode_))
            Add(child, "bl23");
        else
            pending_.push_back({Step::Visit, child, depth - 1, false, {}});
    }

    CV_KWLIST_STRUCT_T *list_;
    bool buttons_;
    bool leaf_mode_;
    const char *first_base_;
    CTreeCtrl *tree_;
    HTREEITEM item_;
    // Used as a stack, with the next step at the back.
    std::vector<Pending> pending_;
};

} // namespace

// Takes no lock for the walk as a whole, so the caller has to hold the store mutex;
// CvDbE_GetChildList is the form that takes it.
void CvDb_GetChildList(const char *destination, uint32_t keyword, CV_KWLIST_STRUCT_T *list, int32_t buttons,
                       int32_t depth, const char *first_base, int32_t leaf_mode, CTreeCtrl *tree, HTREEITEM item) {
    if (!list)
        return;
    ChildCollector(list, buttons != 0, leaf_mode != 0, first_base, tree, item).Run(destination, keyword, depth);
}

// The walk takes the store mutex again through CvDbE_GetVisibleEquivalentTS, so the mutex has to
// allow nested locking by one thread.
void CvDbE_GetChildList(const char *destination, uint32_t keyword, CV_KWLIST_STRUCT_T *list, int32_t buttons,
                        int32_t depth, const char *first_base, int32_t leaf_mode, CTreeCtrl *tree, HTREEITEM item) {
    StoreGuard lock(StoreMutex());
    CvDb_GetChildList(destination, keyword, list, buttons, depth, first_base, leaf_mode, tree, item);
}

void CvDbT_AnnotateParent(CTreeCtrl *tree, HTREEITEM item, const char16_t *text, int32_t force) {
    if (tree)
        mdtree::AnnotateParent(*tree, item, text, force != 0);
}

// Returns 1 when an item directly below the root stands for a hidden node that has a visible
// equivalent. Deeper items are not looked at, and an item without data ends the check with 0.
int32_t CvDbE_CheckVisibleNodes(CTreeCtrl *tree) {
    if (!tree)
        return 0;
    StoreGuard lock(StoreMutex());
    const HTREEITEM top = tree->GetRootItem();
    for (HTREEITEM x = top ? tree->GetChildItem(top) : nullptr; x; x = tree->GetNextSiblingItem(x)) {
        const std::uintptr_t data = tree->GetItemData(x);
        if (data == 0)
            return 0;
        perTreenode *n = NodeOfItemData(data);
        // VisibleEquivalentOf is used because it only reads; CvDbE_GetVisibleEquivalentTS could
        // clear the hidden flag this check is about.
        if (n && VisibleEquivalentOf(n) != n)
            return 1;
    }
    return 0;
}

// Returns the deepest keyword reached. Segments that found no match stay in the list, the last of
// the path first, and their texts are the caller's to free. If "a/b/c" matches up to b, the result
// is b's keyword and the list holds "c".
uint32_t CvDbE_GetIptcPath(CV_KWLIST_STRUCT_T *list, perTreenode *root, perTreenode *start, uint32_t stop,
                           const char16_t *text, const char16_t *delimiters) {
    if (!list)
        return 0;
    StoreGuard lock(StoreMutex());
    list->count = 0;
    const std::uint32_t s = start && !IsTaggedRecord(start) ? start->keyword : 0;
    const std::u16string_view path = text ? std::u16string_view(text) : std::u16string_view();
    const char16_t delimiter = WinningDelimiter(path, delimiters ? delimiters : u"");
    // Text in which no delimiter occurs is not used as a path, not even as a single segment; the
    // ancestry of the start is followed instead.
    if (delimiter != 0)
        AppendSegments(list, path, delimiter, s);
    else
        AppendAncestry(list, s, stop);

    std::uint32_t current =
        root && !IsTaggedRecord(root) ? root->keyword : CvDbE_GetAttractorList(kNoNamespaceAttractor)->keyword;
    while (list->count > 0) {
        // The list runs from the path's end to its beginning, so the last entry is the next one to
        // look up under the current keyword.
        const std::int32_t last = list->count - 1;
        auto *segment = reinterpret_cast<char16_t *>(list->values[last]);
        char name[kKeywordLength + 1] = {};
        CvMarkup_KeywordizeW(name, segment ? segment : u"", kKeywordLength, 0, 0);
        const std::uint32_t found = CvDb_LookUpKeywordUnlocked(name, current, 0, 0, 0);
        // Leaving before the free keeps the unmatched segment, with its text, in the list.
        if (found == 0)
            break;
        current = found;
        void *block = segment;
        // Lowering the count only forgets the entry, so its text has to be freed by hand first.
        CvMarkup_Free(&block);
        list->count = last;
    }
    return current;
}
