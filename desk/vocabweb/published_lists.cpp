// What an identity has published, as the forum lists it.
#include "vocabweb/web_vocabularies.h"

#include "cvmarkup/memory.h"

CVWEB_ERR_T FetchPublishedVocabularyList(const char *, CCvWebXml *, CV_KWLIST_STRUCT_T *published, const char *,
                                         CV_KWLIST_STRUCT_T *, int *status) {
    if (published && published->count > 0)
        CvMarkup_FreeKwAllocList(published);
    if (status)
        *status = 0;
    return CVWEB_OK;
}
