// The All Tags pane's commands that change the vocabulary's shape: creating nodes (always in a vocabulary
// the user owns), deleting or hiding them after the ownership, use and sub-tag checks, showing hidden ones
// again, converting, sorting, redrawing, folding, stripping, equivalences, qualifiers, modules, the tag
// set, gathering and the personal vocabulary. Deletions, creations, tag-set additions and copies are undo
// groups; the rest cannot be undone.
#include "tagtrees/tag_tree_view.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/description_search.h"
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_model.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/assign_qualifier_dlg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Operations and entry codes of the undo groups these commands record.
enum : int { kAddListedAlone = 144, kVersionStep = 99, kRedrawEverything = 203 };
// Codes for CvDbE_UndoEntry, the call that closes an undo group. In decimal they are 207 for a
// created tab, 206 for an addition to the tag set, 203 for a copy and 205 for its
// personal-vocabulary variant; 207 is the entry that finishing a label edit also records.
enum : int { kTabCreated = 0xCF, kTagSetAdded = 0xCE, kCopied = 0xCB, kCopiedToPersonal = 0xCD };
enum : std::uint64_t { kAdd = 1, kRemove = 2 };
constexpr int kListed = 141;
// The attractor that names the personal vocabulary.
constexpr int kPersonalAttractor = 20;
// The Tag Properties docking pane.
constexpr int kTagPropertiesPane = 212;
// Pop-up mask bit: ask before deleting a tag's sub tags.
constexpr int kAskSubTags = 0x100000;
// Results of the deletability test.
enum : int { kMayGo = 0, kPointerInUse = 2, kHasSubTags = 3 };
// The longest friendly name a question quotes.
constexpr std::size_t kQuotedNameLimit = 128;

constexpr const char *kNotOwnedKey = "Messages/Panes/Statusbar/Strings/Error Notices/Not Owned/Not owned - operation "
                                     "not performed";

// Packs a pointer into the 64-bit word that the undo items carry. Going through the unsigned
// uintptr_t keeps a 32-bit address from being sign-extended: 0x80000000 becomes 0x0000000080000000
// and not 0xFFFFFFFF80000000.
template <class T> std::uint64_t Word(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The user's own vocabulary: the URI begins with one of the user's bases (0 or more), not another owner's
// under the system's base (-1).
bool Owned(CCorvaneDoc &doc, const perTreenode &node) {
    // A keyword without a URI counts as not owned, so the commands that need ownership leave it
    // alone.
    const char *uri = CvDbu_GetURI(node.keyword);
    return uri && CvMarkup_IsUserOwned(uri, &doc.m_AdditionalUserNames) >= 0;
}

// The first of the user's bases, or null when the list is empty. The text still belongs to the
// document's list, so it must not be freed or kept past a change of that list.
const char *FirstBase(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    return bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr;
}

// Picks out the kinds whose image_count DeleteSelectedNodes looks at when it decides whether a tag
// is still used in files. A new kind that can be applied to files has to be added here, or its
// nodes would pass that check unnoticed.
bool IsTapNodeKind(int type) {
    switch (type) {
    case CV_NT_TAB:
    case CV_NT_BUTTON:
    case CV_NT_BUTTONTAB:
    case CV_NT_BYPASSED_TAB:
    case CV_NT_BYPASSED_BUTTON:
    case CV_NT_BYPASSED_BUTTONTAB:
    case CV_NT_TABLIKE:
        return true;
    default:
        return false;
    }
}

// Null while the TagSet view does not exist, so each caller tests the result before using it. The
// pointer goes to a member of that view and is valid only as long as the view is.
CTagTreeCtrl *TagSetTree(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}

// The keywords `depth` levels below the keyword (1: its children).
std::vector<std::uint32_t> KeywordsBelow(std::uint32_t keyword, int depth) {
    // Goes down one level per round and keeps only the last one, so neither the levels between nor
    // anything deeper is returned. With depth 3, a keyword with 2 children, each with 3 children
    // that have 2 each, gives 2, then 6, then 12 keywords, and the 12 are the result. Depth 0
    // gives the keyword itself, and a branch that ends early adds nothing.
    std::vector<std::uint32_t> level{keyword};
    for (int d = 0; d < depth; ++d) {
        std::vector<std::uint32_t> next;
        for (std::uint32_t k : level) {
            perTreenode *node = CvDbu_GetTS(k);
            if (!node)
                continue;
            CV_KWLIST_STRUCT_T children{0, 0, 1, nullptr, nullptr};
            CvDbE_GetListOfChildKeywords(node, &children);
            for (int i = 0; i < children.count; ++i)
                if (CvDbu_GetTS(static_cast<std::uint32_t>(children.keys[i])))
                    next.push_back(static_cast<std::uint32_t>(children.keys[i]));
            // The child list is allocated by the store and released in each round, after its
            // keywords have been copied into the next level.
            CvMarkup_FreeKwList(&children);
        }
        level = std::move(next);
    }
    return level;
}

void ShowStatus(CCorvaneDoc &doc, const char *key) {
    doc.SetStatusText(cvtext::Label(key).c_str());
}

} // namespace

// ---- shared steps ----

void CTagTreeView::RedrawNodeSubtree(perTreenode *node, int depth) {
    // A node that has no item in this tree, or whose stored handle the tree no longer knows, is
    // skipped, so callers need not test for it.
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && node && node->all_tags_item && m_tree.IsItem(node->all_tags_item))
        cvactive::RedrawAllTagsBranch(*doc, node, depth);
}

