// The drop of dragged tag-tree nodes and attractors: the entry point the tree panes and the TAP pane call
// (decide, show, carry out), the release step that asks the user when needed, carrying out the chosen
// candidate as undo groups, and the drag tracking over the two trees that fills the drop fields on every
// mouse move. The analysis itself is corvanedoc_drop_decide.cpp. GUI thread only.
#include "document/corvanedoc.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvstore/active_tree.h"
#include "cvstore/display_paths.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/list_items.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/corvanedoc_internal.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/drop_choice_dlg.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_tree_view.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in nDropPosition for a drop into an item, where there is no place between two siblings to
// count.
constexpr std::uint32_t kNoPosition = 0xffffffffu;
// The band at an item's top and bottom edge that drops before or after it rather than into it.
constexpr int kEdgeBand = 3;
// Where the drag image follows the mouse.
constexpr POINT kImageOffset{-10, 13};
// Regions of CTagTreeCtrl::GetDragZone.
enum : int { kInside = 0, kAbove = 2, kBelow = 4 };
// Candidate codes that carry something out.
enum : int {
    // ExecuteDrop leaves on this code before it touches a tree or opens an undo group.
    kRefused = 0,
    kMove = 1,
    kIndependentCopy = 2,
    kDisplayInside = 6,
    kDisplayHere = 11,
    kCrossCompartment = 12,
    // Carried out together with kMove; the two differ just in the last argument of the keyword
    // change. ConfirmDrop does not ask about it when it is the single candidate.
    kMoveWithinPointers = 18,
    kEquate = 19,
    kMigrate = 20,
    // The same operation as kMigrate, run with migrate mode 4 in place of 2.
    kMigrateGrab = 21,
    kAnchorInside = 22,
    // Despite the name, the description calls this place "after" the previous sibling, or "first"
    // when there is none.
    kAnchorBefore = 23,
};
// Keyword operations and redraw codes of the groups.
enum : int {
    kVersionStep = 99,
    kMoveBelowAnchor = 143,
    kMoveAttractor = 301,
    kMoveKeyword = 303,
    kAnchorPoint = 313,
    kRedrawTapTitle = 202,
    kRedrawEverything = 203,
    kSaveTagSet = 205,
    kRedrawTapAndCheck = 206,
};
// A single candidate of code 11 asks each time: its bit is the device-arrival question's, which no drop may
// clear.
constexpr int kAlwaysAskCode = kDisplayHere;

// A dragged item is either a node pointer or an attractor number with a tag in its low three bits.
// The item 43 is 5 * 8 + 3, so it is attractor 5, and item >> 3 gives the number back. This relies
// on node addresses never ending in those tag bits.
bool IsAttractorItem(uintptr_t item) {
    return (item & 7) == 3;
}

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

// The help text of a part of an undo group's description.
std::u16string UndoHelp(const char *group, const char *part) {
    std::string key = "A Reorganization of CVAP/Globals/Undo-Redo/";
    key.append(group).append("/").append(part);
    return Help(key.c_str());
}

// Null for keyword 0 and for a keyword without a node. Otherwise the caller owns the path and
// gives it back with FreeBlock.
char *TaggedPath(std::uint32_t keyword, const char *tag) {
    perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
    return node ? CvDb_CreatePath(node, tag, 0) : nullptr;
}

// CvMarkup_Free gets the address of this function's own copy of the pointer, so the caller's
// pointer keeps its old value and must not be used afterwards. Null is accepted, which lets
// callers free optional paths without a check.
void FreeBlock(void *block) {
    if (block)
        CvMarkup_Free(&block);
}

// The record starts zeroed, so each case fills in just the fields its operation reads. It is then
// handed to ApplyKeywordChange as a word and is not freed by the code that made it.
CV_UNDO_DETAILS_T *NewRecord(int detailType) {
    auto *r = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    r->detail_type = detailType;
    return r;
}

// Keyword changes take their operands as 64-bit words, so records and texts travel as widened
// pointers; null becomes 0.
std::uint64_t Word(const void *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The 64-bit time stamp of now in the user's time zone (its setting counts half hours from -24).
std::uint64_t DropTimeStamp(int zoneSetting) {
    // Setting 35 is 11 half hours, passed as 5 hours and 30 minutes. Division and remainder both
    // round toward zero, so a zone west of zero keeps one sign in both parts: setting 17 is -7
    // half hours, passed as -3 hours and -30 minutes.
    const int zone = zoneSetting - 24;
    char stamp[64] = {};
    return CvMarkup_GetTimeString(stamp, sizeof stamp, 0, zone / 2, 30 * (zone % 2));
}

} // namespace

