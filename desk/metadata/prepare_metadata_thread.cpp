// The metadata preparation thread and its work trees. A batch arriving here has its work tree claimed
// and filled by its poster; each batch then runs on a thread of its own (metadata_loop.cpp).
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
    m_terminateLoops.Set();
    Stop();
    // Loops left by a thread that never ran its end.
    JoinLoops(true);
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
        OnStopLoops();
        break;
    case kRunWithWaitCursor:
        OnRunWithWaitCursor(msg.wParam);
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
    if (m_terminateLoops.Wait(0) == WAIT_OBJECT_0) {
        // A batch posted after a stop runs: the stopped ones end first, as they release their files.
        JoinLoops(true);
        m_terminateLoops.Reset();
    } else {
        JoinLoops(false);
    }
    if (m_OnBatch)
        m_OnBatch(*batch);
    batch->terminateEvent = &m_terminateLoops;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread loop([batch, ended, onFile = m_OnFile] {
        MetadataLoopOperationThread(batch, onFile);
        *ended = true;
    });
    m_loops.push_back(RunningLoop{std::move(loop), std::move(ended)});
}

void CPrepareMetadataThread::OnStopLoops() {
    m_terminateLoops.Set();
}

void CPrepareMetadataThread::OnRunWithWaitCursor(WPARAM payload) {
    if (auto operation = cvplat::TakePayload<std::function<void()>>(payload); operation && *operation)
        (*operation)();
}

void CPrepareMetadataThread::JoinLoops(bool all) {
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        if (all || it->ended->load()) {
            it->thread.join();
            it = m_loops.erase(it);
        } else {
            ++it;
        }
    }
}

void CPrepareMetadataThread::OnQuit() {
    m_terminateLoops.Set();
    JoinLoops(true);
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
