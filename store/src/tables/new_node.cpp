// Making a new tab or keyword from a tree control: the node record, its name, its place in the keyword
// graph and its item in the tree.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace cvstore;

namespace {

constexpr std::uint32_t kKeywordNameMax = 64;
constexpr int kNewItemImage = 12;
constexpr int kImagesPerState = 115;

// Counter of the placeholder names; it only grows.
std::uint32_t g_new_keyword_counter = 1;

perTreenode *AsRecord(const void *p) {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return v != 0 && (v & 7) == 0 ? static_cast<perTreenode *>(const_cast<void *>(p)) : nullptr;
}

bool IsRoot(const perTreenode *r) {
    return r->root == r->keyword;
}

bool PlacedWithoutNamespace(int type) {
    return type == CV_NT_POINTER || (type >= 77 && type <= 80);
}

void ReplaceNodeName(perTreenode *r, char *name) {
    if (r->node_name)
        CvMarkupFree(r->node_name);
    r->node_name = name;
}

std::uint32_t LookUpUnder(const char *name, const perTreenode *p) {
    return CvDb_LookUpKeywordUnlocked(name, p ? p->keyword : 0, 0, 0, 1);
}

// Whether an ancestor item of item shows a tab, buttontab, pointer or node type 78 or 79 icon.
bool InTab(CTreeCtrl *tree, HTREEITEM item) {
    for (HTREEITEM a = tree->GetParentItem(item); a; a = tree->GetParentItem(a)) {
        int image = 0, selected = 0;
        tree->GetItemImage(a, image, selected);
        const int icon = image % kImagesPerState;
        if (icon == CV_NT_TAB || icon == CV_NT_BUTTONTAB || icon == CV_NT_POINTER || icon == 78 || icon == 79)
            return true;
    }
    return false;
}

void SetIcon(CTreeCtrl *icon_tree, CTreeCtrl *tree, HTREEITEM item, perTreenode *r, CV_KWLIST_STRUCT_T *prefixes,
             CV_KWLIST_STRUCT_T *icon_list) {
    if (!icon_tree || !item)
        return;
    const int icon =
        CvDb_GetIcon(0, r, icon_tree->m_displayFlags.load(), prefixes, icon_list, InTab(tree, item), nullptr, nullptr);
    icon_tree->SetItemImage(item, icon, icon);
}

// The parent's record: the item's, or the anchor keyword's for the anchor item.
perTreenode *ParentRecord(CTreeCtrl *tree, HTREEITEM parent_item, std::uint32_t anchor_keyword) {
    if (!parent_item)
        return nullptr;
    const auto data = static_cast<intptr_t>(tree->GetItemData(parent_item));
    return data == CV_ANCHOR_ITEM_DATA ? Record(anchor_keyword) : AsRecord(reinterpret_cast<void *>(data));
}

// N1 is where the keyword goes and whose namespace it joins; P is the level at which its name must be
// unique and whose parameter settings apply.
struct Levels {
    perTreenode *n1 = nullptr;
    perTreenode *p = nullptr;
};

Levels LevelsOf(perTreenode *n0, const CV_KWLIST_STRUCT_T *user_prefixes) {
    const char *first_prefix =
        user_prefixes && user_prefixes->count > 0 ? reinterpret_cast<const char *>(user_prefixes->keys[0]) : nullptr;
    Levels l;
    l.n1 = AsRecord(CvDbE_GetEffectiveParentTS(n0->keyword, nullptr, first_prefix));
    if (!l.n1)
        l.n1 = n0;
    perTreenode *q = n0;
    if (n0 == l.n1)
        for (std::uint32_t steps = 0; q && !CvIsTabOrButtonKind(q->node_type) && !IsRoot(q); ++steps)
            q = steps < g_kw.count ? CvDbu_GetParentTS(q->keyword) : nullptr;
    l.p = q ? AsRecord(CvDbE_GetEffectiveParentTS(q->keyword, nullptr, first_prefix)) : nullptr;
    return l;
}

// Marks the record as made by the user here, in N1's namespace and compartment.
void StartRecord(perTreenode *r, const perTreenode *n1, int node_type, bool set_type) {
    r->display_flags |= CV_DF_CREATED | CV_DF_NEW_BY_USER;
    r->node_flags2 |= CV_NF2_MADE_NODE;
    r->root = n1->root;
    if (set_type)
        r->node_type = static_cast<std::uint8_t>(node_type);
    if (CvIsTabOrButtonKind(static_cast<std::uint32_t>(node_type)))
        r->compartment = n1->compartment == 3 ? 3 : 0;
    else
        r->compartment = n1->compartment;
}

// The keyword name: the caller's name cut to 64 characters, or the next free placeholder. Returns the
// keyword that already has the caller's name under P, or 0.
std::uint32_t ChooseName(char16_t *name, int node_type, const perTreenode *p, char (&kw)[kKeywordNameMax + 1]) {
    if (name) {
        if (cvplat::U16Length(name) > kKeywordNameMax)
            name[kKeywordNameMax] = u'\0';
        CvMarkup_KeywordizeW(kw, name, kKeywordNameMax, 0, 0);
        return LookUpUnder(kw, p);
    }
    do {
        char placeholder[32];
        std::snprintf(placeholder, sizeof placeholder, node_type == CV_NT_TAB ? "NewTab%u" : "NewKeyword%u",
                      g_new_keyword_counter++);
        CvMarkup_KeywordizeA(kw, placeholder, kKeywordNameMax, 0, 0);
    } while (LookUpUnder(kw, p));
    return 0;
}

// The item of the keyword that has the name already, in the tree the caller works in. No item is made
// for a name that is taken: it would carry a record that no keyword owns.
HTREEITEM ItemOfTakenName(std::uint32_t found, int32_t tree_kind) {
    const perTreenode *fr = Record(found);
    if (tree_kind == CV_TREE_ACTIVE)
        return fr ? fr->active_tree_item : nullptr;
    if (tree_kind == CV_TREE_ALL_TAGS)
        return fr ? fr->all_tags_item : nullptr;
    return nullptr;
}

// The tree item: the caller's existing item relabelled, or a new one; the record remembers it.
HTREEITEM PlaceItem(CTreeCtrl *tree, HTREEITEM existing_item, const char16_t *name, const std::u16string &label,
                    perTreenode *r, HTREEITEM parent_item, HTREEITEM insert_after, int32_t tree_kind) {
    HTREEITEM item = existing_item;
    if (existing_item) {
        tree->SetItemText(existing_item, name ? name : label.c_str());
        tree->SetItemData(existing_item, reinterpret_cast<DWORD_PTR>(r));
    } else {
        item = tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label.c_str(), kNewItemImage,
                                kNewItemImage, 0, 0, reinterpret_cast<LPARAM>(r), parent_item, insert_after);
    }
    if (tree_kind == CV_TREE_ACTIVE) {
        r->active_tree_item = item;
        r->active_tree_state = -1;
    } else if (tree_kind == CV_TREE_ALL_TAGS) {
        r->all_tags_item = item;
    }
    return item;
}

