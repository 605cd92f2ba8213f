// CCorvaneDoc: reading vocabulary, module, qualifier and language-pack files into the catalogue.
#include "document/corvanedoc.h"

int CCorvaneDoc::LoadVocabularyFile(LPCWSTR, LPCWSTR, int, int *) {
    // Published vocabularies arrive with their own work; nothing is read before.
    return -1;
}
