// The keyword operations that change the shape of trees: keywords put into or taken out of the TagSet
// tree (whose undo puts back the whole tree saved before the change), node creation for typed TAP buttons
// and label editing, creation guidance, moves of keywords and attractors, and anchor points. Called by
// the engine in corvanedoc_keyword_ops.cpp once the item's keyword has been found again; GUI thread only.
#include "document/corvanedoc.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/list_items.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "document/corvanedoc_internal.h"
#include "document/keyword_ops_internal.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tags_for_buttons.h"
#include "tagtrees/tap_layout.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace cvkeyops;

namespace {

enum : int {
    kOneKeyword = 140,
    kListed = 141,
    kBelowAnchor = 142,
    kMoveBelowAnchor = 143,
    kListedAlone = 144,
    kGuidance = 300,
    kMoveAttractor = 301,
    kMoveKeyword = 303,
    kCommitTyped = 311,
    kCreateNamed = 312,
    kAnchorPoint = 313,
    kCompleteEdited = 314,
    kPutAgain = 315,
};
enum : std::uint64_t { kAdd = 1, kRemove = 2 };
// Anchor states of operation 313.
enum : std::uint64_t { kAnchorFound = 1, kAnchorMade = 2 };
// The node's second flag word: a TAP node the user committed.
constexpr std::uint64_t kCommittedNode = 0x40000;
// TCM_SETITEM's image of a committed new tab.
constexpr int kCommittedTabImage = 15;
constexpr std::uint32_t kKeywordChars = 64;

CTreeCtrl *ActiveTree(CCorvaneDoc *doc) {
    return doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
}
CTreeCtrl *AllTagsTree(CCorvaneDoc *doc) {
    return doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
}
const char *FirstOwner(const CCorvaneDoc *doc) {
    const CV_KWLIST_STRUCT_T &owners = doc->m_AdditionalUserNames;
    return owners.count > 0 && owners.keys ? reinterpret_cast<const char *>(owners.keys[0]) : nullptr;
}

// ---- the TagSet tree: saved items, insertion and removal ----

// Puts back the TagSet tree that was saved before the change, with the All Tags check marks its entries
// set, and the changed flag as it was.
void RestoreSavedItems(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_KWLIST_STRUCT_T *saved) {
    CTreeCtrl *active = ActiveTree(doc);
    if (!active || !saved)
        return;
    CvDb_WasActiveTreeChanged();
    if (doc->m_pTagTreeView) {
        CTagTreeCtrl &allTags = doc->m_pTagTreeView->m_tree;
        if (HTREEITEM root = allTags.GetRootItem())
            allTags.SetCheckRecursive(root, TRUE, FALSE);
    }
    HTREEITEM root = active->GetRootItem();
    if (!root)
        return;
    CvDbu_ClearSubTree(active, root, 1, 1, 1, AllTagsTree(doc), nullptr);
    RestoreTreeItems(doc, active, root, AllTagsTree(doc), saved, nullptr, nullptr);
    if (item->state_before != 0)
        CvDb_SetWasActiveTreeChanged();
    else
        CvDb_ResetWasActiveTreeChanged();
}

void InsertInActiveTree(CCorvaneDoc *doc, perTreenode *node, int alone, HTREEITEM under = nullptr,
                        HTREEITEM after = TVI_LAST) {
    CTreeCtrl *active = ActiveTree(doc);
    HTREEITEM root = active ? active->GetRootItem() : nullptr;
    if (!root || !node)
        return;
    CvDb_InsertActiveTreePath(node, active, AllTagsTree(doc), alone, 1, &doc->m_AdditionalUserNames, 0, nullptr,
                              doc->GetInterfaceLanguage().c_str(), under ? under : root, after, under ? 1 : 0);
}

void RemoveFromActiveTree(CCorvaneDoc *doc, std::uint32_t keyword, bool clearMarks) {
    perTreenode *node = CvDbu_GetTS(keyword);
    if (!node)
        return;
    if (doc->m_pTagTreeView) {
        if (perTreenode *parent = CvDbE_GetEffectiveParentTS(keyword, nullptr, FirstOwner(doc)))
            doc->m_pTagTreeView->RemoveFromActiveTree(parent);
        if (clearMarks && node->all_tags_item)
            doc->m_pTagTreeView->m_tree.SetCheckRecursive(node->all_tags_item, TRUE, FALSE);
    }
}

// The store's changed flag of the TagSet tree: kept as it was before the change (mode 1), then set.
void NoteActiveTreeBefore(CV_UNDO_ITEM_T *item, int mode) {
    if (mode == kRecord)
        item->state_before = static_cast<std::uint64_t>(CvDb_WasActiveTreeChanged());
}
void MarkActiveTreeChanged(CV_UNDO_ITEM_T *item, int mode) {
    CvDb_SetWasActiveTreeChanged();
    if (mode == kRecord)
        item->state_after = 1;
}

// The item set's listed keywords as they are now; entries whose paths no longer resolve are left out.
std::vector<std::uint32_t> ListedKeywords(CCorvaneDoc *doc, CV_UNDO_DETAILS_T *set, int mode) {
    std::vector<std::uint32_t> out;
    CV_KWLIST_STRUCT_T *list = set ? set->text_list : nullptr;
    for (int i = 0; list && i < list->count; ++i) {
        auto keyword = static_cast<std::uint32_t>(list->values[i]);
        if (mode == kRecord) {
            if (list->keys[i] == 0)
                list->keys[i] = reinterpret_cast<uintptr_t>(KeywordPath(keyword, "frex"));
        } else if (!FindAgain(doc, reinterpret_cast<const char *>(list->keys[i]), &keyword)) {
            continue;
        }
        list->values[i] = keyword;
        out.push_back(keyword);
    }
    return out;
}

void ListedOperation(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, int mode) {
    CV_UNDO_DETAILS_T *set = Details(item);
    if (!set)
        return;
    if (mode == kUndo) {
        RestoreSavedItems(doc, item, set->list);
        return;
    }
    NoteActiveTreeBefore(item, mode);
    const std::vector<std::uint32_t> keywords = ListedKeywords(doc, set, mode);
    CTreeCtrl *active = ActiveTree(doc);
    HTREEITEM root = active ? active->GetRootItem() : nullptr;
    const int code = item->item_kind;
    if (code == kPutAgain) {
        for (std::uint32_t k : keywords) {
            perTreenode *shown = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(k));
            if (!shown || !shown->active_tree_item || !active)
                continue;
            CvDbE_PutTsInActiveTree(shown, active->GetParentItem(shown->active_tree_item), TVI_LAST, active,
                                    AllTagsTree(doc), 2, 1, 1, &doc->m_AdditionalUserNames, 0, nullptr,
                                    doc->GetInterfaceLanguage().c_str(), 0);
        }
    } else if (code == kBelowAnchor || code == kMoveBelowAnchor) {
        HTREEITEM parent = nullptr, position = nullptr;
        HTREEITEM anchor = active ? CvDbE_GetAnchorNode(active, AsPointer<const char>(SecondValue(item)),
                                                        &doc->m_AdditionalUserNames, 0, &parent, &position)
                                  : nullptr;
        if (!anchor)
            return;
        // The recorders put one keyword into each item; a longer list is taken from its last entry back,
        // every second one.
        for (int i = static_cast<int>(keywords.size()) - 1; i >= 0; i -= 2) {
            perTreenode *node = CvDbu_GetTS(keywords[static_cast<std::size_t>(i)]);
            if (!node)
                continue;
            if (code == kBelowAnchor) {
                InsertInActiveTree(doc, node, 0, anchor);
            } else if (node->active_tree_item) {
                CV_KWLIST_STRUCT_T below{0, 0, 1, nullptr, nullptr};
                SaveTreeItems(active, node->active_tree_item, 0, &below, "sea9");
                CvDbu_ClearSubTree(active, node->active_tree_item, 1, 0, 1, AllTagsTree(doc), nullptr);
                RestoreTreeItems(doc, active, anchor, AllTagsTree(doc), &below, anchor, TVI_LAST);
                CvMarkup_FreeKwAllocList(&below);
            }
        }
    } else {
        const bool wasEmpty = root && !active->GetChildItem(root);
        for (std::uint32_t k : keywords) {
            if (SecondValue(item) == kAdd)
                InsertInActiveTree(doc, CvDbu_GetTS(k), code == kListedAlone ? 1 : 0);
            else if (SecondValue(item) == kRemove)
                RemoveFromActiveTree(doc, k, true);
        }
        if (SecondValue(item) == kAdd && wasEmpty)
            active->Expand(root, TVE_EXPAND);
    }
    MarkActiveTreeChanged(item, mode);
}