// Derives the icon separately for each tree, because it depends on that tree's display flags and
// on the place of the item in it. The same node can thus show different images in the TagSet and
// All Tags trees. Trees in which the node has no live item are passed over.
void CTagTreeView::RefreshNodeImages(perTreenode *node) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !node)
        return;
    ModerationLanguages languages(*doc);
    const auto refresh = [&](CTagTreeCtrl *tree, HTREEITEM item) {
        if (!tree || !item || !tree->IsItem(item))
            return;
        // The flag is set only when the pool type found at the item is 79, the same type that
        // CreateNode gives to a pool made under guidance.
        const int inTab = cvactive::PoolTypeAt(*tree, item) == 79 ? 1 : 0;
        const int image = CvDb_GetIcon(0, node, tree->m_displayFlags, &doc->m_AdditionalUserNames, &languages.list,
                                       inTab, tree, item);
        tree->SetItemImage(item, image, image);
    };
    refresh(TagSetTree(*doc), node->active_tree_item);
    refresh(&m_tree, node->all_tags_item);
}

// ---- creating ----

void CTagTreeView::OnCreateTab() {
    CreateNode(CV_NT_TAB, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab");
}

void CTagTreeView::OnCreateButtonTab() {
    CreateNode(CV_NT_BUTTONTAB, "A Reorganization of CVAP/Globals/Undo-Redo/Create New ButtonTab");
}

void CTagTreeView::OnCreateButton() {
    CreateNode(CV_NT_BUTTON, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button");
}

void CTagTreeView::OnNewPool() {
    CreateNode(0, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Pool");
}

// Shared path of the four creation commands. A tab, button or buttontab becomes a sibling of the
// current node, under its effective parent; a pool (kind 0) goes below the current node itself.
// The steps are: finish a pending label edit, open the undo group, find or make a vocabulary the
// user owns, create the node, and show it in the TagSet tree if its parent is there. Unless it is
// a tab, the group is still open on return and waits for the label edit to complete it.
void CTagTreeView::CreateNode(int kind, const char *undoKey) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *current = CurrentNode();
    if (!doc || !current)
        return;
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    ModerationLanguages languages(*doc);
    // The parent is looked up before anything is changed, so a node without an effective parent
    // ends the command with no undo group opened and no label edit disturbed.
    perTreenode *parent = CvDbE_GetEffectiveParentTS(current->keyword, nullptr, FirstBase(*doc));
    if (!parent)
        return;
    // A creation whose name is still being typed is finished first, under its own kind.
    if (m_tree.GetEditItem())
        m_tree.EndEditLabel(nullptr);
    const std::u16string label = cvtext::Label(undoKey) + u" '" + doc->m_strNewButtonCaption + u"'";
    // A refused group start only beeps; the creation goes on.
    CvDbE_Redoolet(label.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    const bool pool = kind == 0;
    CTabView *tap = doc->m_pTabView;
    if (kind == CV_NT_TAB && tap) {
        tap->m_nSkipCommits = 1;
        tap->m_bGrowingTab = TRUE;
    }
    // Set only after EndEditLabel above, because ending that edit completes the earlier creation
    // with the kind stored then. A pool's kind is not known yet and is stored further down.
    if (!pool)
        m_pendingCreateKind = kind;
    // Starts as the current node, which is right for a pool. The other kinds replace it with the
    // owned keyword below, so that the new node lands beside the current one.
    std::uint32_t under = current->keyword;
    const bool guidance = (parent->node_flags2 & CV_NF2_CREATION_GUIDANCE) != 0;
    // A pool made where the parent has no guidance flag goes directly below the current node
    // without this step. Every other creation first asks for an owned module of the parent, or of
    // the current node for a pool.
    if (!pool || guidance) {
        // The edit goes into a vocabulary the user owns: the parent's own, or the user's module of it.
        const auto owned = static_cast<std::uint32_t>(
            doc->EnsureOwnedModule(static_cast<int>(pool ? current->keyword : parent->keyword), time));
        // EnsureOwnedModule may have added a module, so the parent's branch is drawn again before
        // the owned node's item is looked up; without the redraw a new module might have no item
        // to create under.
        RedrawNodeSubtree(parent, 2);
        perTreenode *ownedNode = CvDbu_GetTS(owned);
        // A button is made under the visible member of the owned node's equivalence ring, since
        // the owned node itself may be a hidden member without an item.
        if (kind == CV_NT_BUTTON)
            ownedNode = CvDbE_GetVisibleEquivalentTS(ownedNode);
        // If the owned node has no item, the pane keeps its current item and the new node is drawn
        // from there, though the keyword still goes under the owned one.
        if (ownedNode && ownedNode->all_tags_item)
            m_hCurrentItem = ownedNode->all_tags_item;
        if (!pool)
            under = owned;
        doc->BumpChangeCounter();
        if (kind == CV_NT_TAB && tap)
            tap->m_nSkipCommits = 1;
    } else {
        doc->BumpChangeCounter();
    }
    int type = kind;
    if (pool) {
        // The type comes from the place: 79 under guidance, otherwise whatever pool type the tree
        // reports at the current item. The result is also what the label edit will complete.
        type = guidance ? 79 : cvactive::PoolTypeAt(m_tree, m_hCurrentItem);
        m_pendingCreateKind = type;
    }
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    // The item is kept in a member because the creation is not over: the user still types the
    // name, and the end of that label edit finds its node through it.
    m_hNewItem =
        CvDb_MakeNewNode(&m_tree, m_hCurrentItem, 0, under, nullptr, nullptr, type, CV_TREE_ALL_TAGS, &m_tree, tagSet,
                         doc->m_bNonZeroSkill, TVI_LAST, doc->m_Languages[LANG_UI].utf8, &doc->m_AdditionalUserNames,
                         &doc->m_UndoList.list, &doc->m_nUndoPosition, user, &languages.list);
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->m_hNewestItem = nullptr;
    perTreenode *made = m_hNewItem ? TreeNodeOf(m_tree.GetItemData(m_hNewItem)) : nullptr;
    // Matches where the keyword was put: below the current node for a pool, beside it for the
    // other kinds. When that node has no TagSet item, the new node appears in the All Tags tree
    // alone.
    perTreenode *shownUnder = pool ? current : parent;
    if (made && tagSet && shownUnder->active_tree_item) {
        const int check = kind == CV_NT_BUTTON ? 1 : 0;
        CvDbE_PutTsInActiveTree(made, shownUnder->active_tree_item, TVI_LAST, tagSet, &m_tree, 1, check, 1,
                                &doc->m_AdditionalUserNames, 0, &doc->m_TapTabs, doc->m_Languages[LANG_UI].utf8, 0);
    }
    // Only a tab closes its undo group here. The other kinds leave that to the end of the label
    // edit.
    if (kind == CV_NT_TAB)
        CvDbE_UndoEntry(label.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                        kTabCreated, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
}

// ---- deleting ----

int CTagTreeView::DeleteNode(perTreenode *node, BOOL bHide) {
    // Hiding sets both flags and cannot fail, whoever owns the node. Otherwise the store decides,
    // and its result (0, 2 or 3 among others) goes back to the caller unchanged.
    if (bHide) {
        node->display_flags |= CV_DF_HIDDEN;
        node->node_flags |= CV_NF_HIDDEN;
        return kMayGo;
    }
    return CvDbE_DestroyKeyword(node->keyword, 1, 1);
}

// Handles the descendants first and the node last, so a parent never goes before what hangs below
// it. The first descendant with a result other than 0 ends the walk and its result is returned,
// leaving the node itself untouched. Children are called with bAsk off, so the question is put at
// most once for each node the user selected.
int CTagTreeView::DeleteNodeRecursive(perTreenode *node, BOOL bAsk, BOOL bHide, BOOL &bDeleteSubTags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !node)
        return kMayGo;
    // The keywords are copied out and the store's list is freed before the recursion, so the early
    // returns below have nothing to release and no list stays open at each level.
    CV_KWLIST_STRUCT_T makers{0, 0, 1, nullptr, nullptr};
    CvDbE_MakeListOfXmlMakers(node->keyword, &makers, 1, 0);
    std::vector<std::uint32_t> below;
    for (int i = 0; i < makers.count; ++i)
        below.push_back(static_cast<std::uint32_t>(makers.keys[i]));
    CvMarkup_FreeKwList(&makers);
    // A module root does not walk its sub tags and raises no question; it goes straight to
    // DeleteNode.
    if (!below.empty() && !(node->node_flags2 & CV_NF2_IS_MODULE)) {
        if (bAsk && (doc->m_nPopUpMask & kAskSubTags)) {
            std::u16string name = cvactive::FriendlyName(*doc, node, true);
            // Cut to 128 UTF-16 units, to keep a long friendly name from swelling the question.
            if (name.size() > kQuotedNameLimit)
                name.resize(kQuotedNameLimit);
            CConfirmChangesDlg ask(this);
            ask.m_strTitle = cvtext::Label("Messages/Confirmations/Confirm Delete/Title/Confirm_Delete");
            ask.m_strQuestion =
                cvtext::Help("Messages/Confirmations/Confirm Delete/Question/Part1 as Help/A Tag you have selected for "
                             "deletion, '") +
                name +
                cvtext::Help("Messages/Confirmations/Confirm Delete/Question/Part2 as Help/', has sub tags.  Delete "
                             "all sub tags?");
            ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Delete All");
            ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Cancel");
            ask.m_strCheckBoxText = cvtext::Help(
                "Messages/App Usage/Confirm Delete/Dont Ask String/Text as Help/Don't Ask about sub tags anymore");
            if (ask.DoModal() != IDOK)
                return kHasSubTags;
            // Passed by reference, so the answer reaches the nodes below and the caller, which
            // hands it on to the undoable delete.
            bDeleteSubTags = TRUE;
            // The check box counts only together with the agreeing button, since any other answer
            // has already returned. Clearing the bit switches the question off for later deletions
            // too.
            if (ask.m_nNotAskAgain)
                doc->m_nPopUpMask &= ~kAskSubTags;
        }
        for (std::uint32_t k : below)
            if (perTreenode *child = CvDbu_GetTS(k))
                if (const int result = DeleteNodeRecursive(child, FALSE, bHide, bDeleteSubTags))
                    return result;
    }
    const int result = DeleteNode(node, bHide);
    // Once the user has agreed to lose the sub tags, a result of 3 is no longer an obstacle and
    // turns into 0. A pointer in use (2) still stops the node.
    return result == kHasSubTags && bDeleteSubTags ? kMayGo : result;
}

// Works in stages: collect the selection, check ownership and use, ask if either check fails, test
// each node, then delete and redraw. The entries are walked from last to first in every stage.
// Whatever the outcome, the Tag Properties pane is emptied and the TAP drawn again at the end,
// even after a cancel.
void CTagTreeView::DeleteSelectedNodes(BOOL bHide) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // 1. The TAP's tab, the selection with each entry's keyword, an empty purge list.
    const int tab = doc->m_pTabView && doc->m_pTabView->m_tabs.GetSafeHwnd() ? doc->m_pTabView->m_tabs.GetCurSel() : -1;
    CollectSelection();
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // One entry per selected item, in the order of the selection. An item that is gone or has no
    // node record keeps its place with a null node, which the later loops skip.
    struct Entry {
        perTreenode *node;
        bool keep = true;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        perTreenode *node = m_tree.IsItem(item) ? TreeNodeOf(m_tree.GetItemData(item)) : nullptr;
        selection.values[i] = node ? node->keyword : 0;
        entries.push_back({node});
    }
    CV_KWLIST_STRUCT_T purge{0, 0, 1, nullptr, nullptr};

    // 2. Ownership and use. A node of another owner's vocabulary is never deleted, only hidden.
    bool notOwned = false, inUse = false;
    if (entries.empty()) {
        perTreenode *current = CurrentNode();
        if (current && !Owned(*doc, *current))
            notOwned = true;
    }
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        perTreenode *node = e->node;
        if (!node)
            continue;
        if (!Owned(*doc, *node))
            notOwned = true;
        // A tag kind with a nonzero image count is still used by files. It goes on the purge list,
        // and as long as that list is not empty nothing is deleted in stage 5.
        if (IsTapNodeKind(node->node_type) && node->image_count != 0) {
            CvMarkup_ModifyKwList(&purge, node->keyword, 0, CV_KW_APPEND, "tdpl");
            inUse = true;
        }
    }

    // 3. Not owned or in use: purge and hide, only hide, or stop.
    bool stop = false;
    // One question covers both problems, and ownership decides its wording when both apply. The
    // three answers are: remove the tags from files and hide them, only hide them, or stop.
    // Closing the dialog counts as stop.
    if (notOwned || inUse) {
        CConfirmChangesDlg ask(this);
        ask.m_bHideCheckBox = TRUE;
        ask.m_bShowIgnoreAll = TRUE;
        ask.m_strTitle = cvtext::Label("Messages/Confirmations/Not Owned/Title/Cannot Delete");
        ask.m_strQuestion =
            (notOwned ? cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/Not Owned Purge Option/Plural/"
                                     "Part1 as Help/You are not the designated moderator of some of the tags you are "
                                     "trying to delete.")
                      : cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/In Use Purge Option/Plural/Part1 "
                                     "as Help/Some of the tags you are trying to delete are still present in files.")) +
            u"\n" +
            cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/Not Owned Purge Option/Plural/Part2 as "
                         "Help/However, you can hide them, and delete any you may have in files. Delete from all "
                         "files too?");
        ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Delete tags from Files");
        ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Cancel");
        ask.m_strIgnoreAll = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Just Hide them");
        const INT_PTR answer = ask.DoModal();
        if (answer == IDOK) {
            // The purge marks its keywords with value 1.
            for (int i = 0; i < purge.count; ++i)
                purge.values[i] = 1;
            doc->PurgeKeywordsFromFiles(&purge, 0);
            // The marks are taken back but the entries stay, so the count is still nonzero after
            // the purge and the nodes that were in use are not deleted below.
            for (int i = 0; i < purge.count; ++i)
                purge.values[i] = 0;
            bHide = TRUE;
        } else if (answer == IDIGNORE) {
            bHide = TRUE;
        } else {
            stop = true;
        }
    }

    perTreenode *stopper = nullptr;
    int stopperResult = kMayGo;
    if (!stop) {
        // 4. Each node tested once, last first; the sub-tag answer holds for the whole command.
        BOOL deleteSubTags = FALSE;
        if (entries.empty()) {
            if (perTreenode *current = CurrentNode())
                DeleteNodeRecursive(current, TRUE, bHide, deleteSubTags);
        }
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (!e->node)
                continue;
            const int result = DeleteNodeRecursive(e->node, TRUE, bHide, deleteSubTags);
            if (result == kHasSubTags) {
                // A module's own root stays in line for deletion in spite of its sub tags; any
                // other node that reports sub tags drops out.
                const bool moduleRoot = e->node->root == e->node->keyword && (e->node->node_flags2 & CV_NF2_IS_MODULE);
                e->keep = moduleRoot;
            } else if (result != kMayGo) {
                // A result other than 0 or 3 joins the purge list with the result as its value.
                // One such node is enough to hold back the whole selection: with three nodes
                // giving 0, 2 and 0, the count becomes 1 and none of the three is deleted.
                CvMarkup_ModifyKwList(&purge, e->node->keyword, static_cast<uintptr_t>(result), CV_KW_APPEND, "tdpl");
            }
            // Later hits overwrite earlier ones. As the loop runs backwards, the message names the
            // blocking node nearest the start of the selection.
            if (result == kPointerInUse || result == kHasSubTags) {
                stopper = e->node;
                stopperResult = result;
            }
        }

        // 5. Only when nothing is in use: one group deletes every remaining node of the user's own.
        std::vector<perTreenode *> doomed;
        if (purge.count == 0)
            for (auto e = entries.rbegin(); e != entries.rend(); ++e)
                if (e->node && e->keep && Owned(*doc, *e->node))
                    doomed.push_back(e->node);
        // Each node goes as the undoable delete records it: one group per node, its TagSet branch saved.
        for (perTreenode *node : doomed)
            doc->DeleteKeywordUndoable(node, 1, deleteSubTags ? 1 : 0);
        // The trees are rebuilt once, after the last deletion, and not after each node.
        if (!doomed.empty())
            doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
    }
    CvMarkup_FreeKwList(&purge);

    // 6. The node that stopped the deletion, whatever its place in the selection.
    if (stopper) {
        // The result picks the reason shown: 2 is a pointer in use, and otherwise it is 3, since
        // only these two values set a stopper.
        const char *key =
            stopperResult == kPointerInUse
                ? "Messages/Panes/Statusbar/Strings/Error Notices/Cannot Delete Tag Pointer in Use/Text as Help/The "
                  "tag "
                  "cannot be deleted because a file in the database is using a pointer to it."
                : "Messages/Panes/Statusbar/Strings/Error Notices/Cannot Delete With Subtags/Text as Help/The tag "
                  "cannot be deleted because it has sub tags.";
        const std::u16string text = u"'" + cvactive::FriendlyName(*doc, stopper, true) + u"': " + cvtext::Help(key);
        MessageBoxW(
            GetSafeHwnd(), text.c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
            MB_OK);
    }

    // 7. The Tag Properties pane shows no node; the TAP is drawn on its remembered tab.
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(0, 0, 0, 0);
    // The tab was remembered by its index before the deletion and its item is fetched only now, so
    // no item handle is carried across the rebuild. With no tab selected (-1) the TAP is drawn
    // from tab 0 without an item.
    HTREEITEM tabItem = nullptr;
    if (tab >= 0)
        GetTabNode(doc, tab, &tabItem, nullptr, nullptr);
    DrawTapInterface(tabItem, 1, tab >= 0 ? tab : 0, doc, 1, 1, 0, nullptr);
}

