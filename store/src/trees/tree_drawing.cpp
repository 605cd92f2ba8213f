// Drawing keyword subtrees into the tag trees, attractor items and the tab test of tree items.
#include "cvstore/tree_drawing.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatform/utf8_prefix.h"
#include "cvstore/messages.h"
#include "cvstore/search_context.h"
#include "cvstore/tag_tree_items.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <algorithm>

#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr int kFolderAttractorImage = 1;
constexpr const char *kSearchRootKey = "Messages/Panes/Search/Node Names/Root/Advanced Search Tree Root";
constexpr const char *kTagRootKey = "Messages/Panes/All Tags/Node Names/Root/All Tags Tree Root";
constexpr std::int32_t kMessageLabel = 14;
// Search labels: the name through a buffer of 54 characters, shortened from 54 bytes of UTF-8 on.
constexpr std::size_t kSearchNameLimit = 54;
constexpr std::size_t kSearchNameKept = 49;
constexpr std::int32_t kSearchLabelSize = 128;

bool IsSearchDraw(std::int32_t draw_type) {
    return draw_type >= 1 && draw_type <= 4;
}

bool IsSearchKind(std::int32_t kind) {
    return kind >= CV_TREE_SEARCH && kind <= 7;
}

bool IsValueKeyword(std::uint32_t k) {
    return (g_kw.status[k] & CV_KS_FREE) != 0;
}

// Leaf tag nodes: an emptied search branch goes unless its node is one of these.
bool IsButtonKind(std::uint32_t type) {
    return type == CV_NT_BUTTONTAB || type == CV_NT_BUTTON || type == CV_NT_BYPASSED_BUTTON ||
           type == CV_NT_BYPASSED_BUTTONTAB || type == CV_NT_TABLIKE;
}

bool ShowsTab(const CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    return item && item != TVI_ROOT && tree.GetItemImage(item, image, selected) &&
           (image == CV_NT_TAB || image == CV_NT_BUTTONTAB);
}

const char *FirstBase(const CV_KWLIST_STRUCT_T *bases) {
    return bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
}

std::uint32_t SearchStatus(const SearchContext *search, std::uint32_t k) {
    return search && search->status && k <= search->keyword_count ? search->status[k] : 0;
}

int SearchImage(std::uint32_t status) {
    if (status & CV_KS_ALL)
        return 5;
    if (status & CV_KS_NOT)
        return 6;
    if (status & CV_KS_ANY)
        return 2;
    if (status & CV_KS_QUALIFIED)
        return 1;
    return 4;
}

// The text cut to at most kept bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string &text, std::size_t kept) {
    return std::string(cvplat::Utf8Prefix(text, kept));
}

struct Drawing {
    std::int32_t draw_type;
    CTreeCtrl &tree;
    std::int32_t kind;
    std::int32_t pass_through;
    CTreeCtrl *check_tree;
    SearchContext *search;
    CV_KWLIST_STRUCT_T *bases;
    std::int32_t *busy;
    const char *language;
    CV_KWLIST_STRUCT_T *languages;
    bool hide_redundant;
};

// Refresh modes: 0 makes the node's item below the parent; otherwise the parent is the node's own item, and
// mode 1 deletes its children before drawing them again while any other mode draws over them, reusing the
// items that are there, so that they keep their state.
enum : std::int32_t { kNoRefresh = 0, kRefreshAfresh = 1, kRefreshInPlace = 2 };

HTREEITEM Draw(const Drawing &d, HTREEITEM parent, HTREEITEM insert_after, perTreenode *node, std::uint32_t keyword,
               std::int32_t depth, std::int32_t refresh);

// Without a place: the nearest node on the way up that already has an item in this tree is redrawn, or the
// whole top level under the tree's root item.
HTREEITEM DrawFromPlace(const Drawing &d, perTreenode *node, std::uint32_t keyword, std::int32_t depth) {
    std::uint32_t k = node ? node->keyword : keyword;
    for (std::int32_t climbed = 0; k != 0 && k < g_kw.count && static_cast<std::uint32_t>(climbed) < g_kw.count;
         ++climbed) {
        perTreenode *r = VisibleEquivalentOf(Record(k));
        if (r && !IsTaggedRecord(r)) {
            const HTREEITEM item = IsSearchDraw(d.draw_type) ? r->search_tree_item : r->all_tags_item;
            if (item && d.tree.IsItem(item)) {
                Drawing up = d;
                up.check_tree = nullptr;
                return Draw(up, item, TVI_LAST, r, r->keyword, depth + climbed + 1, kRefreshAfresh);
            }
            k = r->keyword;
        }
        const std::uint32_t parent = g_kw.parents[k];
        if (parent == 0 || parent == k) {
            const HTREEITEM root = d.tree.GetRootItem();
            if (!root)
                return nullptr;
            Drawing top = d;
            top.check_tree = nullptr;
            return Draw(top, root, TVI_LAST, nullptr, 0, depth + climbed + 2, kRefreshAfresh);
        }
        k = parent;
    }
    return nullptr;
}