void OneKeywordOperation(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, int mode) {
    if (mode == kUndo) {
        RestoreSavedItems(doc, item, AsPointer<CV_KWLIST_STRUCT_T>(item->details));
        return;
    }
    NoteActiveTreeBefore(item, mode);
    if (SecondValue(item) == kAdd) {
        InsertInActiveTree(doc, CvDbu_GetTS(item->keyword), 0);
        if (CTreeCtrl *active = ActiveTree(doc); active && active->GetRootItem())
            active->Expand(active->GetRootItem(), TVE_EXPAND);
    } else if (SecondValue(item) == kRemove) {
        RemoveFromActiveTree(doc, item->keyword, true);
    }
    MarkActiveTreeChanged(item, mode);
}

// ---- operation records ----

// Destroys a keyword that an operation made, taking its items out of the trees first: the store keeps a
// destroyed keyword's record, and the trees would go on showing it.
void DestroyCreated(CCorvaneDoc *doc, std::uint32_t keyword) {
    if (perTreenode *node = CvDbu_GetTS(keyword)) {
        if (CTreeCtrl *active = ActiveTree(doc); active && node->active_tree_item)
            CvDbu_ClearSubTree(active, node->active_tree_item, 1, 0, 1, AllTagsTree(doc), nullptr);
        if (CTreeCtrl *allTags = AllTagsTree(doc); allTags && node->all_tags_item)
            CvDbu_ClearSubTree(allTags, node->all_tags_item, 3, 0, 1, allTags, nullptr);
    }
    CvDbE_DestroyKeyword(keyword, 1, 0);
}