// The bits of mode select the steps: 1 decides the candidates, 2 shows the first one and chooses
// it, 4 carries out the chosen one. The drag tracking passes 3 on mouse moves; ConfirmDrop passes
// 3, asks the user if need be, and then passes 4. The candidate list and nChosenOption carry the
// state between those calls. The result is 1 when ExecuteDrop was called, otherwise 0.
int CCorvaneDoc::ProcessDrop(perTreenode *node, perTreenode **placed, int, std::uint64_t dropTime, int mode,
                             int tagSetOnly) {
    // A null node leaves the dragged items as the start of the drag set them; a given one replaces
    // them all.
    if (node) {
        m_DraggedItems.Clear();
        CvMarkup_ModifyKwList(&m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND, "dadl");
    }
    // Only a drop from the TAP pane can meet a namesake under the target.
    m_nDropSituation &= ~kDropNameClash;
    // The flag is worked out anew on each call, as the target may have changed since the last
    // mouse move.
    if (m_nDragKind != CV_TREE_ACTIVE && m_nDragKind != CV_TREE_ALL_TAGS && m_Drop.pTargetNode)
        FlagDropNameClash();
    if (mode & 1) {
        CvMarkup_FreeKwAllocList(&m_DropCandidates);
        m_DropCandidates = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        DecideDropOperations(m_nDragKind, m_Drop.pDropTree, tagSetOnly);
        // The old index belonged to the list just freed. Until a candidate is chosen again, -1
        // keeps step 4 from running.
        m_Drop.nChosenOption = -1;
    }
    // The keys of the list are the candidates' descriptions and the values their operation codes.
    // Choosing index 0 here makes the first candidate the one carried out if nothing changes the
    // choice.
    if ((mode & 2) && m_DropCandidates.count > 0) {
        SetStatusText(reinterpret_cast<LPCWSTR>(m_DropCandidates.keys[0]));
        m_Drop.nChosenOption = 0;
    }
    // The index is checked against the present list, because the choice may have been made in an
    // earlier call. ExecuteDrop relies on this check and indexes the list without one of its own.
    if ((mode & 4) && m_Drop.nChosenOption >= 0 && m_Drop.nChosenOption < m_DropCandidates.count) {
        ExecuteDrop(placed, dropTime);
        return 1;
    }
    return 0;
}

// The release of the mouse button: the candidates are decided once more, the user is asked where
// needed, and the drop is carried out. A drop from the TagSet tree asks nothing and takes the
// first candidate. From the other sources a single candidate may raise a yes-or-no question, and
// several raise the choice dialog. Cancelling either returns before anything in the store changes.
void CCorvaneDoc::ConfirmDrop(int source, perTreenode **placed) {
    m_nDragKind = source;
    m_nDropTime = 0;
    if (!m_Drop.pTargetNode)
        return;
    const bool fromTagSet = source == CV_TREE_ACTIVE;
    // Mode 3 decides and shows without carrying out, so the count below belongs to the state at
    // the release and not to the last mouse move.
    ProcessDrop(nullptr, nullptr, m_nCopyMode, 0, 3, fromTagSet ? 1 : 0);
    const int count = m_DropCandidates.count;
    if (count == 0)
        return;
    if (!fromTagSet && count == 1) {
        const int code = static_cast<int>(m_DropCandidates.values[0]);
        // Each code has its own bit in the question mask, 12 above the code: a move, code 1, uses
        // bit 13, and an equate, code 19, uses bit 31. Codes from 20 up would fall outside the 32
        // bits; the bound keeps the shift valid and lets them go ahead without a question.
        const int bit = code + 12;
        const bool asked = code == kAlwaysAskCode || (code != kMoveWithinPointers && bit < 32 &&
                                                      (static_cast<std::uint32_t>(m_nPopUpMask) >> bit) & 1);
        if (asked) {
            CConfirmChangesDlg question;
            question.m_strTitle =
                CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Confirmations/Confirm Drop/Title/Drop Confirmation");
            question.m_strCheckBoxText = Help("Messages/Confirmations/Confirm Drop/Always/Text as Help/Do this without "
                                              "confirmation if it is the only option");
            question.m_bHideCheckBox = code == kAlwaysAskCode;
            question.m_strQuestion = reinterpret_cast<const char16_t *>(m_DropCandidates.keys[0]);
            question.m_strQuestion +=
                u"\r\n\r\n" + Help("Messages/Warnings/Questions/Text as Help/Do you wish to continue?");
            if (question.DoModal() != IDOK)
                return;
            // Reached after OK alone, so a ticked box on a cancelled question changes nothing.
            // Clearing the bit lets the next single candidate of the same code run unasked.
            if (question.m_nNotAskAgain && code != kAlwaysAskCode)
                m_nPopUpMask = static_cast<int>(static_cast<std::uint32_t>(m_nPopUpMask) & ~(1u << bit));
        }
    } else if (!fromTagSet) {
        CDropChoiceDlg choice(this);
        choice.m_pDoc = this;
        if (choice.DoModal() != IDOK)
            return;
    }
    // After the choice dialog the option stays as it stands then. Setting it to 0 here for that
    // case too would discard what the user picked.
    if (count == 1 || fromTagSet) {
        SetStatusText(reinterpret_cast<LPCWSTR>(m_DropCandidates.keys[0]));
        m_Drop.nChosenOption = 0;
    }
    // Taken after the dialogs, so the records carry the time of the change and not the time the
    // question opened.
    m_nDropTime = DropTimeStamp(m_nLocalTimeZone.load());
    // Step 4 alone: deciding again here would reset the chosen option to -1 and nothing would be
    // carried out.
    ProcessDrop(nullptr, placed, m_nCopyMode, m_nDropTime, 4, fromTagSet ? 1 : 0);
    if (fromTagSet)
        CvDb_SetWasActiveTreeChanged();
}

