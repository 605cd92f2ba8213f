// What a card's photos tell: camera file numbers of card paths, the newest photo with the camera's folder and
// pattern, renumbered paths, the camera's maker, the clock remark; and the put-back entries that the
// thumbstrip makes for harvested photos (flag 0x20) or, without a restore list, the capture time it
// records in the card's name-value list.
#include "fake_volumes.h"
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
        // The number is folder times 10,000 plus file: 100CANON with IMG_0042 gives 100 × 10,000 +
        // 42 = 1000042. Of a longer run of digits only the last four count, so DSC012345 gives
        // 2345. A path without a number gives -1, which cannot be mistaken for a parsed one.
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

// Below a card mounted deep in the tree (the fake E: volume, whose folder name ends in random characters),
// and names shorter than the rules look back: nothing above the card's root is read.
TEST(ParseCameraFileNumber, CountsFromTheCardsRoot) {
    desktest::FakeVolumes volumes;
    const std::string e = volumes.E().string();
    const struct {
        std::string below;
        std::int32_t number;
    } cases[] = {
        {"DCIM/100NCD90/DSC_0042.JPG", 1000042},
        {"DCIM/101NCD90/DSC_0001.JPG", 1010001},
        {"PHOTO/IMG_12345.JPG", 2345},
        {"PIC00001.JPG", -1},
        {"DCIM/100NCD90/DSC_0042.JPEG", -1},
        {"D/A.JPG", -1},
        {"D/12345.JPG", 2345},
        {"1/DSC_0042.JPG", 42},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseCameraFileNumber(cvplat::Utf8ToUtf16(e + "/" + c.below), cvplat::Utf8ToUtf16(e)), c.number)
            << c.below;
    // The folder 1 has a single character, so looking back a fixed distance for a folder number
    // would land in the digits of 12345678 above the root. The expected 42 has no folder part.
    EXPECT_EQ(ParseCameraFileNumber(u"/mnt/12345678/E/1/DSC_0042.JPG", u"/mnt/12345678/E"), 42);
    // With an empty root, paths of five and seven characters leave fewer characters than a search
    // for digits before the extension may want. The search has to stop at the path's start and
    // give -1.
    EXPECT_EQ(ParseCameraFileNumber(u"A.JPG", u""), -1);
    EXPECT_EQ(ParseCameraFileNumber(u"X/A.JPG", u""), -1);
}

// A card over the fake E: volume with its files listed, as the card visit lists them.
class CardFacts : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Copy(card_.root_path, cvplat::Utf8ToUtf16(E().string()));
        card_.separator = u'/';
        card_.card_file_list.owned = 1;
    }
    // The list holds its paths as bare pointers in its values, so each string is freed before the
    // list that is the only way to reach it. The base class goes down last.
    void TearDown() override {
        for (int i = 0; i < card_.card_file_list.count; ++i) {
            void *path = reinterpret_cast<void *>(card_.card_file_list.values[i]);
            CvMarkup_Free(&path);
        }
        CvMarkup_FreeKwList(&card_.card_file_list);
        RunningFrame::TearDown();
    }
    fs::path E() const { return volumes_.E(); }
    // N comes from the field itself. At most N - 1 characters are copied and copy returns how
    // many, which is just where the terminating 0 belongs; longer text is cut, and empty text
    // makes the field empty.
    template <std::size_t N> static void Copy(char16_t (&field)[N], std::u16string_view text) {
        field[text.copy(field, N - 1)] = 0;
    }
    // Only lists the file and makes nothing on disk: the time is the key, a heap copy of the full
    // path the value. TearDown frees that copy.
    void AddFile(const std::string &below, std::uint64_t time) {
        const std::u16string path = cvplat::Utf8ToUtf16((E() / below).string());
        // One element more than the path has characters: copy_n writes no terminator, so the
        // zeroed allocation has to supply it.
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(path.size() + 1, sizeof(char16_t), "test"));
        std::copy_n(path.data(), path.size(), copy);
        CvMarkup_ModifyKwList(&card_.card_file_list, time, reinterpret_cast<uintptr_t>(copy), CV_KW_APPEND, "test");
    }
    desktest::FakeVolumes volumes_;
    KARDLE_CARD card_{};
};

