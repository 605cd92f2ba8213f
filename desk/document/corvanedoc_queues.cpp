// CCorvaneDoc: the read-ahead queue of the preview's picture controls and the metadata-write queue of
// METADATA_PARAM jobs. Each queue has its own lock, held only while a list is touched: never while an
// event is set, a control is used or a job is written, and never together with the other.
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "document/metadata_param.h"
#include "library/folder_view.h"
#include "library/kardle_view.h"
#include "pictures/picture_ctrl.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

// Two independent queues pass raw pointers from the code that adds work to the code that takes it.
// A preload control leaves its queue through PopPreloadJob, which marks it as taken until
// EndPreloadJob, so that ForgetPreloadJobs can wait for the one still in use. A metadata job is
// built by NewMetadataJob, counted and queued by PushMetadataJob, and released with its buffers by
// FreeMetadataJob.
char16_t *TaggedCopy16(std::u16string_view text, const char *tag) {
    // The copy below never writes the last element, so the terminator rests on the allocation
    // being zeroed: 5 units take 6 elements.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), tag));
    std::copy(text.begin(), text.end(), copy);
    return copy;
}

METADATA_PARAM *NewMetadataJob(const char16_t *path, const char *tag) {
    auto *job = static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), tag));
    // A null path becomes an empty string, so the job has a path block of its own either way.
    job->pFilePath = TaggedCopy16(path ? path : u"", tag);
    job->ppTexts = static_cast<char **>(CvMarkup_Calloc(kJobTextCount, sizeof(char *), tag));
    job->nItemId = -1;
    return job;
}

void FreeMetadataJob(METADATA_PARAM *job) {
    if (!job)
        return;
    if (job->ppTexts) {
        for (int i = 0; i < kJobTextCount; ++i)
            if (job->ppTexts[i])
                CvMarkup_xml_free(job->ppTexts[i]);
        CvMarkupFree(job->ppTexts);
    }
    if (job->pMusicData)
        CvMarkup_xml_free(job->pMusicData);
    CvMarkupFree(job->pFilePath);
    CvMarkupFree(job->pDestinationPath);
    CvMarkupFree(job);
}

void CCorvaneDoc::PushPreloadJob(CPictureCtrl *pCtrl) {
    std::lock_guard hold(m_PreloadLock);
    m_PreloadQueue.push_back(pCtrl);
}

CPictureCtrl *CCorvaneDoc::PopPreloadJob() {
    std::lock_guard hold(m_PreloadLock);
    if (m_PreloadQueue.empty())
        return nullptr;
    CPictureCtrl *head = m_PreloadQueue.front();
    m_PreloadQueue.pop_front();
    // Marked under the same lock as the removal, so ForgetPreloadJobs cannot miss a control
    // between the two. There is one mark only: a second pop before EndPreloadJob would overwrite
    // it.
    m_pPreloadTaken = head;
    return head;
}

void CCorvaneDoc::EndPreloadJob() {
    std::lock_guard hold(m_PreloadLock);
    m_pPreloadTaken = nullptr;
}

void CCorvaneDoc::ClearPreloadQueue() {
    std::lock_guard hold(m_PreloadLock);
    m_PreloadQueue.clear();
}

// Every control taken with PopPreloadJob is finished with EndPreloadJob, or this waits for ever.
void CCorvaneDoc::ForgetPreloadJobs() {
    // Emptied first, so that a later pop cannot take one of these controls while the loop waits.
    ClearPreloadQueue();
    for (;;) {
        {
            std::lock_guard hold(m_PreloadLock);
            if (!m_pPreloadTaken)
                return;
        }
        // The lock is released before the sleep because EndPreloadJob needs it to clear the mark.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CPictureCtrl *CCorvaneDoc::FindPreloadJob(int nItemId) {
    std::lock_guard hold(m_PreloadLock);
    // The control stays queued; if several have the same id, the one nearest the head is returned.
    const auto found = std::find_if(m_PreloadQueue.begin(), m_PreloadQueue.end(),
                                    [nItemId](const CPictureCtrl *c) { return c && c->GetItemId() == nItemId; });
    return found == m_PreloadQueue.end() ? nullptr : *found;
}

void CCorvaneDoc::PushMetadataJob(METADATA_PARAM *pJob) {
    // Counted before the job is in the list, so DiscardMetadataJobs cannot lower the count for a
    // job not yet counted.
    ++m_nPendingMetadataJobs;
    {
        std::lock_guard hold(m_MetadataLock);
        m_MetadataQueue.push_back(pJob);
    }
    m_QueueEventMd.Set();
}

void CCorvaneDoc::DiscardMetadataJobs() {
    std::list<METADATA_PARAM *> left;
    {
        std::lock_guard hold(m_MetadataLock);
        // The swap empties the shared list in one step; the jobs are then freed without holding up
        // PushMetadataJob.
        left.swap(m_MetadataQueue);
    }
    for (METADATA_PARAM *job : left) {
        FreeMetadataJob(job);
        --m_nPendingMetadataJobs;
    }
}

void CCorvaneDoc::UpdateMessageTargets() {
    // These handles are snapshots, null without a view, and do not follow a window created or
    // destroyed later.
    m_hKardleWindow = m_pKardleView ? m_pKardleView->GetSafeHwnd() : nullptr;
    m_hFolderWindow = m_pFolderView ? m_pFolderView->GetSafeHwnd() : nullptr;
}
