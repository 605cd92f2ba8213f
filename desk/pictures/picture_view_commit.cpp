// Committing the focus file and moving on: Done hands the focus file and the other selected strip files,
// with their trees and texts, to the metadata preparation thread, marks them in transit and gives the
// focus to the next file; at the strip's end the user is asked what comes next. Before another file
// takes the focus, pending tags, a display rotation or a crop are confirmed.
#include "pictures/picture_view.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/xbutton_xp.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/episodes.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc_internal.h"
#include "document/metadata_param.h"
#include "library/auto_advance_dlg.h"
#include "library/folder_view.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/metadata_batch.h"
#include "pictures/picture_view_internal.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"
#include "shell/stat_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/node_paths.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

#include <cmath>
#include <vector>

namespace {

// The confirmation bits: in the document's pop-up mask, 0x4 asks before saving and 0x40 says the rotation
// question was declined; in its second word 0x40 says the leave-focus question was.
constexpr int kAskBeforeSaving = 0x4;
constexpr int kQuestionDeclined = 0x40;
// The strip item's orientation bit that a commit clears, since the writer turns the picture. The item's flag
// word stays as it is: its bit 0x1 locks the item to the strip, which a commit must not do.
constexpr std::int64_t kOrientationPending = 0x20;
// The commit's sound.
constexpr int kCommitSound = 1;
// The thumbnail list kind for which PromptNextStep shows a plain message at the strip's end
// instead of the dialog that asks what to do next.
constexpr int kSourceEndsWithMessage = 3;

// The pane's document; also before the pane's window is made, when the panes reach it through the
// document.
CCorvaneDoc *DocumentOf(CPictureView &view) {
    return view.GetCorvaneDoc() ? view.GetCorvaneDoc() : GetCurrentDocument();
}

// The node records at the start of a path.
int LeadingNodes(const LPARAM *path) {
    // The count stops at the first entry that is not a node record, so a path must end in such an
    // entry, a text or 0, or the loop would run past it. A null path counts as 0 nodes.
    int k = 0;
    while (path && IsNodeRecord(path[k]))
        ++k;
    return k;
}

// Whether n is the node or an ancestor (through parents and visible equivalents) of the node.
bool IsAncestorOf(perTreenode *n, perTreenode *node) {
    // The node itself counts as its own ancestor. The limit of 256 steps ends the walk even if the
    // parent links form a loop.
    for (int depth = 0; node && depth < 256; ++depth) {
        if (node == n || CvDbE_GetVisibleEquivalentTS(node) == n)
            return true;
        const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
        node = parent ? CvDbu_GetTS(parent) : nullptr;
    }
    return false;
}

// Whether a tapped path concerns the node: a TAP node when it is one of the path's nodes, any other node
// also when it is an ancestor of one of them.
bool PathConcerns(const LPARAM *path, int k, perTreenode *n) {
    // n must not be null, since its type is read at once; NoteWhackedTag tests it before calling.
    const bool tapNode = IsTapNodeType(n->node_type);
    for (int i = 0; i < k; ++i) {
        auto *node = reinterpret_cast<perTreenode *>(path[i]);
        if (node == n || (!tapNode && IsAncestorOf(n, node)))
            return true;
    }
    return false;
}

// k is the node count of a. Path b must have exactly as many, so a path that merely begins with
// the same nodes is not a match: A, B differs from A, B, C. Nodes are compared by address, and
// whatever follows them, such as a text, is not looked at.
bool SameLeadingNodes(const LPARAM *a, const LPARAM *b, int k) {
    if (LeadingNodes(b) != k)
        return false;
    for (int i = 0; i < k; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A slot's texts go to the job; the slot keeps an empty set.
void HandOverTexts(CPictureCtrl &slot, METADATA_PARAM &job) {
    // Ownership moves with the pointer: the job's earlier text is freed first so that it does not
    // leak, and the slot's pointer becomes null so that slot and job never own the same text.
    for (int i = 0; i < kJobTextCount; ++i) {
        if (job.ppTexts[i])
            CvMarkup_xml_free(job.ppTexts[i]);
        job.ppTexts[i] = std::exchange(slot.compartments[static_cast<std::size_t>(i)], nullptr);
    }
}

} // namespace

// Packs the focus file and the other selected files into one batch and posts it to the preparation
// thread. It does not move the focus; callers do that afterwards. While m_committing is set a
// nested call returns at once, so an exit added after that flag is set must clear it again, and
// must lower pendingWrites too unless the batch was posted.
void CPictureView::CommitTags(int) {
    CCorvaneDoc *doc = DocumentOf(*this);
    if (!doc || m_focusSlot < 0 || m_committing)
        return;
    CPictureCtrl &focus = FocusSlotState();
    CMetadataTreeCtrl *paneTree = PaneTreeOf(doc, m_focusSlot);

    // 1. A region being edited goes into the tree first.
    if (paneTree) {
        if (doc->subregionEditing)
            focus.FinishRegionEdit(paneTree);
        if (paneTree->m_selectedRegion >= 0)
            paneTree->m_selectedRegion = -1;
    }
    // 2.
    const int wasModified = focus.modified;
    // The flag is cleared before the hand-over and its old value kept, because the exit for a
    // missing engine has to put it back.
    focus.modified = 0;
    // Counts this commit as under way on the focus slot. The exits that post nothing lower it by
    // hand; a posted batch carries the counter's address instead.
    ++focus.pendingWrites;
    doc->m_nCommitMark = 1;
    // A copy, not a reference: the job's crop fields are filled much later, after other calls have
    // run, and must hold the rectangle as it was when the commit began.
    const RECT crop = doc->cropTracker.m_rect;
    // 3.
    char when[64] = {};
    // The stored zone counts half hours from 24. A value of 35 gives 11, so 5 hours and 30
    // minutes; 17 gives -7, so -3 hours and -30 minutes. Division and remainder both round toward
    // zero, which keeps the two parts on the same sign.
    const int zone = doc->m_nLocalTimeZone.load() - 24;
    CvMarkup_GetTimeString(when, sizeof when, 0, zone / 2, (zone % 2) * 30);
    // 4.
    CThumbsListCtrl *list = doc->m_pThumbsList;
    const int count = list ? list->GetSelectedCount() : 0;
    CPrepareMetadataThread *engine = doc->m_pPrepareMetadataThread;
    if (count == 0 || !engine) {
        --focus.pendingWrites;
        // Without the engine nothing can be written: the changes stay pending.
        if (!engine)
            focus.modified = wasModified;
        return;
    }
    m_committing = 1;
    // 5.
    doc->PlaySoundEffect(kCommitSound, 0);
    CWaitCursor wait;

    // 6. The files: the focus file first, then the other selected files in strip order.
    std::vector<CThumbItemData *> files;
    std::vector<int> indexes;
    CThumbItemData *focusItem = m_focusIndex >= 0 ? list->GetThumbItem(m_focusIndex) : nullptr;
    if (focusItem) {
        files.push_back(focusItem);
        indexes.push_back(m_focusIndex);
        for (std::size_t e = 0; e < doc->m_CopiedMetadata.size(); ++e)
            if (doc->m_CopiedMetadata[e].imageId == focusItem->m_imageId) {
                doc->FreeCopiedMetadata(e);
                break;
            }
        // Each call must take entry 0 out of the list, or this loop would not end.
        while (!doc->m_CopiedMetadata.empty())
            doc->FreeCopiedMetadata(0);
    }
    for (int i = 0, seen = 0; i < list->GetFileCount() && seen < count; ++i) {
        if (!list->GetThumbState(i, LVIS_SELECTED))
            continue;
        // The focus file is counted here before it is skipped, because the selection count
        // includes it when it is selected. With files 2, 5 and 9 selected and the focus on 2, the
        // count is 3 and the scan ends right after 9 instead of running to the end of the strip.
        ++seen;
        if (i == m_focusIndex)
            continue;
        CThumbItemData *item = list->GetThumbItem(i);
        if (!item)
            continue;
        if (count > 1) {
            if (CPictureCtrl *queued = doc->FindPreloadJob(i))
                queued->ClearAndHide();
            else if (CPictureCtrl *held = WaitForSlot(i))
                held->ClearAndHide();
        }
        files.push_back(item);
        indexes.push_back(i);
    }
    // Reached when there is no focus item and none of the selected rows yields an item. Nothing
    // has been allocated or claimed yet, so the counter and the committing flag are what has to be
    // undone.
    if (files.empty()) {
        --focus.pendingWrites;
        m_committing = 0;
        return;
    }

    // 7. This file's taps become the previous file's.
    doc->UpdateTaggingStatistics(4);
    // The old list is freed before it is overwritten, or its paths would leak. The exchange leaves
    // this file's list empty, so the two lists never share paths. NoteWhackedTag later repeats
    // taps from m_prevFileTaps.
    CCorvaneDoc::FreePathList(&doc->m_prevFileTaps);
    doc->m_prevFileTaps = std::exchange(doc->m_fileTaps, CV_KWLIST_STRUCT_T{});
    doc->m_bTagsNoted = 0;

    // 8. The batch.
    METADATA_LOOP_PARAM *batch = NewMetadataLoop(doc, files.size(), when);

    // 9. A work tree: the pane tree's items and regions move into it.
    CMetadataTreeCtrl *work = ClaimEmptyWorkTree(engine);
    // A claimed work tree arrives with its m_treeMutex held, and the lock stays on while items are
    // moved in. It is released once, in whichever branch of step 10 runs. If no tree could be
    // claimed, the batch carries a null tree and there is nothing to unlock.
    if (work && paneTree && paneTree->GetRootItem())
        CopyDoubleListsAndRefreshTree(paneTree, nullptr, work, nullptr);
    ClearBelowRoot(paneTree);
    batch->tree = work;

    // 10. The focus file's record.
    std::size_t next = 0;
    // Index of the next free entry in the batch; after both steps it is also the number of jobs,
    // which becomes batch->count.
    if (focusItem) {
        focusItem->m_orientation &= ~kOrientationPending;
        METADATA_PARAM *job = NewMetadataJob(focusItem->m_path.c_str(), "pvmp");
        job->nImageRow = focusItem->m_imageId;
        if (work)
            work->m_treeMutex.unlock();
        // Other slots holding the same picture are emptied now. The focus slot is left out because
        // its texts, size and metadata handle are still to be read below. An image id below 0
        // means no database row, so two such files must not be taken for the same picture.
        for (int k = 0; k < kSlotCount; ++k)
            if (k != m_focusSlot && focusItem->m_imageId >= 0 &&
                m_slots[static_cast<std::size_t>(k)].imageId == focusItem->m_imageId)
                ClearSlot(k);
        if (focusItem->m_imageId >= 0)
            CvDb_SetIntransit(static_cast<std::uint32_t>(focusItem->m_imageId));
        {
            // The slot's mutex is held while its texts and fields go to the job, so a thread that
            // takes the same mutex cannot change them halfway.
            CSingleLock hold(&focus.slotMutex, TRUE);
            job->nCounter = -1;
            job->nCaptureTime = focusItem->m_dateTaken;
            job->nItemId = m_focusIndex;
            job->hMetadata = static_cast<CvTagIoHandle *>(focus.metadataHandle);
            HandOverTexts(focus, *job);
            // The display angle moves to the job and the item falls back to 0, so a later commit
            // of the same item does not turn the picture a second time.
            job->fRotation = std::exchange(focusItem->m_orientationAngle, 0.0f);
            job->nWidth = focus.width;
            job->nHeight = focus.height;
            job->nCropLeft = crop.left;
            job->nCropTop = crop.top;
            job->nCropRight = crop.right;
            job->nCropBottom = crop.bottom;
            job->nFileKind = static_cast<std::uint32_t>(focus.fileType);
            job->nSlotWord = focus.changeCount;
            batch->previewRect = focus.displayRect;
        }
        // For sound and video the player is closed before its slot is cleared and before the
        // file's job is posted.
        if (focus.fileType == kMusicKind || focus.fileType == kVideoKind)
            m_MediaPlayer.CloseDevice();
        focus.Clear(TRUE);
        batch->items[next++] = job;
    } else if (work) {
        work->m_treeMutex.unlock();
    }

    // 11. The other selected files.
    for (std::size_t f = focusItem ? 1 : 0; f < files.size(); ++f) {
        CThumbItemData *item = files[f];
        METADATA_PARAM *job = NewMetadataJob(item->m_path.c_str(), "pvmP");
        job->nImageRow = item->m_imageId;
        job->nItemId = indexes[f];
        job->nCounter = -1;
        job->nCaptureTime = item->m_dateTaken;
        for (int k = 0; k < kSlotCount; ++k)
            if (item->m_imageId >= 0 && m_slots[static_cast<std::size_t>(k)].imageId == item->m_imageId)
                ClearSlot(k);
        if (item->m_imageId >= 0)
            CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
        item->m_orientation &= ~kOrientationPending;
        job->fRotation = std::exchange(item->m_orientationAngle, 0.0f);
        if (CPictureCtrl *slot = WaitForSlot(indexes[f])) {
            CSingleLock hold(&slot->slotMutex, TRUE);
            HandOverTexts(*slot, *job);
            job->nFileKind = static_cast<std::uint32_t>(slot->fileType);
            job->nWidth = slot->width;
            job->nHeight = slot->height;
            slot->Clear(TRUE);
        }
        batch->items[next++] = job;
    }
    batch->count = static_cast<std::int32_t>(next);

    // 12. No slot shows a file in transit.
    for (int k = 0; k < kSlotCount; ++k) {
        // The lowest bit of the transit state is tested in the database rather than in this
        // batch's list, so a slot is also emptied when its file went into transit through an
        // earlier commit.
        const int image = m_slots[static_cast<std::size_t>(k)].imageId;
        if (image >= 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(image)) & 1))
            ClearSlot(k);
    }
    // The batch keeps a pointer into the focus slot, so that slot must outlive the batch.
    batch->pendingCounter = &focus.pendingWrites;