bool RemembersExpanded(const Drawing &d, const perTreenode *node, std::uint32_t keyword) {
    if (node && (node->display_flags & CvExpandedBitOfKind(d.kind)))
        return true;
    if (keyword != 0 && IsValueKeyword(keyword))
        return true;
    return keyword == 0 && IsSearchKind(d.kind) && d.search && (d.search->root_expanded_bits & (1u << d.kind));
}

HTREEITEM MakeItem(const Drawing &d, HTREEITEM parent, HTREEITEM insert_after, perTreenode *node,
                   std::uint32_t keyword) {
    if (!IsSearchDraw(d.draw_type)) {
        const HTREEITEM item =
            CvDb_MakeTagTreeItem(0, &d.tree, parent, insert_after, nullptr, keyword, d.kind, d.check_tree, d.bases,
                                 d.tree.m_displayFlags, d.language, d.languages);
        if (item && node && d.kind == CV_TREE_ALL_TAGS)
            CheckAllTagsBox(d.tree, node, item, true);
        return item;
    }
    // Only a button-like node stands for files of its own; a tab without files stays for its children and
    // goes at the end when none of them is drawn.
    if ((node->node_flags2 & CV_NF2_CREATION_GUIDANCE) ||
        (d.hide_redundant && IsButtonKind(node->node_type) && node->image_count2 == 0))
        return nullptr;
    return CvDb_AddSearchTreeItem(d.search, &d.tree, parent, insert_after, node, keyword, d.language);
}

// The children of the effective parent below the item; in a search tree counts the drawn ones and tells
// whether one of them asks for bold.
std::int32_t DrawChildren(const Drawing &d, HTREEITEM item, std::uint32_t source, std::int32_t levels, bool &bold) {
    const bool search = IsSearchDraw(d.draw_type);
    std::vector<std::uint32_t> children;
    ForEachChild(source, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (IsLive(x) && ((search && IsValueKeyword(x)) ||
                          (r && !IsValueKeyword(x) && !IsTaggedRecord(r) && !(r->display_flags & CV_DF_HIDDEN))))
            children.push_back(x);
        return true;
    });
    std::int32_t drawn = 0;
    for (std::uint32_t x : children) {
        perTreenode *r = IsValueKeyword(x) ? nullptr : Record(x);
        const HTREEITEM child = Draw(d, item, TVI_LAST, r, x, levels - 1, kNoRefresh);
        if (!search || !child || IsValueKeyword(x))
            continue;
        ++drawn;
        if ((d.tree.GetItemState(child, TVIS_BOLD) & TVIS_BOLD) || (SearchStatus(d.search, x) & 0xF))
            bold = true;
    }
    return drawn;
}

