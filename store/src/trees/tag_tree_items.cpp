// Items of the all-tags and active trees made one keyword at a time, the check boxes of the all-tags tree
// that follow the active tree, language entries, sibling order and the exported mark.
#include "cvstore/tag_tree_items.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_names.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"
#include "vocab/description_internal.h"

#include <cstring>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Makes or relabels the tree item of one keyword and keeps its handle in the keyword's record,
// where the drawing code and the check boxes look for it. CvDb_MakeTagTreeItem reuses a stored
// item that still exists and otherwise inserts one, then ticks the boxes that follow from it. A
// box depends on whether the record, or for a module one of its children, has an active-tree
// handle. The remaining functions work on the keyword tables: they turn language codes into tagged
// numbers, move a keyword among its siblings and flag a whole subtree as exported.
constexpr int kNoRecordActiveImage = 113;
constexpr int kNoRecordAllTagsImage = 111;
constexpr std::size_t kLanguageCodeScan = 32;
// Sits in the low three bits below the keyword number, so keyword 5 becomes 5 * 8 + 7 = 47.
constexpr intptr_t kLanguageEntryTag = 7;

bool IsModule(const perTreenode *r) {
    return r && (r->node_flags2 & CV_NF2_IS_MODULE) != 0;
}

bool HasActiveItem(std::uint32_t k) {
    const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r && r->active_tree_item != nullptr;
}

// Whether any of the module's non-module children is in the active tree.
bool ModuleHasActiveChild(const perTreenode *module) {
    CV_KWLIST_STRUCT_T children{};
    children.owned = 1;
    // CvDbT_DrawTree already holds this lock when it gets here through CheckAllTagsBox, so the
    // mutex must let the same thread enter again.
    StoreGuard lock(StoreMutex());
    CvDbE_GetListOfNonModuleChildren(module->keyword, &children);
    bool active = false;
    for (std::int32_t i = 0; i < children.count && !active; ++i)
        active = HasActiveItem(static_cast<std::uint32_t>(children.keys[i]));
    CvMarkup_FreeKwList(&children);
    return active;
}

void CheckItem(CTreeCtrl *tree, HTREEITEM item) {
    if (tree && item && tree->IsItem(item))
        tree->SetCheck(item, TRUE);
}

} // namespace

namespace cvstore {

bool ItemIsInTab(const CTreeCtrl &tree, HTREEITEM item) {
    // Starts at the item itself, unlike NodeIsInTab, which starts at its parent. The step limit
    // ends the walk, since no chain of parents can be longer than the number of items.
    for (std::uint32_t steps = 0; item && item != TVI_ROOT && steps <= tree.GetCount();
         item = tree.GetParentItem(item), ++steps) {
        int image = 0, selected = 0;
        if (!tree.GetItemImage(item, image, selected))
            return false;
        if (image == CV_NT_TAB || image == CV_NT_BUTTONTAB || image == CV_NT_POINTER || image == 78 || image == 79)
            return true;
    }
    return false;
}

// A module's box is set either way from its children. For other nodes without an active item,
// uncheck_others decides between clearing the box and leaving it as it is.
void CheckAllTagsBox(CTreeCtrl &tree, const perTreenode *node, HTREEITEM item, bool uncheck_others) {
    if (!item || !tree.IsItem(item))
        return;
    if (node->active_tree_item)
        tree.SetCheck(item, TRUE);
    else if (IsModule(node))
        tree.SetCheck(item, ModuleHasActiveChild(node));
    else if (uncheck_others)
        tree.SetCheck(item, FALSE);
}

} // namespace cvstore

