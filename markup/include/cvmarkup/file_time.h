// The catalogue's time value of a file-system time.
#pragma once

#include "cvmarkup/export.h"

#include <stdint.h>

// Seconds since 1970 (UTC), as file times count them, as the time value every other date of the catalogue
// has: read from its UTC text, so leap seconds are counted alike whatever the local zone is. 0 for a time
// the C library cannot break down.
CVMARKUP_API uint64_t CvMarkup_DateOfFileTime(int64_t unix_seconds);