// Finds the record's keyword again from its path; 0 with no keyword, false when the path is stale.
bool FindRecordKeyword(CCorvaneDoc *doc, int mode, std::uint32_t *keyword, char **path, const char *tag) {
    if (*keyword == 0 && !*path)
        return true;
    if (mode == kRecord) {
        if (!*path)
            *path = KeywordPath(*keyword, tag);
        return true;
    }
    return FindAgain(doc, *path, keyword);
}

void MoveKeyword(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode) {
    perTreenode *node = CvDbu_GetTS(item->keyword);
    if (!node)
        return;
    const std::uint32_t k = item->keyword;
    if (mode == kUndo) {
        std::uint32_t parent = 0, sibling = 0;
        if (!FindAgain(doc, r->texts[4], &parent) || !FindAgain(doc, r->texts[3], &sibling))
            return;
        if (parent == 0)
            return;
        CvDbE_MoveKeywordItem(parent, sibling, node);
        CvDbu_SetKeywordStatus(k, 0x1800, static_cast<unsigned long>(item->state_before));
    } else {
        if (!FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "frer") ||
            !FindRecordKeyword(doc, mode, &r->root, &r->texts[2], "frer"))
            return;
        if (mode == kRecord) {
            const std::uint32_t parent = CvDbu_GetParentKW(k);
            const std::uint32_t sibling = CvDbE_FindSibling(k);
            r->texts[4] = KeywordPath(parent, "frer");
            r->texts[3] = KeywordPath(sibling, "frer");
            item->state_before = CvDbu_LookupKeywordStatus(k);
        }
        CvDbE_MoveKeywordItem(r->parent, r->root, node);
        if (mode == kRecord)
            item->state_after = CvDbu_LookupKeywordStatus(k);
    }
    // Replays find the keyword where this run left it.
    RefreshPath(&item->path, k, "frec");
}

void MoveAttractor(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode) {
    const int number = static_cast<int>(r->creation_time & 0xffffffffu);
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(number);
    if (!attractor || !FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "frer"))
        return;
    CTreeCtrl *allTags = AllTagsTree(doc);
    HTREEITEM &shown = attractor->items[3];
    if (shown && allTags) {
        allTags->DeleteItem(shown);
        shown = nullptr;
    }
    CvDbE_FlushAttractorParentFlags(number);
    const std::uint32_t keyword = mode == kUndo ? item->keyword : r->parent;
    attractor->keyword = keyword;
    if (char *path = KeywordPath(keyword, "al4p")) {
        void *old = attractor->folder_path;
        if (old)
            CvMarkup_Free(&old);
        attractor->folder_path = TaggedCopy16(cvplat::Utf8ToUtf16(path), "al4p");
        void *p = path;
        CvMarkup_Free(&p);
    }
    perTreenode *visible = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(keyword));
    if (visible && visible->all_tags_item && allTags && number > 0 && number < 32)
        CvDbE_InsertAttractors(3, 1u << number, allTags, visible->all_tags_item, nullptr);
}

