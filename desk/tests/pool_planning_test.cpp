// Pool planning for a card over photos the test puts into the catalogue: each with the card set it came
// from, its pixel size and its file size, as the pool's photos carry them.
#include "running_frame.h"

#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "library/pool_planning.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvtest/support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills cards in memory with photos entered into the catalogue and checks what PlanPoolForCard
// leaves in the card's lists, KiB totals, flags and cut time. Card sets the camera limits and the
// free space and hands each Photo to Candidate, which stores its facts as catalogue tags and
// appends a record to the card's candidates. The planner then moves those records between the
// card's lists, so ResetCard has to free them from wherever they ended up before a card is filled
// again. The last test leaves planning out and calls SetPoolWindow and the record comparisons
// directly.
constexpr std::uint64_t MB = 1024 * 1024;

// Size is in bytes and goes to the catalogue only; time goes into both time fields of the
// candidate record.
struct Photo {
    const char *source; // card set
    std::uint64_t width, height, size, time;
};

class PoolPlanning : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
        const std::uint32_t exif = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        source_ = CvDbE_LookUpKeyword("source", dc, 0, 0, 1);
        width_ = CvDbE_LookUpKeyword("PixelXDimension", exif, 0, 0, 1);
        height_ = CvDbE_LookUpKeyword("PixelYDimension", exif, 0, 0, 1);
        size_ = CvDbE_LookUpKeyword("size", stat, 0, 0, 1);
        // Candidate files its facts under these four keywords, so a failed lookup ends the test
        // before anything is tagged with keyword 0.
        ASSERT_TRUE(source_ && width_ && height_ && size_);
    }
    void TearDown() override {
        // The records go back while the base fixture is still up.
        ResetCard();
        RunningFrame::TearDown();
    }
    void ResetCard() {
        // After planning a record may sit in any of these three lists, and the list keys are the
        // fixture's only pointers to it. Each record is therefore freed before its list is.
        for (CV_KWLIST_STRUCT_T *list : {&card_.pool_candidates, &card_.share_list, &card_.printable_list}) {
            for (int i = 0; i < list->count; ++i)
                FreeCardRestoreEntry(reinterpret_cast<KARDLE_FILE_RECORD *>(list->keys[i]));
            CvMarkup_FreeKwList(list);
        }
        // Only the list itself is released here; the records were freed through the three lists
        // above.
        CvMarkup_FreeKwList(&card_.fit_list);
        card_ = KARDLE_CARD{};
    }
    // A pool photo in the catalogue, and its candidate record in the card's list.
    void Candidate(const Photo &photo) {
        // ResetCard leaves count_ alone, so a card refilled within one test gets new images: four
        // photos take pool_1 to pool_4, the next four pool_5 to pool_8.
        const std::string name = "pool_" + std::to_string(++count_) + ".jpg";
        // No such file is written; the catalogue knows the photo by name and tags alone.
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name.c_str(), '/', 0);
        ASSERT_NE(image, 0u);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        auto *source =
            static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(photo.source) + 1), 1, "test"));
        // The terminator is not copied: the allocation is one byte longer and zero-filled. For
        // "own", 3 of 4 bytes are written.
        std::memcpy(source, photo.source, std::strlen(photo.source));
        CvMarkup_AugmentTags(&tags, source_, 0, reinterpret_cast<uintptr_t>(source), 0);
        CvMarkup_AugmentTags(&tags, width_, 0, photo.width, 0);
        CvMarkup_AugmentTags(&tags, height_, 0, photo.height, 0);
        CvMarkup_AugmentTags(&tags, size_, 0, photo.size, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        // The record's size stays 0 here. What SharedSizes reads later was put there by the
        // planner.
        auto *record = static_cast<KARDLE_FILE_RECORD *>(CvMarkup_Calloc(1, sizeof(KARDLE_FILE_RECORD), "lr01"));
        record->image = static_cast<std::int32_t>(image);
        record->first_time = photo.time;
        record->second_time = photo.time;
        record->kind = KARDLE_FILE_RECORD::pool_candidate;
        record->marker = KARDLE_FILE_RECORD::marker_value;
        card_.pool_candidates.owned = 1;
        CvMarkup_ModifyKwList(&card_.pool_candidates, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
    }
    // A card of the card set "own" whose camera takes 4000 x 3000 pictures.
    void Card(std::uint64_t flags, std::uint64_t freeBytes, const std::vector<Photo> &photos) {
        // Photos whose source is this same text count as the card's own, those from "other" do
        // not. Card appends to the lists it finds, so a card that already holds photos needs
        // ResetCard first.
        std::strcpy(card_.source_guid, "own");
        card_.new_camera_max_x = 4000;
        card_.new_camera_max_y = 3000;
        card_.flags = flags;
        card_.card_free_bytes = freeBytes;
        for (const Photo &photo : photos)
            Candidate(photo);
    }
    std::vector<std::uint64_t> SharedSizes() const {
        std::vector<std::uint64_t> sizes;
        for (int i = 0; i < card_.share_list.count; ++i)
            sizes.push_back(reinterpret_cast<const KARDLE_FILE_RECORD *>(card_.share_list.keys[i])->size);
        return sizes;
    }

    cvtest::TempDir dir_{"cvdesk_pool"};
    KARDLE_CARD card_{};
    std::uint32_t source_ = 0, width_ = 0, height_ = 0, size_ = 0;
    int count_ = 0;
};

