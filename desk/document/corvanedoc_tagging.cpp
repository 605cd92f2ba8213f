// The document's tagging statistics (a ring of five-minute intervals, the session total of the intervals
// that left the ring, and the totals saved in the catalogue), the tagging commands that commit a file, move
// between tabs, apply the last file's tags and copy, paste or find by the active pane, the routing of typed
// characters to the TAP pane, the tag bag's word and summary buttons, the rebuild of one file's tree and the
// drawing of new keywords.
#include "document/corvanedoc.h"
#include "shell/cv_utils.h"

#include "cvmarkup/memory.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc_internal.h"
#include "metadata/advanced_search.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace {

// Record layout of the statistics table: three fixed records, then the ring. With the default ring
// size of 12 the table has 15 records, and the ring uses indexes 3 to 14.
constexpr int kSumRecord = 0;
constexpr int kSavedRecord = 1;
constexpr int kSessionRecord = 2;
constexpr int kFirstRingRecord = 3;
constexpr std::uint32_t kDefaultInterval = 300000;
constexpr int kDefaultRingSize = 12;

// The two arrays pair the fields by position, so a new counter must be added at the same place in
// both and also in ClearCounts. The counts are unsigned and wrap on overflow.
void AddCounts(CvTaggingStats &to, CvTaggingStats &from) {
    std::uint32_t *const sums[] = {&to.count13, &to.count4,  &to.count2,  &to.count3, &to.count5,
                                   &to.count6,  &to.count10, &to.count11, &to.count7};
    const std::uint32_t *const counts[] = {&from.count13, &from.count4,  &from.count2,  &from.count3, &from.count5,
                                           &from.count6,  &from.count10, &from.count11, &from.count7};
    for (std::size_t i = 0; i < std::size(sums); ++i)
        *sums[i] += *counts[i];
}

// Clears the counters and leaves the times alone. The ring relies on this: a reused record gets
// its new start before its counts are cleared.
void ClearCounts(CvTaggingStats &record) {
    record.count13 = record.count4 = record.count2 = record.count3 = record.count5 = 0;
    record.count6 = record.count10 = record.count11 = record.count7 = 0;
}

} // namespace

// With -1 it empties the sum record; with another index it merges that record into the sum. Index
// 0 would add the sum to itself and double it, so callers pass 1 or higher. An index outside the
// table changes nothing.
void FillEmptyFieldsFromTemplate(std::vector<CvTaggingStats> *table, int index) {
    if (!table || table->empty())
        return;
    CvTaggingStats &sum = (*table)[kSumRecord];
    if (index == -1) {
        sum.elapsed = sum.start = sum.end = sum.time8 = sum.time9 = sum.time4 = 0;
        ClearCounts(sum);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= table->size())
        return;
    CvTaggingStats &from = (*table)[static_cast<std::size_t>(index)];
    // Zero means "not set" for a time, so the first merged record with a value wins and the order
    // of the merge calls matters. If time4 is 0 in the first record, 5000 in the second and 9000
    // in the third, the sum keeps 5000.
    std::uint32_t *const times[] = {&sum.elapsed, &sum.start, &sum.end, &sum.time8, &sum.time9, &sum.time4};
    const std::uint32_t *const given[] = {&from.elapsed, &from.start, &from.end, &from.time8, &from.time9, &from.time4};
    for (std::size_t i = 0; i < std::size(times); ++i)
        if (*times[i] == 0)
            *times[i] = *given[i];
    AddCounts(sum, from);
}

// Uses the time of the last message this thread took from its queue, not the time of the call. The
// cast to unsigned lets later differences survive a wrap of the tick count.
void CCorvaneDoc::UpdateTaggingStatistics(int event) {
    UpdateTaggingStatisticsAt(event, static_cast<std::uint32_t>(GetMessageTime()));
}

