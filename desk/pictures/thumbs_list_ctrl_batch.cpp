// The strip's work on many files at once: turning pictures (one, or all whose camera orientation asks for
// it), reduced copies, backups restored and vocabularies installed. Turns and copies go to the metadata
// engine as one batch through SubmitMetadataJobs; everything here runs on the GUI thread.
#include "pictures/thumbs_list_ctrl.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/episodes.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_utilities.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "document/metadata_param.h"
#include "library/export_low_res_dlg.h"
#include "library/folder_view.h"
#include "library/kardle_card.h"
#include "metadata/file_compartments.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/metadata_batch.h"
#include "pictures/pic_data_reader.h"
#include "pictures/picture_view.h"
#include "pictures/picture_view_internal.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "shell/corvane_app.h"
#include "tagtrees/tree_items.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using JobRecord = KARDLE_FILE_RECORD;

// Job kinds of the strip's own batches.
constexpr std::int32_t kRotateJob = 5, kExportJob = 1;
// Flags of a batch: the item files are not marked in transit, and the kind of a derived-copy batch.
constexpr unsigned kNoTransit = 0x100000;
// The batches of the reduced-copy commands: re-encoded copies, the first shown, the frame told; 0x40000
// instead of 0x20000 when the strip shows a folder.
constexpr unsigned kLowResFlags = 0x22002, kLowResFolderFlags = 0x42002;

// A job list with one record per item, in the order given; FreeJobList frees it.
CV_KWLIST_STRUCT_T *NewJobList() {
    auto *list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "ikwl"));
    if (list)
        list->owned = 1;
    return list;
}

// The record keeps the image id and not the item pointer, so the list stays usable when the strip
// changes; SubmitMetadataJobs looks the item up again by that id. If the record can't be
// allocated, the item is left out of the list.
void AddJob(CV_KWLIST_STRUCT_T *list, const CThumbItemData &item, std::int32_t kind) {
    auto *record = static_cast<JobRecord *>(CvMarkup_Calloc(1, sizeof(JobRecord), "lr01"));
    if (!record)
        return;
    record->image = item.m_imageId;
    record->number = item.m_index;
    record->kind = kind;
    record->marker = JobRecord::marker_value;
    // The record's address is stored as the key. The value -1 means no counter: SubmitMetadataJobs
    // turns anything not above zero into 0.
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(record), static_cast<uintptr_t>(-1), CV_KW_APPEND, "ikwL");
}

// The records go first, because their addresses are held in the list's keys; then the list's own
// contents, then the block. A null list is accepted, and nothing a record points to is freed here.
void FreeJobList(CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return;
    for (int i = 0; i < list->count; ++i) {
        void *record = reinterpret_cast<void *>(list->keys[i]);
        CvMarkup_Free(&record);
    }
    CvMarkup_FreeKwList(list);
    void *block = list;
    CvMarkup_Free(&block);
}

// Owns a job list made here.
struct JobList {
    CV_KWLIST_STRUCT_T *list = NewJobList();
    JobList() = default;
    // Copying is ruled out because two owners would free the same records twice.
    JobList(const JobList &) = delete;
    JobList &operator=(const JobList &) = delete;
    ~JobList() { FreeJobList(list); }
    // A list that couldn't be allocated counts as empty, so SubmitMetadataJobs returns at once for
    // it.
    int count() const { return list ? list->count : 0; }
};

// What was taken of a strip item for its record, under the item lock.
struct JobFile {
    std::u16string path;
    // Both -1 defaults matter: a file that is not in the strip keeps index -1, and the steps that
    // look for its preview slot are then skipped.
    std::int32_t imageId = -1;
    int index = -1;
    std::uint64_t date = 0;
    float angle = 0;
    std::int32_t counter = 0;
    std::u16string scheme;
};

bool IsMusicOrVideo(std::int32_t type) {
    return type == kThumbTypeMusic || type == kThumbTypeVideo;
}