// ---- hiding and showing ----

void CTagTreeView::OnHideNodes() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::vector<perTreenode *> nodes = SelectedNodes();
    // All nodes are flagged before the first redraw, so that drawing a shared parent already
    // leaves out every hidden sibling.
    for (perTreenode *node : nodes)
        DeleteNode(node, TRUE);
    HTREEITEM lastTagSetItem = nullptr;
    for (perTreenode *node : nodes) {
        if (node->active_tree_item)
            lastTagSetItem = node->active_tree_item;
        // The hidden node cannot be redrawn by itself; its parent's branch has to be drawn again
        // for it to disappear. A top node whose parent carries no node record is left as drawn.
        HTREEITEM parent = node->all_tags_item ? m_tree.GetParentItem(node->all_tags_item) : nullptr;
        if (perTreenode *parentNode = parent ? TreeNodeOf(m_tree.GetItemData(parent)) : nullptr)
            RedrawNodeSubtree(parentNode, 1);
    }
    // One redraw of the TAP follows the whole loop, from the last node that has a TagSet item. If
    // none has one, the TAP is not affected and is left alone.
    if (lastTagSetItem)
        cvactive::RedrawTapFrom(*doc, lastTagSetItem);
}

void CTagTreeView::OnShowHiddenNodes() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !m_hCurrentItem || !m_tree.IsItem(m_hCurrentItem))
        return;
    // The nodes must lose their hidden state before the drawing call below, which then adds their
    // items two levels deep.
    CvDbu_UnHideNodes(&m_tree, m_hCurrentItem);
    if (perTreenode *node = CurrentNode()) {
        ModerationLanguages languages(*doc);
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, &m_tree, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                       doc->m_bNonZeroSkill, 2, &m_tree, 1, nullptr, &doc->m_AdditionalUserNames, &reserved, &busy,
                       doc->m_Languages[LANG_UI].utf8, &languages.list);
    }
}