// Parameter settings of the level above: below a choice a tab becomes a pointer and a keyword a choice
// item; below a parameter the keyword is named as its value type writes it. Returns the node type.
int ApplyLevelParameters(const perTreenode *p, int node_type, perTreenode *r, const char *kw) {
    int type = node_type;
    if (p && p->param_type == 12) {
        if (type == CV_NT_TAB || type == CV_NT_BUTTONTAB)
            type = CV_NT_POINTER;
        if (CvIsTabOrButtonKind(static_cast<std::uint32_t>(type)))
            r->node_flags |= CV_NF_CHOICE_ITEM;
    }
    if (p && p->param_type != 0 && CvIsTabOrButtonKind(static_cast<std::uint32_t>(type))) {
        if (p->data_type == 2 || p->data_type == 17) {
            ReplaceNodeName(r, CopyText(kw, "aps1"));
        } else if (p->data_type == 14) {
            char *escaped = nullptr;
            CvMarkup_EscapeXMLStringA(&escaped, kw, 0, 0, "aps1");
            ReplaceNodeName(r, escaped);
        } else {
            r->code = 0;
        }
    }
    return type;
}

// Placement in the keyword graph: without a namespace below the no-namespace attractor, else below N1,
// taking creation guidance from the tab above. False when the name is taken there.
bool PlaceInGraph(const char *kw, int type, const perTreenode *p, const perTreenode *n1, perTreenode *r,
                  std::uint64_t t, std::uint32_t &k, std::uint32_t &root) {
    if ((!p || p->root == 0) && !PlacedWithoutNamespace(type)) {
        const std::uint32_t attractor = CvDbE_GetAttractorList(CV_ATTRACTOR_NO_NAMESPACE)->keyword;
        k = CvDb_FindOrCreateKeyword(kw, CV_CREATE_PLAIN, attractor, r, 0, static_cast<std::uint32_t>(t),
                                     static_cast<std::uint32_t>(t >> 32));
        // A keyword of that name already there keeps its own record.
        if (k == 0 || (Record(k) && Record(k) != r))
            return false;
        root = attractor;
        return true;
    }
    if (LookUpUnder(kw, p))
        return false;
    std::uint32_t tab = 0;
    for (std::uint32_t a = n1->keyword, steps = 0; a != 0 && steps < g_kw.count; ++steps) {
        const perTreenode *ar = Record(a);
        if (ar && CvIsTabOrButtonKind(ar->node_type)) {
            tab = a;
            break;
        }
        if (g_kw.parents[a] == a)
            break;
        a = g_kw.parents[a];
    }
    k = CvDb_FindOrCreateKeyword(kw, CV_CREATE_PLAIN, n1->keyword, r, 0, static_cast<std::uint32_t>(t),
                                 static_cast<std::uint32_t>(t >> 32));
    if (tab && (Record(tab)->node_flags2 & CV_NF2_CREATION_GUIDANCE))
        r->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    root = n1->root;
    return true;
}