std::string UtcNowText() {
    // Zeroed first, so the result is a valid empty string even if nothing gets written.
    char when[64] = {};
    CvMarkup_GetTimeString(when, sizeof when, 0, 0, 0);
    return when;
}

} // namespace

// Builds one batch from the job records and posts it to the metadata thread. What a job needs is
// copied out of the records, so the caller keeps and frees its list. fromStrip is TRUE for turns,
// which leave the focus slot's tree and the selection alone, and FALSE for copies, which empty the
// focus slot and move its tree into the batch. Once the post succeeds the batch belongs to the
// engine; if it fails, everything marked or counted here is undone.
void CThumbsListCtrl::SubmitMetadataJobs(CV_KWLIST_STRUCT_T *jobs, CV_KWLIST_STRUCT_T *nameValueList, int count,
                                         unsigned flags, int width, int height, int quality, LPCWSTR destFolder,
                                         BOOL fromStrip, std::atomic<int> *cancel) {
    CCorvaneDoc *doc = Doc();
    CPrepareMetadataThread *engine = doc ? doc->m_pPrepareMetadataThread : nullptr;
    if (!jobs || !engine)
        return;
    // The caller's count can't reach past the list: 5 asked for with 3 records gives 3. Zero or
    // less ends the call.
    count = std::min(count, jobs->count);
    if (count <= 0)
        return;
    CWaitCursor wait;

    // The files, each taken from its item while the item lock holds; a record whose image the strip does
    // not show (a card's photo) names its file itself.
    std::vector<JobFile> files;
    {
        CSingleLock lock(&m_itemLock, TRUE);
        for (int i = 0; i < count; ++i) {
            const auto *record = reinterpret_cast<const JobRecord *>(jobs->keys[i]);
            if (!record)
                continue;
            JobFile file;
            const int at = FindItemByImageId(record->image);
            if (CThumbItemData *item = GetThumbItem(at)) {
                file.path = item->m_path;
                file.imageId = item->m_imageId;
                file.index = at;
                file.date = item->m_dateTaken;
                // Taking the angle also resets it on the item, so the same turn is not applied
                // twice. With 90 owed, the job gets 90 and the item 0; a later quarter turn then
                // hands over 90, not 180.
                file.angle = std::exchange(item->m_orientationAngle, 0.0f);
            } else if (record->source_path && *record->source_path) {
                file.path = record->source_path;
                file.imageId = record->image;
            } else {
                // A record with neither a strip item nor a path of its own is dropped, so there
                // can be fewer files than records. The batch is therefore sized by files and not
                // by count.
                continue;
            }
            const auto value = static_cast<std::int32_t>(jobs->values ? jobs->values[i] : 0);
            file.counter = value > 0 ? value : 0;
            // The search stops at the end of the array, so a pattern that fills it without a
            // terminator is still read within bounds.
            file.scheme.assign(record->name_pattern,
                               std::find(std::begin(record->name_pattern), std::end(record->name_pattern), u'\0'));
            files.push_back(std::move(file));
        }
    }
    if (files.empty())
        return;

    CPictureView *preview = doc->m_pPictureView;
    CPictureCtrl *focus = preview && preview->m_focusSlot >= 0 ? &preview->FocusSlotState() : nullptr;
    // Taken once, so the whole batch carries the same time.
    const std::string when = UtcNowText();
    METADATA_LOOP_PARAM *batch = NewMetadataLoop(doc, files.size(), when.c_str());
    batch->nameValueList = nameValueList;
    // The first file's tree is read from the file too: the focus slot gives up its texts below, and the
    // first file is seldom the focus file, so the work tree would hold another file's tags (or none).
    batch->flags = flags | kLoopRebuildFirst;
    // The pointer itself is stored, so the flag has to outlive the batch and not merely this call.
    batch->cancelFlag = cancel;
    if (!fromStrip) {
        // The batch may take the focus file: the preview lets go of it first.
        if (preview && files.front().index >= 0)
            if (const CThumbItemData *first = GetThumbItem(files.front().index);
                first && IsMusicOrVideo(first->m_fileType))
                preview->m_MediaPlayer.CloseDevice();
        if (focus)
            focus->Clear(TRUE);
        // Copied because the batch runs after this call has returned, while the caller's string
        // may be a local one, as in OnMakeLowResolution.
        if (destFolder && *destFolder)
            batch->destFolder = TaggedCopy16(destFolder, "dstf");
        // The base folder is set when the folder selected in the library is also the one the
        // preview shows, compared without regard to case. Otherwise it stays unset.
        if ((flags & kLoopMirrorFolders) && doc->m_nLibraryViewMode == 2 && doc->m_pFolderView && preview) {
            const std::u16string library = doc->m_pFolderView->GetSelectedFolder();
            if (!library.empty() && cvplat::CompareTextNoCase(library, preview->m_folderPath) == 0)
                batch->baseFolder = TaggedCopy16(library, "basf");
        }
    }

    // Width, height and quality reach the jobs for this kind of batch alone; the turning commands
    // pass zeros for them.
    const bool derive = (flags & kLoopKindMask) == kLoopDerive;
    std::vector<std::int32_t> marked;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const JobFile &file = files[i];
        METADATA_PARAM *job = NewMetadataJob(file.path.c_str(), "pvmP");
        batch->items[i] = job;
        // With several files, a preload job or slot that holds one of them is cleared and hidden
        // before the engine gets to the file. A queued preload is looked for first, a slot if
        // there is none. A single file skips this step.
        if (files.size() > 1 && preview && file.index >= 0) {
            if (CPictureCtrl *queued = doc->FindPreloadJob(file.index))
                queued->ClearAndHide();
            else if (CPictureCtrl *held = preview->WaitForSlot(file.index))
                held->ClearAndHide();
        }
        job->nImageRow = file.imageId;
        // The first file of a batch not from the strip is not marked, nor is a file without a
        // positive image id. Unless kNoTransit is set, reducing images 11, 12 and 13 marks 12 and
        // 13, while turning them marks all three. The marked ids are remembered so that a failed
        // post can undo exactly these.
        if (!(flags & kNoTransit) && !(i == 0 && !fromStrip) && file.imageId > 0) {
            CvDb_SetIntransit(static_cast<std::uint32_t>(file.imageId));
            marked.push_back(file.imageId);
        }
        job->nItemId = file.index;
        job->nCounter = file.counter;
        // One character of the array is kept back for the terminator; a longer pattern is cut.
        std::copy_n(file.scheme.c_str(), std::min(file.scheme.size(), std::size(job->szNaming) - 1), job->szNaming);
        job->nCaptureTime = file.date;
        job->fRotation = file.angle;
        if (derive) {
            job->nReduce1 = width;
            job->nReduce2 = height;
            job->nReduce3 = quality;
        }
        // The slot's texts move into the job instead of being read again. The slot's mutex is held
        // throughout, so no other holder of it sees a half-emptied slot.
        if (CPictureCtrl *slot = preview && file.index >= 0 ? preview->WaitForSlot(file.index) : nullptr) {
            CSingleLock hold(&slot->slotMutex, TRUE);
            for (int t = 0; t < kJobTextCount; ++t) {
                // The job's own text is freed before its pointer is overwritten, or it would leak.
                if (job->ppTexts[t])
                    CvMarkup_xml_free(job->ppTexts[t]);
                // The slot is left with null, so clearing it below can't free a text the job now
                // holds.
                job->ppTexts[t] = std::exchange(slot->compartments[static_cast<std::size_t>(t)], nullptr);
            }
            // Type and size are read before the slot is cleared.
            job->nFileKind = static_cast<std::uint32_t>(slot->fileType);
            job->nWidth = slot->width;
            job->nHeight = slot->height;
            slot->Clear(TRUE);
        }
    }
    if (!fromStrip && focus) {
        // Counted before the post, since the engine may finish the batch before this method goes
        // on. The batch holds the address of the slot's counter, so the slot must outlive it.
        ++focus->pendingWrites;
        batch->pendingCounter = &focus->pendingWrites;
    }

    // The tree comes back with its mutex held, which is why it is unlocked below without a lock in
    // sight. A null result takes the same way out as a failed post.
    CMetadataTreeCtrl *work = ClaimEmptyWorkTree(engine);
    if (work) {
        if (!fromStrip) {
            // The pane's tree is copied into the work tree before it is emptied and the focus slot
            // cleared; in the other order the user's tags would be gone before the batch had them.
            CMetadataTreeCtrl *paneTree = preview ? PaneTreeOf(doc, preview->m_focusSlot) : nullptr;
            if (paneTree && paneTree->GetRootItem())
                CopyDoubleListsAndRefreshTree(paneTree, nullptr, work, nullptr);
            ClearBelowRoot(paneTree);
            if (preview)
                preview->ClearSlot(preview->m_focusSlot);
            ClearSelection(FALSE);
        } else {
            // A turn leaves the pane's tree as it is, so the work tree starts with a bare root.
            work->InsertItem(u"Root", 6, 6);
        }
        // Released before the post, so that the engine's thread can lock the tree as soon as it
        // takes up the batch.
        work->m_treeMutex.unlock();
    }
    batch->tree = work;
    // Without a work tree nothing is posted. After a successful post the batch is not touched here
    // again, because the other thread may already be using or freeing it.
    if (!work || !engine->PostThreadMessage(CPrepareMetadataThread::kStartLoop, reinterpret_cast<WPARAM>(batch), 0)) {
        // Nothing will write the files: they leave the transit state unchanged.
        for (std::int32_t image : marked)
            CvDb_ClearIntransit(static_cast<std::uint32_t>(image));
        // Gives up the claim on the work tree. After a successful post the tree stays busy for the
        // engine.
        if (work)
            work->m_bBusy = 0;
        // Must come before the batch is freed, because the counter's address is kept in it.
        if (batch->pendingCounter)
            --*batch->pendingCounter;
        FreeMetadataLoop(batch);
    }
    m_forceRender = 1;
    RequestRedraw();
    UpdateWindow();
}