void CTagTreeView::OnUnhideNonAliased() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    HTREEITEM lastTagSetItem = nullptr;
    for (perTreenode *node : SelectedNodes()) {
        if (node->all_tags_item)
            CvDbT_UnHideNonAliasedNodes(&m_tree, node->all_tags_item);
        RedrawNodeSubtree(node, 1);
        if (node->active_tree_item)
            lastTagSetItem = node->active_tree_item;
    }
    if (lastTagSetItem)
        cvactive::RedrawTapFrom(*doc, lastTagSetItem);
}

// ---- converting ----

namespace {

// A node read-only in another owner's vocabulary keeps its kind.
bool RefusesConversion(CCorvaneDoc &doc, const perTreenode &node) {
    // Both conditions are needed: a read-only node in the user's own vocabulary may still be
    // converted, and so may a node of another owner that is not read-only.
    return (node.node_flags & CV_NF_READONLY) && !Owned(doc, node);
}

} // namespace

// Changes the kind of each node and, with followRing, of its hidden equivalents too, so that the
// ring stays of one kind. A refused node gives a status message and the rest go on. The type must
// fit in 8 bits, as the record stores it so. Nothing is drawn here except the images; the returned
// node tells the caller where to start redrawing the TAP.
perTreenode *CTagTreeView::ConvertRings(const std::vector<perTreenode *> &nodes, int type, bool followRing) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return nullptr;
    perTreenode *lastInTagSet = nullptr;
    for (perTreenode *node : nodes) {
        if (RefusesConversion(*doc, *node)) {
            ShowStatus(*doc, kNotOwnedKey);
            continue;
        }
        perTreenode *member = node;
        do {
            // A namespace root shown in the tree keeps its kind when the ring is followed, so
            // converting an equivalent tag does not turn a vocabulary's root into a button. Its
            // image is still refreshed. Without followRing the test has no effect.
            const bool shownRoot = member->root == member->keyword && member->all_tags_item;
            if (!shownRoot || !followRing) {
                member->node_type = static_cast<std::uint8_t>(type);
                member->initial_node_type = static_cast<std::uint8_t>(type);
                if (member->active_tree_item)
                    lastInTagSet = member;
            }
            RefreshNodeImages(member);
            // Steps along the equivalence links until they lead back to the starting node: for a
            // ring A, B, C it visits each once and stops when C leads to A. A node without a link,
            // or a link to a keyword without a record, ends the walk as well.
            member = followRing && member->equivalence_link ? CvDbu_GetTS(member->equivalence_link) : nullptr;
        } while (member && member != node);
    }
    return lastInTagSet;
}