void CCorvaneDoc::UpdateTaggingStatisticsAt(int event, std::uint32_t when) {
    // A zero time could not be told from an unset one in the records. If the start-up call arrives
    // with zero it does nothing, and the first event with a real time sets the table up instead.
    if (when == 0)
        return;
    std::vector<CvTaggingStats> &table = m_TaggingStatistics;
    // Set-up runs for event 1 or on the first use of an empty table. A repeated event 1 keeps the
    // table and its counts, but reads the saved totals again, restarts the session time and
    // returns to the first ring record.
    if (table.empty() || event == 1) {
        if (m_nTaggingStatisticsCount <= 0)
            m_nTaggingStatisticsCount = kDefaultRingSize;
        if (table.empty())
            table.assign(static_cast<std::size_t>(m_nTaggingStatisticsCount) + kFirstRingRecord, CvTaggingStats{});
        CvDbE_GetSavedStats(&table[kSavedRecord]);
        table[kSessionRecord].start = when;
        table[kFirstRingRecord].start = when;
        m_nTaggingStatisticsIndex = kFirstRingRecord;
        // An interval chosen earlier is kept; only zero is replaced by the default of 300000 ms,
        // which is five minutes.
        if (m_nTaggingStatisticsInterval == 0)
            m_nTaggingStatisticsInterval = kDefaultInterval;
    }
    CvTaggingStats *current = &table[static_cast<std::size_t>(m_nTaggingStatisticsIndex)];
    // The unsigned difference stays right when the tick count wraps: a start of 4294967000 and a
    // time of 500 give 796 ms. A difference of exactly the interval still belongs to the current
    // record. The ring moves one record per late event, however long the pause was, so an idle
    // hour fills one step and not twelve.
    if (when - current->start > m_nTaggingStatisticsInterval) {
        // The interval is over: the ring moves on, and the record it reuses hands its counts to the
        // session total.
        current->end = when;
        const int last = static_cast<int>(table.size()) - 1;
        // After the last record the ring returns to index 3, never to the fixed records: with 15
        // records, 13 is followed by 14 and 14 by 3.
        m_nTaggingStatisticsIndex =
            m_nTaggingStatisticsIndex >= last ? kFirstRingRecord : m_nTaggingStatisticsIndex + 1;
        current = &table[static_cast<std::size_t>(m_nTaggingStatisticsIndex)];
        current->start = when;
        // The old counts must reach the session total before they are cleared, or they would be
        // lost. A record not used before holds zeros and adds nothing.
        AddCounts(table[kSessionRecord], *current);
        ClearCounts(*current);
    }
    // The event is counted in the record chosen above, so one that ends an interval belongs to the
    // new interval. Event 4 both counts and keeps its time, 8 and 9 keep only a time, and event 1
    // or an unlisted number changes no counter, though it can still move the ring on.
    switch (event) {
    case 2:
        ++current->count2;
        break;
    case 3:
        ++current->count3;
        break;
    case 4:
        ++current->count4;
        current->time4 = when;
        break;
    case 5:
        ++current->count5;
        break;
    case 6:
        ++current->count6;
        break;
    case 7:
        ++current->count7;
        break;
    case 8:
        current->time8 = when;
        break;
    case 9:
        current->time9 = when;
        break;
    case 10:
        ++current->count10;
        break;
    case 11:
        ++current->count11;
        break;
    case 13:
        ++current->count13;
        break;
    default:
        break;
    }
}

void CCorvaneDoc::SumTaggingStatistics(int kind) {
    SumTaggingStatisticsAt(kind, static_cast<std::uint32_t>(GetMessageTime()));
}