    // 13. From here the batch is the engine's.
    if (!engine->PostThreadMessage(CPrepareMetadataThread::kStartLoop, reinterpret_cast<WPARAM>(batch), 0)) {
        // The engine is gone: the files are released unwritten rather than left in transit.
        for (int i = 0; i < batch->count; ++i)
            if (batch->items[i] && batch->items[i]->nImageRow >= 0)
                CvDb_ClearIntransit(static_cast<std::uint32_t>(batch->items[i]->nImageRow));
        if (work)
            work->m_bBusy = 0;
        // Lowered here because the batch holding the counter's address never reached the engine.
        --focus.pendingWrites;
        // Freed last, since the loop above still reads the image rows from its jobs. After a
        // successful post this thread must not touch the batch again, as the engine may already be
        // done with it.
        FreeMetadataLoop(batch);
    }

    // 14.
    doc->cropGroup = 0;
    if (doc->m_pStatView)
        doc->m_pStatView->UpdateStatistics(1);
    m_committing = 0;
}

// The handler behind Done. The next file is looked up before the commit, while the strip and the
// slots are still as the user left them. AdvanceToNext calls FindNextFocus again: with
// m_preparedFocus set, that call leaves m_nextIndex alone; otherwise the strip is asked afresh.
void CPictureView::CommitFocusFile() {
    CCorvaneDoc *doc = DocumentOf(*this);
    if (!doc || m_committing)
        return;
    CWaitCursor wait;
    HideTapAndBag(doc);
    FindNextFocus();
    CommitTags(0);
    AdvanceToNext();
}

