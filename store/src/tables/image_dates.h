// The date keywords that every image date is read from, shared by the date computation and the search
// context, which brings all dates up to date with one lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cvstore {

// DateTimeOriginal of the EXIF vocabulary, DateTime of the TIFF vocabulary and mtime of the
// file-statistics vocabulary; 0 for each whose vocabulary is not loaded.
struct DateKeywords {
    std::uint32_t date_time_original = 0;
    std::uint32_t date_time = 0;
    std::uint32_t mtime = 0;

    bool Complete() const { return date_time_original != 0 && date_time != 0 && mtime != 0; }
};

DateKeywords LookUpDateKeywords();

// The keywords that dates and positions are read through: the date keywords with their equivalence
// rings and the GPS keywords. While the list stays the same, the same slots give the same date and
// position. The caller holds the store lock.
std::vector<std::uint32_t> DateReadingKeywords(const DateKeywords &k);

// The keywords above with their equivalence rings, looked up once for a pass that dates many images.
struct DateReading;
struct DateReadingDeleter {
    void operator()(DateReading *reading) const;
};
using DateReadingPtr = std::unique_ptr<DateReading, DateReadingDeleter>;
// The caller holds the store lock and passes complete keywords.
DateReadingPtr MakeDateReading(const DateKeywords &k);
// Computes the image's date (and position) from its slots again, as CvDbE_GetEpisodeDate with force
// does, and returns it; 0 for an image not in use. The caller holds the store lock.
std::uint64_t RecomputeEpisodeDate(std::uint32_t image, const DateReading &reading);

} // namespace cvstore
