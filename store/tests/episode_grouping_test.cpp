// Episode grouping: date buckets by year, month and day with their placeholders, the local day of a
// picture, undated pictures, episodes with sub-episodes and leftovers as the library pane expands them,
// and the separation test against the full table of every start and end.
#include "cvmarkup/dates.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvtest/support.h"
#include "search/episode_separation.h"
#include "store_fixture.h"

#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvstore::EpisodeRun;
using cvstore::EpisodeSeparation;
using cvstore::Image;
using cvtest::ImageWith;
using cvtest::Utc;

// Tests make pictures with Picture and Undated, call Regroup to sort them by date and build the
// year items, then open items one level at a time with Expand. The levels are year 1, month 2, day
// 3, episode 4 and sub-episode 5. An item lives in params.items and is reached from the tree
// through the item data, which holds its address; a placeholder child has data 0. Regroup must run
// after the last picture is made and after params is changed, since the order and the buckets are
// computed there.
class GroupingTest : public cvtest::StoreTest {
protected:
    // The keyword ids come from the date vocabularies, which therefore have to be created before
    // params is filled.
    void SetUp() override {
        StoreTest::SetUp();
        v = std::make_unique<cvtest::DateVocabularies>();
        params.guard_size = 1.0;
        params.guard_ratio = 5.0;
        params.minimum_file_count = 5;
        params.mtime_keyword = static_cast<int32_t>(v->mtime);
        params.date_time_original_keyword = static_cast<int32_t>(v->original);
        params.date_time_keyword = static_cast<int32_t>(v->digitised);
        params.items.owned = 1;
    }
    // Frees what the groupings left in params: the episode items and the two arrays of the date
    // order.
    void TearDown() override {
        cvtest::FreeEpisodeItems(params.items);
        CvMarkupFree(params.date_order.images);
        CvMarkupFree(params.date_order.values);
        StoreTest::TearDown();
    }

    uint32_t Picture(uint64_t date) {
        // The shared counter makes each file name unique within a test, also between dated and
        // undated pictures.
        const std::string name = "p" + std::to_string(++made) + ".jpg";
        return ImageWith(name.c_str(), {{v->original, 0, date}});
    }
    // A picture with a tag but no date.
    uint32_t Undated() {
        const std::string name = "u" + std::to_string(++made) + ".jpg";
        // The tag makes the picture known to the store without giving it any of the three date
        // keywords.
        return ImageWith(name.c_str(), {{v->latitude_ref, 0, 0}});
    }

    // What the library pane does for a full regrouping.
    void Regroup(int32_t lazy = 2) {
        // Starts at 1, as image 0 is no picture. The dates are worked out first because the date
        // order below is built from them.
        for (uint32_t i = 1; i < cvstore::g_side.image_count; ++i)
            CvDbE_GetEpisodeDate(i, params.date_time_original_keyword, params.date_time_keyword, params.mtime_keyword,
                                 1);
        // Releases the order of an earlier call before the struct is cleared; otherwise its arrays
        // would be lost.
        CvMarkupFree(params.date_order.images);
        CvMarkupFree(params.date_order.values);
        params.date_order = {};
        CvDb_CreateSubProfile(nullptr, 0, CV_PT_DATE, 0, 0, &params.date_order, 1, 0);
        // Episode ids are positions in this list, so emptying it makes them start over.
        params.items.count = 0;
        // With lazy 2 the years get only a placeholder below them. With 0 the levels below are
        // grouped in the same call.
        EXPECT_EQ(CvDbE_GetEpisodeList(nullptr, &params, 0, params.date_order.count, nullptr, TVI_ROOT, &tree, 0,
                                       nullptr, lazy),
                  1);
    }