void CTagTreeView::OnConvertToButton() {
    ConvertRings(SelectedNodes(), CV_NT_BUTTON, true);
}

void CTagTreeView::OnConvertToTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    if (perTreenode *last = ConvertRings(SelectedNodes(), CV_NT_TAB, true))
        cvactive::RedrawTapFrom(*doc, last->active_tree_item);
}

void CTagTreeView::OnConvertToButtonTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    if (perTreenode *last = ConvertRings(SelectedNodes(), CV_NT_BUTTONTAB, true))
        cvactive::RedrawTapFrom(*doc, last->active_tree_item);
}

void CTagTreeView::OnConvertToPointer() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The ring is not followed here: only the selected nodes become pointers, and their
    // equivalents keep their kind.
    ConvertRings(SelectedNodes(), CV_NT_POINTER, false);
    cvactive::RedrawTapFrom(*doc, nullptr);
}

void CTagTreeView::OnConvertToParameterTag() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    doc->ConvertToParameterTags(&m_tree, m_hCurrentItem, 4, 2);
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane(0, 1, FALSE);
}

// ---- sorting, redrawing, folding ----

void CTagTreeView::OnSortChildren() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    if (!doc || !node || !node->all_tags_item)
        return;
    // Sorts the items under the node first, then draws the parent's branch two levels deep, which
    // covers the node and its children. When the parent has no node record, the sort alone has to
    // do.
    CvDbE_SortTagTreeNodes(&m_tree, node->all_tags_item, doc->m_Languages[LANG_UI].utf8);
    const HTREEITEM parent = m_tree.GetParentItem(node->all_tags_item);
    if (perTreenode *parentNode = parent ? TreeNodeOf(m_tree.GetItemData(parent)) : nullptr) {
        ModerationLanguages languages(*doc);
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, &m_tree, parent, TVI_FIRST, parentNode, parentNode->keyword, CV_TREE_ALL_TAGS,
                       doc->m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc->m_AdditionalUserNames, &reserved, &busy,
                       doc->m_Languages[LANG_UI].utf8, &languages.list);
    }
}