HTREEITEM Draw(const Drawing &d, HTREEITEM parent, HTREEITEM insert_after, perTreenode *node, std::uint32_t keyword,
               std::int32_t depth, std::int32_t refresh) {
    const bool search = IsSearchDraw(d.draw_type);
    const bool value = keyword != 0 && IsValueKeyword(keyword);
    HTREEITEM item = nullptr;
    if (refresh != kNoRefresh || keyword == 0) {
        item = parent;
        if (item && item == d.tree.GetRootItem()) {
            const char16_t *label = CvDb_GetCVAP(kMessageLabel, search ? kSearchRootKey : kTagRootKey);
            d.tree.SetItemText(item, label ? label : u"");
        }
    } else if (value) {
        if (search && d.kind == CV_TREE_SEARCH)
            item = CvDb_AddSearchTreeItem(d.search, &d.tree, parent, insert_after, nullptr, keyword, d.language);
    } else if (search && !node) {
        return nullptr;
    } else {
        item = MakeItem(d, parent, insert_after, node, keyword);
    }
    if (!item)
        return nullptr;

    CV_KWLIST_STRUCT_T scratch{};
    scratch.owned = 1;
    HTREEITEM shown = item;
    const std::uint32_t source =
        keyword == 0 ? 0 : CvDbE_GetEffectiveParent(keyword, &shown, parent, &scratch, FirstBase(d.bases));
    CvMarkup_FreeKwList(&scratch);
    const bool expanded =
        (d.tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0 || RemembersExpanded(d, node, keyword);
    std::int32_t levels = depth + (expanded ? 1 : 0);
    if (levels <= 0) {
        if (search && parent && !expanded)
            d.tree.SetItemState(item, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
        return item;
    }

    if (refresh == kRefreshAfresh)
        CvDbu_ClearSubTree(&d.tree, item, d.kind, 1, 1, d.check_tree, nullptr);
    if (!search && d.kind == CV_TREE_ALL_TAGS) {
        const std::uint32_t mask = CvDbE_NeedsAttractor(CV_TREE_ALL_TAGS, &d.tree, item, source, nullptr);
        if (mask)
            CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, mask, &d.tree, item, nullptr);
    } else if (search || d.kind == CV_TREE_ACTIVE) {
        ++levels;
    }

    bool bold = false;
    const std::int32_t drawn = DrawChildren(d, item, source, levels, bold);

    if (d.busy)
        *d.busy = 1;
    if (expanded)
        d.tree.Expand(item, TVE_EXPAND);
    else if (d.tree.GetChildItem(item))
        d.tree.SetItemState(item, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
    if (d.busy)
        *d.busy = 0;

    if (d.hide_redundant && search && node && !value && drawn == 0 && !IsButtonKind(node->node_type)) {
        CvDbu_ClearSubTree(&d.tree, item, CV_TREE_SEARCH, 0, 1, nullptr, nullptr);
        return nullptr;
    }
    if (bold)
        d.tree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
    return item;
}

// --- Drawing a search tree over its drawn items ---------------------------------------------------------------
// A rerun changes the search states, not which tags the tree shows; the items already drawn are kept and only
// their icons and bold marks follow the new states. What a fresh drawing would make is walked beside the items
// there; at the first difference the walk gives up and the caller draws afresh.

std::uint32_t EffectiveSource(const Drawing &d, std::uint32_t keyword) {
    if (keyword == 0)
        return 0;
    CV_KWLIST_STRUCT_T scratch{};
    scratch.owned = 1;
    const std::uint32_t source = CvDbE_GetEffectiveParent(keyword, nullptr, nullptr, &scratch, FirstBase(d.bases));
    CvMarkup_FreeKwList(&scratch);
    return source;
}

// The children a search drawing walks below the source, in sibling order.
std::vector<std::uint32_t> SearchChildren(std::uint32_t source) {
    std::vector<std::uint32_t> children;
    ForEachChild(source, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (IsLive(x) && (IsValueKeyword(x) || (r && !IsTaggedRecord(r) && !(r->display_flags & CV_DF_HIDDEN))))
            children.push_back(x);
        return true;
    });
    return children;
}

// Whether MakeItem leaves the node out before looking below it.
bool LeftOut(const Drawing &d, const perTreenode *node) {
    return (node->node_flags2 & CV_NF2_CREATION_GUIDANCE) ||
           (d.hide_redundant && IsButtonKind(node->node_type) && node->image_count2 == 0);
}

// Whether a fresh drawing of the node, as a new child depth levels deep, keeps its item.
bool WouldKeep(const Drawing &d, perTreenode *node, std::uint32_t keyword, std::int32_t depth) {
    if (LeftOut(d, node))
        return false;
    const bool expanded = RemembersExpanded(d, node, keyword);
    std::int32_t levels = depth + (expanded ? 1 : 0);
    if (levels <= 0 || !d.hide_redundant || IsButtonKind(node->node_type))
        return true;
    ++levels;
    for (std::uint32_t x : SearchChildren(EffectiveSource(d, keyword)))
        if (!IsValueKeyword(x) && WouldKeep(d, Record(x), x, levels - 1))
            return true;
    return false;
}

LPARAM SearchItemData(const perTreenode *node, std::uint32_t keyword) {
    return node ? reinterpret_cast<LPARAM>(node) : static_cast<LPARAM>(keyword) * 2 + 1;
}

void SetState(CTreeCtrl &tree, HTREEITEM item, UINT bit, bool on) {
    if (((tree.GetItemState(item, bit) & bit) != 0) != on)
        tree.SetItemState(item, on ? bit : 0, bit);
}

// Checks the drawn item of the node (the root for none) against a fresh drawing and brings its icon and bold
// mark up to date; the number of its drawn children that a fresh drawing counts, or -1 at a difference.
std::int32_t MatchDrawn(const Drawing &d, HTREEITEM item, perTreenode *node, std::uint32_t keyword, std::int32_t depth,
                        bool top, bool &bold_out);

std::int32_t MatchChildren(const Drawing &d, HTREEITEM item, std::uint32_t source, std::int32_t levels, bool &bold) {
    HTREEITEM next = d.tree.GetChildItem(item);
    std::int32_t drawn = 0;
    for (std::uint32_t x : SearchChildren(source)) {
        const bool value = IsValueKeyword(x);
        perTreenode *r = value ? nullptr : Record(x);
        const bool there = next && static_cast<LPARAM>(d.tree.GetItemData(next)) == SearchItemData(r, x);
        if (value && d.kind != CV_TREE_SEARCH)
            continue;
        if (!value && !there) {
            // A node a fresh drawing leaves out has no item here either.
            if (WouldKeep(d, r, x, levels - 1))
                return -1;
            continue;
        }
        if (!there || (!value && LeftOut(d, r)))
            return -1;
        bool child_bold = false;
        const std::int32_t below = MatchDrawn(d, next, r, x, levels - 1, false, child_bold);
        if (below < 0)
            return -1;
        // A tab left with nothing below it would have gone.
        if (d.hide_redundant && !value && below == 0 && !IsButtonKind(r->node_type) &&
            levels - 1 + (RemembersExpanded(d, r, x) ? 1 : 0) > 0)
            return -1;
        next = d.tree.GetNextSiblingItem(next);
        if (value)
            continue;
        ++drawn;
        if (child_bold || (SearchStatus(d.search, x) & 0xF))
            bold = true;
    }
    return next ? -1 : drawn;
}

// The top item is the one the caller redraws below: like a refreshed item it keeps its icon, its expansion
// and its bold mark, and only the tree's root item takes its label again.
std::int32_t MatchDrawn(const Drawing &d, HTREEITEM item, perTreenode *node, std::uint32_t keyword, std::int32_t depth,
                        bool top, bool &bold_out) {
    if (top && item == d.tree.GetRootItem()) {
        const char16_t *label = CvDb_GetCVAP(kMessageLabel, kSearchRootKey);
        const std::u16string text = label ? label : u"";
        if (d.tree.GetItemText(item) != text)
            d.tree.SetItemText(item, text.c_str());
    } else if (!top) {
        const int image = SearchImage(SearchStatus(d.search, keyword));
        int shown = 0, selected = 0;
        if (!d.tree.GetItemImage(item, shown, selected) || shown != image || selected != image)
            d.tree.SetItemImage(item, image, image);
    }
    // Clearing a node's item with children remembers whether it was open, and the fresh item is opened so;
    // a value's item is always drawn open. The top item is opened when either says so.
    const bool open = (d.tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    const bool children = d.tree.GetChildItem(item) != nullptr;
    if (!top && node && children) {
        const std::uint32_t bit = CvExpandedBitOfKind(d.kind);
        node->display_flags = open ? node->display_flags | bit : node->display_flags & ~bit;
    }
    const bool remembered = RemembersExpanded(d, node, keyword);
    const bool expanded = top ? open || remembered : remembered;
    if (children && open != expanded)
        return -1;
    const std::int32_t levels = depth + (expanded ? 1 : 0);
    bool bold = false;
    std::int32_t drawn = 0;
    if (levels <= 0) {
        if (d.tree.GetChildItem(item))
            return -1;
    } else {
        drawn = MatchChildren(d, item, EffectiveSource(d, keyword), levels + 1, bold);
        if (drawn < 0)
            return -1;
    }
    if (bold || !top)
        SetState(d.tree, item, TVIS_BOLD, bold);
    bold_out = bold;
    return drawn;
}

} // namespace

void CvDb_LabelSearchTreeItem(CTreeCtrl *tree, HTREEITEM item, std::uint32_t keyword, const char *language,
                              char16_t *buffer, std::int32_t size, std::int32_t set) {
    if (!buffer || size <= 0)
        return;
    std::u16string name;
    {
        StoreGuard lock(StoreMutex());
        name = keyword < g_kw.count ? FriendlyNameOf(keyword, language) : std::u16string();
    }
    std::string utf8 = cvplat::Utf16ToUtf8(name);
    if (utf8.size() >= kSearchNameLimit)
        utf8 = CutUtf8(utf8, kSearchNameKept) + "...";
    std::u16string label = cvplat::Utf8ToUtf16(utf8);
    if (label.size() >= static_cast<std::size_t>(size))
        label.resize(static_cast<std::size_t>(std::max(size - 2, 0)));
    label.copy(buffer, label.size());
    buffer[label.size()] = u'\0';
    if (set && tree && item && tree->IsItem(item))
        tree->SetItemText(item, buffer);
}

HTREEITEM CvDb_AddSearchTreeItem(SearchContext *search, CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after,
                                 perTreenode *node, std::uint32_t keyword, const char *language) {
    if (!tree || (node && (IsTaggedRecord(node) || (node->display_flags & CV_DF_HIDDEN))))
        return nullptr;
    const int image = SearchImage(SearchStatus(search, keyword));
    char16_t label[kSearchLabelSize] = {};
    CvDb_LabelSearchTreeItem(tree, nullptr, keyword, language, label, kSearchLabelSize, 0);
    if (node && node->search_tree_item && tree->IsItem(node->search_tree_item))
        CvDbu_ClearSubTree(tree, node->search_tree_item, CV_TREE_SEARCH, 0, 1, nullptr, nullptr);
    const LPARAM data = node ? reinterpret_cast<LPARAM>(node) : static_cast<LPARAM>(keyword) * 2 + 1;
    const HTREEITEM item =
        tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label, image, image, 0, 0, data,
                         parent ? parent : TVI_ROOT, insert_after ? insert_after : TVI_LAST);
    if (item && node)
        node->search_tree_item = item;
    return item;
}