HTREEITEM CvDb_MakeTagTreeItem(int32_t /*reserved*/, CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after,
                               const char16_t *label, uint32_t keyword, int32_t kind, CTreeCtrl *check_tree,
                               CV_KWLIST_STRUCT_T *bases, uint32_t display_flags, const char *language,
                               CV_KWLIST_STRUCT_T *languages) {
    if (!tree || keyword >= g_kw.count)
        return nullptr;
    perTreenode *node = Record(keyword);
    // A tagged record counts as no record: the item gets a plain name and a fixed image, and its
    // handle is not stored, so the next call inserts another item.
    if (IsTaggedRecord(node))
        node = nullptr;
    HTREEITEM item = nullptr;
    if (node && kind == CV_TREE_ACTIVE) {
        item = node->active_tree_item;
    } else if (node) {
        item = node->all_tags_item;
        // A pending rebuild gives up the old item with its subtree, so that the code below inserts
        // a new one at the place asked for. The flag is dropped even if there was no item, so one
        // request causes at most one rebuild.
        if ((node->change_flags & CV_CF_REBUILD_ALL_TAGS_ITEM) && item && tree->IsItem(item)) {
            CvDbu_ClearSubTree(tree, item, CV_TREE_ALL_TAGS, 0, 1, check_tree, nullptr);
            item = nullptr;
        }
        node->change_flags &= ~CV_CF_REBUILD_ALL_TAGS_ITEM;
    }
    // A stored handle can outlive its item; a stale one leads to a new item.
    if (item && !tree->IsItem(item))
        item = nullptr;

    std::u16string text;
    bool bold = false;
    if (label) {
        text = label;
    } else if (node) {
        text = AdornedLabel(node, display_flags, languages, bases, language, FindDescriptionKeywords(), bold);
    } else {
        StoreGuard lock(StoreMutex());
        text = FriendlyNameOf(keyword, language);
    }
    // A reused item only gets new text. Its place, image, bold mark and data stay, and no check
    // box is touched.
    if (item) {
        tree->SetItemText(item, text.c_str());
        return item;
    }

    int image = 0;
    if (!node)
        image = kind == CV_TREE_ACTIVE ? kNoRecordActiveImage : kind == CV_TREE_ALL_TAGS ? kNoRecordAllTagsImage : 0;
    else
        image = CvDb_GetIcon(0, node, display_flags, bases, languages, ItemIsInTab(*tree, parent), nullptr, nullptr);
    // The item data is the record's address, or 0 without a record. The tag-set writer handles
    // items with data 0 as pointer items.
    item = tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, text.c_str(), image,
                            image, bold ? TVIS_BOLD : 0, TVIS_BOLD, reinterpret_cast<LPARAM>(node),
                            parent ? parent : TVI_ROOT, insert_after ? insert_after : TVI_LAST);
    if (!item || !node)
        return item;
    if (kind == CV_TREE_ALL_TAGS) {
        node->all_tags_item = item;
        CheckAllTagsBox(*tree, node, item, false);
    } else if (kind == CV_TREE_ACTIVE) {
        CheckItem(check_tree, node->all_tags_item);
        // The parent's box is ticked too, but only if the parent is both a module and its own
        // namespace root; higher ancestors are not looked at.
        const std::uint32_t up = g_kw.parents[keyword];
        const perTreenode *p = up != keyword && up < g_kw.count ? Record(up) : nullptr;
        if (p && p->root == up && IsModule(p))
            CheckItem(check_tree, p->all_tags_item);
        node->active_tree_item = item;
        node->active_tree_state = -1;
    }
    return item;
}

// For "en-US" the hyphen is at 2, so "en" is looked up below parent and "US" below the entry
// found. If that is keyword 9, the result is 9 * 8 + 7 = 79.
intptr_t CvDb_GetLangKw(const char *code, uint32_t parent) {
    if (!code)
        return 0;
    const std::string_view text(code, strnlen(code, kLanguageCodeScan));
    const std::size_t hyphen = text.find('-');
    if (hyphen == std::string_view::npos) {
        const std::uint32_t k = CvDbE_LookUpKeyword(std::string(text).c_str(), parent, CV_LOOKUP_UNDER, 0, 0);
        return k != 0 ? static_cast<intptr_t>(k) * 8 + kLanguageEntryTag : 0;
    }
    if (parent == 0)
        return 0;
    // Runs to the real end of the string, not to the scan limit, hence the separate length check.
    const std::string_view rest(code + hyphen + 1);
    if (rest.size() >= kLanguageCodeScan)
        return 0;
    const std::uint32_t language =
        CvDbE_LookUpKeyword(std::string(text.substr(0, hyphen)).c_str(), parent, CV_LOOKUP_UNDER, 0, 0);
    // Without the language entry there is nothing to find the region under.
    const std::uint32_t region =
        language != 0 ? CvDbE_LookUpKeyword(std::string(rest).c_str(), language, CV_LOOKUP_UNDER, 0, 0) : 0;
    return static_cast<intptr_t>(region) * 8 + kLanguageEntryTag;
}

// Puts keyword directly after sibling, or first when sibling is 0. Nothing happens if the two have
// different parents or the order is already right.
void CvDbE_RearrangeSiblings(uint32_t keyword, uint32_t sibling) {
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || sibling >= g_kw.count || keyword == sibling)
        return;
    const std::uint32_t parent = g_kw.parents[keyword];
    if (sibling == 0) {
        if (g_kw.childs[parent] != keyword)
            MoveAmongSiblings(parent, keyword, 0);
        return;
    }
    if (g_kw.parents[sibling] != parent || g_kw.siblings[sibling] == keyword)
        return;
    MoveAmongSiblings(parent, keyword, sibling);
}

void CvDb_MarkAsExported(uint32_t keyword) {
    if (keyword >= g_kw.count)
        return;
    std::vector<std::uint32_t> pending{keyword};
    // The count of visits is capped at the table size, so the walk ends even if the links form a
    // loop.
    for (std::uint32_t visited = 0; !pending.empty() && visited < g_kw.count; ++visited) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        if (perTreenode *r = Record(k))
            r->node_flags |= CV_NF_EXPORTED;
        std::vector<std::uint32_t> children;
        ForEachChild(k, [&](std::uint32_t c) {
            children.push_back(c);
            return true;
        });
        // Pushed in reverse so that the stack yields sibling order: children 4, 5, 6 go in as 6,
        // 5, 4, and 4 is popped next.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}