// Carries out the chosen candidate for each dragged item. The layout of the TagSet tree is saved
// first, each item then runs as its own undo group in ExecuteDropItem, and the tree is laid out
// again after it. The metadata panes are refreshed once, after the last item, and at the end the
// dragged items are cleared and the clipboard is emptied where it is used up.
void CCorvaneDoc::ExecuteDrop(perTreenode **placed, std::uint64_t dropTime) {
    const int code = static_cast<int>(m_DropCandidates.values[m_Drop.nChosenOption]);
    if (code == kRefused)
        return;
    if (m_pTabView && m_pTabView->m_tabs.GetSafeHwnd() && m_pTabView->m_tabs.m_bDropMarkShown) {
        // The flag goes down before the repaint is asked for, so the next paint finds no mark to
        // draw.
        m_pTabView->m_tabs.m_bDropMarkShown = FALSE;
        m_pTabView->m_tabs.InvalidateRect(&m_pTabView->m_tabs.m_rcDropMark, TRUE);
    }
    CTreeCtrl *active = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    CTagTreeCtrl *allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
    HTREEITEM activeRoot = active ? active->GetRootItem() : nullptr;
    CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
    // Saved once, ahead of the first item, because the keyword changes rebuild the trees and the
    // layout could not be read back later. An empty TagSet tree saves nothing, and the same test
    // on activeRoot skips the restore.
    if (activeRoot)
        SaveTreeItems(active, activeRoot, 0, &saved, "sea8");
    char **first[8] = {};
    char **second[8] = {};
    // Fills the two name tables that RefreshMetadataPanes uses after the changes. They must live
    // until then and are freed right after it.
    RearrangeMetadataTrees(first, second);
    perTreenode *target = m_Drop.pTargetNode;
    const char *firstBase =
        m_AdditionalUserNames.count > 0 ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0]) : nullptr;
    // The store works with the target's effective parent, while the TagSet tree shows that
    // parent's visible equivalent, so both are looked up. A drop without a target node leaves both
    // null; the operations that need the effective parent then return without a change.
    perTreenode *effective = target ? CvDbE_GetEffectiveParentTS(target->keyword, nullptr, firstBase) : nullptr;
    perTreenode *shownParent = effective ? CvDbE_GetVisibleEquivalentTS(effective) : nullptr;

    // The groups' rebuilds may touch the drop fields: the items are taken as they are now.
    const CV_KWLIST_STRUCT_T &list = m_DraggedItems.items;
    const std::vector<uintptr_t> items(list.keys, list.keys + list.count);
    bool rebuilt = false;
    for (const uintptr_t item : items) {
        rebuilt = ExecuteDropItem(item, code, effective, dropTime);
        // The anchor codes placed the node in the TagSet tree itself; the others changed the vocabularies,
        // and the tree is laid out again from its items as they were.
        if (activeRoot && code != kAnchorInside && code != kAnchorBefore) {
            CvDbu_ClearSubTree(active, activeRoot, 1, 1, 1, allTags, nullptr);
            RestoreTreeItems(this, active, activeRoot, allTags, &saved, nullptr, nullptr);
        }
        // An attractor has no tree node to put back, and without the TagSet tree there is nowhere
        // to put one.
        if (IsAttractorItem(item) || !active)
            continue;
        auto *node = reinterpret_cast<perTreenode *>(item);
        if (code == kAnchorInside || code == kAnchorBefore) {
            // The anchor holds the node where it was dropped; putting its path in again would take it back.
            if (placed && !*placed && node->active_tree_item)
                *placed = node;
        } else if (shownParent && shownParent->active_tree_item) {
            // The path goes in just when the parent is itself on show in the TagSet tree. What is
            // inserted is the visible equivalent of the node, whereas the caller gets the dragged
            // node in placed.
            CvDb_InsertActiveTreePath(CvDbE_GetVisibleEquivalentTS(node), active, allTags, 0, 1, &m_AdditionalUserNames,
                                      0, nullptr, GetInterfaceLanguage().c_str(), nullptr, TVI_LAST, 0);
            // With several items the first one is reported. The caller has to pass a null *placed,
            // since a pointer already there is kept.
            if (placed && !*placed)
                *placed = node;
        }
    }
    CvMarkup_FreeKwAllocList(&saved);
    RefreshMetadataPanes(first, second);
    FreeNamePairTable(first, second);
    // The flag holds the answer for the last item. A group closed by ExecuteDropItem's end step
    // has rebuilt the trees already; an attractor move has answered false, and its final rebuild
    // happens here.
    if (!rebuilt && m_nUndoPosition > 0)
        RebuildTagTrees(1, &m_AdditionalUserNames);
    m_DraggedItems.Clear();
    // The clipboard's nodes are used up, except after a Copy, which stays for more pastes.
    if (m_nCopyMode != 1 || code == kDisplayInside || code == kCrossCompartment) {
        // Codes 6 and 12 use the clipboard up even after a Copy. Its nodes lose their cut look in
        // both trees before the list is emptied, because afterwards they could not be found from
        // it.
        CV_KWLIST_STRUCT_T &clipboard = m_ClipboardNodes.list;
        for (int i = 0; i < clipboard.count; ++i) {
            perTreenode *node = TreeNodeOf(static_cast<DWORD_PTR>(clipboard.keys[i]));
            if (!node)
                continue;
            if (allTags && node->all_tags_item)
                allTags->SetItemState(node->all_tags_item, 0, TVIS_CUT);
            if (active && node->active_tree_item)
                active->SetItemState(node->active_tree_item, 0, TVIS_CUT);
        }
        // Just the count is reset: the list keeps its arrays for the next cut or copy, and the
        // nodes belong to the trees.
        clipboard.count = 0;
    }
}

