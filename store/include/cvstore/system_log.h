// The system log: dated lines about loading and saving the catalogue, "corvanelog.txt" in the log folder
// of the user data folder. The main program adds lines of its own through the same function.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

// Appends the formatted text to the system log; a log that cannot be opened drops the line. The format
// is UTF-16 with the conversions of printf, whose %s takes a UTF-8 text. The separator is accepted for
// the callers' sake and has no effect: the log's folder is fixed.
CVSTORE_API void CvDbu_AddToSystemLogFile(char16_t separator, const char16_t *format, ...);
// Appends the current date and time (YYYY-MM-DDThh:mm:ss in the store's time zone) and " -- ".
CVSTORE_API void CvDbE_LogDate(void);