HTREEITEM CvDbE_InsertAttractors(int32_t tree_kind, uint32_t mask, CTreeCtrl *tree, HTREEITEM parent,
                                 const char16_t * /*path*/) {
    if (!tree || !(tree_kind == CV_TREE_ALL_TAGS || (tree_kind >= 9 && tree_kind <= 11)))
        return nullptr;
    if (parent == TVI_ROOT)
        parent = nullptr;
    for (std::int32_t n = 1; n < CV_ATTRACTOR_COUNT; ++n) {
        if (!(mask & (1u << n)))
            continue;
        CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n);
        HTREEITEM &slot = a->items[tree_kind];
        HTREEITEM after = TVI_LAST;
        int image = kFolderAttractorImage;
        if (tree_kind == CV_TREE_ALL_TAGS) {
            // An item shown under another keyword stays there: the drawing moves it through
            // CvDbE_NeedsAttractor, which removes it first.
            const bool shown = slot && tree->IsItem(slot);
            if (shown && a->parents[tree_kind] != parent)
                continue;
            if (shown)
                CvDbu_ClearSubTree(tree, slot, CV_TREE_ALL_TAGS, 0, 1, nullptr, nullptr);
            after = TVI_FIRST;
            image = CV_ATTRACTOR_IMAGE;
        }
        const std::u16string label = a->label ? std::u16string(a->label) : std::u16string();
        slot =
            tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label.c_str(), image, image, 0,
                             0, static_cast<LPARAM>(n) * 8 + CV_ATTRACTOR_ITEM_TAG, parent ? parent : TVI_ROOT, after);
        a->parents[tree_kind] = slot ? parent : nullptr;
    }
    return nullptr;
}

