// The document's undo list as the user drives it: the Edit menu's Undo and Redo, the replay of one group
// through the keyword operation engine, the question before an operation that cannot be undone, and the
// owned modules new nodes go into. The list lives in memory only. GUI thread only; each store call takes
// the store lock for its own run.
#include "document/corvanedoc.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "document/catalogue_text.h"
#include "document/undo_list_internal.h"
#include "document/undo_texts.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/metadata_tree_view.h"
#include "shell/desk_debug_log.h"
#include "tagging/tabview.h"

#include <algorithm>

using namespace cvundo;

namespace {

constexpr const char *kUndoVerb = "A Reorganization of CVAP/Globals/Undo-Redo/verbs/Undo";
constexpr const char *kRedoVerb = "A Reorganization of CVAP/Globals/Undo-Redo/verbs/Redo";
constexpr const char *kNothingToUndo = "A Reorganization of CVAP/Globals/Undo-Redo/Nothing to Undo";
constexpr const char *kNothingToRedo = "A Reorganization of CVAP/Globals/Undo-Redo/Nothing to Redo";
constexpr int kModeUndo = 2, kModeRedo = 3;
constexpr std::size_t kMenuTextChars = 256;

void UpdateMenuItem(CCmdUI *pCmdUI, const char *verbKey, const char *nothingKey, const CV_UNDO_CLOSER_T *closer) {
    if (closer) {
        const std::u16string text =
            UndoMenuText(cvtext::Label(verbKey), closer->description ? closer->description : u"");
        pCmdUI->Enable(TRUE);
        pCmdUI->SetText(text.c_str());
    } else {
        pCmdUI->Enable(FALSE);
        pCmdUI->SetText(cvtext::Label(nothingKey).c_str());
    }
}

} // namespace

// Joins verb and description with one space, within kMenuTextChars. A verb of 32 characters or
// more is cut to 12, a description of 221 or more (221 + 33 = 254) to 128. A verb of 4 with a
// description of 300 so gives 4 + 1 + 128 = 133.
std::u16string UndoMenuText(std::u16string_view verb, std::u16string_view description) {
    if (verb.size() >= 32)
        verb = verb.substr(0, 12);
    std::size_t n = description.size();
    if (description.size() + 33 >= kMenuTextChars - 2)
        n = std::min<std::size_t>(n, 128);
    // The verb has at most 31 characters by now, so this unsigned subtraction cannot wrap: the
    // smallest result is 256 - 3 - 31 = 222.
    n = std::min(n, kMenuTextChars - 3 - verb.size());
    std::u16string text(verb);
    text += u' ';
    text += description.substr(0, n);
    return text;
}

void CCorvaneDoc::OnUpdateUndo(CCmdUI *pCmdUI) {
    // A new button still being typed becomes its own group first, so that the menu offers it.
    if (m_pTabView) {
        m_pTabView->m_nSkipCommits = 0;
        m_pTabView->CommitNewButton(1);
    }
    // Read after the commit above, which may have added a group and moved the position.
    const CV_KWLIST_STRUCT_T &list = m_UndoList.list;
    UpdateMenuItem(pCmdUI, kUndoVerb, kNothingToUndo,
                   m_nUndoPosition > 0 ? CloserBefore(list, m_nUndoPosition) : nullptr);
    m_nLastUndoUpdatePosition = m_nUndoPosition;
}

// The group Redo would replay begins at the position itself, so a position equal to the count
// leaves nothing ahead.
void CCorvaneDoc::OnUpdateRedo(CCmdUI *pCmdUI) {
    const CV_KWLIST_STRUCT_T &list = m_UndoList.list;
    UpdateMenuItem(pCmdUI, kRedoVerb, kNothingToRedo,
                   m_nUndoPosition < list.count ? CloserOfGroupAt(list, m_nUndoPosition) : nullptr);
    m_nLastRedoUpdatePosition = m_nUndoPosition;
}

