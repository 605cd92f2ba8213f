// Which pool photos go onto a card: the window of pool photos for the card, the planning of what fits
// (shrinking the photos or keeping only the oldest when not all do), and the space check.
#pragma once

#include "library/kardle_card.h"

// Plans the card's pool_candidates (filled by the caller) into the photos put on unchanged, the shared
// photos put on as resized copies and their printable copies, with the room they take. 1 when it all
// fits, 2 when it fits after cutting the window at space_cut_time, 0 when it does not fit. Callers pass
// secondPass 0; the planning runs itself again, downscaled, with 1.
int PlanPoolForCard(KARDLE_CARD *pCard, int secondPass);
// The same codes from the sums of the last planning; with priority_to_oldest_files it finds the time up
// to which the oldest photos fit.
int CheckPoolFitsCard(KARDLE_CARD *pCard);
// Sort orders of file records for the card worker: by second time (unsigned), by camera number (signed).
int CompareFileRecordsByTime(const KARDLE_FILE_RECORD *a, const KARDLE_FILE_RECORD *b);
int CompareFileRecordsByNumber(const KARDLE_FILE_RECORD *a, const KARDLE_FILE_RECORD *b);