// The kind sets how far back the sum reaches: 4 takes the saved totals, the session total and the
// ring, 3 the session total and the ring, any other value the ring alone. With counts of 100
// saved, 40 in the session record and 7 in the ring, the results are 147, 47 and 7.
void CCorvaneDoc::SumTaggingStatisticsAt(int kind, std::uint32_t when) {
    if (m_TaggingStatistics.empty())
        return;
    // The merges below accumulate, so without this reset each call would add to the result of the
    // one before.
    FillEmptyFieldsFromTemplate(&m_TaggingStatistics, -1);
    if (kind == 4)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, kSavedRecord);
    // The session record holds only counts that have left the ring, so adding both counts no event
    // twice.
    if (kind == 3 || kind == 4)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, kSessionRecord);
    for (int i = kFirstRingRecord; i < static_cast<int>(m_TaggingStatistics.size()); ++i)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, i);
    CvTaggingStats &sum = m_TaggingStatistics[kSumRecord];
    // Replaces whatever elapsed value the merge brought in. The start is the first one set in
    // merge order, so the saved record's start, when it has one, comes before the session's.
    sum.elapsed = when - sum.start;
}

// --- Tagging commands ---------------------------------------------------------------------------------------

namespace {

// Tagging events of the statistics.
constexpr int kSameTagsToTabEvent = 10;
constexpr int kSameTagsAsLastFileEvent = 11;
// The TagSet tree's paste command.
constexpr UINT kPasteTagSetNodes = 33077;
// Word-list values that a text button keeps as its kind; any other value gives 296.
constexpr int kWordKinds[] = {260, 263, 265, 267, 286, 288, 481};
constexpr int kPlainWordKind = 296;
// Kind of a summary button whose look the TAP pane decides.
constexpr int kSummaryKind = 302;
// A word button's caption holds at most this many characters.
constexpr std::size_t kWordCaptionChars = 140;
// Images of the trees come in state blocks.
constexpr int kIconBlock = 115;

bool PaneShowsPictures(int pane) {
    return pane == kPanePreview || pane == kPaneEmbeddedTagsChart || pane == kPaneThumbStrip || pane == kPaneLibrary ||
           pane == kPaneTagBag;
}

// The item or one of its ancestors shows a tab, buttontab, pointer or pool icon.
bool ShowsBelowTab(CTreeCtrl &tree, HTREEITEM item) {
    // The walk starts at the item itself and ends at the root. The remainder drops the state
    // block: images 78 and 193 both give icon 78, since 193 is 115 + 78.
    for (; item; item = tree.GetParentItem(item)) {
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        const int icon = image % kIconBlock;
        if (icon == CV_NT_TAB || icon == CV_NT_BUTTONTAB || icon == CV_NT_POINTER || icon == 78 || icon == 79)
            return true;
    }
    return false;
}

// Looks at direct children only and compares the record pointer kept as item data, so a keyword
// shown deeper in the branch is not found.
HTREEITEM ChildWithData(CTreeCtrl &tree, HTREEITEM parent, const perTreenode *node) {
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child))
        if (reinterpret_cast<const perTreenode *>(tree.GetItemData(child)) == node)
            return child;
    return nullptr;
}

} // namespace

void CCorvaneDoc::OnCommitFocusFile() {
    // The new button is dealt with before the file is committed, while that file is still the one
    // in focus.
    if (m_pTabView)
        m_pTabView->CommitNewButton(1);
    if (m_pPictureView)
        m_pPictureView->CommitFocusFile();
}

void CCorvaneDoc::OnMoveFocusToEnd() {
    // Must come before the focus moves, since the new button was begun for the file that is in
    // focus now.
    if (m_pTabView)
        m_pTabView->CommitNewButton(1);
    if (m_pPictureView)
        m_pPictureView->MoveFocusToEnd();
}

void CCorvaneDoc::OnPreviousTab() {
    if (m_pTabView)
        m_pTabView->OnPreviousTab();
}

void CCorvaneDoc::OnNextTab() {
    if (m_pTabView)
        m_pTabView->OnNextTab();
}

