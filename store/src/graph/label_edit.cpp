// The text typed into a tree label: the keyword's friendly name in the edit language and, while the node
// is new, its keyword name; a name that a sibling bears is refused.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"

#include <string>

using namespace cvstore;

namespace {

constexpr std::uint32_t kKeywordLength = 64;

perTreenode *RecordOfData(DWORD_PTR data) {
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

void SetLabel(CTreeCtrl *tree, HTREEITEM item, const std::u16string &text, bool expand) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    tree->SetItemText(item, text.c_str());
    if (expand)
        tree->Expand(item, TVE_EXPAND);
}

std::string EscapedUtf8(const char16_t *text) {
    char *out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, text, 0, 0, "pen1");
    std::string escaped(out ? out : "");
    if (out)
        CvMarkupFree(out);
    return escaped;
}

// Items without a node: the root item, or an item whose parent or grandparent carries data.
int32_t ItemWithoutNode(CTreeCtrl *tree, HTREEITEM item) {
    if (item == TVI_ROOT || item == tree->GetRootItem())
        return CV_EDIT_ROOT_ITEM;
    const HTREEITEM parent = tree->GetParentItem(item);
    if (parent && tree->GetItemData(parent) != 0)
        return CV_EDIT_TAKEN;
    const HTREEITEM grandparent = parent ? tree->GetParentItem(parent) : nullptr;
    if (grandparent && tree->GetItemData(grandparent) != 0)
        return CV_EDIT_TAKEN;
    return CV_EDIT_NO_NODE;
}

} // namespace

int32_t CvDbE_ProcessEditedNode(const char16_t *text, intptr_t /*unused*/, HTREEITEM item, CTreeCtrl *tree_1,
                                CTreeCtrl *tree_2, int32_t tree_kind, const char *edit_language,
                                perTreenode **record_out, CV_KWLIST_STRUCT_T * /*list_1*/, uint32_t /*flags*/,
                                const char *display_language, CV_KWLIST_STRUCT_T * /*list_2*/) {
    CTreeCtrl *edited = tree_kind == CV_TREE_ACTIVE ? tree_1 : tree_2;
    if (!text || !edited || !item)
        return CV_EDIT_NO_NODE;
    StoreGuard lock(StoreMutex());
    perTreenode *r = item == TVI_ROOT ? nullptr : RecordOfData(edited->GetItemData(item));
    if (!r)
        return ItemWithoutNode(edited, item);
    if (record_out)
        *record_out = r;

    char name[kKeywordLength + 1] = {};
    CvMarkup_KeywordizeW(name, text, kKeywordLength, 0, 0);
    const std::string escaped = EscapedUtf8(text);
    const std::uint32_t k = r->keyword;
    const std::uint32_t namesake = CvDb_LookUpKeywordUnlocked(name, g_kw.parents[k], 0, 0, 1);

    if (namesake != 0 && namesake != k) {
        const std::u16string label = FriendlyNameOf(k, display_language);
        SetLabel(edited, item, label, false);
        if (tree_kind == CV_TREE_ACTIVE)
            SetLabel(tree_2, r->all_tags_item, label, false);
        else if (tree_kind == CV_TREE_ALL_TAGS)
            SetLabel(tree_1, r->active_tree_item, label, false);
        return CV_EDIT_SIBLING_CLASH;
    }

    // A node whose label is still to be edited takes the text as its keyword name as well.
    const bool is_new = (r->display_flags & CV_DF_NEW_BY_USER) != 0;
    if (is_new) {
        CvDb_UnhashKeyword(k);
        CvDb_SetKeywordName(k, name);
    }
    CvDb_ChangeFriendlyStringA(r, escaped.c_str(), edit_language, 0, is_new ? 1 : 0, "friendly_name", 0, nullptr,
                               nullptr, nullptr);
    const std::u16string label = FriendlyNameOf(k, display_language);
    SetLabel(tree_1, r->active_tree_item, label, true);
    SetLabel(tree_2, r->all_tags_item, label, true);
    return CV_EDIT_TAKEN;
}