void CTagTreeView::OnRedrawTree() {
    RedrawSubtree(m_hCurrentItem);
}

// Picks a starting item that can be drawn, clears what is below it and fills it again. A null or
// outdated item means the whole tree, so callers may pass m_hCurrentItem unchecked. Item handles
// below the starting point are no longer valid afterwards.
void CTagTreeView::RedrawSubtree(HTREEITEM item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HTREEITEM root = m_tree.GetRootItem();
    if (!doc || !root)
        return;
    HTREEITEM from = item && m_tree.IsItem(item) ? item : root;
    // Items without data, such as plain grouping items, cannot be drawn from, so the search climbs
    // to the nearest ancestor with data. If it runs out of parents it settles on the root, which
    // ends the loop.
    while (from != root && !m_tree.GetItemData(from))
        from = m_tree.GetParentItem(from) ? m_tree.GetParentItem(from) : root;
    ModerationLanguages languages(*doc);
    std::int32_t reserved = 0, busy = 0;
    // For the root the node stays null and the keyword 0, and the drawing call starts from the
    // top. An item whose data is not a node record ends the command before anything is cleared.
    perTreenode *node = from == root ? nullptr : TreeNodeOf(m_tree.GetItemData(from));
    if (from != root && !node)
        return;
    // Clearing comes first, as the drawing call adds items at the end; without it the children
    // would appear twice.
    CvDbu_ClearSubTree(&m_tree, from, CV_TREE_ALL_TAGS, 1, 1, &m_tree, nullptr);
    CvDbT_DrawTree(0, nullptr, &m_tree, from, TVI_LAST, node, node ? node->keyword : 0, CV_TREE_ALL_TAGS,
                   doc->m_bNonZeroSkill, 2, nullptr, 1, doc->m_pSearchContext, &doc->m_AdditionalUserNames, &reserved,
                   &busy, doc->m_Languages[LANG_UI].utf8, &languages.list);
}

void CTagTreeView::OnCollapseSubtree() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    HTREEITEM lastTagSetItem = nullptr;
    // Works on the document's selection list as it was last collected. Items that have vanished
    // since, or that carry no node record, are skipped.
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        perTreenode *node = m_tree.IsItem(item) ? TreeNodeOf(m_tree.GetItemData(item)) : nullptr;
        if (!node)
            continue;
        CollapseOrExpandSubtree(&m_tree, item, 0);
        if (node->active_tree_item)
            lastTagSetItem = node->active_tree_item;
    }
    if (lastTagSetItem)
        cvactive::RedrawTapFrom(*doc, lastTagSetItem);
}

void CTagTreeView::OnExpandSubtree() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The selection is copied first: expanding draws items, which may refill the document's list.
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // Reads the key array directly as item handles, which requires a key to be exactly as wide as
    // a pointer. An empty selection gives an empty vector.
    std::vector<HTREEITEM> items(reinterpret_cast<HTREEITEM *>(selection.keys),
                                 reinterpret_cast<HTREEITEM *>(selection.keys) + selection.count);
    HTREEITEM lastTagSetItem = nullptr;
    // Drawing is held back while many items open, to avoid flicker. The TRUE call after the loop
    // must be reached on every path, so no early return may be added in between.
    m_tree.SetRedraw(FALSE);
    for (HTREEITEM item : items) {
        if (!m_tree.IsItem(item))
            continue;
        CollapseOrExpandSubtree(&m_tree, item, 1);
        if (perTreenode *node = TreeNodeOf(m_tree.GetItemData(item)); node && node->active_tree_item)
            lastTagSetItem = node->active_tree_item;
    }
    // Turned on again before the TAP is drawn, so the tree is live by the time other panes follow.
    m_tree.SetRedraw(TRUE);
    if (lastTagSetItem)
        cvactive::RedrawTapFrom(*doc, lastTagSetItem);
}

void CTagTreeView::OnShowProperties() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = doc ? CurrentNode() : nullptr;
    if (!node)
        return;
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    doc->ShowPane(kTagPropertiesPane, FALSE);
}

// ---- stripping deep keywords ----