const Photo kCameraSize{"other", 4000, 3000, 1 * MB, 100};
const Photo kLarger{"other", 6000, 4000, 5 * MB, 200};

// The third photo is one row higher than the camera's 3000, which is enough to send it to the
// share list. That list then holds 5 MB and half a MB, 5120 + 512 = 5632 KiB, while the
// camera-sized photo leaves 1024 KiB among the candidates.
TEST_F(PoolPlanning, EverythingFits) {
    Card(0, 1024 * MB, {kCameraSize, kLarger, {"other", 4000, 3001, MB / 2, 300}});
    EXPECT_EQ(PlanPoolForCard(&card_, 0), 1);
    EXPECT_EQ(card_.pool_candidates.count, 1) << "a photo of the camera's size goes on as it is";
    EXPECT_EQ(SharedSizes(), (std::vector<std::uint64_t>{5 * MB, MB / 2}))
        << "larger ones are resized, counted at their size";
    EXPECT_EQ(card_.kib_candidates, 1024u);
    EXPECT_EQ(card_.kib_share, 5632u);
    EXPECT_EQ(card_.fit_list.count, 3);
    EXPECT_FALSE(card_.flags & KARDLE_CARD::downscaling_in_force);
}

// Three photos of 5 MB need 15 MB and only 2 MB are free, so the plan succeeds only by counting
// them downscaled.
TEST_F(PoolPlanning, FitsOnlyDownscaled) {
    Card(KARDLE_CARD::downscale_if_necessary, 2 * MB, {kLarger, kLarger, kLarger});
    EXPECT_EQ(PlanPoolForCard(&card_, 0), 1);
    EXPECT_TRUE(card_.flags & KARDLE_CARD::downscaling_in_force);
    EXPECT_EQ(SharedSizes(), (std::vector<std::uint64_t>{98304, 98304, 98304}));
    // Three times 98304 bytes are 288 KiB, so this total is not the plain sum of the sizes: it
    // comes to 100 KiB a photo.
    EXPECT_EQ(card_.kib_share, 300u);
    EXPECT_EQ(card_.fit_list.count, 3) << "one entry per file, the first pass's gone";
    EXPECT_EQ(card_.pool_candidates.count, 0);
}

TEST_F(PoolPlanning, TheOldestPhotosWhenNotAllFit) {
    // Groups of equal times fit or drop together: the second photo at 200 does not fit, so 200 goes.
    const std::vector<Photo> photos = {{"other", 4000, 3000, 1 * MB, 300},
                                       {"other", 4000, 3000, 1 * MB, 200},
                                       {"other", 4000, 3000, 1 * MB, 100},
                                       {"other", 4000, 3000, 1 * MB, 200}};
    // With 2.5 MB above the 262144 bytes, the photo at 100 fits and the pair at 200 does not, so
    // the cut is 100. With 3.5 MB the pair fits too and only 300 drops out. Half a MB holds not
    // even the oldest, and without the priority flag a pool that does not fit whole gives 0.
    const struct {
        std::uint64_t flags;
        std::uint64_t freeBytes;
        int result;
        std::uint64_t cut;
    } cases[] = {
        {KARDLE_CARD::priority_to_oldest_files, 262144 + 2 * MB + MB / 2, 2, 100},
        {KARDLE_CARD::priority_to_oldest_files, 262144 + 3 * MB + MB / 2, 2, 200},
        {KARDLE_CARD::priority_to_oldest_files, 262144 + MB / 2, 0, 0},
        {0, 262144 + 3 * MB + MB / 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.freeBytes);
        ResetCard();
        Card(c.flags, c.freeBytes, photos);
        EXPECT_EQ(PlanPoolForCard(&card_, 0), c.result);
        EXPECT_EQ(card_.space_cut_time, c.cut);
        EXPECT_EQ(static_cast<bool>(card_.flags & KARDLE_CARD::space_limited), c.result == 2);
    }
}

