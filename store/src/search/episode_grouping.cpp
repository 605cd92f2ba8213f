// Episode grouping: the library pane's tree of pictures by year, month and day, and within a day by
// episode, built lazily one level each time the user expands an item.
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "search/episode_separation.h"
#include "tables/image_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace cvstore {

EpisodeSeparation::EpisodeSeparation(std::span<const double> dates, double guard_size, double guard_ratio,
                                     std::uint32_t minimum_file_count)
    : dates_(dates), guard_size_(guard_size), guard_ratio_(guard_ratio), minimum_(minimum_file_count) {}

// How many pictures the guard zone of a run of span + 1 pictures must not hold. Kept within 1..count so
// that a ratio of 0 (an endless reach) or a negative one cannot point outside the dates.
std::size_t EpisodeSeparation::Reach(std::size_t span) const {
    const double q = static_cast<double>(span) / guard_ratio_;
    const double count = static_cast<double>(dates_.size());
    if (!(q < count))
        return dates_.size();
    return q < 0 ? 1 : static_cast<std::size_t>(q) + 1;
}

bool EpisodeSeparation::IsCandidate(std::size_t first, std::size_t last) const {
    const std::size_t m = dates_.size();
    if (last >= m || last < first || last - first < minimum_)
        return false;
    const double begin = dates_[first], end = dates_[last];
    const double guard = (end - begin) * guard_size_;
    const std::size_t k = Reach(last - first);
    const bool apart_after = last + k >= m || dates_[last + k] > end + guard;
    const bool apart_before = first < k || dates_[first - k] < begin - guard;
    return apart_after && apart_before;
}

std::optional<EpisodeRun> EpisodeSeparation::Search(std::size_t from, std::size_t to, bool skip_earliest) const {
    to = std::min(to, dates_.size());
    if (from >= to)
        return std::nullopt;
    std::size_t start = from;
    if (skip_earliest) {
        bool found = false;
        for (std::size_t c = std::max(from, minimum_); c < to && !found; ++c) {
            for (std::size_t r = 0; r < c && r + minimum_ <= c && !found; ++r)
                found = IsCandidate(r, c);
            if (found)
                start = c + 1;
        }
        if (!found)
            return std::nullopt;
    }
    if (start + 1 >= to)
        return std::nullopt;
    // Spans shorter than the minimum file count are never candidates.
    const std::size_t shortest = std::max<std::size_t>(minimum_, 1);
    for (std::size_t span = to - 1 - start; span >= shortest; --span)
        for (std::size_t s = start; s + span < to; ++s)
            if (IsCandidate(s, s + span))
                return EpisodeRun{s, s + span};
    return std::nullopt;
}

} // namespace cvstore

using namespace cvstore;

namespace {

constexpr std::int32_t kEpisodeKind = 5;
constexpr int kBucketIcon = 1;
constexpr std::uint64_t kEpochValue = 2678400; // 1970-01-01T00:00:00 UTC
constexpr std::uint64_t kHalfDay = 43200;
constexpr const char16_t *kMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

using Images = std::vector<std::uintptr_t>;

// A keyword list over images that the list does not own, for the calls that take one.
CV_KWLIST_STRUCT_T ListView(Images &images) {
    const auto n = static_cast<std::int32_t>(images.size());
    return CV_KWLIST_STRUCT_T{n, n, 0, images.data(), nullptr};
}

struct CalendarDay {
    int year = 0, month = 0, day = 0;
};

class Grouping {
public:
    Grouping(CV_EPISODE_PARAM_STRUCT_T &params, CTreeCtrl *tree) : params_(params), tree_(tree) {}

    void Group(const Images &run, CV_EPISODE_ITEM_T *parent, HTREEITEM parent_item, bool skip_first,
               CV_KWLIST_STRUCT_T *collector, std::int32_t lazy) {
        if (!parent || parent->level == 1 || parent->level == 2)
            Buckets(run, parent, parent_item, lazy);
        else if (parent->level >= 3)
            Episodes(run, parent, parent_item, skip_first, collector);
    }

private:
    std::uint64_t DateOf(std::uintptr_t image) const {
        return CvDbE_GetEpisodeDate(static_cast<std::uint32_t>(image), params_.date_time_original_keyword,
                                    params_.date_time_keyword, params_.mtime_keyword, 0);
    }

