// The summary of a search result: the matching files with chosen keyword values, as an XML document or
// as comma-separated rows per file or per folder.
#include "cvstore/search_context.h"

char *CvDbE_OutputSearchSummary(FILE *, SearchContext *, void *) {
    return nullptr;
}