    // What the library pane does when the user expands an item; returns the pictures it collected.
    std::vector<uint32_t> Expand(CV_EPISODE_ITEM_T *item) {
        // An item can be expanded once: the flag is cleared at the end, and a second call would
        // fail here.
        EXPECT_TRUE(item->flags & CV_EPISODE_MORE_CHILDREN);
        const HTREEITEM first = tree.GetChildItem(item->tree_item);
        // A first child with data is a real item, so the contents are already there and nothing is
        // regrouped. This return leaves the flag set.
        if (first && tree.GetItemData(first) != 0)
            return {};
        // The placeholder goes before grouping, or it would stay in front of the new items.
        if (first)
            tree.DeleteItem(first);
        cvtest::List collector;
        // Regroups the item's own pictures, not the whole date order. Years and months pass 1, so
        // their children get placeholders in turn; from the day down 0 is passed. Pictures that
        // fit no group end up in the collector.
        CvDbE_GetEpisodeList(&item->images, &params, 0, static_cast<uint32_t>(item->images.count), item,
                             item->tree_item, &tree, 1, &collector, item->level < 3 ? 1 : 0);
        std::vector<uint32_t> collected(collector.keys, collector.keys + collector.count);
        // The last index passed below is inclusive, so an empty collector must be kept out: count
        // - 1 would wrap to a huge unsigned value.
        if (collector.count > 0) {
            CV_EPISODE_ITEM_T *leftovers = nullptr;
            CvDbE_InsertEpisode(item, &leftovers, &params, 0, static_cast<uint32_t>(collector.count - 1),
                                item->tree_item, &tree, &collector, 1);
            // The leftovers are final. Without the flag they are not offered for another
            // expansion.
            leftovers->flags &= ~uint64_t{CV_EPISODE_MORE_CHILDREN};
        }
        item->flags &= ~uint64_t{CV_EPISODE_MORE_CHILDREN};
        return collected;
    }

    // Siblings in tree order. The list is a snapshot, so a test can keep it while expanding items
    // and compare it with a later one.
    std::vector<HTREEITEM> Children(HTREEITEM parent) const {
        std::vector<HTREEITEM> out;
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            out.push_back(c);
        return out;
    }
    std::vector<std::u16string> Captions(HTREEITEM parent) const {
        std::vector<std::u16string> out;
        for (HTREEITEM c : Children(parent))
            out.push_back(tree.GetItemText(c));
        return out;
    }
    // Gives null for a placeholder, whose data is 0.
    CV_EPISODE_ITEM_T *ItemOf(HTREEITEM item) const {
        return reinterpret_cast<CV_EPISODE_ITEM_T *>(tree.GetItemData(item));
    }
    // The first child with that caption.
    CV_EPISODE_ITEM_T *Child(HTREEITEM parent, const std::u16string &caption) const {
        // Returns null when no caption matches, so callers check before using the result.
        for (HTREEITEM c : Children(parent))
            if (tree.GetItemText(c) == caption)
                return ItemOf(c);
        return nullptr;
    }
    // Copies the keys, so the result stays valid after the list changes or is freed.
    static std::vector<uint32_t> Keys(const CV_KWLIST_STRUCT_T &list) {
        return std::vector<uint32_t>(list.keys, list.keys + list.count);
    }
    // The day bucket of the first picture, expanded down from its year.
    CV_EPISODE_ITEM_T *DayOf(const std::u16string &year, const std::u16string &month, const std::u16string &day) {
        // Opens the year and the month but leaves the day closed, so that the test can expand it
        // and look at the leftovers. It uses EXPECT with an early null return because ASSERT works
        // only in functions returning void. Since Expand accepts an item once, a second call for
        // the same year would fail.
        CV_EPISODE_ITEM_T *y = Child(TVI_ROOT, year);
        EXPECT_NE(y, nullptr);
        if (!y)
            return nullptr;
        Expand(y);
        CV_EPISODE_ITEM_T *m = Child(y->tree_item, month);
        EXPECT_NE(m, nullptr);
        if (!m)
            return nullptr;
        Expand(m);
        return Child(m->tree_item, day);
    }

    std::unique_ptr<cvtest::DateVocabularies> v;
    CV_EPISODE_PARAM_STRUCT_T params{};
    CTreeCtrl tree;
    int made = 0;
};

