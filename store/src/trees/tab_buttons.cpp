// The buttons of a tab: what the active tree shows below a tab item, matched with the items of the tag
// tree, and the button keywords that one keyword has and another lacks.
#include "cvstore/tab_buttons.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/tree_paths.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr const char *kButtonTag = "cbl1";
constexpr const char *kTextTag = "cbtx";
constexpr const char *kMissingTag = "gmk1";

// Declared button types (the prior type byte) that make a keyword button of the tab.
bool IsButtonOfTab(std::uint8_t declared) {
    return declared == CV_NT_BUTTON || declared == CV_NT_BUTTONTAB || declared == CV_NT_POINTER ||
           declared == CV_NT_TABLIKE;
}

// These types are listed as buttons like those above, but Child does not look below them.
bool IsTabOfTab(std::uint8_t declared) {
    return declared == CV_NT_TAB || declared == 78 || declared == 79;
}

// The value is the matching tag-tree item, or null where none was found.
void AddButton(CV_KWLIST_STRUCT_T *list, std::uint32_t keyword, HTREEITEM item) {
    CvMarkup_ModifyKwList(list, keyword, reinterpret_cast<std::uintptr_t>(item), CV_KW_APPEND, kButtonTag);
}

// Here the key is a pointer to a copied text instead of a keyword. CV_TEXT_BUTTON in the value
// tells the two apart, so check it before reading a key.
void AddTextButton(CV_KWLIST_STRUCT_T *list, const std::u16string &text) {
    CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(CopyText16(text, kTextTag)), CV_TEXT_BUTTON,
                          CV_KW_APPEND, kTextTag);
}

// The value entry of a tag-tree item: a node not shown in the active tree, or a text.
void AddValueEntry(CTreeCtrl &tags, HTREEITEM y, CV_KWLIST_STRUCT_T *buttons) {
    const std::uintptr_t data = tags.GetItemData(y);
    if (const perTreenode *n = NodeOfItemData(data)) {
        // A node with an item in the active tree is left out, since it is already shown there.
        if (!n->active_tree_item)
            AddButton(buttons, n->keyword, y);
        return;
    }
    AddTextButton(buttons, tags.GetItemText(y));
}

std::int32_t TextButtonIndex(const CV_KWLIST_STRUCT_T *buttons, const std::u16string &text) {
    for (std::int32_t i = 0; i < buttons->count; ++i)
        if (buttons->values[i] == CV_TEXT_BUTTON && buttons->keys[i] &&
            text == reinterpret_cast<const char16_t *>(buttons->keys[i]))
            return i;
    return -1;
}

// The values that the tag tree holds below a parameter tab's match item.
void CollectValues(CTreeCtrl &tags, HTREEITEM match, const perTreenode *parameter, CV_KWLIST_STRUCT_T *buttons) {
    // With a bag_type above 1 the values lie one level deeper, below the children of the match
    // item.
    const bool list = parameter->bag_type > 1;
    for (HTREEITEM x = tags.GetChildItem(match); x; x = tags.GetNextSiblingItem(x)) {
        if (list) {
            for (HTREEITEM y = tags.GetChildItem(x); y; y = tags.GetNextSiblingItem(y))
                AddValueEntry(tags, y, buttons);
            continue;
        }
        // Looked up before the new entry is added: afterwards, a text that was not there before
        // would find itself and be purged. Since entries are appended, the index stays right, and
        // the new entry takes the place of the old text button.
        const std::int32_t shown = TextButtonIndex(buttons, tags.GetItemText(x));
        AddValueEntry(tags, x, buttons);
        if (shown >= 0)
            CvMarkup_PurgeIdentity(buttons, shown);
    }
}

// Walks the active tree and keeps the matching place in the tag tree beside it. buttons and extra
// receive the results; extra may be null.
struct Collector {
    CTreeCtrl &active;
    CTreeCtrl &tags;
    HTREEITEM fallback;
    CV_KWLIST_STRUCT_T *buttons;
    CV_KWLIST_STRUCT_T *extra;
    const char *first_base;

