// One metadata batch, run on a thread of its own: each file's metadata is brought into the batch's work
// tree, the file's operation is performed, and its write job goes to the document's metadata writer.
// Files that are skipped, fail or are never reached are released: they leave the in-transit state and
// the thumbstrip redraws them.
#include "metadata/prepare_metadata_thread.h"

#include "document/corvanedoc.h"
#include "document/metadata_param.h"
#include "library/folder_view.h"
#include "library/import_view.h"
#include "library/kardle_view.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/perform_file_operation.h"
#include "metadata/perform_file_operation_internal.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "shell/gui_thread.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/store_dumps.h"
#include "cvtagio/cvtagio.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr WPARAM kNoticeAdded = 0x220000;
constexpr WPARAM kNoticeOneDone = 0x220001;
constexpr WPARAM kNoticeWithdrawn = 0x22FFFF;

// Where a batch's progress goes: the import pane, the card pane, or the main frame's counters.
class Progress {
public:
    explicit Progress(const METADATA_LOOP_PARAM &batch)
        : doc_(batch.doc), nameValueList_(static_cast<CV_KWLIST_STRUCT_T *>(batch.nameValueList)),
          toPane_((batch.flags & kLoopImportPane) != 0), toCard_(toPane_ && (batch.flags & kLoopCardPane)) {}

    void Announce(int count) const {
        if (toCard_)
            return;
        if (toPane_)
            Notice(ImportWindow(), kNoticeAdded, count);
        else if (doc_)
            doc_->PostFileProgress(0, count);
    }
    void Withdrawn(int count) const {
        if (toPane_)
            Notice(toCard_ ? CardWindow() : ImportWindow(), kNoticeWithdrawn, count);
        else if (doc_)
            doc_->PostFileProgress(count, 0);
    }
    // A file processed (newJob: its derived file, listed for the card pane) or released.
    void Done(METADATA_PARAM *record, const METADATA_PARAM *newJob) const {
        if (toCard_) {
            if (newJob && newJob->pDestinationPath && doc_)
                doc_->SetNameValue(nameValueList_, newJob->pDestinationPath, newJob->nCaptureTime, 14);
            record->nCompartments |= kJobFromCard;
        } else if (toPane_) {
            Notice(ImportWindow(), kNoticeOneDone, 0);
        } else if (doc_) {
            doc_->PostFileProgress(1, 0);
        }
    }
    void Skipped() const {
        if (toPane_)
            Notice(toCard_ ? CardWindow() : ImportWindow(), kNoticeOneDone, 0);
        else if (doc_)
            doc_->PostFileProgress(1, 0);
    }

private:
    HWND ImportWindow() const { return doc_ && doc_->m_pImportView ? doc_->m_pImportView->GetSafeHwnd() : nullptr; }
    HWND CardWindow() const { return doc_ ? doc_->m_hKardleWindow.load() : nullptr; }
    // Posted, never sent: the batch holds its work tree, and the pane's thread may be waiting for one.
    static void Notice(HWND window, WPARAM code, int count) {
        if (window)
            PostMessageW(window, WM_KARDLE_NOTICE, code, count);
    }

    CCorvaneDoc *doc_;
    CV_KWLIST_STRUCT_T *nameValueList_;
    bool toPane_, toCard_;
};

void CloseHandle(METADATA_PARAM &record) {
    if (record.hMetadata)
        CvTagIoClose(std::exchange(record.hMetadata, nullptr), nullptr, 0, nullptr);
}

void FreeChanges(METADATA_LOOP_PARAM &batch) {
    fileop::ReleaseTexts(batch.changesA.data());
    fileop::ReleaseTexts(batch.changesB.data());
}