// On the Done path this runs twice, here and again in AdvanceToNext, which MoveFocusToEnd also
// uses; it must therefore bear being repeated.
void CPictureView::HideTapAndBag(CCorvaneDoc *doc) {
    if (CTabView *tap = doc->m_pTabView) {
        tap->HideAllButtons();
        tap->ClearTabs();
    }
    if (CTagBagView *bag = doc->m_pTagBagView)
        bag->HideButtons(0, -1);
}

// Stores the strip's candidate in m_nextIndex and, if a slot already holds that picture, prepares
// it for display. A result of -1 can mean that a focus is already prepared, that there is no
// strip, that the strip is used up or that the item is missing, so the callers here read
// m_nextIndex rather than the result.
int CPictureView::FindNextFocus() {
    if (m_preparedFocus)
        return -1;
    CCorvaneDoc *doc = DocumentOf(*this);
    CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    if (!list)
        return -1;
    m_nextIndex = list->NextFocusCandidate();
    if (m_nextIndex >= 0) {
        CThumbItemData *item = list->GetThumbItem(m_nextIndex);
        if (!item) {
            if (doc->m_pTabView)
                doc->m_pTabView->RefreshPane(0, 1, 0);
            return -1;
        }
        // The slots are hidden before the match is looked for, so the old picture is gone whether
        // or not the next one is already loaded.
        for (CPictureCtrl &slot : m_slots)
            if (slot.GetSafeHwnd())
                slot.ShowWindow(SW_HIDE);
        for (int k = 0; k < kSlotCount; ++k) {
            const CPictureCtrl &slot = m_slots[static_cast<std::size_t>(k)];
            // The test for an id of 0 or more keeps a file without a database row from matching a
            // slot whose id is also negative.
            if (slot.loaded && item->m_imageId >= 0 && slot.imageId == item->m_imageId) {
                PrepareFocusPicture(item, k);
                break;
            }
        }
    }
    return m_nextIndex;
}

