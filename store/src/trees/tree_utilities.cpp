// Small services on the trees the store fills: all-tags items, sorting and expansion of subtrees, hidden
// duplicates in metadata trees, the dynamic-strings tracker and the namespace declarations of a subtree.
// Trees and keyword chains can be far deeper than the call stack, so every walk keeps its own stack.
#include "cvstore/tree_utilities.h"

#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/string_properties.h"
#include "cvstore/tag_tree_items.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::int32_t kTrackerStep = 256;
// Display flags of a namespace root while the namespaces of a subtree are declared: used in the subtree,
// and still to be declared.
constexpr std::uint32_t kNamespaceUsed = 0x1;
constexpr std::uint32_t kNamespaceToDeclare = 0x2;

// The items at and below start that take accepts, each after every item below it; the subtree of an item
// that take refuses is not walked.
template <typename Take> std::vector<HTREEITEM> ItemsDeepestFirst(const CTreeCtrl &tree, HTREEITEM start, Take take) {
    std::vector<HTREEITEM> order;
    std::vector<HTREEITEM> pending{start};
    std::vector<HTREEITEM> children;
    {
        auto guard = tree.Lock();
        while (!pending.empty()) {
            const HTREEITEM x = pending.back();
            pending.pop_back();
            if (!take(x))
                continue;
            order.push_back(x);
            children.clear();
            for (HTREEITEM c = tree.GetChildItem(x); c; c = tree.GetNextSiblingItem(c))
                children.push_back(c);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

const auto kEveryItem = [](HTREEITEM) { return true; };

perTreenode *NodeOfItem(const CTreeCtrl &tree, HTREEITEM item) {
    return NodeOfItemData(tree.GetItemData(item));
}

bool HasOneChild(const CTreeCtrl &tree, HTREEITEM item) {
    const HTREEITEM first = tree.GetChildItem(item);
    return first && !tree.GetNextSiblingItem(first);
}

// Whether another member of the node's equivalence ring has a live item in the tree's slot.
bool RingShownElsewhere(const CTreeCtrl &tree, const perTreenode *node) {
    const std::int32_t slot = mdtree::TreeSlot(tree);
    for (const std::uint32_t m : RingOf(node->keyword)) {
        if (m == node->keyword)
            continue;
        const HTREEITEM other = mdtree::SlotItem(Record(m), slot);
        if (other && tree.IsItem(other))
            return true;
    }
    return false;
}

// The keyword's part in the namespace declarations: its namespace root (itself or an equivalent) is marked,
// or declared once after being marked.
void DeclareNamespaceOf(CV_XML_STRUCT_T *doc, std::uint32_t keyword, bool mark) {
    perTreenode *r = Record(keyword);
    if (!r || IsTaggedRecord(r))
        return;
    perTreenode *root = EquivalentRoot(r);
    if (root->root != root->keyword)
        return;
    if (mark) {
        root->display_flags |= kNamespaceUsed | kNamespaceToDeclare;
        return;
    }
    if (!(root->display_flags & kNamespaceToDeclare))
        return;
    root->display_flags &= ~kNamespaceToDeclare;
    const char *uri = UriOfRoot(root->keyword);
    if (doc && uri)
        CvMarkup_xml_sprintf(doc, "  xmlns:%s='%s'\n", std::string(NameOf(root->keyword)).c_str(),
                             EscapedXml(uri).c_str());
}

} // namespace

HTREEITEM AddNodeToTagTree(CTreeCtrl *tree, perTreenode *node, CV_KWLIST_STRUCT_T *bases, uint32_t display_flags,
                           const char *language, CV_KWLIST_STRUCT_T *languages) {
    if (!tree || !node || IsTaggedRecord(node) || node->keyword >= g_kw.count)
        return nullptr;
    if (node->all_tags_item && tree->IsItem(node->all_tags_item)) {
        char16_t *name = CvDbE_GetFriendlyName(node->keyword, language, 0, "antt", nullptr, 0);
        if (name)
            tree->SetItemText(node->all_tags_item, name);
        CvMarkup_Free(reinterpret_cast<void **>(&name));
        return nullptr;
    }

    std::uint32_t up = g_kw.parents[node->keyword];
    for (std::uint32_t steps = 0;
         up != 0 && up != node->keyword && up < g_kw.count && !Record(up) && steps < g_kw.count; ++steps) {
        const std::uint32_t next = g_kw.parents[up];
        up = next == up ? 0 : next;
    }
    HTREEITEM parent_item = nullptr;
    perTreenode *ancestor = up != 0 && up != node->keyword && up < g_kw.count ? Record(up) : nullptr;
    if (ancestor) {
        const perTreenode *shown = CvDbE_GetVisibleEquivalentTS(ancestor);
        if (!shown || IsTaggedRecord(shown) || !shown->all_tags_item)
            return nullptr;
        parent_item = shown->all_tags_item;
    } else {
        parent_item = tree->GetRootItem();
    }
    HTREEITEM insert_after = TVI_FIRST;
    CvDb_FindInsertAfterItem(tree, &parent_item, &insert_after, node->keyword, CV_TREE_ALL_TAGS);
    return CvDb_MakeTagTreeItem(0, tree, parent_item, insert_after, nullptr, node->keyword, CV_TREE_ALL_TAGS, nullptr,
                                bases, display_flags, language, languages);
}

HTREEITEM CvDb_TheOnlyNode(CTreeCtrl *tree) {
    if (!tree)
        return nullptr;
    const HTREEITEM root = tree->GetRootItem();
    return root && !tree->GetChildItem(root) ? root : nullptr;
}

void CvDbu_SortChildNodes(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    for (const HTREEITEM x : ItemsDeepestFirst(*tree, item, kEveryItem))
        if (tree->GetChildItem(x))
            tree->SortChildren(x);
}

void CvDbu_ExpandAllNodes(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    const auto take = [&](HTREEITEM x) {
        const perTreenode *n = NodeOfItem(*tree, x);
        return x == item || !(n && (n->node_flags2 & CV_NF2_REACQUIRE));
    };
    for (const HTREEITEM x : ItemsDeepestFirst(*tree, item, take)) {
        if (!tree->GetChildItem(x))
            continue;
        // A parameter shown with its value over the value's one item stays as the user left it.
        if (tree->GetItemText(x).find(u'=') != std::u16string::npos && HasOneChild(*tree, x))
            continue;
        tree->Expand(x, TVE_EXPAND);
    }
}

void CvDbu_AutoExpandAllNodesOn(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    for (const HTREEITEM x : ItemsDeepestFirst(*tree, item, kEveryItem))
        if (perTreenode *n = NodeOfItem(*tree, x); n && tree->GetChildItem(x))
            n->node_flags |= CV_NF_METADATA_TREE_EXPAND;
}

HTREEITEM CvDbu_isMetaDescendant(CTreeCtrl *tree, HTREEITEM below, perTreenode *node) {
    if (!tree || !node)
        return nullptr;
    return mdtree::MetaDescendant(*tree, below, node);
}

void CvDbT_RestoreExpansion(CTreeCtrl *tree, HTREEITEM item, int32_t force) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    // The expansion flags are node records' words that a worker's tree build rewrites.
    StoreGuard lock(StoreMutex());
    const auto take = [&](HTREEITEM x) {
        if (x == item && force)
            return true;
        const perTreenode *n = NodeOfItem(*tree, x);
        return n && (n->display_flags & CV_DF_METADATA_EXPANDED);
    };
    for (const HTREEITEM x : ItemsDeepestFirst(*tree, item, take))
        tree->Expand(x, TVE_EXPAND);
}

void CvDbu_TrackDStrings(uint32_t keyword, int32_t add, CV_DSTRINGS_TRACKER_T *tracker) {
    if (!tracker || tracker->count < 0 || tracker->count > tracker->capacity)
        return;
    if (tracker->count == tracker->capacity) {
        void *grown = CvMarkup_Realloc(tracker->keywords, tracker->capacity + kTrackerStep, sizeof(uint32_t), "ads1");
        if (!grown)
            return;
        tracker->keywords = static_cast<uint32_t *>(grown);
        tracker->capacity += kTrackerStep;
    }
    uint32_t *const begin = tracker->keywords;
    uint32_t *const end = begin + tracker->count;
    uint32_t *const found = std::find(begin, end, keyword);
    if (add && found == end) {
        *end = keyword;
        ++tracker->count;
    } else if (!add && found != end) {
        *found = *(end - 1);
        --tracker->count;
    }
}

void CvDb_RecursiveDeleteInvisibleNodes(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    for (const HTREEITEM x : ItemsDeepestFirst(*tree, item, kEveryItem)) {
        if (!tree->IsItem(x) || tree->GetChildItem(x))
            continue;
        const perTreenode *n = NodeOfItem(*tree, x);
        if (n && (n->display_flags & CV_DF_HIDDEN) && RingShownElsewhere(*tree, n))
            CvDbu_ClearSubTree(tree, x, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
    }
}

void CvDbu_ShowAllContainedNamespaces(CV_XML_STRUCT_T *doc, uint32_t keyword, int32_t mark, int32_t siblings) {
    if (keyword >= g_kw.count || (!mark && !doc))
        return;
    struct Pending {
        std::uint32_t keyword;
        bool siblings;
    };
    // Pre-order: a keyword, its subtree, then (where asked) its following siblings.
    std::vector<Pending> pending{{keyword, siblings != 0}};
    for (std::uint32_t steps = 0; !pending.empty() && steps <= g_kw.count; ++steps) {
        const Pending p = pending.back();
        pending.pop_back();
        const std::uint32_t next = g_kw.siblings[p.keyword];
        if (p.siblings && next != 0 && next != p.keyword && next < g_kw.count)
            pending.push_back({next, true});
        if (p.keyword != 0 && !IsLive(p.keyword))
            continue;
        DeclareNamespaceOf(doc, p.keyword, mark != 0);
        const std::uint32_t child = g_kw.childs[p.keyword];
        if (child != 0 && child != p.keyword && child < g_kw.count)
            pending.push_back({child, true});
    }
}

void CvDbu_DumpDB(intptr_t /*ignored*/) {}

void DumpFlags(intptr_t /*a*/, intptr_t /*b*/, intptr_t /*c*/, intptr_t /*d*/, intptr_t /*e*/) {}

void CvDb_ReportExpandedMetaKeywords(void) {}