// Turns the thumbnail at once and leaves the file itself to a later batch. With accumulate set,
// the degrees are added to what the item owes its file; without it the owed angle stays as it was.
// A submitted job takes the angle from the item, not from this call's degrees.
void CThumbsListCtrl::RotateItem(int index, float degrees, int accumulate, int saveThumbnail, int submit) {
    std::int32_t imageId = -1;
    int thumbWidth = 0, thumbHeight = 0;
    {
        CSingleLock lock(&m_itemLock, TRUE);
        CThumbItemData *item = GetThumbItem(index);
        // Items whose file type has any of its low 16 bits set are not turned.
        if (!item || (item->m_fileType & 0xFFFF))
            return;
        imageId = item->m_imageId;
        std::unique_ptr<cvgui::Picture> thumb = CThumbNailThread::GetCachedThumbnail(
            imageId, &item->m_thumbWidth, &item->m_thumbHeight, nullptr, nullptr, nullptr);
        // Without a cached thumbnail one is made from the file, and the item then gets the full
        // picture's size. If that fails too, the turn is still recorded and the sizes still
        // swapped, just without a picture.
        if (!thumb && m_reader && m_reader->Read(item->m_path)) {
            std::unique_ptr<cvgui::Picture> picture = m_reader->GetBitmap();
            if (picture) {
                item->m_thumbWidth = picture->GetWidth();
                item->m_thumbHeight = picture->GetHeight();
                thumb = CThumbNailThread::ScaleThumbnail(picture.get(), CThumbNailThread::kThumbSize,
                                                         CThumbNailThread::kThumbSize);
                m_forceRender = 1;
            }
        }
        // What the file still owes, within (-405, 315): a full turn and more is no turn.
        float angle = accumulate ? item->m_orientationAngle + degrees : degrees;
        // For 270 + 90 = 360, 405 / 360 truncates to 1 and the angle becomes 0. For 270, 315 / 360
        // truncates to 0 and it stays 270.
        angle -= 360.0f * std::trunc((angle + 45.0f) / 360.0f);
        if (accumulate)
            item->m_orientationAngle = angle;
        // The thumbnail turns by this call's amount; it already shows the earlier ones.
        const int turn = static_cast<int>(degrees);
        RotateFlipType how = RotateNoneFlipNone;
        // A turn and its opposite complement are the same: -270 shows as 90. An amount that
        // matches no case, such as 45, leaves the thumbnail unturned, though it still counts
        // toward the owed angle when accumulate is set.
        if (turn == 90 || turn == -270)
            how = Rotate90FlipNone;
        else if (turn == 180 || turn == -180)
            how = Rotate180FlipNone;
        else if (turn == 270 || turn == -90)
            how = Rotate270FlipNone;
        if (thumb && how != RotateNoneFlipNone)
            thumb->RotateFlip(how);
        // A quarter turn exchanges the sides, 160 by 120 becoming 120 by 160; a half turn keeps
        // them.
        if (how == Rotate90FlipNone || how == Rotate270FlipNone)
            std::swap(item->m_thumbWidth, item->m_thumbHeight);
        if (thumb && saveThumbnail && imageId > 0)
            CThumbNailThread::StoreThumbnail(
                imageId, item->m_thumbWidth, item->m_thumbHeight,
                static_cast<std::int64_t>(thumbstrip::NowInZone(thumbstrip::ZoneOf(Doc()))), *thumb);
        // Copied out so that the messages below are sent after the item lock is released.
        thumbWidth = item->m_thumbWidth;
        thumbHeight = item->m_thumbHeight;
    }
    if (GetSafeHwnd()) {
        // The size travels as two 16-bit halves, width low and height high: 160 by 120 arrives as
        // 120 * 65536 + 160 = 7864480.
        SendMessage(WM_THUMB_READY, static_cast<WPARAM>(imageId), MAKELPARAM(thumbWidth, thumbHeight));
        // During a load, drawing is not switched back on from here.
        if (!m_loading)
            SendMessage(WM_SETREDRAW, TRUE, 0);
    }
    if (submit) {
        JobList jobs;
        // Looked up again, as the lock was given up in between. If the item is gone, the list
        // stays empty and SubmitMetadataJobs returns without a batch.
        if (const CThumbItemData *item = GetThumbItem(index))
            AddJob(jobs.list, *item, kRotateJob);
        SubmitMetadataJobs(jobs.list, nullptr, jobs.count(), kLoopBatch, 0, 0, 0, nullptr, TRUE, nullptr);
    }
}