void CTagTreeView::OnStripDeepKeywords() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Only the user's own vocabularies lose keywords, and only once the user agrees to lose the undo list.
    std::vector<perTreenode *> nodes;
    std::size_t doomed = 0;
    // First pass: counts what would be lost without changing anything, so the question can name
    // the number and a selection with nothing at that depth ends silently. Nodes of other owners
    // are left out of the count and of the work.
    for (perTreenode *node : SelectedNodes()) {
        if (!Owned(*doc, *node))
            continue;
        nodes.push_back(node);
        doomed += KeywordsBelow(node->keyword, 3).size();
    }
    if (doomed == 0)
        return;
    const std::u16string operation =
        u"Remove " + cvplat::Utf8ToUtf16(std::to_string(doomed)) + u" keywords three levels below the selected tags";
    // Stripping is not recorded, and earlier undo items could refer to keywords that are about to
    // go. The user therefore has to agree to give up the undo list before the first change.
    if (!doc->ConfirmFlushUndo(operation.c_str(), 0))
        return;
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    for (perTreenode *node : nodes) {
        // No tree item may keep a keyword that goes.
        for (std::uint32_t k : KeywordsBelow(node->keyword, 3)) {
            // The keywords are looked up afresh for each node, not kept from the counting pass,
            // and one that no longer has a record is skipped.
            perTreenode *gone = CvDbu_GetTS(k);
            if (!gone)
                continue;
            if (tagSet && gone->active_tree_item && tagSet->IsItem(gone->active_tree_item))
                CvDbu_ClearSubTree(tagSet, gone->active_tree_item, CV_TREE_ACTIVE, 0, 1, &m_tree, nullptr);
            if (gone->all_tags_item && m_tree.IsItem(gone->all_tags_item))
                CvDbu_ClearSubTree(&m_tree, gone->all_tags_item, CV_TREE_ALL_TAGS, 0, 1, &m_tree, nullptr);
        }
        // Runs only after the items of the third level are gone from both trees. The redraw that
        // follows gives the shortened branch its new look.
        CvDbE_StripAndTransform(node->keyword, 2, 0);
        if (node->all_tags_item)
            RedrawSubtree(node->all_tags_item);
    }
}

// ---- equivalences ----

void CTagTreeView::OnBreakEquivalences() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    perTreenode *node = CurrentNode();
    // Works on exactly one selected node. With several, it would not be clear whose ring is to be
    // dissolved.
    if (doc->m_SelectionList.list.count != 1 || !node)
        return;
    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    // Fills the list with the former members as record pointers, since the ring itself can no
    // longer be walked once the links are gone.
    CvDbE_RemoveEquivalences(node, &members);
    const HTREEITEM root = m_tree.GetRootItem();
    // The whole tree is drawn again before anything is selected, because a redraw replaces the
    // items and would take the selection with them. The former members get their branches
    // afterwards, and only then are they marked.
    RedrawSubtree(root);
    std::vector<perTreenode *> others;
    for (int i = 0; i < members.count; ++i)
        if (auto *member = reinterpret_cast<perTreenode *>(members.keys[i]); member && member != node)
            others.push_back(member);
    CvMarkup_FreeKwList(&members);
    for (perTreenode *member : others)
        RedrawNodeSubtree(member, 2);
    bool first = true;
    for (perTreenode *member : others) {
        if (!member->all_tags_item)
            continue;
        m_tree.EnsureVisible(member->all_tags_item);
        if (first) {
            // The first member takes selection and focus, and the root gives up both. The
            // remaining members are added with the selected state only, as a tree has a single
            // focused item: of three members, one is focused and all three are selected.
            m_tree.SetItemState(member->all_tags_item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
            if (root)
                m_tree.SetItemState(root, 0, TVIS_SELECTED | TVIS_FOCUSED);
            first = false;
        } else {
            m_tree.SetItemState(member->all_tags_item, TVIS_SELECTED, TVIS_SELECTED);
        }
    }
}

void CTagTreeView::OnCreateEquivalences() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *current = CurrentNode();
    if (!doc || !current)
        return;
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    std::vector<perTreenode *> parents;
    // The parents are collected before the rings are joined, while the nodes are still in their
    // old places. Each is listed once, so siblings cause a single redraw of their branch.
    for (perTreenode *node : SelectedNodes())
        if (perTreenode *parent = CvDbu_GetParentTS(node->keyword);
            parent && std::find(parents.begin(), parents.end(), parent) == parents.end())
            parents.push_back(parent);
    // The current node leads the list: the others join its ring.
    for (int i = 1; i < selection.count; ++i) {
        if (reinterpret_cast<HTREEITEM>(selection.keys[i]) == m_hCurrentItem) {
            // Key and value are exchanged together, since the two arrays describe the same entry.
            // With the selection A, B, C and C current, the list becomes C, B, A. The loop starts
            // at 1 because an entry at 0 already leads.
            std::swap(selection.keys[0], selection.keys[i]);
            std::swap(selection.values[0], selection.values[i]);
            break;
        }
    }
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    // Read again after the exchange, so the list given to the store has the new order. It holds
    // record pointers, not keywords.
    for (perTreenode *node : SelectedNodes())
        CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "tceq");
    // A ring needs at least two members, so a single node changes nothing; the parents are still
    // drawn again.
    if (nodes.count > 1)
        CvDbE_CreateEquivalences(0, &nodes, &doc->m_AdditionalUserNames);
    CvMarkup_FreeKwList(&nodes);
    for (perTreenode *parent : parents)
        RedrawNodeSubtree(parent, 2);
}

// ---- qualifiers and modules ----

void CTagTreeView::OnAssignQualifier() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::vector<perTreenode *> nodes = SelectedNodes();
    CAssignQualifierDlg dialog;
    dialog.m_pDoc = doc;
    // The dialog gets a node to show only when exactly one is selected.
    dialog.m_pNode = nodes.size() == 1 ? nodes.front() : nullptr;
    if (dialog.DoModal() != IDOK)
        return;
    // Collects the results of all links, so one success is enough to update the TagSet tree and
    // the TAP, and a run in which none succeeded leaves them as they are.
    int assigned = 0;
    for (perTreenode *node : nodes) {
        // In mode 3 the link starts from the node held by the dialog, in the other modes from each
        // selected node, whose branch is then drawn again.
        if (dialog.m_nMode == 3) {
            assigned |= doc->MakeQualifierLink(dialog.m_pNode, dialog.m_pQualifier, 3);
        } else {
            assigned |= doc->MakeQualifierLink(node, dialog.m_pQualifier, dialog.m_nMode);
            RedrawNodeSubtree(node, 2);
        }
    }
    if (!assigned)
        return;
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->Invalidate(TRUE);
    if (!nodes.empty() && nodes.front()->active_tree_item)
        cvactive::RedrawTapFrom(*doc, nodes.front()->active_tree_item);
}

