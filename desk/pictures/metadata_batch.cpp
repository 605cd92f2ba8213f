/*
 * Fills the fields of a batch descriptor that do not depend on its records, and claims an emptied
 * work tree from the engine for that batch. Document texts go in as tagged copies, but docTextA
 * points into the document itself, so the document must outlive the descriptor. Claiming can run a
 * nested event loop, so other GUI handlers may run before it returns.
 */
#include "pictures/metadata_batch.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "document/metadata_param.h"
#include "metadata/prepare_metadata_thread.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// Waits a little while the GUI thread goes on serving its events.
bool WaitServingEvents() {
    // Handlers run inside this loop until the timer ends it after about 20 ms; the answer is true
    // each time.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

} // namespace

METADATA_LOOP_PARAM *NewMetadataLoop(CCorvaneDoc *doc, std::size_t count, const char *when) {
    auto *batch = new METADATA_LOOP_PARAM{};
    batch->doc = doc;
    batch->count = static_cast<std::int32_t>(count);
    // A count of 0 still allocates one slot.
    batch->items = static_cast<METADATA_PARAM **>(CvMarkup_Calloc(count ? count : 1, sizeof(METADATA_PARAM *), "mdpt"));
    batch->dateText = TaggedCopy16(cvplat::Utf8ToUtf16(when ? when : ""), "da1t");
    if (doc) {
        batch->languageText = TaggedCopy16(doc->m_Languages[LANG_UI].text, "da2t");
        batch->tagText = TaggedCopy8(doc->m_Languages[LANG_UI].utf8, "da3t");
        batch->langBuffer = TaggedCopy8(doc->m_Languages[LANG_UI].utf8, "da4t");
        batch->docWord1 = doc->m_nCompatibilityImportOptions;
        batch->docWord2 = doc->m_nCompatibilityExportOptions;
        batch->docTextA = &doc->m_AdditionalUserNames;
    }
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    batch->attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    return batch;
}

CMetadataTreeCtrl *ClaimEmptyWorkTree(CPrepareMetadataThread *engine) {
    CMetadataTreeCtrl *work = engine ? engine->ClaimWorkTree(WaitServingEvents) : nullptr;
    if (work) {
        // The entries below the root are cleared through the store before the control drops its
        // items.
        if (HTREEITEM root = work->GetRootItem())
            CvDbu_ClearSubTree(work, root, 2, 1, 1, nullptr, nullptr);
        work->DeleteAllItems();
    }
    return work;
}