// The turns pile up on the items and no batch is submitted here: two calls with 90 leave 180 owed.
// The thumbnails are turned and stored straight away.
void CThumbsListCtrl::RotateSelectedThumbnails(float degrees) {
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    for (CThumbItemData *item : items) {
        const int index = FindItemByPath(item->m_path) ? item->m_index : -1;
        if (index >= 0)
            RotateItem(index, degrees, 1, 1, 0);
    }
    m_forceRender = 1;
    RequestRedraw();
    UpdateWindow();
}

LRESULT CThumbsListCtrl::OnAutoRotate(WPARAM, LPARAM) {
    AutoRotateImages();
    return 0;
}

// Collects the pictures flagged as needing a turn, asks if the mode says so, and submits them as
// one batch. The angle of each turn is the one its item already holds.
void CThumbsListCtrl::AutoRotateImages() {
    CCorvaneDoc *doc = Doc();
    if (!doc || doc->m_nAutoRotateMode == kAutoRotateNever)
        return;
    doc->cropGroup = 0;
    JobList jobs;
    {
        // The lock covers the collection alone and is released before the question, because the
        // dialog runs its own message loop and may stay open for long.
        CSingleLock lock(&m_itemLock, TRUE);
        for (int i = 0; i < GetFileCount(); ++i) {
            CThumbItemData *item = GetThumbItem(i);
            if (item && !(item->m_fileType & 0xFFFF) && (item->m_flags & kThumbNeedsTurn))
                AddJob(jobs.list, *item, kRotateJob);
        }
    }
    if (jobs.count() == 0)
        return;
    if (doc->m_nAutoRotateMode == kAutoRotateAsk) {
        CConfirmChangesDlg ask(this);
        ask.m_strTitle =
            cvtext::Label("A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Rotate/Title/Auto Rotate Images");
        ask.m_strQuestion = cvtext::Help(
            "A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Rotate/Question/Text as Help/There are images in "
            "the thumbstrip that can be automatically rotated.  Do you want to permanently rotate these images?");
        ask.m_strCheckBoxText = cvtext::Help("A Reorganization of CVAP/ThumbStrip Pane/Popups/Confirm Rotate/Checkbox/"
                                             "Text as Help/Don't ask again, always do the same thing.");
        const bool yes = ask.DoModal() == IDOK;
        // With the box ticked, the answer becomes the mode: yes turns without asking from then on,
        // no makes this method return at its first test. Unticked, the mode stays at asking, and
        // after a no the flags remain set.
        if (ask.m_nNotAskAgain)
            doc->m_nAutoRotateMode = yes ? kAutoRotateAlways : kAutoRotateNever;
        if (!yes)
            return;
    }
    // Handed over, the turns are no longer pending: the next load's pass does not ask again.
    {
        CSingleLock lock(&m_itemLock, TRUE);
        // Found again by image id, since the strip may have changed while the dialog was open.
        // Items no longer there are passed over.
        for (int i = 0; i < jobs.count(); ++i)
            if (CThumbItemData *item =
                    GetThumbItem(FindItemByImageId(reinterpret_cast<const JobRecord *>(jobs.list->keys[i])->image)))
                item->m_flags &= ~kThumbNeedsTurn;
    }
    SubmitMetadataJobs(jobs.list, nullptr, jobs.count(), kLoopBatch, 0, 0, 0, nullptr, TRUE, nullptr);
}

