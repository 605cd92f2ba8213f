// The page of the searchable web export that lists the exported pictures.
#pragma once

#include "cvplatform/types.h"

struct SearchContext;

// Writes "search_tree.html" beside the "images" folder that holds `photosFolder` (UTF-8, ending in
// images/photos): one entry per exported picture, linking the photo and showing its thumbnail. 0 when the
// page was written; the page is replaced whole or not at all.
int WriteSearchTreePage(SearchContext *context, const char *photosFolder, LPCWSTR installFolder);