// Gives the focus to the file in m_nextIndex or, when that index lies outside the strip, ends the
// session on this strip. It commits nothing itself: CommitFocusFile saves before calling it, while
// MoveFocusToEnd calls it without saving.
void CPictureView::AdvanceToNext() {
    CCorvaneDoc *doc = DocumentOf(*this);
    CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    if (!list)
        return;
    // 1.
    doc->cropTracker.Reset();
    {
        CWaitCursor wait;
        HideTapAndBag(doc);
        FindNextFocus();
    }
    CvDb_ReportExpandedMetaKeywords();
    // 2.
    m_focusIndex = m_nextIndex;
    m_defaultShown = 0;
    AgeRecentPaths(doc);
    // 3. Selecting the item has the strip's pane open it.
    if (const int next = m_focusIndex; next >= 0 && next < list->GetFileCount()) {
        // Clearing the strip's selection forgets the focus too.
        list->ClearSelection(TRUE);
        m_focusIndex = next;
        list->SetItemSelection(next, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        return;
    }
    // 4. The strip is used up.
    if (!doc->m_bFromRemovableMedia) {
        // The selection is dropped before the question, so that PromptNextStep starts from a strip
        // with nothing selected.
        list->ClearSelection(FALSE);
        PromptNextStep(1);
        return;
    }
    // Files from removable media do not lead to the usual question. The user is told to store them
    // permanently, and the organize pane opens once the message is closed.
    const std::u16string text = cvtext::Help("Messages/App Usage/Next Steps/TimeToOrganize/Text as Help/Use the "
                                             "organize pane to move or copy the files from the removable media to "
                                             "a permanent folder in your computer.");
    const std::u16string title = cvtext::Label("Messages/App Usage/Next Steps/Finished/Success");
    MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK);
    list->ClearSelection(TRUE);
    doc->ShowOrganizePane();
}