namespace {

// A reduction asked for on another thread (a card's worker), carried to the strip's window.
struct ReduceRequest {
    // Holds the sender's bare pointers and lives on its stack, so it may be read only while the
    // sender waits. The field order must match the initializer in ReduceResolution.
    CV_KWLIST_STRUCT_T *jobs, *nameValueList;
    unsigned flags;
    int width, height, quality;
    LPCWSTR destFolder;
    std::atomic<int> *cancel;
};

// How long a worker's request may wait for the GUI thread to take it up.
constexpr UINT kReduceRequestWaitMs = 60000;

} // namespace

// Runs on the thread of the strip's window, so the nested call passes the thread test and does the
// work itself.
LRESULT CThumbsListCtrl::OnReduceRequest(WPARAM, LPARAM lParam) {
    if (const auto *r = reinterpret_cast<const ReduceRequest *>(lParam))
        ReduceResolution(r->jobs, r->nameValueList, r->flags, r->width, r->height, r->quality, r->destFolder,
                         r->cancel);
    return 0;
}

// A list that is handed in goes out as it stands, without a question or a filter on file type.
// With a null or empty list the jobs are collected from the strip.
void CThumbsListCtrl::ReduceResolution(CV_KWLIST_STRUCT_T *jobs, CV_KWLIST_STRUCT_T *nameValueList, unsigned flags,
                                       int width, int height, int quality, LPCWSTR destFolder,
                                       std::atomic<int> *cancel) {
    // The batch touches the preview and the strip's window: off the GUI thread the call is handed to it and
    // waited for, so the caller's lists stay valid until their records are copied.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Read once into a local, so the test and the send use the same handle. Without a window
        // the request is dropped.
        const HWND window = m_hListWnd.load();
        const ReduceRequest request{jobs, nameValueList, flags, width, height, quality, destFolder, cancel};
        DWORD_PTR result = 0;
        if (window)
            SendMessageTimeoutW(window, WM_THUMB_REDUCE_RESOLUTION, 0, reinterpret_cast<LPARAM>(&request), SMTO_BLOCK,
                                kReduceRequestWaitMs, &result);
        return;
    }
    if (jobs && jobs->count > 0) {
        SubmitMetadataJobs(jobs, nameValueList, jobs->count, flags, width, height, quality, destFolder, FALSE, cancel);
        return;
    }
    const int count = GetFileCount();
    const int selected = GetSelectedCount();
    // Nothing selected means the whole strip: 0 of 8 takes all 8, 3 of 8 takes those 3. One
    // selected among several is ambiguous and is asked about.
    bool all = selected == 0;
    if (selected == 1 && count > 1) {
        CConfirmChangesDlg ask(this);
        // The answer is not remembered, so there is no box to tick.
        ask.m_bHideCheckBox = TRUE;
        ask.m_strTitle =
            cvtext::Label("A Reorganization of CVAP/ThumbStrip Pane/Reduction Confirmation/Title/Confirm Selection");
        ask.m_strQuestion = cvtext::Help(
            "A Reorganization of CVAP/ThumbStrip Pane/Reduction Confirmation/Question/Text as Help/Do you want to "
            "export all the files in the Thumbstrip or just the selected one?");
        ask.m_strYes = cvtext::Label("A Reorganization of CVAP/ThumbStrip Pane/Reduction Confirmation/All/All");
        ask.m_strNo =
            cvtext::Label("A Reorganization of CVAP/ThumbStrip Pane/Reduction Confirmation/Single/Just the One");
        // Yes stands for all the files here. Any other result, a dismissed dialog included, means
        // just the selected one.
        all = ask.DoModal() == IDOK;
    }
    JobList made;
    {
        CSingleLock lock(&m_itemLock, TRUE);
        for (int i = 0; i < count; ++i) {
            const CThumbItemData *item = GetThumbItem(i);
            // An item removed meanwhile ends the collection: nothing goes.
            if (!item)
                return;
            // Music and video are left out even when selected. If nothing else remains, no batch
            // is made.
            if ((all || (item->m_state & LVIS_SELECTED)) && !IsMusicOrVideo(item->m_fileType))
                AddJob(made.list, *item, kExportJob);
        }
    }
    if (made.count() > 0)
        SubmitMetadataJobs(made.list, nameValueList, made.count(), flags, width, height, quality, destFolder, FALSE,
                           cancel);
}