    // What is added to a date to reach its local calendar day: the zone less the offset, for dates late
    // enough that the sum stays a time of day.
    std::int64_t LocalShift(std::uint64_t date) const {
        const std::int64_t zone = static_cast<std::int64_t>(params_.zone_hours) * 3600 + params_.zone_minutes * 60;
        const auto threshold =
            static_cast<std::uint64_t>(params_.offset - zone + static_cast<std::int64_t>(kEpochValue));
        return date > threshold ? zone - params_.offset : 0;
    }

    static CalendarDay DayOf(std::uint64_t local) {
        char text[32] = {};
        CvMarkup_MakeDateA(local, CV_DATE_YYYYMMDD, text, sizeof text, 0, 0);
        CalendarDay d;
        std::sscanf(text, "%04d%02d%02d", &d.year, &d.month, &d.day);
        return d;
    }

    // The first moment of the day (local midnight, moved back by shift into the dates' own scale); a day
    // before 1970 is a day number, which every earlier day is below. 0 when the day cannot be written.
    static std::uint64_t StartOf(const CalendarDay &d, std::int64_t shift) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
        const std::uint64_t noon = CvMarkup_ParseDate(text, CV_DATE_YYYYMMDD, 0, 0);
        if (noon < kEpochValue)
            return noon;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(noon - kHalfDay) - shift);
    }

    CV_EPISODE_ITEM_T *NewBucket(CV_EPISODE_ITEM_T *parent, HTREEITEM parent_item, const std::u16string &caption) {
        auto *b = static_cast<CV_EPISODE_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_EPISODE_ITEM_T), "sube"));
        b->kind = kEpisodeKind;
        b->level = parent ? parent->level + 1 : 1;
        b->id = params_.items.count;
        b->images.owned = 1;
        CvMarkup_ModifyKwList(&params_.items, reinterpret_cast<std::uintptr_t>(b), 1, CV_KW_APPEND, "pde0");
        b->caption = CopyText16(caption, "sub1");
        // Display text: the pane shows "\" between captions.
        b->path = CopyText16(parent && parent->path ? std::u16string(parent->path) + u"\\" + caption : caption, "sub2");
        if (tree_)
            b->tree_item = tree_->InsertItem(caption.c_str(), kBucketIcon, kBucketIcon, parent_item, TVI_LAST);
        return b;
    }

    void Placeholder(HTREEITEM item) {
        if (tree_ && item)
            tree_->InsertItem(u"x", kBucketIcon, kBucketIcon, item, TVI_LAST);
    }

    // Years without a parent, months below a year, days below a month. A bucket ends where the local
    // day of the next year, month or day begins; every undated picture shares one bucket "2106".
    void Buckets(const Images &run, CV_EPISODE_ITEM_T *parent, HTREEITEM parent_item, std::int32_t lazy) {
        std::vector<std::uint64_t> dates(run.size());
        for (std::size_t i = 0; i < run.size(); ++i)
            dates[i] = DateOf(run[i]);
        for (std::size_t first = 0; first < run.size();) {
            const std::uint64_t d = dates[first];
            const bool undated = d == CV_UNDATED;
            const std::int64_t shift = LocalShift(d);
            const CalendarDay day = DayOf(static_cast<std::uint64_t>(static_cast<std::int64_t>(d) + shift));
            std::u16string caption;
            CalendarDay next{day.year + 1, 1, 1};
            if (undated || !parent) {
                caption = undated ? u"2106" : cvplat::Utf8ToUtf16(std::to_string(day.year));
            } else if (parent->level == 1) {
                caption = kMonthNames[std::clamp(day.month, 1, 12) - 1];
                if (day.month < 12)
                    next = {day.year, day.month + 1, 1};
            } else {
                caption = cvplat::Utf8ToUtf16(std::to_string(day.day));
                next = {day.year, day.month, day.day + 1}; // a day past the month's end reads as the next
            }
            const std::uint64_t end = StartOf(next, shift);
            std::size_t last = first;
            while (last + 1 < run.size() &&
                   (undated ? dates[last + 1] == CV_UNDATED : dates[last + 1] != CV_UNDATED && dates[last + 1] < end))
                ++last;

            CV_EPISODE_ITEM_T *b = NewBucket(parent, parent_item, caption);
            b->first_date = dates[first];
            b->last_date = dates[last];
            for (std::size_t i = first; i <= last; ++i) {
                Image(static_cast<std::uint32_t>(run[i])).image_id = static_cast<std::uint32_t>(b->id);
                CvMarkup_ModifyKwList(&b->images, run[i], 1, CV_KW_APPEND, "pde2");
            }
            b->flags |= CV_EPISODE_MORE_CHILDREN;
            if (tree_ && b->tree_item)
                tree_->SetItemData(b->tree_item, reinterpret_cast<DWORD_PTR>(b));
            const std::size_t held = last - first + 1;
            if (lazy == 0 && held > params_.minimum_file_count) {
                const Images inner(run.begin() + static_cast<std::ptrdiff_t>(first),
                                   run.begin() + static_cast<std::ptrdiff_t>(last + 1));
                Group(inner, b, b->tree_item, b->level == 3, nullptr, 0);
            }
            // A bucket grouped at once keeps its contents first, so the pane does not group it again;
            // one that is still empty gets the placeholder that lets the user expand it.
            if (!tree_ || !b->tree_item || !tree_->ItemHasChildren(b->tree_item))
                Placeholder(b->tree_item);
            first = last + 1;
        }
    }

    // The pictures that take part in the search: all of a day's, and below a day all but those that
    // follow a wide gap too closely, which belong to no episode.
    bool Candidates(const Images &run, const CV_EPISODE_ITEM_T &parent, Images &out) const {
        if (parent.level == 3) {
            out = run;
            return true;
        }
        if (run.size() <= params_.minimum_file_count)
            return false;
        const double first = static_cast<double>(Image(static_cast<std::uint32_t>(run.front())).episode_date);
        const double last = static_cast<double>(Image(static_cast<std::uint32_t>(run.back())).episode_date);
        const double gap = run.size() > 1 ? (last - first) / static_cast<double>(run.size() - 1) : 0.0;
        double reference = first;
        bool after_gap = false;
        out.clear();
        for (std::size_t i = 0; i < run.size(); ++i) {
            const double t = static_cast<double>(Image(static_cast<std::uint32_t>(run[i])).episode_date);
            if (after_gap && i + 1 != run.size() && t - reference <= gap) {
                after_gap = false;
                continue;
            }
            if (t - reference > gap) {
                reference = t;
                after_gap = true;
            }
            out.push_back(run[i]);
        }
        return true;
    }

    static void Collect(CV_KWLIST_STRUCT_T *collector, const Images &images, std::size_t from, std::size_t to) {
        if (!collector)
            return;
        for (std::size_t i = from; i < to; ++i)
            CvMarkup_ModifyKwList(collector, images[i], i, CV_KW_APPEND, "epcl");
    }

    // Finds the longest episode of the run, groups the pictures before it the same way, the episode
    // itself into sub-episodes, and then the pictures after it. The part after an episode is taken in
    // the same loop rather than by recursion, so a long day with many episodes keeps a shallow stack.
    void Episodes(Images run, CV_EPISODE_ITEM_T *parent, HTREEITEM parent_item, bool skip_first,
                  CV_KWLIST_STRUCT_T *collector) {
        CV_KWLIST_STRUCT_T own{0, 0, 1, nullptr, nullptr};
        Images list;
        for (;;) {
            if (!Candidates(run, *parent, list)) {
                Collect(collector, run, 0, run.size());
                break;
            }
            std::vector<double> dates(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                dates[i] = static_cast<double>(Image(static_cast<std::uint32_t>(list[i])).episode_date);
            const EpisodeSeparation separation(dates, params_.guard_size, params_.guard_ratio,
                                               params_.minimum_file_count);
            const std::optional<EpisodeRun> found = separation.Search(0, list.size(), skip_first);
            if (!found) {
                Collect(collector, run, 0, run.size());
                break;
            }
            if (!collector)
                collector = &own;
            const auto [s1, e1] = *found;
            if (separation.Search(0, s1, false))
                Episodes(Images(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(s1)), parent, parent_item,
                         false, collector);
            else
                Collect(collector, list, 0, s1);

            CV_KWLIST_STRUCT_T view = ListView(list);
            CV_EPISODE_ITEM_T *episode = nullptr;
            CvDbE_InsertEpisode(parent, &episode, &params_, static_cast<std::uint32_t>(s1),
                                static_cast<std::uint32_t>(e1), parent_item, tree_, &view, 0);
            episode->flags |= CV_EPISODE_MORE_CHILDREN;
            if (e1 - s1 + 1 >= 2 * static_cast<std::size_t>(params_.minimum_file_count))
                Episodes(Images(list.begin() + static_cast<std::ptrdiff_t>(s1),
                                list.begin() + static_cast<std::ptrdiff_t>(e1 + 1)),
                         episode, episode->tree_item, true, nullptr);

            if (!separation.Search(e1 + 1, list.size(), false)) {
                Collect(collector, list, e1 + 1, list.size());
                break;
            }
            run.assign(list.begin() + static_cast<std::ptrdiff_t>(e1 + 1), list.end());
            skip_first = false;
        }
        if (collector == &own && own.count > 0) {
            CV_EPISODE_ITEM_T *leftovers = nullptr;
            CvDbE_InsertEpisode(parent, &leftovers, &params_, 0, static_cast<std::uint32_t>(own.count - 1), parent_item,
                                tree_, &own, 1);
            leftovers->flags &= ~std::uint64_t{CV_EPISODE_MORE_CHILDREN};
        }
        CvMarkup_FreeKwList(&own);
    }

    CV_EPISODE_PARAM_STRUCT_T &params_;
    CTreeCtrl *tree_;
};