TEST_F(GroupingTest, AFullRegroupingMakesYearsWithPlaceholders) {
    // Made in date order, so front and back are also the earliest and latest picture of each year.
    std::vector<uint32_t> p2009, p2010;
    for (const char *t : {"2009-03-01T10:00:00", "2009-07-04T12:00:00", "2009-12-31T23:00:00"})
        p2009.push_back(Picture(Utc(t)));
    for (const char *t : {"2010-01-01T01:00:00", "2010-05-05T05:05:05"})
        p2010.push_back(Picture(Utc(t)));
    Regroup();

    EXPECT_EQ(Captions(TVI_ROOT), (std::vector<std::u16string>{u"2009", u"2010"}));
    // Two years and the reserved entry 0.
    ASSERT_EQ(params.items.count, 3);
    EXPECT_EQ(params.items.keys[0], 0u) << "the placeholder entry comes first, so ids start at 1";
    const std::vector<std::vector<uint32_t>> expected{p2009, p2010};
    for (size_t n = 0; n < 2; ++n) {
        const HTREEITEM year = Children(TVI_ROOT)[n];
        EXPECT_EQ(Captions(year), std::vector<std::u16string>{u"x"});
        // Data 0 is the mark by which Expand tells a placeholder from real contents.
        EXPECT_EQ(tree.GetItemData(tree.GetChildItem(year)), 0u);
        CV_EPISODE_ITEM_T *b = ItemOf(year);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->id, static_cast<int32_t>(n + 1));
        EXPECT_EQ(b->level, 1u);
        EXPECT_EQ(b->kind, 5);
        EXPECT_TRUE(b->flags & CV_EPISODE_MORE_CHILDREN);
        // At the top level the path is just the caption; deeper levels put their parents' captions
        // in front.
        EXPECT_EQ(std::u16string(b->path), tree.GetItemText(year));
        EXPECT_EQ(Keys(b->images), expected[n]);
        EXPECT_EQ(b->first_date, Image(expected[n].front()).episode_date);
        EXPECT_EQ(b->last_date, Image(expected[n].back()).episode_date);
        // The link also runs from picture to bucket: each picture reports the id of its year.
        for (uint32_t image : expected[n])
            EXPECT_EQ(CvDbE_GetEpisodeId(image), n + 1);
    }
}

TEST_F(GroupingTest, ExpandingAYearGivesMonthsAndAMonthItsDays) {
    Picture(Utc("2009-01-20T10:00:00"));
    const uint32_t march3 = Picture(Utc("2009-03-03T10:00:00"));
    const uint32_t march15 = Picture(Utc("2009-03-15T10:00:00"));
    // The last second of the day must still belong to the 15th. zone_hours is 0 here, so local
    // time is UTC.
    const uint32_t march15b = Picture(Utc("2009-03-15T23:59:59"));
    Regroup();
    CV_EPISODE_ITEM_T *year = Child(TVI_ROOT, u"2009");
    ASSERT_NE(year, nullptr);
    EXPECT_TRUE(Expand(year).empty());
    // Months without pictures get no bucket: February is absent between the two.
    EXPECT_EQ(Captions(year->tree_item), (std::vector<std::u16string>{u"Jan", u"Mar"}));
    CV_EPISODE_ITEM_T *march = Child(year->tree_item, u"Mar");
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(march->level, 2u);
    EXPECT_EQ(std::u16string(march->path), u"2009\\Mar");
    EXPECT_EQ(Captions(march->tree_item), std::vector<std::u16string>{u"x"});

    Expand(march);
    // Days follow the dates, not the text, which would put "15" before "3".
    EXPECT_EQ(Captions(march->tree_item), (std::vector<std::u16string>{u"3", u"15"}));
    CV_EPISODE_ITEM_T *day = Child(march->tree_item, u"15");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->level, 3u);
    EXPECT_EQ(std::u16string(day->path), u"2009\\Mar\\15");
    EXPECT_EQ(Keys(day->images), (std::vector<uint32_t>{march15, march15b}));
    EXPECT_EQ(Keys(Child(march->tree_item, u"3")->images), std::vector<uint32_t>{march3});
    // Expanding moves the picture's id down to the deepest bucket made so far, from the year
    // through the month to the day.
    EXPECT_EQ(CvDbE_GetEpisodeId(march15), static_cast<uint64_t>(day->id));
}

