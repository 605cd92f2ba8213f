// Tree paths and annotations: the label annotation of parameter items, the check for items that show a
// hidden member of an equivalence ring, and the following of delimited keyword paths under a root.
#include "cvstore/tree_paths.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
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

constexpr std::uint32_t kKeywordLength = 64;
constexpr std::int32_t kNoNamespaceAttractor = CV_ATTRACTOR_NO_NAMESPACE;

char16_t *SegmentCopy(std::u16string_view text) {
    auto *copy = static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 2, "fnks"));
    if (copy)
        text.copy(copy, text.size());
    return copy;
}

void Append(CV_KWLIST_STRUCT_T *list, std::uint32_t key, std::u16string_view text) {
    CvMarkup_ModifyKwList(list, key, reinterpret_cast<std::uintptr_t>(SegmentCopy(text)), CV_KW_APPEND, "fnks");
}

// The delimiter of the set that occurs most often in the text (the earlier on a tie); 0 when none occurs.
char16_t WinningDelimiter(std::u16string_view text, std::u16string_view set) {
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

void AppendAncestry(CV_KWLIST_STRUCT_T *list, std::uint32_t k, std::uint32_t stop) {
    for (std::uint32_t steps = 0; k != 0 && k != stop && k < g_kw.count && steps < g_kw.count; ++steps) {
        Append(list, k, cvplat::Utf8ToUtf16(std::string(NameOf(k))));
        const std::uint32_t parent = g_kw.parents[k];
        if (parent == k)
            break;
        k = parent;
    }
}

} // namespace

void CvDbT_AnnotateParent(CTreeCtrl *tree, HTREEITEM item, const char16_t *text, int32_t force) {
    if (tree)
        mdtree::AnnotateParent(*tree, item, text, force != 0);
}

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
        if (n && VisibleEquivalentOf(n) != n)
            return 1;
    }
    return 0;
}

uint32_t CvDbE_GetIptcPath(CV_KWLIST_STRUCT_T *list, perTreenode *root, perTreenode *start, uint32_t stop,
                           const char16_t *text, const char16_t *delimiters) {
    if (!list)
        return 0;
    StoreGuard lock(StoreMutex());
    list->count = 0;
    const std::uint32_t s = start && !IsTaggedRecord(start) ? start->keyword : 0;
    const std::u16string_view path = text ? std::u16string_view(text) : std::u16string_view();
    const char16_t delimiter = WinningDelimiter(path, delimiters ? delimiters : u"");
    if (delimiter != 0)
        AppendSegments(list, path, delimiter, s);
    else
        AppendAncestry(list, s, stop);

    std::uint32_t current =
        root && !IsTaggedRecord(root) ? root->keyword : CvDbE_GetAttractorList(kNoNamespaceAttractor)->keyword;
    while (list->count > 0) {
        const std::int32_t last = list->count - 1;
        auto *segment = reinterpret_cast<char16_t *>(list->values[last]);
        char name[kKeywordLength + 1] = {};
        CvMarkup_KeywordizeW(name, segment ? segment : u"", kKeywordLength, 0, 0);
        const std::uint32_t found = CvDb_LookUpKeywordUnlocked(name, current, 0, 0, 0);
        if (found == 0)
            break;
        current = found;
        void *block = segment;
        CvMarkup_Free(&block);
        list->count = last;
    }
    return current;
}