// The file leaves the batch unwritten: no preview slot shows it, it is no longer in transit, and the
// thumbstrip redraws it.
void ReleaseFile(const METADATA_LOOP_PARAM &batch, const METADATA_PARAM &record) {
    CCorvaneDoc *doc = batch.doc;
    if (doc && record.pFilePath)
        PostToGuiThread([doc, path = std::u16string(record.pFilePath)] {
            if (CPictureView *view = doc->m_pPictureView)
                for (int k = 0; k < CPictureView::kSlotCount; ++k)
                    if (view->m_slots[static_cast<std::size_t>(k)].path == path)
                        view->ClearSlot(k);
        });
    if (record.nImageRow >= 0)
        CvDb_ClearIntransit(static_cast<std::uint32_t>(record.nImageRow));
    if (HWND strip = doc ? doc->m_hThumbsListWindow.load() : nullptr)
        PostMessageW(strip, WM_THUMB_METADATA_WRITTEN, static_cast<WPARAM>(record.nImageRow), 1);
}

bool Terminated(const METADATA_LOOP_PARAM &batch) {
    return batch.terminateEvent && batch.terminateEvent->Wait(0) == WAIT_OBJECT_0;
}

bool Cancelled(const METADATA_LOOP_PARAM &batch) {
    return batch.cancelFlag && batch.cancelFlag->load() != 0;
}

// The batch's last steps for a derived batch, in their order.
void EndActions(const METADATA_LOOP_PARAM &batch, const std::u16string &firstDerived) {
    CCorvaneDoc *doc = batch.doc;
    if (!doc)
        return;
    if (!firstDerived.empty() && (batch.flags & kLoopShowFirstDerived))
        if (HWND strip = doc->m_hThumbsListWindow.load()) {
            auto arrival = std::make_unique<ArrivalRecord>();
            arrival->m_flags = kArriveSelect;
            arrival->m_path = firstDerived;
            cvplat::PostPayload(strip, WM_THUMB_FILE_ARRIVED, std::move(arrival));
        }
    if (batch.flags & kLoopNotifyFrame)
        if (HWND frame = doc->m_pMainFrame ? doc->m_pMainFrame->GetSafeHwnd() : nullptr)
            PostMessageW(frame, WM_APP + 0x160, 0, 0);
    if (!batch.destFolder)
        return;
    // The desktop and the viewer (which may first ask for an application) are the GUI thread's.
    const std::u16string folder = batch.destFolder;
    if (batch.flags & kLoopOpenFolder)
        PostToGuiThread([doc, folder] { doc->OpenUrl(u"E", folder.c_str()); });
    if (batch.flags & kLoopOpenViewer)
        PostToGuiThread([doc, folder] { doc->LaunchExternalApp(1, folder.c_str()); });
    if (batch.flags & kLoopAddFolder)
        if (HWND library = doc->m_hFolderWindow.load())
            CFolderView::PostSelectFolder(library, folder, 1);
}

CvTagIoHandle *OpenForReading(LPCWSTR path) {
    for (int attempt = 0; attempt < 2; ++attempt)
        if (CvTagIoHandle *handle = CvTagIoOpenByFilenameW(path, u"a", u"r", 1))
            return handle;
    return nullptr;
}

} // namespace