namespace {

// A missing document or preview counts as no folder shown.
unsigned LowResFlags(const CCorvaneDoc *doc) {
    const CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
    return preview && !preview->m_folderPath.empty() ? kLowResFolderFlags : kLowResFlags;
}

} // namespace

// The null job list makes ReduceResolution collect from the strip, question included, and without
// a destination the batch's folder stays unset. The web and video commands differ in size and
// quality alone.
void CThumbsListCtrl::OnLowResForEmail() {
    ReduceResolution(nullptr, nullptr, LowResFlags(Doc()), 640, 640, 100, nullptr, nullptr);
}

void CThumbsListCtrl::OnLowResForWeb() {
    ReduceResolution(nullptr, nullptr, LowResFlags(Doc()), 1024, 1024, 80, nullptr, nullptr);
}

void CThumbsListCtrl::OnLowResForVideo() {
    ReduceResolution(nullptr, nullptr, LowResFlags(Doc()), 800, 800, 80, nullptr, nullptr);
}

// The folder is created before any batch is submitted, so a bad destination is reported here and
// not by the engine for each file.
void CThumbsListCtrl::OnMakeLowResolution() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CExportLowResDlg dlg(this, doc);
    if (const CPictureView *preview = doc->m_pPictureView; preview && !preview->m_folderPath.empty())
        dlg.m_strInitialFolderName = thumbstrip::NameOf(preview->m_folderPath);
    if (dlg.DoModal() != IDOK)
        return;
    std::u16string folder = dlg.m_strRootPath;
    // An empty folder name means the copies go into the root path itself.
    if (!dlg.m_strFolderName.empty())
        folder += thumbstrip::kSeparator + dlg.m_strFolderName;
    std::error_code ec;
    const fs::path made(thumbstrip::Utf8(folder));
    // create_directory returns false for a folder that already exists, hence the second test,
    // which accepts it. It makes one level only, so the parent must be there.
    if (folder.empty() || (!fs::create_directory(made, ec) && !fs::is_directory(made, ec))) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/General/Create Folder Failed/Text as Help/Failed to create the "
                                 "specified folder")
                        .c_str(),
                    cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane "
                                  "Pixtrade: Processing Error")
                        .c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    if ((dlg.m_nExportOptions & kLoopKindMask) == kLoopDerive)
        ReduceResolution(nullptr, nullptr, dlg.m_nExportOptions, dlg.m_nPixelWidth, dlg.m_nPixelHeight, dlg.m_nQuality,
                         folder.c_str(), nullptr);
}