void CTagTreeView::OnCreateModule() {
    OpenNewVocabularyDialog(4);
}

// ---- the tag set ----

void CTagTreeView::OnAddNodesNonRecursive() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Acts on what the tree shows as selected now, and makes it the pane's current item, so that
    // CurrentNode below refers to it.
    m_hCurrentItem = m_tree.GetSelectedItem();
    if (!m_hCurrentItem)
        return;
    if (perTreenode *node = CurrentNode())
        ShowNodeInPanes(node);
    CollectSelection();
    const std::vector<perTreenode *> nodes = SelectedNodes();
    // Covers the empty selection too: without at least one real keyword no undo group is opened.
    if (std::none_of(nodes.begin(), nodes.end(), [](perTreenode *n) { return n->keyword != 0; }))
        return;
    CV_UNDO_DETAILS_T *set = cvactive::MakeItemSet("tan1");
    // The TagSet tree as it stands is saved into the item set before the change is applied, which
    // gives the undo something to go back to. When the tree is empty or absent the saved list
    // stays empty.
    if (CTagTreeCtrl *tagSet = TagSetTree(*doc); tagSet && tagSet->GetRootItem())
        SaveTreeItems(tagSet, tagSet->GetRootItem(), 0, set->list, "tan2");
    // Only the listed keywords themselves are added, not their children. In this list the keyword
    // is the value and the key is 0.
    for (perTreenode *node : nodes)
        if (node->keyword)
            CvMarkup_ModifyKwList(set->text_list, 0, node->keyword, CV_KW_APPEND, "spl1");
    const std::u16string label =
        cvtext::Label("Messages/Panes/All Tags/Checkboxes/Undo/Check/Non recursive check alltags tree box");
    CvDbE_Redoolet(label.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    // The set passes to the undo item as a word and is not freed here. The order is fixed: the
    // group is opened, the change applied, and the group closed by the entry, and only then are
    // the trees rebuilt to show it.
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, 0, Word(set), kAdd, kAddListedAlone, 0);
    CvDbE_UndoEntry(label.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition, kTagSetAdded,
                    0, 0, 0, 0, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
}

void CTagTreeView::GatherOrDisperse(int disperse) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagTreeCtrl *tagSet = doc ? TagSetTree(*doc) : nullptr;
    if (!tagSet)
        return;
    const std::vector<perTreenode *> nodes = SelectedNodes();
    for (perTreenode *node : nodes) {
        // Works on the TagSet tree, with 1 to disperse and 0 to gather. The All Tags branch is
        // then drawn again, one level deep after dispersing and two after gathering.
        CvDbE_RecursiveGather(tagSet, node, disperse, 1);
        RedrawNodeSubtree(node, disperse ? 1 : 2);
    }
    // The view needs no test of its own, since tagSet above is a member of it and was found not to
    // be null.
    doc->m_pActiveTreeView->Invalidate(TRUE);
    if (!nodes.empty() && nodes.front()->active_tree_item)
        cvactive::RedrawTapFrom(*doc, nodes.front()->active_tree_item);
}

void CTagTreeView::OnDisperseButtons() {
    GatherOrDisperse(1);
}

void CTagTreeView::OnGatherButtons() {
    GatherOrDisperse(0);
}

// ---- the personal vocabulary ----

void CTagTreeView::OnCopyToPersonalVocabulary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Taken once, so every copy made by this command carries the same creation time.
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kPersonalAttractor);
    // The personal vocabulary is found through its attractor. If there is none, or its keyword has
    // no record, the command ends before any undo group is opened.
    perTreenode *personal = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    if (!personal)
        return;
    CollectSelection();
    const std::vector<perTreenode *> nodes = SelectedNodes();
    if (nodes.empty())
        return;
    const std::u16string label = cvtext::Help(
        "A Reorganization of CVAP/Globals/Undo-Redo/Copy To Personal Vocabulary/Copy items to Personal Vocabulary");
    CvDbE_Redoolet(label.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    // The version step on the personal vocabulary is the group's first item, ahead of the copies,
    // and the closing entry names the same keyword.
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, personal->keyword, 0, 0, kVersionStep, 0);
    const std::string_view language = doc->m_Languages[LANG_UI].utf8;
    for (perTreenode *node : nodes) {
        auto *copy = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "tcpv"));
        copy->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
        // One byte more than the text, and Calloc clears it, so the copied language code ends in a
        // zero without writing one: a code of 2 characters takes 3 bytes.
        copy->texts[0] =
            static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(language.size() + 1), 1, "tcpv"));
        std::memcpy(copy->texts[0], language.data(), language.size());
        copy->creation_time = time;
        // On success the record belongs to the undo list, as CV_UNDO_TAKE_OWNERSHIP says, and must
        // not be touched again. When the item is refused it is still ours and is released below,
        // and the loop goes on with the next node.
        if (!CvDbE_ProcessUndooletItem(&doc->m_nUndoPosition, 1, node->keyword, Word(copy), 1, -1,
                                       CV_UNDO_TAKE_OWNERSHIP, personal->keyword, &doc->m_UndoList.list,
                                       &doc->m_AdditionalUserNames)) {
            // The text goes before the record, because the record holds the only pointer to it.
            // CvMarkup_Free takes the address of a void pointer, hence the two local copies.
            void *text = copy->texts[0];
            CvMarkup_Free(&text);
            void *p = copy;
            CvMarkup_Free(&p);
        }
    }
    // Closes the group after the last copy, so that one undo takes back all of them, and the trees
    // are rebuilt once at the end.
    CvDbE_UndoEntry(label.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition, kCopied,
                    kCopiedToPersonal, 0, 0, personal->keyword, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
}