int PrepareItemMetadataTree(METADATA_LOOP_PARAM *batch, int index, int rebuild, int *changeCounter, char *signature,
                            int singleFile) {
    METADATA_PARAM &record = *batch->items[index];
    CMetadataTreeCtrl *tree = batch->tree;
    const std::uint32_t kind = batch->flags & kLoopKindMask;
    const bool prepareOnly = (batch->flags & kLoopPrepareOnly) != 0;

    // 1. The file, unless its handle came with it.
    if ((index > 0 || rebuild) && !record.hMetadata) {
        record.hMetadata = OpenForReading(record.pFilePath);
        if (!record.hMetadata)
            return -1;
        if (record.ppTexts) {
            fileop::ReleaseTexts(record.ppTexts);
            CvMarkupFree(record.ppTexts);
        }
    }
    // 2. The changes that every file of the batch is to get.
    if (index == 0 && kind == kLoopOwnXml) {
        FreeChanges(*batch);
        // The batch's own text is shared, not copied: both references are dropped at the end.
        if (batch->ownXml && CvMarkup_xml_inc(batch->ownXml))
            batch->changesA[CV_COMPARTMENT_CVMD] = batch->ownXml;
    } else if (index == 0 && (kind == kLoopCommit || kind == kLoopBatch) && !singleFile && tree) {
        MakeMetadataXml(tree, batch->changesA.data(), batch->changesB.data(), batch->languageText, 0, changeCounter,
                        batch->docWord1, batch->docWord2, batch->attractorEntry, batch->tagText, batch->langBuffer,
                        batch->docWord, batch->spare);
    }
    if (index == 0 && !rebuild) {
        // 3. The focus file's tree is the one the user edited: only what must not be written goes.
        if (!prepareOnly && tree)
            PruneMetadataTree(tree, nullptr, 0, 0);
    } else {
        // 4. The file's own texts.
        bool extracted = false;
        if (!record.ppTexts) {
            record.ppTexts = static_cast<char **>(CvMarkup_Calloc(kJobTextCount, sizeof(char *), "mdp4"));
            std::int32_t mp3 = 0;
            std::uint32_t present = 0;
            ExtractFileCompartments(batch->doc, record.ppTexts, static_cast<CvTagIoHandle *>(record.hMetadata), &mp3,
                                    record.pFilePath, record.nWidth, record.nHeight, 0, &present, 32);
            record.nFileKind = mp3 ? kJobMp3File : kJobPicture;
            if (mp3)
                record.nWidth = record.nHeight = 0;
            extracted = true;
        }
        // 5. The tree again from the file, then the batch's changes over it.
        if (!prepareOnly && tree) {
            if (!tree->m_pDoc)
                tree->m_pDoc = batch->doc;
            CV_ERROR_STRUCT_T errors{};
            CCorvaneDoc *doc = batch->doc;
            RebuildMetadataTree(doc, tree, record.pFilePath, record.ppTexts, batch->languageText, batch->tagText,
                                batch->attractorEntry, batch->docWord1, batch->docWord2, changeCounter,
                                batch->changesA.data(), batch->changesB.data(),
                                doc ? &doc->m_MusicTagStrings.strings : nullptr,
                                doc ? &doc->m_MusicTagStrings.support : nullptr, signature, 0, 0, 0, &errors);
            CvDbu_FreeErrorList(&errors);
            if (extracted)
                fileop::ReleaseTexts(record.ppTexts);
        }
    }
    // 6.
    if (DebugLevel > 0 && tree && tree->GetRootItem())
        CvDbT_DumpTree(CV_TREEDUMP_T{tree, tree->GetRootItem(), 0, nullptr});
    // 7. A file whose kind is still open is a picture unless it carries ID3 tags.
    if (record.nFileKind == 0 && record.hMetadata) {
        std::int32_t mp3 = 0;
        if (char *id3 = CvTagIoExtractId3Xml(static_cast<CvTagIoHandle *>(record.hMetadata), &mp3))
            CvMarkup_xml_free(id3);
        record.nFileKind = mp3 ? kJobMp3File : kJobPicture;
    }
    // 8.
    CloseHandle(record);
    return 0;
}

