// Which pool photos go onto a card: the window of pool photos for the card, the planning of what fits
// (shrinking the photos or keeping only the oldest when not all do), and the space check.
#pragma once

#include "library/kardle_card.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Keyword numbers of the catalogue values that the pool's planning and selection read.
struct PoolKeywords {
    std::uint32_t source = 0, width = 0, height = 0, size = 0;
};
PoolKeywords LookUpPoolKeywords();
// A picture's stored value of the keyword, or nothing when it has none.
std::optional<std::uint64_t> PoolValue(std::uint32_t keyword, std::int32_t image);
// A picture's resident text of the keyword, or nothing when it has none.
std::optional<std::string_view> PoolText(std::uint32_t keyword, std::int32_t image);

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