// Two pictures an hour apart around midnight of New Year's Eve in the zone (UTC times given): Python
// says which local year each falls in, and each must land in its own year's bucket.
struct ZoneCase {
    // Hours ahead of UTC, negative to the west.
    int zone_hours;
    // ISO times without an offset; the Python script appends +00:00.
    const char *first, *second;
};

// Takes the whole grouping fixture and adds the zone as a parameter.
class LocalDayTest : public GroupingTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(LocalDayTest, APictureFallsInTheYearOfItsLocalDay) {
    const ZoneCase &c = GetParam();
    // The expected years come from Python's own time arithmetic, so an error in the store's zone
    // handling cannot hide in the expectation.
    const cvtest::RunResult years =
        cvtest::RunPython("import sys\n"
                          "from datetime import datetime, timedelta, timezone\n"
                          "zone = timezone(timedelta(hours=int(sys.argv[1])))\n"
                          "for t in sys.argv[2:]:\n"
                          "    print(datetime.fromisoformat(t + '+00:00').astimezone(zone).year)\n",
                          {std::to_string(c.zone_hours), c.first, c.second});
    ASSERT_EQ(years.exitCode, 0);
    std::istringstream in(years.out);
    std::string y1, y2;
    in >> y1 >> y2;
    // Checks the case itself: with equal years the test would prove nothing about midnight.
    ASSERT_NE(y1, y2) << "the two pictures lie on both sides of the local midnight";

    // Set before Regroup, which passes params to the grouping.
    params.zone_hours = c.zone_hours;
    const uint32_t a = Picture(Utc(c.first));
    const uint32_t b = Picture(Utc(c.second));
    Regroup();
    const std::u16string year1 = cvplat::Utf8ToUtf16(y1), year2 = cvplat::Utf8ToUtf16(y2);
    EXPECT_EQ(Captions(TVI_ROOT), (std::vector<std::u16string>{year1, year2}));
    ASSERT_NE(Child(TVI_ROOT, year1), nullptr);
    ASSERT_NE(Child(TVI_ROOT, year2), nullptr);
    EXPECT_EQ(Keys(Child(TVI_ROOT, year1)->images), std::vector<uint32_t>{a});
    EXPECT_EQ(Keys(Child(TVI_ROOT, year2)->images), std::vector<uint32_t>{b});
}

// East: 22:30 and 23:30 UTC plus one hour are 23:30 on 31 December 2009 and 00:30 on 1 January
// 2010. West: 04:30 and 05:30 UTC minus five hours give the same two local times. In UTC each pair
// lies within a single year, so ignoring the zone would yield one bucket.
INSTANTIATE_TEST_SUITE_P(Zones, LocalDayTest,
                         ::testing::Values(ZoneCase{1, "2009-12-31T22:30:00", "2009-12-31T23:30:00"},
                                           ZoneCase{-5, "2010-01-01T04:30:00", "2010-01-01T05:30:00"}),
                         [](const ::testing::TestParamInfo<ZoneCase> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // sign of -5 could not appear in one.
                             return info.param.zone_hours > 0 ? std::string("East") : std::string("West");
                         });

TEST_F(GroupingTest, UndatedPicturesShareOneBucket) {
    Picture(Utc("2009-06-01T12:00:00"));
    const std::vector<uint32_t> undated{Undated(), Undated(), Undated()};
    Regroup();
    // Pictures without a date get a year bucket of their own, sorted after the real years.
    EXPECT_EQ(Captions(TVI_ROOT), (std::vector<std::u16string>{u"2009", u"2106"}));
    CV_EPISODE_ITEM_T *bucket = Child(TVI_ROOT, u"2106");
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(Keys(bucket->images), undated);
    Expand(bucket);
    // A dated year would show month names here; the undated bucket repeats its caption instead.
    EXPECT_EQ(Captions(bucket->tree_item), std::vector<std::u16string>{u"2106"}) << "still one bucket below";
    EXPECT_EQ(ItemOf(tree.GetChildItem(bucket->tree_item))->images.count, 3);
}