// Both photos are the card's own and a time correction is pending, so they remain candidates: 1 MB
// + 2 MB = 3072 KiB.
TEST_F(PoolPlanning, AKeptOwnPhotoIsCountedOnce) {
    Card(KARDLE_CARD::restamp_photos, 1024 * MB, {{"own", 4000, 3000, 1 * MB, 100}, {"own", 4000, 3000, 2 * MB, 50}});
    card_.pending_time_adjustment = 60;
    EXPECT_EQ(PlanPoolForCard(&card_, 0), 1);
    EXPECT_EQ(card_.own_photo_count, 2);
    EXPECT_EQ(card_.pool_candidates.count, 2);
    EXPECT_EQ(card_.kib_candidates, 3072u);
    EXPECT_EQ(card_.fit_list.count, 2);

    // Without a correction to write back, the own photos stay on the card and are counted where they are.
    card_.pending_time_adjustment = 0;
    // This plans the same card again without a reset. The unchanged total shows that the planner
    // starts its sums afresh instead of adding to the first run's.
    EXPECT_EQ(PlanPoolForCard(&card_, 0), 1);
    EXPECT_EQ(card_.pool_candidates.count, 0);
    EXPECT_EQ(card_.kib_candidates, 3072u);
}

// An empty pool still needs room: 262144 bytes suffice, 100000 do not. With reserve_space the same
// 262144 are too few and 33554432 are enough.
TEST_F(PoolPlanning, NothingToPut) {
    const struct {
        std::uint64_t flags;
        std::uint64_t freeBytes;
        int result;
    } cases[] = {
        {0, 100000, 0},
        {0, 262144, 1},
        {KARDLE_CARD::reserve_space, 262144, 0},
        {KARDLE_CARD::reserve_space, 33554432, 1},
    };
    for (const auto &c : cases) {
        Card(c.flags, c.freeBytes, {});
        EXPECT_EQ(PlanPoolForCard(&card_, 0), c.result) << c.freeBytes;
    }
}

TEST_F(PoolPlanning, TheWindowRunsFromTheCardSetsLastSample) {
    card_.document = &doc_;
    std::strcpy(card_.source_guid, "window-set");
    card_.event_start_time = 5000;
    CKardleView::SetPoolWindow(&card_);
    EXPECT_EQ(card_.pool_window_start, 5000u);
    // The document holds no sample for this set yet, so the start falls back to the event's start.
    // The end is not fixed by the test, hence only a lower bound.
    EXPECT_GT(card_.pool_sample_time, 5000u);
    doc_.SetCardSetSampleTime("window-set", 7000);
    card_.space_cut_time = 8000;
    CKardleView::SetPoolWindow(&card_);
    EXPECT_EQ(card_.pool_window_start, 7000u);
    EXPECT_EQ(card_.pool_sample_time, 8000u);
    EXPECT_TRUE(card_.flags & KARDLE_CARD::space_limited);

    KARDLE_FILE_RECORD a{}, b{};
    // As a signed number this time would be negative and sort before 1; the expected result 1
    // holds only for an unsigned comparison. The numbers below are signed, -1 coming before 5.
    a.second_time = 0x8000000000000000ull;
    b.second_time = 1;
    a.number = -1;
    b.number = 5;
    EXPECT_EQ(CompareFileRecordsByTime(&a, &b), 1);
    EXPECT_EQ(CompareFileRecordsByNumber(&a, &b), -1);
    EXPECT_EQ(CompareFileRecordsByTime(&a, &a), 0);
}

} // namespace