void CCorvaneDoc::OnApplySameTagsAsLastFile() {
    // Without a filled tree for the focus file there is nothing to apply to, and the event is not
    // counted either.
    CTreeCtrl *fileTree = GetFocusFileTree();
    if (!fileTree || !fileTree->GetRootItem())
        return;
    UpdateTaggingStatistics(kSameTagsAsLastFileEvent);
    if (m_pTabView)
        m_pTabView->CommitNewButton(0);
    if (m_pPictureView)
        m_pPictureView->NoteWhackedTag(nullptr, FALSE);
    CTabView *tap = m_pTabView;
    if (!tap)
        return;
    // The file now holds the last file's tags too: the summary is collected again from its tree, where
    // only emptying the list would leave the summary tab blank.
    CollectSummaryButtons(this, fileTree);
    tap->RefreshPane(0, 1, FALSE);
    // The pane object can exist before its tab control has a window; that case counts as no tabs
    // and ends the command here.
    const int count = tap->m_tabs.GetSafeHwnd() ? tap->m_tabs.GetItemCount() : 0;
    if (count <= 0)
        return;
    // The summary is the last tab. Selecting a tab from code sends no change notification, so the
    // current tab and the focus button are set by hand and the buttons are collected explicitly.
    tap->m_tabs.SetCurSel(count - 1);
    tap->m_nCurrentTab = count - 1;
    tap->m_nFocusButton = 0;
    CollectTabButtons(count - 1, 1, 0, 0);
}

void CCorvaneDoc::OnApplySameTagsToTab() {
    UpdateTaggingStatistics(kSameTagsToTabEvent);
    CTabView *tap = m_pTabView;
    if (!tap || !tap->m_tabs.GetSafeHwnd())
        return;
    const int tab = tap->m_tabs.GetCurSel();
    HTREEITEM activeItem = nullptr, fileItem = nullptr;
    LPARAM node = 0;
    // The tab's node is fetched before the new button is committed, so the call to the picture
    // view below uses the node as it stood when the command came.
    GetTabNode(this, tab, &activeItem, &fileItem, &node);
    tap->CommitNewButton(0);
    if (m_pPictureView) {
        // Item data with any of its low three bits set is not a record pointer: 0x1008 passes,
        // 0x100B does not. In that case, or with no item, null is passed, as the command for the
        // last file's tags does.
        perTreenode *record = activeItem && (node & 7) == 0 ? reinterpret_cast<perTreenode *>(node) : nullptr;
        m_pPictureView->NoteWhackedTag(record, FALSE);
    }
    if (m_pMetaDataView)
        m_pMetaDataView->RefreshChart();
    const int next = tap->FindNextTabToVisit(tab + 1);
    // The command moves forward only. With five tabs and tab 2 current, a next tab of 4 is
    // selected; a result of 0, 2 or 5 is refused, and the buttons of tab 2 are collected again.
    if (tab >= 0 && next > tab && next < tap->m_tabs.GetItemCount()) {
        tap->m_tabs.SetCurSel(next);
        tap->m_nCurrentTab = next;
        tap->m_nFocusButton = 0;
        CollectTabButtons(next, 1, 0, 0);
    } else {
        CollectTabButtons(tab, 1, 0, 0);
    }
    tap->RefreshPane(0, 1, FALSE);
}

void CCorvaneDoc::OnEditCopy() {
    // The TAP pane and the picture panes share one source, the tags of the focus file; the two
    // trees copy their own nodes. In other panes the command does nothing.
    const int pane = GetActivePaneId();
    if (pane == kPaneTapInterface || PaneShowsPictures(pane)) {
        if (m_pThumbnailView)
            m_pThumbnailView->CopyFocusTags();
    } else if (pane == kPaneTagSetTree) {
        if (m_pActiveTreeView)
            m_pActiveTreeView->OnCopyNodes();
    } else if (pane == kPaneAllTagsTree) {
        if (m_pTagTreeView)
            m_pTagTreeView->OnCopyNodes();
    }
}