// The item that operation 313 looks at: the one after the target's TagSet item, or the first child of
// the moved node's TagSet item (of the root when it has none).
HTREEITEM ExaminedItem(CTreeCtrl *active, perTreenode *moved, perTreenode *target, HTREEITEM *parent) {
    *parent = moved && moved->active_tree_item ? moved->active_tree_item : active->GetRootItem();
    if (target && target->active_tree_item && active->GetParentItem(target->active_tree_item) == *parent)
        return active->GetNextSiblingItem(target->active_tree_item);
    return *parent ? active->GetChildItem(*parent) : nullptr;
}

void AnchorPoint(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode) {
    CTreeCtrl *active = ActiveTree(doc);
    if (!active || !FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "frer") ||
        !FindRecordKeyword(doc, mode, &r->root, &r->texts[2], "frer"))
        return;
    perTreenode *moved = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(r->parent));
    perTreenode *target = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(r->root));
    HTREEITEM parent = nullptr;
    HTREEITEM examined = ExaminedItem(active, moved, target, &parent);
    const bool isAnchor =
        examined && static_cast<LPARAM>(active->GetItemData(examined)) == static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA);
    if (mode == kUndo) {
        if (isAnchor && !active->GetChildItem(examined) && r->time_stamp2 == kAnchorMade)
            CvDbu_ClearSubTree(active, examined, 1, 0, 1, AllTagsTree(doc), nullptr);
        return;
    }
    if (isAnchor) {
        r->time_stamp2 = kAnchorFound;
        return;
    }
    HTREEITEM after = target && target->active_tree_item && active->GetParentItem(target->active_tree_item) == parent
                          ? target->active_tree_item
                          : nullptr;
    HTREEITEM anchor = parent ? CvDbE_InsertAnchorPoint(active, parent, after) : nullptr;
    if (!anchor)
        return;
    r->time_stamp2 = kAnchorMade;
    item->flags |= kAnchorInserted;
    item->anchor_item = AsWord(anchor);
    item->insertion_point = AsWord(TVI_LAST);
}

// The item before the one at position, when it left an anchor for this one.
const CV_UNDO_ITEM_T *AnchorLeftBefore(CCorvaneDoc *doc, int position) {
    CV_KWLIST_STRUCT_T *list = &doc->m_UndoList.list;
    const int before = position - 1;
    if (before < 0 || before >= list->count || list->values[before] != CV_UNDO_ITEM)
        return nullptr;
    const auto *previous = reinterpret_cast<const CV_UNDO_ITEM_T *>(list->keys[before]);
    return previous->flags & kAnchorInserted ? previous : nullptr;
}

// From the keyword up, the first tab-like node (a tab, button or buttontab, bypassed or not, code 88) or
// namespace root.
perTreenode *TabLikeAncestor(std::uint32_t keyword) {
    for (std::uint32_t k = keyword, steps = 0; k != 0 && steps < 4096; ++steps) {
        perTreenode *node = CvDbu_GetTS(k);
        if (node) {
            switch (node->node_type) {
            case CV_NT_TAB:
            case CV_NT_BUTTON:
            case CV_NT_BUTTONTAB:
            case CV_NT_BYPASSED_TAB:
            case CV_NT_BYPASSED_BUTTON:
            case CV_NT_BYPASSED_BUTTONTAB:
            case CV_NT_TABLIKE:
                return node;
            default:
                break;
            }
            if (node->root == k)
                return node;
        }
        const std::uint32_t parent = CvDbu_GetParentKW(k);
        if (parent == k)
            return node;
        k = parent;
    }
    return nullptr;
}

// Makes the typed node again below the subject (operations 311, 312 and 314 in mode 3).
void CreateAgain(CCorvaneDoc *doc, int position, CV_UNDO_DETAILS_T *r, int nodeType) {
    perTreenode *parent = CvDbu_GetTS(r->parent);
    if (!parent || !r->texts[2])
        return;
    perTreenode *tab = TabLikeAncestor(r->parent);
    HTREEITEM anchor = nullptr, insertAfter = TVI_LAST;
    if (const CV_UNDO_ITEM_T *previous = AnchorLeftBefore(doc, position)) {
        anchor = AsPointer<std::remove_pointer_t<HTREEITEM>>(previous->anchor_item);
        insertAfter = AsPointer<std::remove_pointer_t<HTREEITEM>>(previous->insertion_point);
    }
    const std::u16string caption = cvplat::Utf8ToUtf16(r->texts[2]);
    int status = 0;
    const std::uint32_t made =
        CreateTagForButton(doc, caption.c_str(), parent, tab ? tab : parent, nodeType, &status, anchor, insertAfter);
    if (made == 0)
        return;
    r->partner = made;
    void *old = r->texts[1];
    if (old)
        CvMarkup_Free(&old);
    r->texts[1] = KeywordPath(made, "fret");
}