void MetadataLoopOperationThread(METADATA_LOOP_PARAM *batch, const MetadataLoopFileHook &onFile) {
    CMetadataTreeCtrl *tree = batch->tree;
    std::unique_lock<CMutex> hold;
    if (tree)
        hold = std::unique_lock<CMutex>(tree->m_treeMutex);
    // 1.
    FreeChanges(*batch);
    int rebuild = (batch->flags & kLoopRebuildFirst) ? 1 : 0;
    const std::uint32_t kind = batch->flags & kLoopKindMask;
    const Progress progress(*batch);
    // 2, 3.
    progress.Announce(batch->count);
    const int singleFile = batch->count == 1 && !(batch->flags & kLoopRebuildFirst);
    int changeCounter = 0, secondCounter = 0;
    std::u16string firstDerived;
    bool withdrawn = false;

    int index = 0;
    for (; index < batch->count; ++index) {
        if (onFile)
            onFile(*batch, index);
        // 4.1 Stopped: what is left goes back unprocessed, reported once.
        if (Terminated(*batch)) {
            progress.Withdrawn(batch->count - index);
            withdrawn = true;
            break;
        }
        METADATA_PARAM *record = batch->items[index];
        // 4.2
        METADATA_PARAM *newJob = nullptr;
        if (kind == kLoopDerive)
            newJob = static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), "mdps"));
        // 4.3
        char signature[64] = {};
        if (record && record->nFileKind == kJobMp3File && record->pFilePath)
            MakeMusicSignature(record->pFilePath, signature);
        // 4.4, 4.5
        if (!record || !record->pFilePath || !*record->pFilePath) {
            progress.Skipped();
            FreeMetadataJob(newJob);
            continue;
        }
        if (PrepareItemMetadataTree(batch, index, rebuild, &changeCounter, signature, singleFile) != 0) {
            const std::u16string text = u"Failed to modify the file " + std::u16string(record->pFilePath) + u".";
            ShowMessageBoxThreaded(nullptr, text.c_str(), u"Corvane", MB_OK);
            progress.Skipped();
            if (record->nImageRow >= 0)
                CvDb_ClearIntransit(static_cast<std::uint32_t>(record->nImageRow));
            FreeMetadataJob(newJob);
            continue;
        }
        // 4.6
        if (record->nFileKind == kJobPicture && record->nWidth == 0) {
            record->nWidth = record->nHeight = -1;
            CCorvaneDoc::GetPictureSize(record->pFilePath, &record->nWidth, &record->nHeight);
        }
        // 4.7, 4.8
        const int result =
            PerformFileOperation(batch, index, record, newJob, &secondCounter, &changeCounter, signature, rebuild);
        if (Cancelled(*batch)) {
            FreeMetadataJob(newJob);
            break;
        }
        // 4.9
        progress.Done(record, newJob);
        if (result == kFileOpQueueRecord) {
            // 4.10 The writer owns the record from here.
            if (batch->doc)
                batch->doc->PushMetadataJob(std::exchange(batch->items[index], nullptr));
            FreeMetadataJob(newJob);
        } else {
            // 4.11
            if (result == kFileOpQueueNewJob && newJob) {
                if (firstDerived.empty() && (batch->flags & kLoopShowFirstDerived))
                    firstDerived = newJob->pDestinationPath ? newJob->pDestinationPath
                                                            : (newJob->pFilePath ? newJob->pFilePath : u"");
                if (batch->doc)
                    batch->doc->PushMetadataJob(std::exchange(newJob, nullptr));
            }
            FreeMetadataJob(newJob);
            ReleaseFile(*batch, *record);
        }
        // 4.12
        rebuild = 1;
    }
    // 5. The files never reached go back; a withdrawal has reported them already.
    for (int i = index; i < batch->count; ++i) {
        METADATA_PARAM *record = batch->items[i];
        if (!record)
            continue;
        if (!withdrawn)
            progress.Done(record, nullptr);
        else if (batch->flags & kLoopCardPane)
            record->nCompartments |= kJobFromCard;
        CloseHandle(*record);
        ReleaseFile(*batch, *record);
    }
    // 6.
    if (kind == kLoopDerive)
        EndActions(*batch, firstDerived);
    // 7. The tree is free again; the records that were not queued go with the batch.
    if (tree) {
        tree->m_bBusy = 0;
        hold.unlock();
    }
    if (batch->pendingCounter)
        --*batch->pendingCounter;
    for (int i = 0; i < batch->count; ++i)
        if (batch->items[i])
            CloseHandle(*batch->items[i]);
    FreeMetadataLoop(batch);
}