void CCorvaneDoc::OnUndo() {
    if (m_UndoList.list.keys && m_nUndoPosition > 0)
        Undo();
}

void CCorvaneDoc::OnRedo() {
    Redo();
}

// Takes back the group that ends just before the position. With an opener at 4, items at 5 and 6
// and a closer at 7, the position is 8: the replay visits 7, 6 and 5, stops short of the opener,
// and the position becomes 4.
void CCorvaneDoc::Undo() {
    // With a group left open the entry before the position is an item, not a group end: nothing to undo.
    CV_UNDO_CLOSER_T *closer = CloserBefore(m_UndoList.list, m_nUndoPosition);
    if (!closer || KindAt(m_UndoList.list, closer->opener_index) != CV_UNDO_OPENER)
        return;
    CWaitCursor wait;
    if (closer->caller_values[1] != 0)
        RebuildTagTrees(4, &m_AdditionalUserNames);
    const int begin = closer->opener_index;
    ReplayUndoEntries(m_nUndoPosition - 1, begin, -1, kModeUndo);
    m_nUndoPosition = begin;
    RebuildTagTrees(2, &m_AdditionalUserNames);
}

// Replays the group that begins at the position. With the opener at 4 and the closer at 7, n is 3:
// entries 4, 5 and 6 are visited, the closer is not, and the position becomes 4 + 3 + 1 = 8.
void CCorvaneDoc::Redo() {
    const CV_KWLIST_STRUCT_T &list = m_UndoList.list;
    // A group takes at least an opener and a closer, so two entries must lie ahead; this also
    // keeps the read of keys below within the list.
    if (list.count < m_nUndoPosition + 2 || !CloserOfGroupAt(list, m_nUndoPosition))
        return;
    CWaitCursor wait;
    const auto *opener = reinterpret_cast<const CV_UNDO_OPENER_T *>(list.keys[m_nUndoPosition]);
    const int n = opener->closer_index - m_nUndoPosition;
    ReplayUndoEntries(m_nUndoPosition, m_nUndoPosition + n, 1, kModeRedo);
    m_nUndoPosition += n + 1;
    RebuildTagTrees(3, &m_AdditionalUserNames);
}

// The metadata trees are written out to the two tables and cleared before the replay, which may
// delete nodes their items point at; the panes are then refreshed from the tables, and the tables
// freed. The entry at the end index is not visited, and a step other than 1 or -1 replays nothing.
void CCorvaneDoc::ReplayUndoEntries(int from, int to, int step, int mode) {
    char **first[8] = {};
    char **second[8] = {};
    RearrangeMetadataTrees(first, second);
    // The node last made may be one the replay takes away.
    if (m_pTabView)
        m_pTabView->m_pLastCreated = nullptr;
    if (step == 1 || step == -1)
        for (int i = from; i != to; i += step) {
            // ApplyKeywordChange takes the index by address; the copy keeps the loop counter out
            // of its reach.
            int at = i;
            ApplyKeywordChange(&at, mode, 0, 0, 0, 0, 0);
        }
    RefreshMetadataPanes(first, second);
    FreeNamePairTable(first, second);
}

