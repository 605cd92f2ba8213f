// The keyword path text: the form in which a keyword is named across the store and the programs,
// /"<namespace uri>":"/a/b/c" below a namespace root, /"/a/b/c" outside one.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// A new UTF-8 text allocated with the caller's four-character tag (freed with CvMarkup_Free), or null for a
// null record or a tagged tree value. With keywords_only, ancestors that are not of tab or button kind are
// left out of the path. Takes no store lock: the caller keeps the store from changing during the call.
CVSTORE_API char *CvDb_CreatePath(perTreenode *record, const char *tag, int32_t keywords_only);