TEST_F(GroupingTest, TwoBurstsMakeTwoEpisodesAndNoLeftovers) {
    const uint64_t base = Utc("2009-06-15T08:00:00");
    std::vector<uint32_t> first, second;
    // Six pictures over 300 seconds, then 95 minutes of nothing. By the rule in FullTable, a run
    // of this length looks 5 / 5 + 1 = 2 places outward and wants more than 300 seconds there.
    // After the first burst that is minute 101, which is 96 minutes away.
    for (int minute = 0; minute <= 5; ++minute)
        first.push_back(Picture(base + 60 * minute));
    for (int minute = 100; minute <= 105; ++minute)
        second.push_back(Picture(base + 60 * minute));
    Regroup();
    CV_EPISODE_ITEM_T *day = DayOf(u"2009", u"Jun", u"15");
    ASSERT_NE(day, nullptr);
    // DayOf left the day closed, so this is the call that forms the episodes.
    EXPECT_TRUE(Expand(day).empty()) << "no picture is left over";

    const std::vector<HTREEITEM> episodes = Children(day->tree_item);
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(Keys(ItemOf(episodes[0])->images), first);
    EXPECT_EQ(Keys(ItemOf(episodes[1])->images), second);
    for (HTREEITEM e : episodes) {
        EXPECT_EQ(ItemOf(e)->level, 4u);
        EXPECT_TRUE(ItemOf(e)->flags & CV_EPISODE_MORE_CHILDREN);
        EXPECT_FALSE(tree.ItemHasChildren(e)) << "six pictures are too few for sub-episodes";
    }
    // The id now names the episode, one level below the day.
    EXPECT_EQ(CvDbE_GetEpisodeId(second[0]), static_cast<uint64_t>(ItemOf(episodes[1])->id));
}

TEST_F(GroupingTest, EvenlySpacedPicturesAllGoToTheCollector) {
    const uint64_t base = Utc("2009-06-15T08:00:00");
    std::vector<uint32_t> all;
    for (int minute = 0; minute < 8; ++minute)
        all.push_back(Picture(base + 60 * minute));
    Regroup();
    CV_EPISODE_ITEM_T *day = DayOf(u"2009", u"Jun", u"15");
    ASSERT_NE(day, nullptr);
    // With no gap to divide them, the eight pictures come back together and in date order.
    EXPECT_EQ(Expand(day), all);
    const std::vector<HTREEITEM> children = Children(day->tree_item);
    // The only child is the leftovers item that Expand inserted; no episode stands beside it.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(ItemOf(children[0])->flags & CV_EPISODE_LEFTOVERS);
}

TEST_F(GroupingTest, ALongEpisodeIsSplitIntoSubEpisodesAtOnce) {
    // Two bursts of three tight groups of ten pictures, far apart: each burst is an episode of thirty.
    const uint64_t base = Utc("2009-06-15T01:00:00");
    // Groups in a burst are 21 minutes apart, the bursts 931 minutes. The last picture is at
    // minute 1069, 18:49, so the sixty still share one day.
    for (int start : {0, 30, 60, 1000, 1030, 1060})
        for (int minute = start; minute < start + 10; ++minute)
            Picture(base + 60 * minute);
    Regroup();
    CV_EPISODE_ITEM_T *day = DayOf(u"2009", u"Jun", u"15");
    ASSERT_NE(day, nullptr);
    Expand(day);
    const std::vector<HTREEITEM> episodes = Children(day->tree_item);
    ASSERT_FALSE(episodes.empty());
    // Guards against an empty pass: if each episode had fewer than ten pictures, the loop would
    // skip them all and check nothing.
    bool split = false;
    for (HTREEITEM e : episodes) {
        CV_EPISODE_ITEM_T *episode = ItemOf(e);
        if (episode->images.count < 10)
            continue;
        // Read before the episode itself is expanded, so these children came from expanding the
        // day.
        const std::vector<HTREEITEM> subs = Children(e);
        ASSERT_FALSE(subs.empty()) << "an episode of ten or more pictures is searched for sub-episodes";
        split = true;
        for (HTREEITEM s : subs) {
            EXPECT_EQ(tree.GetItemText(s), u".");
            EXPECT_EQ(ItemOf(s)->level, 5u);
            EXPECT_EQ(std::u16string(ItemOf(s)->path), std::u16string(episode->path) + u"\\.");
        }
        // Expand finds a real first child and returns early, so the count compared below must not
        // change.
        EXPECT_TRUE(Expand(episode).empty()) << "an episode with sub-episodes is not grouped again";
        EXPECT_EQ(Children(e).size(), subs.size());
    }
    EXPECT_TRUE(split);
}

