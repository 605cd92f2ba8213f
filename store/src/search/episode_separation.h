// The separation test of episode grouping: whether a run of pictures stands apart from the pictures
// around it, and the search for the longest such run. Each answer is computed from the sorted dates when
// it is asked for, so a day of many thousands of pictures needs no table of count x count entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cvstore {

struct EpisodeRun {
    std::size_t first;
    std::size_t last; // included
};

class EpisodeSeparation {
public:
    // dates: ascending; guard_size and guard_ratio as the episode parameters give them.
    EpisodeSeparation(std::span<const double> dates, double guard_size, double guard_ratio,
                      std::uint32_t minimum_file_count);

    // Positions first..last hold at least minimum_file_count + 1 pictures, and on each side no more than
    // k - 1 pictures lie within the guard distance (the run's duration times guard_size), where k grows
    // with the run's length by guard_ratio.
    bool IsCandidate(std::size_t first, std::size_t last) const;

    // The longest candidate (the earliest of equally long ones) among positions from..to-1. With
    // skip_earliest the search starts behind the column of the earliest-ending candidate (whose start
    // may lie anywhere before it) and finds nothing when there is none.
    std::optional<EpisodeRun> Search(std::size_t from, std::size_t to, bool skip_earliest) const;

private:
    std::size_t Reach(std::size_t span) const;

    std::span<const double> dates_;
    double guard_size_;
    double guard_ratio_;
    std::size_t minimum_;
};

} // namespace cvstore
