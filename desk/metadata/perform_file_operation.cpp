// The work done for one file of a metadata batch.
#include "metadata/perform_file_operation.h"

#include "document/metadata_param.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/metadata_packet.h"

#include <utility>

int PerformFileOperation(METADATA_LOOP_PARAM *batch, int index, METADATA_PARAM *record, METADATA_PARAM *newJob,
                         int *secondCounter, int *changeCounter, char *signature, int rebuild) {
    (void)index, (void)newJob, (void)secondCounter, (void)changeCounter, (void)signature, (void)rebuild;
    if (batch->flags & kLoopPrepareOnly)
        return kFileOpQueueNothing;
    CMetadataTreeCtrl *tree = batch->tree;
    HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    if (!root)
        return kFileOpQueueRecord;
    // The texts the file is to get, as the work tree holds them.
    if (!record->ppTexts)
        record->ppTexts = static_cast<char **>(CvMarkup_Calloc(kJobTextCount, sizeof(char *), "nxMl"));
    char **texts = record->ppTexts;
    for (int i = 0; i < kJobTextCount; ++i)
        if (texts[i])
            CvMarkup_xml_free(std::exchange(texts[i], nullptr));
    CvDb_CreateXMLFromMetadata(nullptr, root, tree, texts, 0, 0, 0, static_cast<std::uint32_t>(batch->docWord2),
                               static_cast<std::uint32_t>(batch->attractorEntry), batch->languageText, "xml4", nullptr,
                               0xFF, 0, 0, batch->langBuffer, 0, 0);
    return kFileOpQueueRecord;
}