int32_t NodeIsInTab(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return 0;
    for (HTREEITEM up = tree->GetParentItem(item); up; up = tree->GetParentItem(up))
        if (ShowsTab(*tree, up))
            return 1;
    return 0;
}

HTREEITEM CvDbT_DrawTree(int32_t draw_type, CV_XML_STRUCT_T * /*xml*/, CTreeCtrl *tree, HTREEITEM parent,
                         HTREEITEM insert_after, perTreenode *node, uint32_t keyword, int32_t kind,
                         int32_t pass_through, int32_t depth, CTreeCtrl *check_tree, int32_t refresh,
                         struct SearchContext *search, CV_KWLIST_STRUCT_T *bases, int32_t * /*reserved*/, int32_t *busy,
                         const char *language, CV_KWLIST_STRUCT_T *languages, int32_t hide_redundant) {
    if (!tree || IsTaggedRecord(node))
        return nullptr;
    // The tables are read under the lock: the metadata threads change them meanwhile.
    StoreGuard lock(StoreMutex());
    if (node)
        keyword = node->keyword;
    if (keyword >= g_kw.count)
        return nullptr;
    const Drawing d{draw_type, *tree, kind,     pass_through, check_tree,         search,
                    bases,     busy,  language, languages,    hide_redundant != 0};
    if (!parent)
        return node ? DrawFromPlace(d, node, keyword, depth) : nullptr;
    if (refresh == kRefreshInPlace && IsSearchDraw(draw_type) && tree->IsItem(parent) &&
        static_cast<LPARAM>(tree->GetItemData(parent)) == (node ? SearchItemData(node, keyword) : 0)) {
        bool bold = false;
        const std::int32_t drawn = MatchDrawn(d, parent, node, keyword, depth, true, bold);
        const bool goes = d.hide_redundant && node && drawn == 0 && !IsButtonKind(node->node_type);
        if (drawn >= 0 && !goes)
            return parent;
        refresh = kRefreshAfresh;
    }
    return Draw(d, parent, insert_after ? insert_after : TVI_LAST, node, keyword, depth, refresh);
}