TEST_F(CardFacts, TheNewestPhotoGivesTheCamerasFolderAndPattern) {
    // The times are out of order on purpose, with the oldest listed last, so neither the newest
    // nor the oldest can be had from a position in the list.
    AddFile("DCIM/100NCD90/DSC_0040.JPG", 3000);
    AddFile("DCIM/100NCD90/DSC_0042.JPG", 5000);
    AddFile("DCIM/100NCD90/DSC_0043.JPG", 5000); // as new, found later
    // The latest time of all, yet the newest expected below is 5000: this path is passed over.
    AddFile("BlackBerry/pictures/IMG00001.JPG", 9000);
    AddFile("DCIM/100NCD90/DSC_0041.JPG", 4000);
    AddFile("DCIM/100NCD90/DSC_0001.JPG", 1000);
    // The result goes into the card's own field, because DeriveCardPhotoPattern then takes folder
    // and pattern from there. Of two photos with the same time, the one listed first stays the
    // newest.
    FindNewestCardPhotos(&card_, card_.newest_photo_path, 260);
    EXPECT_EQ(card_.oldest_photo_time, 1000u);
    EXPECT_EQ(card_.newest_photo_time, 5000u);
    EXPECT_EQ(card_.second_newest_photo_time, 5000u) << "as new as the newest, found after it";
    EXPECT_EQ(std::u16string(card_.newest_photo_path),
              cvplat::Utf8ToUtf16((E() / "DCIM/100NCD90/DSC_0042.JPG").string()));
    DeriveCardPhotoPattern(&card_);
    EXPECT_EQ(std::u16string(card_.card_photo_path), u"DCIM/100NCD90");
    EXPECT_EQ(std::u16string(card_.card_photo_pattern), u"DSC_0042");

    // A name of 64 characters leaves the pattern empty; a name in the root leaves the folder empty.
    const std::string longName(60, 'x');
    // 60 letters and the four characters of .JPG make the 64.
    Copy(card_.newest_photo_path, cvplat::Utf8ToUtf16((E() / "DCIM" / (longName + ".JPG")).string()));
    DeriveCardPhotoPattern(&card_);
    EXPECT_EQ(std::u16string(card_.card_photo_path), u"DCIM");
    EXPECT_EQ(std::u16string(card_.card_photo_pattern), u"");
    Copy(card_.newest_photo_path, cvplat::Utf8ToUtf16((E() / ".hidden.JPG").string()));
    DeriveCardPhotoPattern(&card_);
    EXPECT_EQ(std::u16string(card_.card_photo_path), u"");
    EXPECT_EQ(std::u16string(card_.card_photo_pattern), u".hidden.JPG") << "a dot in front does not cut";
}