TEST_F(GroupingTest, BucketsGroupedAtOnceHoldTheirContentsFirst) {
    const uint64_t base = Utc("2009-06-15T08:00:00");
    for (int minute : {0, 1, 2, 3, 4, 5, 100, 101, 102, 103, 104, 105})
        Picture(base + 60 * minute);
    // With 0 the levels below are filled in this one call, so the walk down never uses Expand.
    Regroup(0);
    HTREEITEM item = TVI_ROOT;
    for (const char16_t *caption : {u"2009", u"Jun", u"15"}) {
        CV_EPISODE_ITEM_T *bucket = Child(item, caption);
        ASSERT_NE(bucket, nullptr) << cvplat::Utf16ToUtf8(caption);
        item = bucket->tree_item;
        // Fatal, because the next line asks for this child's data.
        ASSERT_NE(tree.GetChildItem(item), nullptr);
        EXPECT_NE(tree.GetItemData(tree.GetChildItem(item)), 0u) << "no placeholder before the contents";
    }
    // The two bursts and nothing else: no placeholder and no leftovers.
    EXPECT_EQ(Children(item).size(), 2u);
}

// The separation table as the grouping was first designed: one byte per start i and end j, bit 1 for a
// side that is not apart, bit 2 apart from what follows, bit 4 apart from what precedes.
struct FullTable {
    // Declared before bits, because members are initialised in this order and bits takes its size
    // from m.
    size_t m;
    // Row by row: the run from i to j is at i * m + j. Runs too short for the minimum are never
    // filled in and stay 0.
    std::vector<uint8_t> bits;

    FullTable(const std::vector<double> &d, double guard_size, double guard_ratio, uint32_t minimum)
        : m(d.size()), bits(m * m) {
        // The end starts at i + minimum, so a minimum of 5 means at least six pictures.
        for (size_t i = 0; i < m; ++i)
            for (size_t j = i + minimum; j < m; ++j) {
                // The gap demanded on either side grows with the run: its duration times
                // guard_size.
                const double w = (d[j] - d[i]) * guard_size;
                // How many places outward to look. Longer runs look further, so a few strays next
                // to the run do not spoil it. Five steps with ratio 5 give 1 + 1 = 2, with ratio 2
                // they give 2 + 1 = 3.
                const long k = static_cast<long>(static_cast<double>(j - i) / guard_ratio) + 1;
                uint8_t &e = bits[i * m + j];
                // If there is no picture k places on, neither bit is set for this side. A gap
                // exactly as wide as w does not count as apart.
                if (static_cast<long>(j) + k < static_cast<long>(m))
                    e |= d[j + k] > d[j] + w ? 2 : 1;
                // Signed, since i - k would wrap in size_t. Unlike the right side, a missing left
                // neighbour counts as apart.
                if (static_cast<long>(i) - k < 0)
                    e |= 4;
                else
                    e |= d[i - k] < d[i] - w ? 4 : 1;
            }
    }
    bool Candidate(size_t i, size_t j) const {
        const uint8_t e = bits[i * m + j];
        // The left test gives each filled entry bit 4 or bit 1, so the second condition only rules
        // out the runs too short to be filled in. A run over the whole list is a candidate when
        // long enough: nothing follows it, and its left side counts as apart.
        return !(e & 1) && (e & 6);
    }
    // Looks for the longest candidate within lo up to but not including hi. With skip it first
    // finds the earliest end of any candidate and starts after it. For two bursts of six with
    // guards 1 and 5 and minimum 5, a plain search over 0 to 12 gives 0..11, the whole list; with
    // skip the first end is 5, the search starts at 6, and the result is 6..11.
    std::optional<EpisodeRun> Search(size_t lo, size_t hi, bool skip) const {
        size_t s0 = lo;
        if (skip) {
            bool found = false;
            // The end c lies in the range, but the start r may lie before lo, as it counts from 0.
            for (size_t c = lo; c < hi && !found; ++c)
                for (size_t r = 0; r < c && !found; ++r)
                    if (Candidate(r, c)) {
                        found = true;
                        s0 = c + 1;
                    }
            if (!found)
                return std::nullopt;
        }
        // Longest first, and the earliest start among equals. The signed span is negative for an
        // empty range, so the loop does not run, and a single picture is never returned.
        for (long span = static_cast<long>(hi) - 1 - static_cast<long>(s0); span >= 1; --span)
            for (size_t s = s0; s + static_cast<size_t>(span) < hi; ++s)
                if (Candidate(s, s + static_cast<size_t>(span)))
                    return EpisodeRun{s, s + static_cast<size_t>(span)};
        return std::nullopt;
    }
};

