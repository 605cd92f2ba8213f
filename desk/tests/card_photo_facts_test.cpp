// Camera file numbers of card paths, and the put-back entries that the thumbstrip makes for harvested photos
// (flag 0x20) or, without a restore list, the capture time it records in the card's name-value list.
#include "running_frame.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "library/card_photo_facts.h"
#include "library/kardle_card.h"
#include "pictures/thumbs_list_ctrl.h"

#include "cvtest/support.h"

namespace fs = std::filesystem;

namespace {

TEST(ParseCameraFileNumber, ReadsTheCamerasLayouts) {
    const struct {
        const char16_t *path;
        std::int32_t number;
    } cases[] = {
        // Folder number x 10,000 + file number in the common layout.
        {u"/media/card/DCIM/100CANON/IMG_0042.JPG", 1000042},
        {u"/media/card/DCIM/123_PANA/P1230007.JPG", 1230007},
        // Five digits before the dot and a name not of eight characters: the file number alone.
        {u"/media/card/DCIM/100MSDCF/DSC012345.JPG", 2345},
        // A long name with digits far back.
        {u"/media/card/photos/2024_1231_holiday_0017.jpg", 17},
        // No three-letter extension, no number, a volume's root.
        {u"/media/card/DCIM/100CANON/IMG_0042.JPEG", -1},
        {u"/media/card/notes/readme.txt", -1},
        {u"/media/card/IMG_0042.JPG", -1},
        {u"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseCameraFileNumber(c.path, u"/media/card"), c.number) << cvplat::Utf16ToUtf8(c.path);
}

class CardArrivalTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(strip_.CreateStrip(&frame_, 4252, &doc_));
        file_ = dir_.path() / "IMG_0042.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x12", "xc:blue", file_.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09",
                               file_.string()})
                      .exitCode,
                  0);
        std::u16string_view(u"/media/card").copy(card_.root_path, 260);
        record_.m_path = cvplat::Utf8ToUtf16(file_.string());
        record_.m_doc = &doc_;
        record_.m_card = &card_;
        record_.m_cardFileName = u"/media/card/DCIM/105CANON/IMG_0042.JPG";
    }
    void TearDown() override {
        strip_.DestroyWindow();
        RunningFrame::TearDown();
    }
    cvtest::TempDir dir_;
    CThumbsListCtrl strip_;
    KARDLE_CARD card_{};
    ArrivalRecord record_;
    fs::path file_;
};

TEST_F(CardArrivalTest, ARestoreEntryNamesTheCopyAndTheCardFile) {
    CV_KWLIST_STRUCT_T restore{};
    record_.m_restoreList = &restore;
    record_.m_flags = kArriveRestoreEntry;
    ASSERT_EQ(strip_.ProcessArrival(&record_), 0);
    ASSERT_EQ(restore.count, 1);
    auto *entry = reinterpret_cast<KARDLE_FILE_RECORD *>(restore.keys[0]);
    EXPECT_EQ(static_cast<std::int32_t>(restore.values[0]), 1050042);
    EXPECT_EQ(entry->number, 1050042);
    EXPECT_EQ(entry->source_record_value, -1);
    EXPECT_EQ(entry->kind, 3);
    EXPECT_EQ(entry->marker, 1234);
    EXPECT_EQ(entry->second_time, strip_.GetThumbItem(0)->m_dateTaken);
    EXPECT_NE(entry->second_time, 0u);
    EXPECT_EQ(std::u16string(entry->source_path), record_.m_path);
    EXPECT_EQ(std::u16string(entry->card_path), record_.m_cardFileName);
    EXPECT_EQ(std::u16string(entry->name_pattern), u"/media/card");
    // With a restore entry the card's shared list did not change.
    EXPECT_EQ(card_.previously_shared_list.count, 0);
    FreeCardRestoreEntry(entry);
    CvMarkup_FreeKwList(&restore);
}

TEST_F(CardArrivalTest, WithoutARestoreListTheCardRecordsTheCaptureTime) {
    CV_KWLIST_STRUCT_T &shared = card_.previously_shared_list;
    record_.m_flags = kArriveRestoreEntry;
    ASSERT_EQ(strip_.ProcessArrival(&record_), 0);
    ASSERT_EQ(shared.count, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(shared.keys[0])), record_.m_cardFileName);
    EXPECT_EQ(shared.values[0], strip_.GetThumbItem(0)->m_dateTaken);
    CvMarkup_FreeKwAllocList(&shared);
}

} // namespace
