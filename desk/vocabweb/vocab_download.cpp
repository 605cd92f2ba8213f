// The download of a published vocabulary into the catalogue.
#include "vocabweb/web_vocabularies.h"

int LoadVocabularyFromInternet(CCorvaneDoc *, const char *, const char *, int, int, const char *, const char *, int,
                               int *webResult, int) {
    if (webResult)
        *webResult = static_cast<int>(CVWEB_ERR_NOT_SUPPORTED);
    return -2;
}
