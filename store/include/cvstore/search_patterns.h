// What became of a search context's text patterns in its last evaluation.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

struct SearchContext;

// 1 when a text pattern of the context failed in its last evaluation (it did not compile, or the matcher
// gave up on its complexity or stack limit), so it matched nothing; 0 otherwise or for null.
CVSTORE_API int32_t CvDb_SearchPatternFailed(const SearchContext *ctx);