// One item, one undo group. Each case checks its operands, opens the group with begin, applies its
// keyword changes and closes the group. The answer is true when the trees have been rebuilt
// through end, and false when nothing was done or the caller still has to rebuild. effective may
// be null, so the cases that need it test for it.
bool CCorvaneDoc::ExecuteDropItem(uintptr_t item, int code, perTreenode *effective, std::uint64_t dropTime) {
    perTreenode *target = m_Drop.pTargetNode;
    const bool attractor = IsAttractorItem(item);
    perTreenode *node = attractor ? nullptr : reinterpret_cast<perTreenode *>(item);
    if (!attractor && !node)
        return false;
    const std::string language = m_Languages[LANG_UI].utf8;
    // Copies the store's text and frees it at once, so the descriptions below own their strings.
    // Keyword 0 or a missing name gives an empty text.
    const auto friendly = [&](std::uint32_t keyword) {
        std::u16string out;
        if (char16_t *text =
                keyword ? CvDbE_GetFriendlyName(keyword, language.c_str(), 0, "dnfn", nullptr, 0) : nullptr) {
            out = text;
            FreeBlock(text);
        }
        return out;
    };
    const auto languageCopy = [&] { return TaggedCopy8(language, "cont"); };
    const std::u16string description = reinterpret_cast<const char16_t *>(m_DropCandidates.keys[m_Drop.nChosenOption]);
    // Any answer but 0 means that the group did not open, and the case must return without a
    // keyword change. The cases give begin and end the same text.
    const auto begin = [&](const std::u16string &text) {
        return CvDbE_Redoolet(text.c_str(), &m_UndoList.list, &m_nUndoBeginIndex, &m_nUndoPosition) == 0;
    };
    // Closes the group that runs from the index begin stored up to the present undo position, and
    // then rebuilds both tag trees. focus is the keyword passed on for the redraw.
    const auto end = [&](const std::u16string &text, int redraw, int preUndo, int first, std::uint32_t focus) {
        CvDbE_UndoEntry(text.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, redraw, preUndo, first, 0,
                        focus, &m_AdditionalUserNames);
        RebuildTagTrees(1, &m_AdditionalUserNames);
        return true;
    };
    const std::uint32_t targetKeyword = target ? target->keyword : 0;
    const std::uint32_t effectiveKeyword = effective ? effective->keyword : 0;
    // The node on show may be another one than the node changed, so the redraw gets the keyword of
    // the visible equivalent, or 0 if there is none.
    const auto shownKeyword = [](perTreenode *n) {
        perTreenode *shown = n ? CvDbE_GetVisibleEquivalentTS(n) : nullptr;
        return shown ? shown->keyword : 0u;
    };

    switch (code) {
    case kAnchorInside:
    case kAnchorBefore: {
        if (!node)
            return false;
        const std::uint32_t previous = m_Drop.nPrevSiblingKeyword, next = m_Drop.nNextSiblingKeyword;
        const char *undoKey = "Move Node into Anchor";
        // The keyword the description names: the target for a drop inside, the previous sibling
        // for a drop beside. When it is 0, the text says that the node is to be first.
        const std::uint32_t named = code == kAnchorInside ? targetKeyword : previous;
        std::u16string text;
        if (named != 0)
            text =
                UndoHelp(undoKey, "part1 as help/Rearrange") + u" '" + friendly(node->keyword) + u"' " +
                UndoHelp(undoKey, code == kAnchorInside ? "part2 as help/to be inside" : "part3 as help/to be after") +
                u" '" + friendly(named) + u"'";
        else
            text = UndoHelp(undoKey, "part1 as help/Rearrange") + u" '" + friendly(node->keyword) + u"' " +
                   UndoHelp(undoKey, "part4 as help/to be first") + u".";
        if (!begin(text))
            return false;
        CTreeCtrl *active = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
        HTREEITEM parentItem = nullptr, position = nullptr;
        // An anchor already at this place is used again. A new one is made when the search fails
        // or there is no TagSet tree to search.
        if (!active ||
            !FindExistingAnchor(active, static_cast<std::int32_t>(targetKeyword), static_cast<std::int32_t>(previous),
                                static_cast<std::int32_t>(next), &parentItem, &position)) {
            CV_UNDO_DETAILS_T *anchor = NewRecord(CV_UNDO_DETAILS_FIVE_TEXTS);
            // parent and root are the place of the new anchor, under the target and behind the
            // previous sibling. keyword_kind tells a drop inside the target, 1, from one beside an
            // item, 0.
            anchor->parent = targetKeyword;
            anchor->root = previous;
            anchor->keyword_kind = code == kAnchorInside ? 1 : 0;
            ApplyKeywordChange(&m_nUndoPosition, 1, 0, Word(anchor), 0, kAnchorPoint, 9);
        }
        // The place below the anchor, by the paths the undo finds again.
        std::string where;
        // With T for the target's path and S for the sibling's, the text is T^S behind a previous
        // sibling and T-S ahead of a next one. It is T alone without a sibling, and empty without
        // a target, whatever the sibling. Paths are used because a tree item's handle would not
        // outlive a rebuild.
        char *targetPath = TaggedPath(targetKeyword, "dnap");
        char *siblingPath = TaggedPath(previous ? previous : next, "dnap");
        if (targetPath)
            where = targetPath;
        if (targetPath && siblingPath)
            where.append(previous ? "^" : "-").append(siblingPath);
        FreeBlock(targetPath);
        FreeBlock(siblingPath);
        CV_UNDO_DETAILS_T *set = NewRecord(CV_UNDO_DETAILS_LISTS);
        set->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        set->list->owned = 1;
        // The layout is taken after the anchor was made and before the node moves below it, so
        // this record already includes a new anchor.
        if (active && active->GetRootItem())
            SaveTreeItems(active, active->GetRootItem(), 0, set->list, "sea8");
        set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        set->text_list->owned = 1;
        // The keyword travels as the value of the entry; the key stays 0, as there is no text to
        // go with it.
        CvMarkup_ModifyKwList(set->text_list, 0, node->keyword, CV_KW_APPEND, "spl1");
        ApplyKeywordChange(&m_nUndoPosition, 1, 0, Word(set), Word(TaggedCopy8(where, "cont")), kMoveBelowAnchor, 0);
        return end(text, kRedrawTapAndCheck, 0, 0, node->keyword);
    }
    case kMove:
    case kMoveWithinPointers: {
        const char *moveKey = attractor ? "Move Attractor In Alltags Tree" : "Move Node In Alltags Tree";
        if (attractor) {
            const int number = static_cast<int>(item >> 3);
            const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(number);
            // Checked before begin, so that a missing attractor or parent does not leave an opened
            // group behind.
            if (!a || !effective)
                return false;
            const std::u16string text = UndoHelp(moveKey, "part1 as help/Move") + u" '" + (a->label ? a->label : u"") +
                                        u"' " + UndoHelp(moveKey, "part2 as help/to") + u" '" +
                                        friendly(targetKeyword) + u"'";
            if (!begin(text))
                return false;
            CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_FIVE_TEXTS);
            r->parent = effectiveKeyword;
            // For this operation the field carries the attractor's number, not a time.
            r->creation_time = static_cast<std::uint32_t>(number);
            ApplyKeywordChange(&m_nUndoPosition, 1, a->keyword, Word(r), 0, kMoveAttractor, 6);
            // Closed here and not through end, which would answer true. The attractor's number
            // goes where the other groups pass 0, and there is no focus keyword.
            CvDbE_UndoEntry(text.c_str(), &m_UndoList.list, m_nUndoBeginIndex, &m_nUndoPosition, kRedrawTapTitle, 0,
                            number, 0, 0, &m_AdditionalUserNames);
            RebuildTagTrees(1, &m_AdditionalUserNames);
            // The attractor move leaves the last rebuild to the end of the drop.
            return false;
        }
        const std::u16string text = UndoHelp(moveKey, "part1 as help/Move") + u" '" + friendly(node->keyword) + u"' " +
                                    UndoHelp(moveKey, "part2 as help/to") + u" '" + friendly(targetKeyword) + u"'";
        if (!begin(text))
            return false;
        CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_FIVE_TEXTS);
        // A node moves under the target itself, unlike the attractor above, which goes under the
        // effective parent. root names the sibling to follow, with 0 for none, and so fixes the
        // place among the children.
        r->parent = targetKeyword;
        r->root = m_Drop.nPrevSiblingKeyword;
        ApplyKeywordChange(&m_nUndoPosition, 1, node->keyword, Word(r), 0, kMoveKeyword, code == kMove ? 6 : 0);
        return end(text, kRedrawEverything, 0, 0, shownKeyword(node));
    }
    case kEquate:
    case kMigrate:
    case kMigrateGrab: {
        // begin stands last in the test, so the group is opened just when the operands are there.
        // The cases below keep the same order.
        if (!node || !effective || !begin(description))
            return false;
        CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_THREE_TEXTS);
        r->creation_time = dropTime;
        r->texts[0] = languageCopy();
        // The store reads the destination as given (an equate) or finds the namesake there.
        r->skip_code = code == kEquate ? 1 : 0;
        // The low half of the word is the mode and the high half is 1, so a plain migration passes
        // 0x100000002 and a grabbing one 0x100000004.
        const std::uint64_t migrateMode = code == kMigrateGrab ? 4 : 2;
        ApplyKeywordChange(&m_nUndoPosition, 1, node->keyword, Word(r), migrateMode | (std::uint64_t{1} << 32),
                           CV_UNDO_MIGRATE_SUBTREE, static_cast<int>(effectiveKeyword));
        return end(description, kRedrawEverything, kSaveTagSet, 0, shownKeyword(effective));
    }
    case kIndependentCopy: {
        // A copy mode of 0 refuses the independent copy before a group is opened.
        if (!node || !effective || m_nCopyMode == 0 || !begin(description))
            return false;
        // Recorded in the same group and ahead of the ownership change, so one undo covers both.
        ApplyKeywordChange(&m_nUndoPosition, 1, effectiveKeyword, 0, 0, kVersionStep, 0);
        CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_THREE_TEXTS);
        r->creation_time = dropTime;
        r->texts[0] = languageCopy();
        ApplyKeywordChange(&m_nUndoPosition, 1, node->keyword, Word(r), ~std::uint64_t{0}, CV_UNDO_TAKE_OWNERSHIP,
                           static_cast<int>(effectiveKeyword));
        return end(description, kRedrawEverything, kSaveTagSet, 0, shownKeyword(effective));
    }
    case kDisplayInside: {
        if (!node || !effective || !begin(description))
            return false;
        const char *name = CvDbE_GetKeywordName(node->keyword);
        std::uint32_t display = 0;
        // Either a clone has to be made below the effective parent, or display receives the
        // keyword of a node that can serve there. Both ways end in the equate further down, which
        // ties the dragged node to the one displayed.
        const bool clone =
            CvDbE_NeedsCloneNode(name, node, &display, effectiveKeyword, 1, 0, 0, static_cast<int>(dropTime)) != 0;
        ApplyKeywordChange(&m_nUndoPosition, 1, effectiveKeyword, 0, 0, kVersionStep, 0);
        if (clone) {
            CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_THREE_TEXTS);
            r->creation_time = dropTime;
            r->parent = effectiveKeyword;
            // An empty node for the clone operation to work with; the name is copied apart, at
            // most one byte short of the field, so the zeroed last byte still ends it.
            r->clone_record = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "ddn2"));
            if (name)
                std::strncpy(r->name, name, CV_UNDO_NAME_SIZE - 1);
            // The index is kept before the change, because the change moves the undo position on.
            // The item recorded at that index holds the keyword of the new clone. If no such item
            // is there, display stays 0 and the equate is left out.
            const int at = m_nUndoPosition;
            ApplyKeywordChange(&m_nUndoPosition, 1, node->keyword, Word(r), 0, CV_UNDO_CLONE_NODE, 1);
            display = 0;
            if (at < m_UndoList.list.count && m_UndoList.list.values[at] == CV_UNDO_ITEM)
                display = reinterpret_cast<const CV_UNDO_ITEM_T *>(m_UndoList.list.keys[at])->further_keyword;
        } else if (perTreenode *shown = CvDbu_GetTS(display)) {
            // A node that exists already but is hidden is shown again, so no second one is needed.
            shown->display_flags &= ~CV_DF_HIDDEN;
        }
        if (display != 0) {
            CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_FIVE_TEXTS);
            r->creation_time = dropTime;
            r->texts[0] = languageCopy();
            r->partner = display;
            ApplyKeywordChange(&m_nUndoPosition, 1, node->keyword, Word(r), CV_EQUATE_ISA, CV_UNDO_EQUATE, 3);
        }
        return end(description, kRedrawEverything, kSaveTagSet, 0, shownKeyword(effective));
    }
    case kDisplayHere: {
        if (!node || !begin(description))
            return false;
        CTreeCtrl *active = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
        CTagTreeCtrl *allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
        // The node's branch is taken out of both trees while its item handles still match them.
        // After the split the rebuild lays the trees out from the store.
        if (active && node->active_tree_item)
            CvDbu_ClearSubTree(active, node->active_tree_item, 1, 0, 1, allTags, nullptr);
        if (allTags && node->all_tags_item)
            CvDbu_ClearSubTree(allTags, node->all_tags_item, 3, 0, 1, allTags, nullptr);
        // Read before the split and used twice: as the parent in the record and as the focus of
        // the redraw, when the node may no longer hang there.
        const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
        CV_KWLIST_STRUCT_T scratch{0, 0, 1, nullptr, nullptr};
        const char *firstBase =
            m_AdditionalUserNames.count > 0 ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0]) : nullptr;
        // The split is applied to the effective parent, with the node's direct parent in the
        // record. The call needs a list to work with; just the keyword it returns is wanted, so
        // the list is freed right away.
        const std::uint32_t holder = CvDbE_GetEffectiveParent(node->keyword, nullptr, nullptr, &scratch, firstBase);
        CvMarkup_FreeKwList(&scratch);
        CV_UNDO_DETAILS_T *r = NewRecord(CV_UNDO_DETAILS_THREE_TEXTS);
        r->creation_time = dropTime;
        r->parent = parent;
        ApplyKeywordChange(&m_nUndoPosition, 1, holder, Word(r), 0, CV_UNDO_SPLIT_EQUIVALENCE, 3);
        return end(description, kRedrawEverything, kSaveTagSet, 0, parent);
    }
    default:
        return false;
    }
}