// Each value is the number of further advances a path survives: 3 becomes 2, then 1, and at 0 the
// path is removed. Nothing ages, pinned paths included, while the recent list holds 10 entries or
// fewer. Once a pass starts it covers the whole list, so it can leave fewer than 10.
void CPictureView::AgeRecentPaths(CCorvaneDoc *doc) {
    if (!doc || doc->m_recentTaps.count <= 10)
        return;
    CV_KWLIST_STRUCT_T &recent = doc->m_recentTaps;
    for (int i = 0; i < recent.count;) {
        // Values are stored unsigned but read as signed 32-bit numbers, so that the mark -2, which
        // exempts a recent path from ageing, can be recognised. Writing back through intptr_t
        // keeps the sign.
        auto value = static_cast<std::int32_t>(recent.values[i]);
        if (value != -2) {
            recent.values[i] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(--value));
            if (value == 0) {
                // Removal moves the following entry into place i, so the index must not advance or
                // that entry would miss its turn.
                CCorvaneDoc::RemoveListedPath(&recent, i);
                continue;
            }
        }
        ++i;
    }
    // Pinned paths hold -2 and never reach 0 this way.
    CV_KWLIST_STRUCT_T &pinned = doc->m_pinnedPaths;
    for (int i = 0; i < pinned.count;) {
        auto value = static_cast<std::int32_t>(pinned.values[i]);
        // Unlike the recent list, -2 is counted down here as well, to -3, -4 and so on, moving
        // away from 0; a path with a positive value runs out as above.
        pinned.values[i] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(--value));
        if (value == 0) {
            CCorvaneDoc::RemoveListedPath(&pinned, i);
            continue;
        }
        ++i;
    }
}