    void Collect(HTREEITEM tab, HTREEITEM match, std::size_t depth) {
        // No item can lie deeper than the number of items in the tree, so this bounds the
        // recursion.
        if (depth > active.GetCount())
            return;
        for (HTREEITEM c = active.GetChildItem(tab); c; c = active.GetNextSiblingItem(c))
            Child(c, match, depth);
        // Runs after the children, because CollectValues replaces text buttons that they have
        // added.
        const perTreenode *parameter = NodeOfItemData(active.GetItemData(tab));
        if (match && parameter && parameter->param_type != 0)
            CollectValues(tags, match, parameter, buttons);
    }

    void Child(HTREEITEM c, HTREEITEM match, std::size_t depth) {
        const std::u16string text = active.GetItemText(c);
        const std::uintptr_t data = active.GetItemData(c);
        // A text that begins with a slash is treated as a path, whatever data the item carries, so
        // this test comes first.
        if (!text.empty() && text.front() == u'/') {
            CvDb_GetChildList(cvplat::Utf16ToUtf8(text).c_str(), 0, buttons, 1, 1, first_base, 1, &tags, match);
            return;
        }
        if (data == 0) {
            AddTextButton(buttons, text);
            return;
        }
        perTreenode *n = NodeOfItemData(data);
        if (!n) {
            // Data that is not a node lists nothing for the item itself; its children are matched
            // from fallback instead.
            Collect(c, fallback, depth + 1);
            return;
        }
        const HTREEITEM found = match ? CvDb_RecursiveFindTS(&tags, match, data) : nullptr;
        const std::uint8_t declared = n->initial_node_type;
        // Other types go to extra, or are not listed without it; in both cases their children may
        // still be collected below.
        if (IsButtonOfTab(declared) || IsTabOfTab(declared))
            AddButton(buttons, n->keyword, found);
        else if (extra)
            AddButton(extra, n->keyword, found);
        // Tabs, button tabs, pointers and parameters end the descent. Elsewhere it continues from
        // the found item, or from the old match if there was none.
        if (!IsTabOfTab(declared) && declared != CV_NT_BUTTONTAB && declared != CV_NT_POINTER && n->param_type == 0)
            Collect(c, found ? found : match, depth + 1);
    }
};

} // namespace

// Appends to buttons without clearing it. extra is a list pointer passed as a number, with 0 for
// none.
void CvDbE_CollectButtons(CTreeCtrl *active, HTREEITEM tab, CTreeCtrl *tags, HTREEITEM match, HTREEITEM fallback,
                          CV_KWLIST_STRUCT_T *buttons, uintptr_t extra, CV_KWLIST_STRUCT_T *bases) {
    if (!active || !tab || !tags || !buttons || !active->IsItem(tab))
        return;
    StoreGuard lock(StoreMutex());
    const char *first_base =
        bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
    Collector collector{*active, *tags, fallback, buttons, reinterpret_cast<CV_KWLIST_STRUCT_T *>(extra), first_base};
    // A match that is not an item of the tag tree becomes null; buttons are then still listed, but
    // without items.
    collector.Collect(tab, match && tags->IsItem(match) ? match : nullptr, 0);
}

void CvDbE_GetMissingKeywords(CV_KWLIST_STRUCT_T *result, uint32_t keyword, uint32_t *second) {
    if (!result)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return;
    // The range test must come first, as the status table is indexed with the same number.
    const auto usable = [](std::uint32_t x) {
        return x < g_kw.count && !(g_kw.status[x] & CV_KS_FREE) && Record(x) && !IsDead(x);
    };
    ForEachDescendant(keyword, [&](std::uint32_t x) {
        if (!usable(x))
            return false;
        if (!CvIsTabOrButtonKind(Record(x)->node_type))
            return true;
        CvMarkup_ModifyKwList(result, x, 1, CV_KW_APPEND, kMissingTag);
        return false;
    });
    if (!second || *second >= g_kw.count)
        return;
    // Only direct children of the second keyword are compared, and by name, so different keywords
    // with equal names cancel out.
    ForEachChild(*second, [&](std::uint32_t c) {
        if (!usable(c))
            return true;
        // Matches are zeroed in place and the count stays, so readers must skip zero keys. If 12
        // and 15 were listed and a child shares the name of 12, the result is 0/0 and 15/1.
        for (std::int32_t i = 0; i < result->count; ++i)
            if (result->keys[i] != 0 && result->keys[i] < g_kw.count &&
                NameOf(static_cast<std::uint32_t>(result->keys[i])) == NameOf(c))
                result->keys[i] = result->values[i] = 0;
        return true;
    });
}