// Undo of a creation: the keyword made, found again by its path, goes.
void UndoCreation(CCorvaneDoc *doc, CV_UNDO_DETAILS_T *r) {
    std::uint32_t created = r->partner;
    if (r->partner != 0 && FindAgain(doc, r->texts[1], &created))
        DestroyCreated(doc, created);
}

void CommitTyped(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode, int position) {
    if (!FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "fret"))
        return;
    if (mode == kUndo) {
        UndoCreation(doc, r);
        return;
    }
    if (mode == kRedo) {
        CreateAgain(doc, position, r, static_cast<int>(r->node_type));
        if (perTreenode *node = CvDbu_GetTS(r->partner); node && r->texts[2]) {
            const std::u16string typed = cvplat::Utf8ToUtf16(r->texts[2]);
            CvDbE_ChangeName(node, typed.c_str(), typed.c_str(), doc->GetInterfaceLanguage().c_str(), 0, 1);
        }
        return;
    }
    // Mode 1: the TAP pane made the node while the user typed; it becomes a committed node of that name.
    perTreenode *node = CvDbu_GetTS(r->partner);
    if (!node)
        return;
    if (auto *tabs = AsPointer<CWhackTabCtrl>(r->time_stamp2)) {
        r->time_stamp2 = 0;
        TCITEMW tab{};
        tab.mask = TCIF_IMAGE;
        tab.iImage = kCommittedTabImage;
        tabs->SetItem(static_cast<int>(SecondValue(item)), &tab);
    }
    perTreenode *tabNode = TabLikeAncestor(r->parent);
    if (r->texts[2]) {
        char name[kKeywordChars] = {};
        CvMarkup_KeywordizeA(name, r->texts[2], kKeywordChars - 1, 0, 0);
        // A name that is taken below the tab leaves the pending node's name as it is.
        if (!tabNode || CvDbE_LookUpKeyword(name, tabNode->keyword, CV_LOOKUP_SAME_NAMESPACE, 0, 0) == 0) {
            const std::u16string typed = cvplat::Utf8ToUtf16(r->texts[2]);
            CvDbE_ChangeName(node, typed.c_str(), typed.c_str(), doc->GetInterfaceLanguage().c_str(), 0, 1);
        }
    }
    node->node_flags2 |= kCommittedNode;
    const std::u16string shown = [&] {
        char16_t *name =
            CvDbE_GetFriendlyName(node->keyword, doc->GetInterfaceLanguage().c_str(), 0, "fret", nullptr, 0);
        std::u16string text = name ? name : u"";
        void *p = name;
        if (p)
            CvMarkup_Free(&p);
        return text;
    }();
    if (CTreeCtrl *active = ActiveTree(doc); active && node->active_tree_item) {
        active->SetItemText(node->active_tree_item, shown.c_str());
        DrawTapInterface(node->active_tree_item, 1, -1, doc, 1, 1, 1);
    }
    if (CTreeCtrl *allTags = AllTagsTree(doc); allTags && node->all_tags_item)
        allTags->SetItemText(node->all_tags_item, shown.c_str());
    RefreshPath(&r->texts[1], node->keyword, "fret");
    if (doc->m_pTabView)
        doc->m_pTabView->m_pLastCreated = node;
    r->node_type = node->node_type;
}

