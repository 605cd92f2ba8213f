// The web gallery of an export folder: a keyword tree with filter boxes and the thumbnail grid.
#pragma once

#include "cvplatform/types.h"

struct SearchContext;

// Writes "search_tree.html" (the keywords of the context's result pictures as a tree, with the arrays its
// script filters by) and "images.html" (their thumbnails) into the export folder (UTF-8), each replaced
// whole. Pictures are named by their export names, from the context's export numbers; with option 0x20000
// they link their copies in images/photos, else their own files. The page script "jf2.jf" comes from the
// user data folder's "WebSearch" when there is one there, else from the install folder's. With no picture
// or no keyword to show, "search_tree.html" is left empty and "images.html" is not written. 0 when every
// page that was due was written.
int WriteSearchTreePage(const char *exportFolder, SearchContext *context, DWORD options, LPCWSTR userDataFolder,
                        LPCWSTR installFolder);