// The placed keyword's record: its keyword, type and time, and its name as the friendly name.
void CompleteRecord(perTreenode *r, std::uint32_t k, std::uint32_t root, int type, std::uint64_t t, const char *kw,
                    const perTreenode *n1, const char *language) {
    g_kw.support[k] = r;
    r->root = root;
    r->keyword = k;
    r->node_type = static_cast<std::uint8_t>(type);
    r->initial_node_type = static_cast<std::uint8_t>(type);
    r->creation_time = t;
    r->image_count2 = 0;
    r->node_flags2 |= CV_NF2_MADE_NODE_2;

    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, kw, 0, 0, "kwg3");
    if (n1->param_type != 0)
        ReplaceNodeName(r, CopyText(escaped, "aps2"));
    CvDb_ChangeFriendlyStringA(r, escaped, language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    CvMarkupFree(escaped);
    CvDb_LinkWaitingSlots(k);
}

} // namespace

HTREEITEM CvDb_MakeNewNode(CTreeCtrl *tree, HTREEITEM parent_item, intptr_t /*ignored1*/, uint32_t anchor_keyword,
                           char16_t *name, HTREEITEM existing_item, int32_t node_type, int32_t tree_kind,
                           CTreeCtrl *all_tags_tree, CTreeCtrl *active_tree, intptr_t /*ignored2*/,
                           HTREEITEM insert_after, const char *language, CV_KWLIST_STRUCT_T *user_prefixes,
                           CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position, const char *user_name,
                           CV_KWLIST_STRUCT_T *icon_list) {
    if (!tree)
        return nullptr;
    StoreGuard lock(StoreMutex());
    if (tree_kind == CV_TREE_ACTIVE)
        g_active_tree_changed = 1;
    const std::uint64_t t = Now();

    perTreenode *n0 = ParentRecord(tree, parent_item, anchor_keyword);
    if (!n0)
        return nullptr;
    // Work below someone else's vocabulary goes into the user's own module there.
    if (static_cast<intptr_t>(tree->GetItemData(parent_item)) != CV_ANCHOR_ITEM_DATA) {
        const std::uint32_t place =
            OwnedPlaceFor(n0->keyword, user_prefixes, undo_list, undo_position, t, user_name ? user_name : "");
        n0 = place != 0 ? Record(place) : nullptr;
        if (!n0)
            return nullptr;
    }
    const Levels levels = LevelsOf(n0, user_prefixes);
    perTreenode *n1 = levels.n1;
    perTreenode *p = levels.p;

    perTreenode *existing_record =
        existing_item ? AsRecord(reinterpret_cast<void *>(tree->GetItemData(existing_item))) : nullptr;
    const bool made_record = existing_record == nullptr;
    perTreenode *r =
        made_record ? static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "mnn1")) : existing_record;
    auto give_up = [&]() -> HTREEITEM {
        if (made_record)
            CvMarkupFree(r);
        return nullptr;
    };
    StartRecord(r, n1, node_type, !existing_item);

    char kw[kKeywordNameMax + 1] = {};
    if (const std::uint32_t found = ChooseName(name, node_type, p, kw)) {
        give_up();
        return ItemOfTakenName(found, tree_kind);
    }
    const std::u16string label = cvplat::Utf8ToUtf16(kw);
    HTREEITEM item = PlaceItem(tree, existing_item, name, label, r, parent_item, insert_after, tree_kind);
    const int type = ApplyLevelParameters(p, node_type, r, kw);

    std::uint32_t k = 0;
    std::uint32_t root = 0;
    if (!PlaceInGraph(kw, type, p, n1, r, t, k, root)) {
        if (!existing_item && item)
            tree->DeleteItem(item);
        return give_up();
    }
    CvDbE_AddingNode(Record(root), 0, nullptr, nullptr, nullptr, 0);
    CompleteRecord(r, k, root, type, t, kw, n1, language);

    if (parent_item)
        tree->Expand(parent_item, TVE_EXPAND);
    if (!name && (r->display_flags & CV_DF_NEW_BY_USER))
        tree->EditLabel(item);
    if (tree_kind == CV_TREE_ALL_TAGS) {
        SetIcon(all_tags_tree, tree, r->all_tags_item, r, user_prefixes, icon_list);
    } else if (tree_kind == CV_TREE_ACTIVE) {
        SetIcon(active_tree, tree, r->active_tree_item, r, user_prefixes, icon_list);
        if (perTreenode *rr = Record(root); rr && rr->all_tags_item && all_tags_tree) {
            std::int32_t reserved = 0;
            std::int32_t busy = 0;
            CvDbT_DrawTree(0, nullptr, all_tags_tree, rr->all_tags_item, TVI_LAST, rr, root, CV_TREE_ALL_TAGS, 0, 2,
                           tree, 1, nullptr, user_prefixes, &reserved, &busy, language, nullptr);
            all_tags_tree->EnsureVisible(rr->all_tags_item);
        }
    }
    return item;
}