// position: the undo position (mode 1, advanced past what the guidance records) or the item's index.
void CreateNamed(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode, int *position) {
    if (!FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "frer"))
        return;
    if (mode == kUndo) {
        UndoCreation(doc, r);
        return;
    }
    if (mode == kRedo) {
        CreateAgain(doc, *position, r, static_cast<int>(SecondValue(item)));
        return;
    }
    if (r->partner == 0 && item->item_kind == kCreateNamed && doc->m_pTabView && r->texts[2]) {
        // A TAP button being committed: the pane makes the node now, the record's flags word quiet.
        const std::u16string caption = cvplat::Utf8ToUtf16(r->texts[2]);
        if (perTreenode *made = doc->m_pTabView->CreateButtonTag(1, caption.c_str(), static_cast<int>(r->time_stamp2)))
            r->partner = made->keyword;
    }
    perTreenode *node = CvDbu_GetTS(r->partner);
    if (!node)
        return;
    item->state_after = static_cast<std::uint64_t>(CvDb_WasActiveTreeChanged());
    if (perTreenode *guidance = CvDbE_GetCreateGuidance(node, 0, 0, node->root, nullptr, nullptr)) {
        const std::uint64_t context = r->creation_time;
        CvDbE_CreateAutoBranches(node, guidance, static_cast<std::uint32_t>(context),
                                 static_cast<std::uint32_t>(context >> 32), 0, nullptr, &doc->m_UndoList.list, position,
                                 &doc->m_AdditionalUserNames);
        // The branches join the TagSet tree as one item, undone with the tree saved before.
        auto *set = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        set->detail_type = CV_UNDO_DETAILS_LISTS;
        set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        set->text_list->owned = 1;
        CvMarkup_ModifyKwList(set->text_list, 0, node->keyword, CV_KW_APPEND, "spl1");
        set->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        set->list->owned = 1;
        if (CTreeCtrl *active = ActiveTree(doc); active && active->GetRootItem())
            SaveTreeItems(active, active->GetRootItem(), 0, set->list, "sea8");
        doc->ApplyKeywordChange(position, kRecord, 0, AsWord(set), kAdd, kListed, 0);
    }
    RefreshPath(&r->texts[1], node->keyword, "frer");
    r->node_type = static_cast<std::uint32_t>(SecondValue(item));
}

void GuidanceNode(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, CV_UNDO_DETAILS_T *r, int mode) {
    if (!FindRecordKeyword(doc, mode, &r->parent, &r->texts[0], "cp0j"))
        return;
    if (mode == kUndo) {
        // The item holds no keyword until Redo makes the guidance again, so the replay does not look for
        // the destroyed one.
        if (item->keyword != 0)
            DestroyCreated(doc, item->keyword);
        item->keyword = 0;
        return;
    }
    perTreenode *subject = CvDbu_GetTS(r->parent);
    item->keyword = 0;
    // Only a guidance node made here is this item's to take away: one that applied already stays.
    if (!subject || CvDbE_MakeNewCreationGuidanceNode(subject, 0, 0, 0) != CV_GUIDANCE_MADE)
        return;
    perTreenode *guidance =
        CvDbE_GetCreateGuidance(subject, 0, static_cast<int>(SecondValue(item)), subject->root, nullptr, nullptr);
    if (!guidance)
        return;
    item->keyword = guidance->keyword;
    RefreshPath(&item->path, guidance->keyword, "cp0j");
}

} // namespace

namespace cvkeyops {

bool ApplyTreeOperation(CCorvaneDoc *doc, CV_UNDO_ITEM_T *item, int mode, int *position) {
    const int code = item->item_kind;
    switch (code) {
    case kOneKeyword:
        OneKeywordOperation(doc, item, mode);
        return true;
    case kListed:
    case kBelowAnchor:
    case kMoveBelowAnchor:
    case kListedAlone:
    case kPutAgain:
        ListedOperation(doc, item, mode);
        return true;
    case kGuidance:
    case kMoveAttractor:
    case kMoveKeyword:
    case kCommitTyped:
    case kCreateNamed:
    case kAnchorPoint:
    case kCompleteEdited:
        break;
    default:
        return false;
    }
    CV_UNDO_DETAILS_T *r = Details(item);
    if (!r)
        return true;
    // The item's own index: in mode 1 the position has already moved past it.
    const int index = mode == kRecord ? *position - 1 : *position;
    switch (code) {
    case kGuidance:
        GuidanceNode(doc, item, r, mode);
        break;
    case kMoveAttractor:
        MoveAttractor(doc, item, r, mode);
        break;
    case kMoveKeyword:
        MoveKeyword(doc, item, r, mode);
        break;
    case kCommitTyped:
        CommitTyped(doc, item, r, mode, index);
        break;
    case kCreateNamed:
    case kCompleteEdited:
        CreateNamed(doc, item, r, mode, position);
        break;
    case kAnchorPoint:
        AnchorPoint(doc, item, r, mode);
        break;
    default:
        break;
    }
    return true;
}

} // namespace cvkeyops