// Runs on the mouse moves of a drag, with x and y in the pane's coordinates. It finds the item
// under the mouse, tells a drop into it from one before or after it, fills the drop fields and has
// ProcessDrop decide and show the candidates. ConfirmDrop later works from the fields as the last
// move left them.
void CCorvaneDoc::OnTreeDragOver(UINT, int x, int y, int kind) {
    if (!m_bDragging)
        return;
    CTagTreeCtrl *tree = nullptr;
    CWnd *pane = nullptr;
    if (kind == CV_TREE_ACTIVE && m_pActiveTreeView) {
        tree = &m_pActiveTreeView->m_TreeCtrl;
        pane = m_pActiveTreeView;
    } else if (kind == CV_TREE_ALL_TAGS && m_pTagTreeView) {
        tree = &m_pTagTreeView->m_tree;
        pane = m_pTagTreeView;
    }
    CTagTreeWnd *wnd = tree ? tree->GetWnd() : nullptr;
    if (!tree || !wnd || !wnd->GetSafeHwnd()) {
        // With the tree or its window gone the drag has nothing to track, so the mouse is let go.
        CWnd::ReleaseCapture();
        return;
    }
    m_Drop.pDropTree = tree;
    m_nDragKind = kind;
    m_hDropRootItem = tree->GetRootItem();
    const int zone = tree->GetDragZone(x, y);
    if (zone == kAbove || zone == kBelow) {
        // In the bands above and below, each mouse move scrolls by one line. The drop tree is set
        // to null there, so the scrolling area does not count as a place to drop.
        wnd->SendMessage(WM_VSCROLL, zone == kAbove ? SB_LINEUP : SB_LINEDOWN, 0);
        m_Drop.pDropTree = nullptr;
        return;
    }
    // Beside the TagSet tree the last move's target stays in force.
    if (zone != kInside && kind == CV_TREE_ACTIVE)
        return;

    // Cleared before the hit test, so that a move onto empty space or a refused item does not keep
    // the target of the move before. The name-clash flag goes with it, as it was about that
    // target.
    m_Drop.pTargetNode = nullptr;
    m_Drop.hDropItem = nullptr;
    m_nDropSituation &= ~(std::uint64_t{0x80} | kDropNameClash);
    POINT screen{x, y};
    pane->ClientToScreen(&screen);
    // The image is moved in screen coordinates: with the mouse at 200, 100 it stands at 190, 113.
    CImageList::DragMove(POINT{screen.x + kImageOffset.x, screen.y + kImageOffset.y});
    UINT flags = 0;
    const HTREEITEM item = tree->HitTestFromParent(x, y, &flags);
    RECT label{};
    if (item) {
        // The drag image is hidden while the tree draws its marker, since drawing beneath a shown
        // image leaves traces. Every way through this block reaches the matching call that shows
        // it again.
        CImageList::DragShowNolock(FALSE);
        const DWORD_PTR data = item ? tree->GetItemData(item) : 0;
        // Refused at once are an item without a label rectangle, an attractor and the dragged item
        // itself. The tree's own check runs just for what is left, and it is chosen by the tree
        // under the mouse.
        bool allowed = wnd->GetItemRect(item, &label, TRUE) && (data & 7) != 3 && item != m_hDragSourceItem;
        if (allowed && kind == CV_TREE_ACTIVE)
            allowed = m_pActiveTreeView->IsValidDropTarget(item) != nullptr;
        else if (allowed)
            allowed = m_pTagTreeView->FilterDropTarget(item) != nullptr;
        if (allowed) {
            m_Drop.hDropItem = item;
            // The point in the tree window's coordinates.
            RECT treeRect{}, paneRect{};
            wnd->GetWindowRect(&treeRect);
            pane->GetWindowRect(&paneRect);
            // y counts from the pane's top and the label from the tree window's. With the pane at
            // 100 and the tree at 130 on the screen, a y of 50 becomes 20.
            const int treeY = y - (treeRect.top - paneRect.top);
            perTreenode *node = TreeNodeOf(data);
            const std::uint32_t keyword = node ? node->keyword : 0;
            const auto keywordOf = [&](HTREEITEM other) {
                perTreenode *n = other ? TreeNodeOf(tree->GetItemData(other)) : nullptr;
                return n ? n->keyword : 0u;
            };
            // For a label from 40 to 56, a y up to 43 drops before the item, from 53 on after it,
            // and 44 to 52 into it. On a label too low for both bands the upper one wins, because
            // after is tested against the top edge.
            if (treeY <= label.top + kEdgeBand || treeY >= label.bottom - kEdgeBand) {
                const bool after = treeY > label.top + kEdgeBand;
                tree->DrawDropMarker(item, after ? TRUE : FALSE, FALSE);
                // A drop beside an item goes under that item's parent; an item without a keyword
                // gives 0.
                m_Drop.nTargetKeyword = keyword ? CvDbu_GetParentKW(keyword) : 0;
                const std::uint32_t position = keyword ? CvDbE_GetDropPosition(keyword) : 0;
                if (after) {
                    // The position is that of the sibling the drop follows: for an item at 3,
                    // dropping after it gives 3 and dropping before it gives 2. Position 0 stays
                    // 0, as the value is unsigned and would wrap round.
                    m_Drop.nDropPosition = position;
                    m_Drop.nPrevSiblingKeyword = keyword;
                    m_Drop.nNextSiblingKeyword = 0;
                    // The next sibling is looked up in the TagSet tree alone, where it can place
                    // an anchor that has no previous sibling. In the other tree it stays 0.
                    if (kind == CV_TREE_ACTIVE && node && node->active_tree_item)
                        m_Drop.nNextSiblingKeyword = keywordOf(tree->GetNextSiblingItem(node->active_tree_item));
                } else {
                    m_Drop.nDropPosition = position > 0 ? position - 1 : 0;
                    m_Drop.nPrevSiblingKeyword = keywordOf(tree->GetPrevSiblingItem(item));
                    m_Drop.nNextSiblingKeyword = keyword;
                }
            } else {
                tree->DrawDropMarker(item, FALSE, TRUE);
                m_Drop.nNextSiblingKeyword = 0;
                m_Drop.nDropPosition = kNoPosition;
                if (node) {
                    const char *firstBase = m_AdditionalUserNames.count > 0
                                                ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0])
                                                : nullptr;
                    perTreenode *effective = CvDbE_GetEffectiveParentTS(keyword, nullptr, firstBase);
                    m_Drop.nTargetKeyword = keyword;
                    // A drop into an item goes behind the last child. The children are those of
                    // the effective parent, which may be another keyword than the item's own;
                    // without one the item's keyword is used.
                    m_Drop.nPrevSiblingKeyword = CvDbE_GetLastChild(effective ? effective->keyword : keyword);
                } else if (static_cast<LPARAM>(data) == static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA)) {
                    // An anchor has no keyword of its own, so the target is 0 and the item above
                    // the anchor serves as the previous sibling.
                    m_Drop.nTargetKeyword = 0;
                    m_Drop.nPrevSiblingKeyword = keywordOf(tree->GetPrevSiblingItem(item));
                } else {
                    // Any other item without a node stands for the top level, so the drop goes
                    // behind the last child of keyword 0.
                    m_Drop.nTargetKeyword = 0;
                    m_Drop.nPrevSiblingKeyword = CvDbE_GetLastChild(0);
                }
            }
            // Decides and shows the first candidate in the status text without carrying it out. It
            // has to come after the fields above are set, since the decision is made for the drop
            // they describe.
            ProcessDrop(nullptr, nullptr, 0, 0, 3, kind == CV_TREE_ACTIVE ? 1 : 0);
        }
        CImageList::DragShowNolock(TRUE);
    }
    // The drop cursor needs an allowed item: hDropItem was cleared above and is set again just
    // when the item passed the checks.
    SetCursor(m_Drop.pDropTree && m_Drop.hDropItem ? m_hDropCursor : m_hNoDropCursor);
}