void CCorvaneDoc::OnEditPaste() {
    const int pane = GetActivePaneId();
    if (pane == kPaneTapInterface) {
        char16_t *wide = nullptr;
        char *narrow = nullptr;
        // Both texts belong to this method once fetched and are freed below whether used or not. A
        // return added between here and the frees would leak them.
        GetClipboardTexts(&wide, &narrow);
        // Pasted text can only extend a button caption that is being entered. With no such button,
        // or with an empty text, the paste has no effect.
        if (m_pTabView && m_pTabView->m_bGrowingButton && wide && *wide)
            GrowNewButtonText(this, m_strNewButtonCaption, 0, wide);
        CvMarkupFree(wide);
        CvMarkupFree(narrow);
    } else if (PaneShowsPictures(pane)) {
        if (m_pThumbsList)
            m_pThumbsList->OnPasteTags();
    } else if (pane == kPaneTagSetTree) {
        // Sent as a command message, so the paste takes the same way as the tree's own command,
        // and it is finished when the call returns.
        if (m_pActiveTreeView)
            m_pActiveTreeView->SendMessage(WM_COMMAND, kPasteTagSetNodes);
    } else if (pane == kPaneAllTagsTree) {
        if (m_pTagTreeView)
            m_pTagTreeView->OnUnavailableCommand();
    }
}

void CCorvaneDoc::OnFindKeyword() {
    // Only the three tag trees can be searched this way, the embedded tags tree among them
    // although copy and paste leave it out. In other panes the command is ignored.
    switch (GetActivePaneId()) {
    case kPaneTagSetTree:
        if (m_pActiveTreeView)
            m_pActiveTreeView->OnFindTag();
        break;
    case kPaneAllTagsTree:
        if (m_pTagTreeView)
            m_pTagTreeView->OnFindTag();
        break;
    case kPaneEmbeddedTagsTree:
        if (m_pMetadataTreeView)
            m_pMetadataTreeView->OnFindTag();
        break;
    default:
        break;
    }
}

// The button index belongs to the caller and is handed on by pointer, so these buttons follow
// those already in the bag. The word strings are only read and stay with the list's owner.
void CCorvaneDoc::AddTagBagWordButtons(const CV_KWLIST_STRUCT_T *words, int *buttonIndex, int flag) {
    (void)flag;
    CTagBagView *bag = m_pTagBagView;
    if (!bag || !words || !buttonIndex)
        return;
    const std::u16string tip =
        cvtext::Tip("Messages/Panes/TagBag/BString Button/Standard/Tooltip/These word and phrase buttons can be used "
                    "to make crafting new button captions easier");
    CTreeCtrl *fileTree = GetFocusFileTree();
    for (int i = 0; i < words->count && *buttonIndex < CTagBagView::kButtonLimit; ++i) {
        const char *utf8 = reinterpret_cast<const char *>(words->keys[i]);
        if (!utf8)
            continue;
        std::u16string word = cvplat::Utf8ToUtf16(utf8);
        if (word.size() > kWordCaptionChars)
            word.resize(kWordCaptionChars);
        // Only the low 16 bits carry the kind: 65796 is 65536 + 260 and gives 260, a listed kind
        // that is kept. A value of 300 is not listed and becomes 296.
        const int value = static_cast<int>(words->values[i] & 0xFFFF);
        const int kind = std::find(std::begin(kWordKinds), std::end(kWordKinds), value) != std::end(kWordKinds)
                             ? value
                             : kPlainWordKind;
        bag->SetButton(fileTree, buttonIndex, 0, word.c_str(), kind, FALSE, nullptr, 0, TRUE, tip.c_str());
        // The comparison uses the caption after cutting, so a phrase of 160 characters is found by
        // its first 140. The single words are then made from the full text, not from the cut
        // caption.
        if (std::find(bag->m_shatterPhrases.begin(), bag->m_shatterPhrases.end(), word) != bag->m_shatterPhrases.end())
            bag->AddStringButtons(utf8, kind, tip.c_str(), buttonIndex);
        // Stops as soon as fewer than two places are left. Were the limit 100, index 98 would go
        // on and 99 would stop, where the loop's own condition would still let 99 through.
        if (*buttonIndex + 2 > CTagBagView::kButtonLimit)
            break;
    }
}

