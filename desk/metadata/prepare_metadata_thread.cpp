// The metadata preparation thread and its work trees. A batch arriving here has its work tree claimed
// and filled by its poster; the texts the file is to get are written from that tree into the records,
// the batch is handed on, and its files are released: they leave the in-transit state, the tree becomes
// free and the preview slot's pending writes go down.
#include "metadata/prepare_metadata_thread.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/episodes.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_utilities.h"
#include "document/metadata_param.h"
#include "metadata/perform_file_operation.h"

#include <mutex>

CPrepareMetadataThread::CPrepareMetadataThread() {
    for (int n = 0; n < kTrees; ++n)
        m_trees[static_cast<std::size_t>(n)].m_treeSlot = n;
}

CPrepareMetadataThread::~CPrepareMetadataThread() {
    Stop();
}

CMetadataTreeCtrl *CPrepareMetadataThread::GetTree(int n) {
    return n >= 0 && n < kTrees ? &m_trees[static_cast<std::size_t>(n)] : nullptr;
}

CMetadataTreeCtrl *CPrepareMetadataThread::ClaimWorkTree(const std::function<bool()> &wait) {
    for (;;) {
        for (int n = kFirstSlotTree; n < kFirstSlotTree + kSlotTrees; ++n) {
            CMetadataTreeCtrl &tree = m_trees[static_cast<std::size_t>(n)];
            if (!tree.m_treeMutex.try_lock())
                continue;
            if (tree.m_bBusy.load() == 0) {
                tree.m_bBusy = 1;
                return &tree;
            }
            tree.m_treeMutex.unlock();
        }
        // Every tree serves a batch: a batch's end frees one.
        if (!wait || !wait())
            return nullptr;
    }
}

BOOL CPrepareMetadataThread::InitInstance() {
    SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    return TRUE;
}

void CPrepareMetadataThread::OnThreadMessage(const MSG &msg) {
    switch (msg.message) {
    case kStartLoop:
        OnStartLoop(reinterpret_cast<METADATA_LOOP_PARAM *>(msg.wParam));
        break;
    case kStopLoops:
        m_terminateLoops.Set();
        break;
    case kQuit:
        OnQuit();
        break;
    default:
        cvplat::WorkerThread::OnThreadMessage(msg);
        break;
    }
}

void CPrepareMetadataThread::OnStartLoop(METADATA_LOOP_PARAM *batch) {
    if (!batch)
        return;
    CMetadataTreeCtrl *tree = batch->tree;
    {
        std::unique_lock<CMutex> hold;
        if (tree)
            hold = std::unique_lock<CMutex>(tree->m_treeMutex);
        if (tree && batch->count > 0 && batch->items && batch->items[0]) {
            int second = 0, changes = 0;
            char signature[64] = {};
            PerformFileOperation(batch, 0, batch->items[0], nullptr, &second, &changes, signature,
                                 (batch->flags & kLoopRebuildFirst) ? 1 : 0);
        }
        if (m_OnBatch)
            m_OnBatch(*batch);
        for (int i = 0; i < batch->count; ++i)
            if (METADATA_PARAM *job = batch->items ? batch->items[i] : nullptr; job && job->nImageRow >= 0)
                CvDb_ClearIntransit(static_cast<std::uint32_t>(job->nImageRow));
        if (tree) {
            if (HTREEITEM root = tree->GetRootItem())
                CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
            tree->m_bBusy = 0;
        }
    }
    if (batch->pendingCounter)
        --*batch->pendingCounter;
    FreeMetadataLoop(batch);
}

void CPrepareMetadataThread::OnQuit() {
    m_terminateLoops.Set();
    for (CMetadataTreeCtrl &tree : m_trees) {
        std::lock_guard hold(tree.m_treeMutex);
        // The node records forget their items of this tree before the items go.
        if (HTREEITEM root = tree.GetRootItem())
            CvDbu_ClearSubTree(&tree, root, 2, 1, 1, nullptr, nullptr);
        tree.DeleteAllItems();
    }
    PostQuitMessage(0);
}

void FreeMetadataLoop(METADATA_LOOP_PARAM *batch) {
    if (!batch)
        return;
    for (int i = 0; i < batch->count; ++i)
        FreeMetadataJob(batch->items ? batch->items[i] : nullptr);
    CvMarkupFree(batch->items);
    CvMarkupFree(batch->dateText);
    CvMarkupFree(batch->languageText);
    CvMarkupFree(batch->destFolder);
    CvMarkupFree(batch->baseFolder);
    CvMarkupFree(batch->tagText);
    CvMarkupFree(batch->langBuffer);
    if (batch->ownXml)
        CvMarkup_xml_free(batch->ownXml);
    for (auto *texts : {&batch->changesA, &batch->changesB})
        for (char *&text : *texts)
            if (text)
                CvMarkup_xml_free(std::exchange(text, nullptr));
    delete batch;
}