// Ends a strip in one of three ways: a plain message for the kind that has its own, the chosen
// action after OK, or an emptied view when the dialog is dismissed. The argument is not used.
void CPictureView::PromptNextStep(int) {
    CCorvaneDoc *doc = DocumentOf(*this);
    if (!doc)
        return;
    CThumbsListCtrl *list = doc->m_pThumbsList;
    // 1. A strip that ends with a word of its own.
    if (doc->m_nThumbListKind == kSourceEndsWithMessage) {
        const std::u16string text = cvtext::Help("Messages/App Usage/Next Steps/Status/Thumbstrip Consumed/Text as "
                                                 "Help/There are no more files in the thumbstrip.");
        const std::u16string title =
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name/Corvane Pixtrade");
        MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK);
        if (list)
            list->SelectAll(0, 1, 0);
        ShowDefaultPreview(TRUE);
        DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 1, nullptr);
        return;
    }
    // 2.
    CAutoAdvanceDlg ask(this, doc);
    ask.m_strTitle = cvtext::Label("Messages/App Usage/Next Steps/Do Next Question/Title/What do you want to do next?");
    ask.m_nWorkMode = doc->m_nWorkMode;
    ask.m_nLibraryView = doc->m_nLibraryViewMode;
    const INT_PTR answer = ask.DoModal();
    // 3.
    if (answer == IDOK) {
        switch (ask.m_nChoice) {
        case CAutoAdvanceDlg::kAdvanceAndSwitchMode:
        case CAutoAdvanceDlg::kAdvance: {
            // Both advance choices share this path and differ in the mode switch at its end. The
            // focus goes to the first row before the folder view refreshes.
            m_focusIndex = 0;
            // A missing folder view counts as a failed refresh, so either way the default preview
            // is shown instead of a stale picture.
            const int refreshed = doc->m_pFolderView ? doc->m_pFolderView->RefreshView() : -1;
            if (refreshed < 0)
                ShowDefaultPreview(TRUE);
            // Batch tagging is entered only if the main window is of the expected class and shows
            // that mode's button; otherwise the choice acts like a plain advance.
            if (ask.m_nChoice == CAutoAdvanceDlg::kAdvanceAndSwitchMode)
                if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame); frame && frame->IsModeButtonVisible(1))
                    frame->OnBatchTag();
            break;
        }
        case CAutoAdvanceDlg::kMoreDetail:
            doc->SwitchPaneGroupForMode();
            break;
        default:
            break;
        }
        return;
    }
    // 4.
    m_focusIndex = -1;
    // The dialog was dismissed: with the focus index already at -1, the selection and the slots
    // are emptied before the default preview is drawn.
    if (list)
        list->ClearSelection(TRUE);
    ResetSlots(TRUE);
    ShowDefaultPreview(TRUE);
    DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, nullptr);
}

