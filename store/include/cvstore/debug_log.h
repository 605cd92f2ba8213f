// The debug log shared with the main program.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

enum { CV_DEBUG_LOG_PATH_SIZE = 1024 };

// The debug log's path; empty until the main program sets it.
#ifdef __cplusplus
extern "C" {
#endif
__attribute__((visibility("default"))) extern char CvDb_DebugLog[CV_DEBUG_LOG_PATH_SIZE];
#ifdef __cplusplus
}
#endif

// Sets the debug level and the debug log's path (cut to fit).
CVSTORE_API void CvDb_InitDebugLog(uint32_t level, const char *path);