void CCorvaneDoc::AddTagBagSummaryButton(CTreeCtrl *tree, perTreenode *node, int *buttonIndex, int kind,
                                         const LPARAM *path, int pathLen, BOOL allowDuplicates, BOOL toggled) {
    CTagBagView *bag = m_pTagBagView;
    // Item data that is not an aligned record pointer must be refused before the keyword is read
    // through it.
    if (!bag || !buttonIndex || !node || (reinterpret_cast<LPARAM>(node) & 7) != 0)
        return;
    char16_t *name = CvDbE_GetFriendlyName(node->keyword, m_Languages[LANG_UI].utf8, 0, "sbc0", nullptr, 0);
    const std::u16string caption = name ? name : u"";
    CvMarkupFree(name);
    // For this kind the caller's toggled value is dropped and the TAP pane supplies both kind and
    // toggle state. If the path leads to no item in the file's tree, or there is no TAP pane, the
    // button keeps kind 302 and is not toggled.
    if (kind == kSummaryKind) {
        toggled = FALSE;
        auto *fileTree = dynamic_cast<CMetadataTreeCtrl *>(tree);
        HTREEITEM item = fileTree && path && pathLen > 0
                             ? fileTree->FindItemByPath(reinterpret_cast<const std::uintptr_t *>(path), pathLen)
                             : nullptr;
        if (item && m_pTabView) {
            int image = 0, selected = 0;
            tree->GetItemImage(item, image, selected);
            // Slots are passed counting from 1, so that 0 can stand for no picture view; focus
            // slot 0 is passed as 1. The quotient below is the state block of the item's image:
            // image 240 gives 2.
            const int slot = m_pPictureView ? m_pPictureView->m_focusSlot + 1 : 0;
            kind = m_pTabView->SetButtonState(-1, image / kIconBlock, nullptr, slot, reinterpret_cast<LPARAM>(node),
                                              &toggled, item, path);
        }
    }
    bag->SetButton(tree, buttonIndex, reinterpret_cast<LPARAM>(node), caption.c_str(), kind, toggled, path, pathLen,
                   allowDuplicates, nullptr);
}

// Rebuilds the tree from the compartments held by the preview slot that shows the file. If no slot
// holds this file any more, the tree is left as it is.
void CCorvaneDoc::RefreshFileMetadataTree(CTreeCtrl *tree, int fileId) {
    auto *metadataTree = dynamic_cast<CMetadataTreeCtrl *>(tree);
    if (!metadataTree || !m_pPictureView)
        return;
    // The slot whose tree this is: the read-ahead's trees and the pane's both serve preview slot k.
    const auto found = std::find_if(m_pPictureView->m_slots.begin(), m_pPictureView->m_slots.end(),
                                    [fileId](const CPictureCtrl &slot) { return slot.imageId == fileId; });
    if (found == m_pPictureView->m_slots.end())
        return;
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    char *name = GetCurrentFileName();
    CV_ERROR_STRUCT_T errors{};
    // The root is labelled with the file's name, as a slot's tree is built.
    const std::size_t slash = found->path.find_last_of(u'/');
    // "/photos/a.jpg" gives "a.jpg"; a path without a slash is used whole.
    const std::u16string label = slash == std::u16string::npos ? found->path : found->path.substr(slash + 1);
    RebuildMetadataTree(this, metadataTree, label.c_str(), found->compartments.data(),
                        m_Languages[LANG_UI].text.c_str(), m_Languages[LANG_UI].utf8, attractorEntry,
                        m_nCompatibilityImportOptions, m_nCompatibilityExportOptions, nullptr, nullptr, nullptr,
                        &m_MusicTagStrings.strings, &m_MusicTagStrings.support, name, 0, 0, 0, &errors);
    // The rebuild reads the name, so it can be freed only after that call.
    CvMarkupFree(name);
    // The read-ahead thread calls this too: the errors are shown by the GUI thread.
    ShowErrorListThreaded(&errors);
}