// Copies each file's backup over it, then updates the catalogue, the thumbnail and the preview in
// that order. The backup stays in place, so the restore can be repeated.
void CThumbsListCtrl::OnRestoreOriginal() {
    CCorvaneDoc *doc = Doc();
    CWaitCursor wait;
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    for (CThumbItemData *item : items) {
        const std::u16string path = item->m_path;
        // The suffix is added to the full name: a.jpg is restored from a.jpg.bak. Items without
        // such a file are passed over silently.
        const std::u16string backup = path + u".bak";
        std::error_code ec;
        if (!fs::exists(fs::path(thumbstrip::Utf8(backup)), ec))
            continue;
        // FALSE lets the copy overwrite the existing file. A failure is reported and the loop goes
        // on with the next item.
        if (!CopyFileW(backup.c_str(), path.c_str(), FALSE)) {
            char text[1024];
            std::snprintf(text, sizeof text, "An error occured while trying to copy the original file %s to %s.",
                          thumbstrip::Utf8(backup).c_str(), thumbstrip::Utf8(path).c_str());
            MessageBoxW(GetSafeHwnd(), cvplat::Utf8ToUtf16(text).c_str(), u"Corvane Restore Failure",
                        MB_OK | MB_ICONERROR);
            continue;
        }
        // The catalogue learns the restored file's size, orientation and history, not only its picture.
        if (item->m_imageId > 0) {
            int hours = 0, minutes = 0;
            SplitTimeZoneIndex(thumbstrip::ZoneOf(doc), hours, minutes);
            ParseFileMetadataToDb(static_cast<std::uint32_t>(item->m_imageId), path.c_str(), 0, 0, 0, 0, 0, hours,
                                  minutes, doc ? doc->m_nMakernoteMaxListSize : 32, 0, 0);
        }
        const int index = item->m_index;
        RefreshThumbnail(index, TRUE);
        CPictureView *preview = doc ? doc->m_pPictureView : nullptr;
        // Only the file in focus needs the preview reloaded. The selection is posted, not sent, so
        // it is handled after this loop has finished.
        if (preview && preview->m_focusIndex == index) {
            preview->ResetSlots(TRUE);
            PostMessage(WM_THUMB_SELECT_ITEM, static_cast<WPARAM>(index), 3);
        }
    }
}

void CThumbsListCtrl::OnLoadVocabulary() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CWaitCursor wait;
    CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    // Installation goes by image id, so items without a positive one are skipped.
    for (const CThumbItemData *item : items)
        if (item->m_imageId > 0)
            doc->InstallVocabularyFromCvsi(static_cast<std::uint32_t>(item->m_imageId), 0, 0);
}