// Puts the focus file off until later: its item moves to the end of the strip and the next file
// takes the focus. Its tags are not committed here. If the item cannot be found or moved, an error
// is shown and the focus stays where it is.
void CPictureView::MoveFocusToEnd() {
    CCorvaneDoc *doc = DocumentOf(*this);
    CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    if (!list)
        return;
    // 1.
    if (m_focusIndex >= list->GetFileCount()) {
        PromptNextStep(1);
        return;
    }
    const std::u16string title =
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error");
    const auto fail = [&](const char *key) {
        MessageBoxW(GetSafeHwnd(), cvtext::Help(key).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    };
    // 2. and 3.
    if (m_focusIndex < 0 || !list->GetThumbItem(m_focusIndex)) {
        fail("Messages/Panes/Internal System/Errors/Failed to Retrieve Data/Text as Help/Failed to retrieve current "
             "item data");
        return;
    }
    if (!list->MoveItemToEnd(m_focusIndex)) {
        fail("Messages/Panes/Internal System/Errors/Failed to Move/Text as Help/Failed to move the current image to "
             "the end of the list");
        return;
    }
    // 4.
    AdvanceToNext();
    if (CTabView *tap = doc->m_pTabView) {
        // The tab control may have no window yet, so it is set only if it has one. The view's own
        // tab number and tapped flag are reset in either case, to agree with the first tab.
        if (tap->m_tabs.GetSafeHwnd())
            tap->m_tabs.SetCurSel(0);
        tap->m_nCurrentTab = 0;
        tap->m_bTabTapped = FALSE;
    }
}

// Decides whether the focus may move on, saving or dropping changes on the way. 1 means it may,
// and IDOK has that same value; kKeepFocus means the user wants to stay; other results are passed
// on from the dialog. With alwaysAsk, pending tags are never saved without a question.
int CPictureView::ConfirmLeaveFocus(BOOL alwaysAsk, BOOL offerStay, BOOL) {
    CCorvaneDoc *doc = DocumentOf(*this);
    if (!doc || m_focusSlot < 0)
        return 1;
    CPictureCtrl &focus = FocusSlotState();
    const std::u16string stay = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Stay");
    const auto prepare = [&](CConfirmChangesDlg &ask) {
        // The dialog's ignore-all button serves as the Stay button, so it is shown only when
        // staying is on offer.
        ask.m_bShowIgnoreAll = offerStay;
        if (offerStay)
            ask.m_strIgnoreAll = stay;
    };

    // 1. A turned picture.
    if (focus.rotated) {
        if (!focus.modified) {
            doc->subregionTracker.Reset();
            return 1;
        }
        const float angle = focus.picture.m_angle;
        // Whole turns leave the picture upright, so 0, 360 and -720 skip the rotation question and
        // go on to the tag question, while 90 does not. The floor test is needed because the cast
        // alone would cut 360.5 to 360 and pass it as a full turn.
        const bool fullTurns = std::floor(angle) == angle && static_cast<long>(angle) % 360 == 0;
        if (!fullTurns) {
            if (!(doc->m_nConfirmFlags & kAskBeforeSaving)) {
                CommitTags(0);
                return 1;
            }
            CConfirmChangesDlg ask(this);
            prepare(ask);
            ask.m_strTitle = cvtext::Label(
                "Messages/App Usage/Next Steps/Confirm Rotation Changes in the Focus File/Title/Confirm Changes");
            ask.m_strQuestion = cvtext::Help(
                "Messages/App Usage/Next Steps/Confirm Rotation Changes in the Focus File/Question/Text as Help/This "
                "file is rotated in the display. Do you want to save out the rotation and any tags that you have "
                "applied?");
            const int r = static_cast<int>(ask.DoModal());
            const bool dontAsk = ask.m_nNotAskAgain != 0;
            if (r == IDOK) {
                if (dontAsk)
                    doc->m_nConfirmFlags &= ~kQuestionDeclined;
                CommitTags(0);
            } else {
                doc->m_nConfirmFlags |= kQuestionDeclined;
                if (doc->m_pThumbsList)
                    doc->m_pThumbsList->RefreshSelectedThumbnails();
            }
            // With this bit cleared, the next changed and turned picture is committed without the
            // dialog, through the test at the top of this branch.
            if (dontAsk)
                doc->m_nConfirmFlags &= ~kAskBeforeSaving;
            else
                doc->m_nConfirmFlags |= kAskBeforeSaving;
            return r;
        }
    }
    // 2.
    if (!focus.modified) {
        doc->subregionTracker.Reset();
        return 1;
    }
    // 3.
    const RECT &crop = doc->cropTracker.m_rect;
    // A crop needs both width and height. A rectangle from 10 to 10 across and 10 to 50 down has
    // no width and counts as none.
    const bool cropDrawn = crop.right > crop.left && crop.bottom > crop.top;
    const bool declinedBefore =
        (doc->m_nConfirmFlags & kAskBeforeSaving) && (doc->m_nConfirmFlags2 & kQuestionDeclined);
    // Tags are saved silently when the caller does not insist, no crop is drawn and no earlier
    // refusal stands. A refusal counts only while the ask-before-saving bit is set too.
    if (!alwaysAsk && !cropDrawn && !declinedBefore) {
        CommitTags(0);
        return 1;
    }
    // 4. The user is asked whether the tags are to be saved.
    CConfirmChangesDlg ask(this);
    prepare(ask);
    // A drawn crop or alwaysAsk brings up the question whatever the stored bits say, so a box for
    // not being asked again would have no effect and is hidden.
    ask.m_bHideCheckBox = cropDrawn || alwaysAsk;
    ask.m_strTitle = cvtext::Label("Messages/App Usage/Next Steps/Confirm Changes in the Focus File/Title/Confirm "
                                   "Changes");
    ask.m_strQuestion = cvtext::Help("Messages/App Usage/Next Steps/Confirm Changes in the Focus File/Question/Text "
                                     "as Help/Do you want to save the tags that you have applied to this file?");
    const int r = static_cast<int>(ask.DoModal());
    // Used after saving as well as after a refusal, so that neither the tags nor the crop of this
    // file are asked about again or carried over to the next.
    const auto dropChanges = [&] {
        focus.modified = 0;
        focus.rotated = 0;
        doc->cropTracker.Reset();
        doc->subregionTracker.Reset();
        doc->cropGroup = 0;
    };
    if (r == IDOK) {
        if (ask.m_nNotAskAgain) {
            // Clearing either bit is enough to make declinedBefore false, so later tags are saved
            // without asking unless a crop or alwaysAsk calls for it.
            doc->m_nConfirmFlags2 &= ~kQuestionDeclined;
            doc->m_nConfirmFlags &= ~kAskBeforeSaving;
        }
        if (CTabView *tap = doc->m_pTabView) {
            tap->ResetTapState();
            if (m_focusIndex >= 0)
                tap->ClearTabs();
        }
        // The commit must come before dropChanges, because it reads the crop rectangle from the
        // tracker that dropChanges resets.
        CommitTags(0);
        dropChanges();
        return 1;
    }
    // Any answer other than OK is remembered as a refusal, staying included, so the next file with
    // pending tags is asked about as long as the ask-before-saving bit is set.
    doc->m_nConfirmFlags2 |= kQuestionDeclined;
    if (r == kKeepFocus) {
        if (focus.rotated && doc->m_pThumbsList)
            doc->m_pThumbsList->RefreshSelectedThumbnails();
        // Staying leaves the modified flag, the crop and the rotation as they are, so the same
        // question can come up again.
        return kKeepFocus;
    }
    dropChanges();
    return r;
}

// Repeats taps of the previous file, kept by CommitTags in m_prevFileTaps, on the focus file. With
// a node, only paths that concern it are repeated; with null, or a value whose low three bits are
// not all 0, every path is considered. pin also adds the repeated paths to the pinned list.
void CPictureView::NoteWhackedTag(perTreenode *n, BOOL pin) {
    CCorvaneDoc *doc = DocumentOf(*this);
    if (!doc || m_focusSlot < 0)
        return;
    // A tagged value stands for no node.
    if (reinterpret_cast<std::uintptr_t>(n) & 7)
        n = nullptr;
    // 1.
    doc->m_bTagsNoted = 1;
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 0;
    CMetadataTreeCtrl *tree = PaneTreeOf(doc, m_focusSlot);
    const HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    const CV_KWLIST_STRUCT_T &previous = doc->m_prevFileTaps;
    if (previous.count == 0)
        return;
    // Set before the root is checked and before any path is matched, so the file counts as changed
    // even if no path turns out to apply.
    FocusSlotState().modified = 1;
    if (!root)
        return;
    CTabView *tap = doc->m_pTabView;
    const char *language = doc->m_Languages[LANG_UI].utf8;
    // 2.
    for (int i = 0; i < previous.count; ++i) {
        const auto *p = reinterpret_cast<const LPARAM *>(previous.keys[i]);
        const auto v = static_cast<std::int32_t>(previous.values[i]);
        const int k = LeadingNodes(p);
        if (!p || k == 0)
            continue;
        if (n && !PathConcerns(p, k, n))
            continue;
        bool repeated = false;
        // A path is skipped when an earlier entry with a nonzero value has the same nodes. With A
        // valued 1 and then A valued 0, the second is passed over; with the values the other way
        // round, both are handled.
        for (int j = 0; j < i && !repeated; ++j)
            repeated =
                previous.values[j] != 0 && SameLeadingNodes(p, reinterpret_cast<const LPARAM *>(previous.keys[j]), k);
        if (repeated)
            continue;
        // The entry right after the nodes is either a text belonging to the path or something
        // else, such as the closing 0, in which case there is no text.
        const char16_t *text = IsPathTextEntry(p[k]) ? PathEntryText(p[k]) : nullptr;
        // 3.
        if (tap)
            tap->UpdatePinnedPaths(&doc->m_fileTaps, p, v ? 0x10 : 0, nullptr, text);
        // 4.
        std::vector<perTreenode *> nodes;
        for (int e = 0; e < k; ++e)
            nodes.push_back(reinterpret_cast<perTreenode *>(p[e]));
        HTREEITEM item = tree->FindItemByPath(reinterpret_cast<const std::uintptr_t *>(p), k);
        if (v != 0) {
            // An entry with a nonzero value acts only on a path that is already in the pane tree
            // and ends right after its nodes. It is never pinned.
            if (item && p[k] == 0)
                CvDb_NoteWhackedPath(nodes.data(), k, nullptr, tree, 0, nullptr, 1, nullptr, 0, &doc->m_fileTaps,
                                     nullptr, nullptr, 0, selected, language, root, tree->m_selectedRegion,
                                     &tree->m_regionList, 1);
            continue;
        }
        if (pin && tap)
            tap->UpdatePinnedPaths(&doc->m_pinnedPaths, p, 2 | 8, nullptr, text);
        // For a value of 0 the tree is not consulted first: the path is noted whether or not it
        // was found there, together with its text if it has one.
        CvDb_NoteWhackedPath(nodes.data(), k, nullptr, tree, text ? 1 : 0, text, 0, nullptr, 0, &doc->m_fileTaps,
                             nullptr, nullptr, 0, selected, language, root, tree->m_selectedRegion, &tree->m_regionList,
                             1);
    }
}