// Works in two passes for each tree: first it finds the parent item of every new keyword, then it
// draws under those parents and corrects the icons. The list of new keywords holds the keyword as
// key and its parent as value.
void CCorvaneDoc::RedrawNewKeywords() {
    CV_KWLIST_STRUCT_T made{0, 0, 1, nullptr, nullptr};
    CvDbE_GetNewKeywordList(&made);
    // The All Tags tree, and the search tree drawn for the search pane's current section.
    const std::pair<CTagTreeCtrl *, int> trees[] = {
        {m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr, 0},
        {m_pWhackSearchView ? &m_pWhackSearchView->GetAdvancedSearch().GetTree() : nullptr,
         m_pWhackSearchView ? m_pWhackSearchView->GetSearchWhack().m_nCurrentSection : 0}};
    const char *language = m_Languages[LANG_UI].utf8;
    for (const auto &[tree, drawType] : trees) {
        if (!tree || !tree->GetRootItem())
            continue;
        // Each new keyword under the item of its parent in this tree (its own item's parent when it has one).
        CV_KWLIST_STRUCT_T shown{0, 0, 1, nullptr, nullptr};
        for (int i = 0; i < made.count; ++i) {
            perTreenode *node = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(static_cast<std::uint32_t>(made.keys[i])));
            perTreenode *parent = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(static_cast<std::uint32_t>(made.values[i])));
            // A keyword record keeps separate item handles for the search tree (kind 4) and the
            // All Tags tree. A handle from one tree means nothing in the other, so the tree's kind
            // must pick the field.
            HTREEITEM own = node ? (tree->m_treeKind == 4 ? node->search_tree_item : node->all_tags_item) : nullptr;
            HTREEITEM parentItem = own      ? tree->GetParentItem(own)
                                   : parent ? (tree->m_treeKind == 4 ? parent->search_tree_item : parent->all_tags_item)
                                            : nullptr;
            // Keywords without a visible record or a parent item in this tree are skipped, which
            // includes one whose own item stands at the root.
            if (node && parentItem)
                CvMarkup_ModifyKwList(&shown, reinterpret_cast<uintptr_t>(node),
                                      reinterpret_cast<uintptr_t>(parentItem), CV_KW_APPEND, "ttul");
        }
        std::set<HTREEITEM> redrawn;
        for (int i = 0; i < shown.count; ++i) {
            auto *node = reinterpret_cast<perTreenode *>(shown.keys[i]);
            auto parentItem = reinterpret_cast<HTREEITEM>(shown.values[i]);
            // A collapsed parent shows no children: the keyword is drawn when it is opened.
            if (!(tree->GetItemState(parentItem, TVIS_EXPANDED) & TVIS_EXPANDED))
                continue;
            // Each parent is drawn once, however many new keywords it has: three under one parent
            // cause one draw and three icon updates.
            if (redrawn.insert(parentItem).second) {
                auto *parentNode = reinterpret_cast<perTreenode *>(tree->GetItemData(parentItem));
                CvDbT_DrawTree(drawType, nullptr, tree, parentItem, TVI_LAST, parentNode, 0, tree->m_treeKind, 0, 1,
                               nullptr, 1, nullptr, &m_AdditionalUserNames, nullptr, nullptr, language, nullptr);
            }
            // The item is looked up again by its record, because the draw above may only now have
            // created it.
            if (HTREEITEM item = ChildWithData(*tree, parentItem, node)) {
                int image = 0, selected = 0;
                tree->GetItemImage(item, image, selected);
                // The state block of the present image is passed on, so the item's state goes into
                // the choice of the new icon.
                const int icon = CvDb_GetIcon(image / kIconBlock, node, tree->m_displayFlags, &m_AdditionalUserNames,
                                              nullptr, ShowsBelowTab(*tree, item) ? 1 : 0, nullptr, nullptr);
                tree->SetItemImage(item, icon, icon);
            }
        }
        // This list belongs to one tree and is freed on each pass; the list of new keywords serves
        // both trees and is freed after the loop.
        CvMarkup_FreeKwList(&shown);
    }
    CvMarkup_FreeKwList(&made);
}