TEST_F(CardFacts, RenumberingMakesTheNumberedFolder) {
    const std::string photo = (E() / "DCIM/100NCD90/DSC_0042.JPG").string();
    const struct {
        std::string path;
        // Split as folder and file: 1010001 is folder 101, file 1, so 100NCD90 becomes 101NCD90
        // and DSC_0042 becomes DSC_0001. A number below 10,000, such as 12, has no folder part and
        // leaves the folder as it is. IMG_42 lacks the four digits to replace, hence -1.
        std::int32_t number;
        int result;
        std::string out;
        // Folder below the card's root that must exist after the call if it succeeded and must not
        // if it failed; nullptr where there is none to look for.
        const char *made;
    } cases[] = {
        {photo, 1000007, 0, (E() / "DCIM/100NCD90/DSC_0007.JPG").string(), nullptr},
        {photo, 1010001, 0, (E() / "DCIM/101NCD90/DSC_0001.JPG").string(), "DCIM/101NCD90"},
        {photo, 12, 0, (E() / "DCIM/100NCD90/DSC_0012.JPG").string(), nullptr},
        // The folder number would fall on another folder of the path.
        {(E() / "DCIM/X/DSC_0042.JPG").string(), 1020001, -1, "", "DCIM/102"},
        {(E() / "DCIM/100NCD90/IMG_42.JPG").string(), 1000001, -1, "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.number));
        KARDLE_FILE_RECORD record{};
        record.number = c.number;
        std::u16string out;
        EXPECT_EQ(MakeNumberedCardPath(nullptr, record, cvplat::Utf8ToUtf16(c.path), out), c.result);
        // The path is compared only on success; the empty text in the failing rows is not read.
        if (c.result == 0) {
            EXPECT_EQ(cvplat::Utf16ToUtf8(out), c.out);
        }
        if (c.made) {
            EXPECT_EQ(fs::is_directory(E() / c.made), c.result == 0);
        }
    }
    // The photo is never put on disk, so 100NCD90 could only have come from the calls that keep
    // folder 100.
    EXPECT_FALSE(fs::exists(E() / "DCIM" / "100NCD90")) << "a folder of the same number is not made";
}

TEST_F(CardFacts, TheCamerasMakerComesFromTheNewestPhoto) {
    if (!cvtest::HaveTool("exiftool") || !cvtest::HaveTool("convert"))
        GTEST_SKIP() << "exiftool and ImageMagick are needed";
    const fs::path photo = E() / "DCIM/100NCD90/DSC_0042.JPG";
    fs::create_directories(photo.parent_path());
    ASSERT_EQ(cvtest::Run({"convert", "-size", "8x8", "xc:red", photo.string()}).exitCode, 0);
    ASSERT_EQ(
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Make=TESTMAKER", "-Model=M1", photo.string()}).exitCode,
        0);
    // Folder and newest photo are set by hand here, in place of the search and
    // DeriveCardPhotoPattern.
    Copy(card_.card_photo_path, u"DCIM/100NCD90");
    Copy(card_.newest_photo_path, cvplat::Utf8ToUtf16(photo.string()));
    ReadCameraIdentity(&card_);
    EXPECT_EQ(std::u16string(card_.new_camera_manufacturer), u"TESTMAKER");
    EXPECT_EQ(std::u16string(card_.new_camera_model), u"M1");

    // A card that knows its camera keeps it; so does one whose photo cannot be read.
    Copy(card_.camera_manufacturer, u"Stored");
    Copy(card_.camera_model, u"S1");
    ReadCameraIdentity(&card_);
    EXPECT_EQ(std::u16string(card_.new_camera_manufacturer), u"Stored");
    // Only the stored maker is cleared. The photo is missing, so the new maker ends empty instead
    // of keeping an earlier result, while the stored model S1 still comes through.
    card_.camera_manufacturer[0] = 0;
    Copy(card_.newest_photo_path, cvplat::Utf8ToUtf16((E() / "missing.JPG").string()));
    ReadCameraIdentity(&card_);
    EXPECT_EQ(std::u16string(card_.new_camera_manufacturer), u"");
    EXPECT_EQ(std::u16string(card_.new_camera_model), u"S1");
}

TEST_F(CardFacts, TheClockRemarkAndCorrection) {
    card_.newest_photo_time = 1'000'000;
    // Real time less the newest photo's time: 1,000,754 - 1,000,000 = 754, positive for a slow
    // clock.
    ComputeTimeAdjustment(&card_, 1'000'754);
    EXPECT_EQ(card_.pending_time_adjustment, 754);
    ComputeTimeAdjustment(&card_, 0);
    EXPECT_EQ(card_.pending_time_adjustment, 754) << "no real time changes nothing";
    const struct {
        // The sign chooses slow or fast, with 0 counted as slow. Seconds are used up to 200, then
        // minutes (201 / 60 = 3.35, shown as 3.4; 754 / 60 as 12.6), and at 7201 hours. The figure
        // is padded to four characters, which gives the two spaces before 3.4.
        std::int64_t seconds;
        const char16_t *remark;
    } cases[] = {
        {200, u"The camera clock seems to be 200.0 seconds slow"},
        {201, u"The camera clock seems to be  3.4 minutes slow"},
        {7201, u"The camera clock seems to be  2.0 hours slow"},
        {-754, u"The camera clock seems to be 12.6 minutes fast"},
        {0, u"The camera clock seems to be  0.0 seconds slow"},
    };
    for (const auto &c : cases) {
        card_.pending_time_adjustment = c.seconds;
        EXPECT_EQ(FormatClockRemark(&card_), c.remark) << c.seconds;
    }
    EXPECT_TRUE(IsVolumeReady(card_.root_path));
    EXPECT_FALSE(IsVolumeReady(u""));
}

class CardArrivalTest : public desktest::RunningFrame {
protected:
    // Makes a real JPEG with a known capture time and a record that points to it, to the document
    // and to the card. A failed ASSERT here keeps the test body from running.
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
        // This copy writes no terminator; the zeroed card_ supplies it.
        std::u16string_view(u"/media/card").copy(card_.root_path, 260);
        record_.m_path = cvplat::Utf8ToUtf16(file_.string());
        record_.m_doc = &doc_;
        record_.m_card = &card_;
        // Only this name has a camera folder; the copy on disk lies in a temporary one. The 105 in
        // the expected number can therefore come from the card's path alone.
        record_.m_cardFileName = u"/media/card/DCIM/105CANON/IMG_0042.JPG";
    }
    void TearDown() override {
        // The strip is a child of the frame, so it goes before the frame does.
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
    // The list's key is the pointer to the entry and its value the file number, 105 × 10,000 + 42
    // = 1050042, which the entry repeats.
    auto *entry = reinterpret_cast<KARDLE_FILE_RECORD *>(restore.keys[0]);
    EXPECT_EQ(static_cast<std::int32_t>(restore.values[0]), 1050042);
    EXPECT_EQ(entry->number, 1050042);
    EXPECT_EQ(entry->source_record_value, -1);
    EXPECT_EQ(entry->kind, 3);
    EXPECT_EQ(entry->marker, 1234);
    EXPECT_EQ(entry->second_time, strip_.GetThumbItem(0)->m_dateTaken);
    // Without this the comparison above would also pass if both times were 0.
    EXPECT_NE(entry->second_time, 0u);
    EXPECT_EQ(std::u16string(entry->source_path), record_.m_path);
    EXPECT_EQ(std::u16string(entry->card_path), record_.m_cardFileName);
    EXPECT_EQ(std::u16string(entry->name_pattern), u"/media/card");
    // With a restore entry the card's shared list did not change.
    EXPECT_EQ(card_.previously_shared_list.count, 0);
    // The entry is an allocation of its own and is released apart from the list that pointed to
    // it.
    FreeCardRestoreEntry(entry);
    CvMarkup_FreeKwList(&restore);
}

TEST_F(CardArrivalTest, WithoutARestoreListTheCardRecordsTheCaptureTime) {
    CV_KWLIST_STRUCT_T &shared = card_.previously_shared_list;
    record_.m_flags = kArriveRestoreEntry;
    // m_restoreList stays unset, and that alone sends the same flag to the card's shared list.
    ASSERT_EQ(strip_.ProcessArrival(&record_), 0);
    ASSERT_EQ(shared.count, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(shared.keys[0])), record_.m_cardFileName);
    EXPECT_EQ(shared.values[0], strip_.GetThumbItem(0)->m_dateTaken);
    // The keys are strings here, not entries, hence a different release call from the test above.
    CvMarkup_FreeKwAllocList(&shared);
}

} // namespace