void CvDb_UpdateSearchTrees(CTreeCtrl *tree, int32_t word, SearchContext *search, intptr_t /*reserved*/,
                            const char *language) {
    if (!search || !search->tree_marks)
        return;
    {
        StoreGuard lock(StoreMutex());
        std::fill_n(search->tree_marks, search->keyword_count, std::uint8_t{0});
        const std::uint32_t known = std::min(search->keyword_count, g_kw.count);
        for (std::uint32_t k = 1; k < known; ++k) {
            // A free slot is no keyword, whatever its stale parent says.
            if (g_kw.status[k] & CV_KS_FREE)
                continue;
            const std::uint32_t status = search->status ? search->status[k] : 0;
            const bool counted = search->all_counts && search->all_counts[k] != 0;
            if (counted || (status & (CV_SS_ANY | CV_SS_NONE | CV_SS_ALL | CV_SS_NOT))) {
                for (std::uint32_t x = k, steps = 0; x != 0 && x < known && !search->tree_marks[x] && steps < known;
                     ++steps) {
                    search->tree_marks[x] = 1;
                    const std::uint32_t parent = g_kw.parents[x];
                    x = parent == x ? 0 : parent;
                }
            } else if (status & 0x80) {
                search->tree_marks[k] = 1;
            }
        }
    }
    CvDb_ComputeNewButtonLabels(tree, word, search, language);
}

void CvDb_ComputeNewButtonLabels(CTreeCtrl *tree, int32_t word, SearchContext *search, const char *language) {
    if (!tree)
        return;
    StoreGuard lock(StoreMutex());
    const std::int32_t *counts = nullptr;
    if (search && word >= 1 && word <= 3)
        counts = word == 3 ? search->not_counts : word == 2 ? search->any_counts : search->all_counts;
    char16_t label[kSearchLabelSize] = {};
    // Walked by items, not by keywords, so that values without records are labelled too; an item takes its
    // text only when the text changed, since every set costs the view a repaint of the item.
    std::vector<HTREEITEM> pending{tree->GetChildItem(tree->GetRootItem())};
    while (!pending.empty()) {
        const HTREEITEM item = pending.back();
        pending.pop_back();
        if (!item)
            continue;
        pending.push_back(tree->GetNextSiblingItem(item));
        pending.push_back(tree->GetChildItem(item));
        const auto data = static_cast<LPARAM>(tree->GetItemData(item));
        std::uint32_t k = 0;
        if (data & 1) {
            k = static_cast<std::uint32_t>(data >> 1);
        } else if (data && !(data & 7)) {
            const auto *node = reinterpret_cast<const perTreenode *>(data);
            k = node->keyword < g_kw.count && Record(node->keyword) == node ? node->keyword : 0;
        }
        if (k == 0 || k >= g_kw.count || ((g_kw.status[k] & CV_KS_FREE) && !(data & 1)))
            continue;
        CvDb_LabelSearchTreeItem(tree, nullptr, k, language, label, kSearchLabelSize, 0);
        std::u16string text = label;
        if (counts && k < search->keyword_count)
            text += u" (" + cvplat::Utf8ToUtf16(std::to_string(counts[k])) + u")";
        if (tree->GetItemText(item) != text)
            tree->SetItemText(item, text.c_str());
    }
}