// Positions start..start+count-1 of the caller's list, or of the date order, as far as either reaches.
Images RunOf(const CV_KWLIST_STRUCT_T *images, const CV_EPISODE_PARAM_STRUCT_T &params, std::uint32_t start,
             std::uint32_t count) {
    Images run;
    const std::uint64_t available = images ? static_cast<std::uint64_t>(std::max(images->count, 0))
                                           : (params.date_order.images ? params.date_order.count : 0);
    const std::uint64_t end = std::min<std::uint64_t>(available, std::uint64_t{start} + count);
    for (std::uint64_t i = start; i < end; ++i)
        run.push_back(images ? images->keys[i] : params.date_order.images[i]);
    return run;
}

} // namespace

int32_t CvDbE_GetEpisodeList(const CV_KWLIST_STRUCT_T *images, CV_EPISODE_PARAM_STRUCT_T *params, uint32_t start,
                             uint32_t count, CV_EPISODE_ITEM_T *parent, HTREEITEM parent_item, CTreeCtrl *tree,
                             int32_t skip_first, CV_KWLIST_STRUCT_T *collector, int32_t lazy) {
    if (!params)
        return 1;
    StoreGuard lock(StoreMutex());
    if (parent_item == TVI_ROOT) {
        // A full regrouping: real ids start at 1, and no picture keeps an id of an earlier grouping.
        CvMarkup_ModifyKwList(&params->items, 0, 0, CV_KW_APPEND, "pde0");
        for (std::uint32_t i = 0; i < g_side.image_count; ++i)
            Image(i).image_id = 0;
    }
    Images run = RunOf(images, *params, start, count);
    // Numbers that name no picture in use are passed over, as the item constructor does.
    std::erase_if(run, [](std::uintptr_t image) { return !IsLiveImage(static_cast<std::uint32_t>(image)); });
    Grouping(*params, tree).Group(run, parent, parent_item, skip_first != 0, collector, lazy);
    return 1;
}