TEST(EpisodeSeparation, AnswersAsTheFullTableOverRandomRuns) {
    // A fixed seed gives the same runs each time, so the run number in the trace is enough to
    // reproduce a failure. Adding or moving a draw changes the runs after it.
    std::mt19937 random(37);
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        // Bursts of pictures with gaps of every size between them.
        const size_t m = random() % 70;
        std::vector<double> dates;
        double t = 1e9;
        for (size_t i = 0; i < m; ++i) {
            // About one gap in four can reach 4999 seconds, the others stay under a minute. A gap
            // can be 0, so equal dates occur, but the dates never decrease.
            t += random() % 4 == 0 ? static_cast<double>(random() % 5000) : static_cast<double>(random() % 60);
            dates.push_back(t);
        }
        const double guard_size = std::vector<double>{0.5, 1.0, 2.0}[random() % 3];
        const double guard_ratio = std::vector<double>{2.0, 5.0, 10.0}[random() % 3];
        const uint32_t minimum = 1 + random() % 6;
        const FullTable table(dates, guard_size, guard_ratio, minimum);
        const EpisodeSeparation separation(dates, guard_size, guard_ratio, minimum);

        // Includes runs below the minimum, even single pictures, where both sides must say no.
        for (size_t i = 0; i < m; ++i)
            for (size_t j = i; j < m; ++j)
                ASSERT_EQ(separation.IsCandidate(i, j), table.Candidate(i, j)) << i << ".." << j;
        // Equal when both found nothing, or both found the same first and last picture.
        const auto same = [](std::optional<EpisodeRun> a, std::optional<EpisodeRun> b) {
            return a.has_value() == b.has_value() && (!a || (a->first == b->first && a->last == b->last));
        };
        EXPECT_TRUE(same(separation.Search(0, m, true), table.Search(0, m, true)));
        EXPECT_TRUE(same(separation.Search(0, m, false), table.Search(0, m, false)));
        // lo is below m and hi runs from lo to m, both included, so empty ranges and ranges to the
        // end occur. The two conditions avoid a remainder by zero for an empty list and leave both
        // bounds at 0.
        const size_t lo = m ? random() % m : 0, hi = lo + (m - lo ? random() % (m - lo + 1) : 0);
        EXPECT_TRUE(same(separation.Search(lo, hi, false), table.Search(lo, hi, false))) << lo << ".." << hi;
        // With lo above 0 this also covers candidates that start before the range and end inside
        // it.
        EXPECT_TRUE(same(separation.Search(lo, hi, true), table.Search(lo, hi, true))) << lo << ".." << hi;
    }
}

} // namespace