// Fills slot k of both tables for each slot tree; a slot is null without a metadata view or a root
// item. The tables must be long enough to be indexed by k, and the arrays made here pass to the
// caller, which hands them to FreeNamePairTable.
void CCorvaneDoc::RearrangeMetadataTrees(char ***firstTable, char ***secondTable) {
    CVGUI_DEBUG(48) << "Rearranging metadata tree now!" << std::endl;
    if (m_pTabView)
        m_pTabView->ClearTabs();
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    for (int k = CMetadataTreeView::kFirstSlotTree;
         k < CMetadataTreeView::kFirstSlotTree + CMetadataTreeView::kSlotTrees; ++k) {
        firstTable[k] = nullptr;
        secondTable[k] = nullptr;
        if (!m_pMetadataTreeView)
            continue;
        CMetadataTreeCtrl &tree = m_pMetadataTreeView->m_trees[static_cast<std::size_t>(k)];
        HTREEITEM root = tree.GetRootItem();
        if (!root)
            continue;
        auto **a = static_cast<char **>(CvMarkup_Calloc(8, sizeof(char *), "refS"));
        auto **b = static_cast<char **>(CvMarkup_Calloc(8, sizeof(char *), "refS"));
        MakeMetadataXml(&tree, a, b, m_Languages[LANG_UI].text.c_str(), 0, nullptr, 0, 0, attractorEntry,
                        m_Languages[LANG_UI].utf8, m_Languages[LANG_UI].utf8, 0, 0);
        // Only after MakeMetadataXml has read the tree, since the items are cleared here.
        CvDbu_ClearSubTree(&tree, root, 2, 1, 1, nullptr, nullptr);
        firstTable[k] = a;
        secondTable[k] = b;
    }
    CVGUI_DEBUG(48) << "Rearranging metadata tree now!" << std::endl;
}

// Returns 1 when the operation may go on, 0 when the user cancels. Groups that were undone but can
// still be redone also count as something to lose: at position 0 with 8 entries in the list the
// question is still asked.
int CCorvaneDoc::ConfirmFlushUndo(LPCWSTR operation, int /*code*/) {
    CV_KWLIST_STRUCT_T &list = m_UndoList.list;
    if (m_nUndoPosition == 0 && list.count == 0)
        return 1;
    CConfirmChangesDlg ask(m_pMainFrame);
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Operation Not Undoable Yet");
    ask.m_strQuestion = cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Cannot Undo This/In order to complete "
                                     "this operation, the undo list will have to be flushed. You will not be able to "
                                     "undo this or any previous operations.") +
                        u"\n" + (operation ? operation : u"") + u"?";
    ask.m_strYes = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Proceed");
    ask.m_strNo = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Cancel");
    if (ask.DoModal() != IDOK)
        return 0;
    CvDbE_FreeUndoSwathe(0, &list);
    m_nUndoPosition = 0;
    return 1;
}

// Finds where a new node may go: the keyword itself when its URI is the user's own, else an owned
// module the store already has, else one made now as an undo item, which needs an open group. The
// keyword comes back unchanged when it has no node or URI, or when no module could be made.
int CCorvaneDoc::EnsureOwnedModule(int keyword, std::uint64_t time) {
    const auto k = static_cast<std::uint32_t>(keyword);
    const char *uri = CvDbu_GetTS(k) ? CvDbu_GetURI(k) : nullptr;
    if (!uri || CvMarkup_IsUserOwned(uri, &m_AdditionalUserNames) >= 0)
        return keyword;
    if (const std::uint32_t module = CvDbE_GetOwnedModule(k, &m_AdditionalUserNames, 0, m_Languages[LANG_UI].utf8))
        return static_cast<int>(module);
    // The store makes the module and keeps its URI in the record, so that an undo destroys it again.
    auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    record->parent = k;
    record->creation_time = time;
    if (!CvDbE_ProcessUndooletItem(&m_nUndoPosition, 1, k, reinterpret_cast<std::uintptr_t>(record), 0, 0,
                                   CV_UNDO_OWNED_MODULE, 0, &m_UndoList.list, &m_AdditionalUserNames)) {
        // No group is open: nothing was recorded, and the record is still ours.
        void *p = record;
        CvMarkup_Free(&p);
        return keyword;
    }
    // The successful call moved the position past the new item, so the item is at position - 1; a
    // further_keyword of 0 means no module was made.
    const auto *item = reinterpret_cast<const CV_UNDO_ITEM_T *>(m_UndoList.list.keys[m_nUndoPosition - 1]);
    return item->further_keyword != 0 ? static_cast<int>(item->further_keyword) : keyword;
}
