// The backup list with whole file sizes, freeing the backup dialog's parts, and the camera statistics.
#include "cvstore/backup_lists.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/param_values.h"
#include "store_fixture.h"

#include <future>
#include <string>
#include <vector>

namespace {

using cvtest::ImageWith;
using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::TextValue;

// Checks what the backup calls leave in their lists, totals and records against expected values.
// The fixture creates the `stat` root and its `size` parameter; the tests build pictures carrying
// that parameter and read the keyword lists back as plain pairs. CameraStatsTest further down
// extends it and hangs its own parameters on `stat`, so this SetUp has to run first.
class BackupTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        stat = MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        size = MakeNode("size", stat, CV_NT_PARAM_NODE);
        cvtest::Rec(size)->param_type = CV_PT_US_INTEGER;
    }
    // Keys are image numbers and fit 32 bits; the values stay 64 bits wide so that a size over 4
    // GiB is compared whole.
    static std::vector<std::pair<uint32_t, uint64_t>> Entries(const CV_KWLIST_STRUCT_T &list) {
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (int32_t i = 0; i < list.count; ++i)
            out.emplace_back(static_cast<uint32_t>(list.keys[i]), list.values[i]);
        return out;
    }
    uint32_t stat = 0, size = 0;
};

TEST_F(BackupTest, TheListHoldsTheImagesToBackUpWithTheirWholeSizes) {
    // 5 * 2^30 = 5368709120 does not fit 32 bits. A size cut to 32 bits on the way would show up
    // as 1073741824.
    const uint64_t five_gib = 5ull << 30;
    const uint32_t never = ImageWith("a.jpg", {{size, 0, 1000}});
    const uint32_t backed_up = ImageWith("b.mov", {{size, 0, five_gib}});
    const uint32_t no_size = ImageWith("c.jpg", {});
    // Gives b.mov the backup time 5000. The other two pictures have no backup time, which is why
    // every case below lists them, even the one with time 0.
    CvDbE_AckBackup(backed_up, 5000, 0);

    struct Case {
        int32_t kind;
        uint64_t time;
        std::vector<std::pair<uint32_t, uint64_t>> listed;
        // Counted in units of 1024 bytes: 5368709120 / 1024 = 5242880, while the 1000 bytes of
        // a.jpg add nothing.
        int32_t total_added;
    };
    // The two rows around 5000 fix the boundary: a picture backed up at 5000 is listed for 5001
    // but not for 5000 itself. CV_BACKUP_ALL lists it even with time 0. A picture without a size
    // parameter is still listed, with size 0.
    const std::vector<Case> cases{
        {CV_BACKUP_SINCE, 0, {{never, 1000}, {no_size, 0}}, 0},
        {CV_BACKUP_SINCE, 5001, {{never, 1000}, {backed_up, five_gib}, {no_size, 0}}, 5242880},
        {CV_BACKUP_SINCE, 5000, {{never, 1000}, {no_size, 0}}, 0},
        {CV_BACKUP_ALL, 0, {{never, 1000}, {backed_up, five_gib}, {no_size, 0}}, 5242880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.time));
        cvtest::List list;
        // An entry left from earlier use: it must be gone afterwards, because the call refills the
        // list instead of appending to it.
        CvMarkup_ModifyKwList(&list, 99, 99, CV_KW_APPEND, "test");
        // Start values other than zero tell adding from overwriting: the total grows from 7 to
        // 5242887, while the count of 42 is replaced by 3.
        int32_t total = 7, count = 42;
        CvDbE_CreateBackupImageList(&list, c.time, c.kind, &total, &count);
        EXPECT_EQ(Entries(list), c.listed);
        EXPECT_EQ(count, static_cast<int32_t>(c.listed.size()));
        EXPECT_EQ(total, 7 + c.total_added);
    }
}

TEST_F(BackupTest, KindNoneListsNothingKeepsTheCountAndReleasesTheLock) {
    ImageWith("a.jpg", {{size, 0, 1000}});
    cvtest::List list;
    CvMarkup_ModifyKwList(&list, 99, 99, CV_KW_APPEND, "test");
    int32_t total = 7, count = 42;
    // With this kind the list is still emptied, but neither number is written, so a caller must
    // not take `count` for the length of the list here.
    CvDbE_CreateBackupImageList(&list, 0, CV_BACKUP_NONE, &total, &count);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(total, 7);
    // The attempt has to come from another thread, since try_lock on the thread that may still
    // hold the mutex would prove nothing. get() waits for the answer, so the helper has released
    // the lock again before the test goes on.
    const bool taken = std::async(std::launch::async, [] {
                           if (!cvstore::StoreMutex().try_lock())
                               return false;
                           cvstore::StoreMutex().unlock();
                           return true;
                       }).get();
    EXPECT_TRUE(taken) << "another thread can take the store lock";
}

// A keyword list in a tagged block of its own, as the backup dialog makes them.
CV_KWLIST_STRUCT_T *NewList() {
    auto *list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
    list->owned = 1;
    // One entry, so that the list has contents to release besides its own block.
    CvMarkup_ModifyKwList(list, 1, 1, CV_KW_APPEND, "test");
    return list;
}

// The parts in use are 1 to count - 1. Counts 0 and 1 therefore free nothing, and count 3 frees
// parts 1 and 2; the count itself ends at 0 each time.
TEST(BackupParts, FreeingEmptiesThePartsInUseAndLeavesPartZero) {
    for (const int32_t count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        CV_KWLIST_STRUCT_T *lists[3] = {NewList(), NewList(), NewList()};
        // Part 2 has no second list, so with count 3 the call must pass over a null pointer.
        CV_KWLIST_STRUCT_T *second[3] = {NewList(), NewList(), nullptr};
        CV_BACKUP_PARTS_T parts{count, {0, 0}, lists, second};
        CvDbE_FreeBackupPartsImageList(&parts);
        EXPECT_EQ(parts.count, 0);
        EXPECT_NE(lists[0], nullptr) << "part 0 is not in use";
        for (int32_t i = 1; i < 3; ++i)
            EXPECT_EQ(lists[i] == nullptr, i < count) << i;
        EXPECT_EQ(second[1] == nullptr, count > 1);
        // Releases what the call left: part 0 alone after count 3, everything after counts 0 and
        // 1. The freed parts were set to null, and that is what keeps this loop from freeing them
        // twice. Contents go before the block that points to them.
        for (CV_KWLIST_STRUCT_T *&list : lists)
            if (list) {
                CvMarkup_FreeKwList(list);
                CvMarkupFree(list);
            }
        for (CV_KWLIST_STRUCT_T *&list : second)
            if (list) {
                CvMarkup_FreeKwList(list);
                CvMarkupFree(list);
            }
    }
}

class CameraStatsTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        has_cvmd = MakeNode("hasCVMD", stat, CV_NT_PARAM_NODE);
        has_xmp = MakeNode("hasXMP", stat, CV_NT_PARAM_NODE);
        const uint32_t exif = MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        exif_original = MakeNode("DateTimeOriginal", exif, CV_NT_PARAM_NODE);
        const uint32_t tiff = MakeRoot("tiff", "http://ns.adobe.com/tiff/1.0/");
        date_time = MakeNode("DateTime", tiff, CV_NT_PARAM_NODE);
        make = MakeNode("Make", tiff, CV_NT_PARAM_NODE);
        model = MakeNode("Model", tiff, CV_NT_PARAM_NODE);
        // Text parameters: their pictures own the value blocks and free them with the image.
        cvtest::Rec(make)->param_type = CV_PT_TEXT;
        cvtest::Rec(model)->param_type = CV_PT_TEXT;
        // A second DateTimeOriginal under another root. The two namesakes are told apart only by
        // their namespace.
        xmp_original =
            MakeNode("DateTimeOriginal", MakeRoot("exifx", "http://ns.adobe.com/exif/1.0/"), CV_NT_PARAM_NODE);
        const char16_t *g1[] = {u"jpg"}, *g2[] = {u"tif"}, *g4[] = {u"mov"};
        const CV_TEXT_LIST_W_T l1{g1, 1}, l2{g2, 1}, l4{g4, 1};
        CvDb_MakeInfoHelp(&kinds, &l1, &l2, nullptr, &l4, nullptr);
    }
    // The table's texts are separate blocks, so they are freed one by one before the array that
    // holds their addresses.
    void TearDown() override {
        for (int32_t i = 0; i < kinds.total; ++i)
            CvMarkupFree(kinds.texts[i]);
        CvMarkupFree(kinds.texts);
        BackupTest::TearDown();
    }
    // (make, model, total, counters by index) of every entry.
    struct Entry {
        std::string make, model;
        uint32_t total;
        std::vector<std::pair<int, uint32_t>> counters;
        bool operator==(const Entry &) const = default;
    };
    // Each key is the address of the make's text and each value the address of a record. Both are
    // copied into an Entry before anything is freed: the record at the end of each turn, the keys
    // with the list after the loop. Only counters above zero are kept, with their index, so
    // expectations stay short.
    static std::vector<Entry> Gather(const CV_INFO_HELP_T &table) {
        cvtest::List stats;
        CvDbE_GatherCameraStats(&stats, &table);
        std::vector<Entry> out;
        for (int32_t i = 0; i < stats.count; ++i) {
            auto *record = reinterpret_cast<CV_CAMERA_MODEL_T *>(stats.values[i]);
            Entry e{reinterpret_cast<const char *>(stats.keys[i]), record->model, record->total, {}};
            for (int c = 0; c < 32; ++c)
                if (record->counters[c])
                    e.counters.emplace_back(c, record->counters[c]);
            out.push_back(e);
            CvMarkupFree(record);
        }
        CvMarkup_FreeKwAllocList(&stats);
        return out;
    }
    uint32_t has_cvmd = 0, has_xmp = 0, exif_original = 0, xmp_original = 0, date_time = 0, make = 0, model = 0;
    CV_INFO_HELP_T kinds{};
};

TEST_F(CameraStatsTest, PicturesAreCountedByMakeModelAndWhatTheyCarry) {
    const uint64_t day = 3000000000;
    ImageWith("unknown.jpg", {{has_cvmd, 0, 0}});
    const uint32_t own_xmp = ImageWith("a.jpg", {{has_cvmd, 0, 0},
                                                 {has_xmp, 0, 0},
                                                 {date_time, 0, day},
                                                 {make, 0, TextValue("Cam")},
                                                 {model, 0, TextValue("X1")}});
    ImageWith(
        "b.jpg",
        {{make, 0, TextValue("Cam")}, {model, 0, TextValue("X1")}, {exif_original, 0, day}, {xmp_original, 0, day}});
    ImageWith("c.jpg", {{make, 0, TextValue("Cam")}, {model, 0, TextValue("X2")}, {exif_original, 0, day}});
    ImageWith("scan.TIF", {{make, 0, TextValue("Cam")}}); // kind 0x02: not counted
    ImageWith("clip.mov", {{make, 0, TextValue("Cam")}}); // kind 0x08: not counted
    // A model text of 128 characters gets no entry at all; neither the list nor another model's
    // total shows this picture.
    ImageWith("long.jpg", {{make, 0, TextValue("Cam")}, {model, 0, TextValue(std::string(128, 'm').c_str())}});

    // Every counted picture raises one counter, so an entry's counters add up to its total: Cam X1
    // has two pictures and one each in counters 8 and 27. A picture without make and model goes
    // under the Unknown names.
    const std::vector<Entry> expected{
        {"Unknown", "Unknown Model", 1, {{9, 1}}}, {"Cam", "X1", 2, {{8, 1}, {27, 1}}}, {"Cam", "X2", 1, {{0, 1}}}};
    EXPECT_EQ(Gather(kinds), expected);
    EXPECT_EQ(CvDb_GetIntransit(own_xmp) & CV_IMAGE_KIND_BITS, 0x04);

    // A table that would make every picture a scan: the kinds given the first time stay.
    const char16_t *scans[] = {u"jpg", u"tif", u"mov"};
    const CV_TEXT_LIST_W_T all{scans, 3};
    CV_INFO_HELP_T other{};
    CvDb_MakeInfoHelp(&other, nullptr, &all, nullptr, nullptr, nullptr);
    EXPECT_EQ(Gather(other), expected);
    // TearDown knows only `kinds`, so this second table has to be freed here.
    for (int32_t i = 0; i < other.total; ++i)
        CvMarkupFree(other.texts[i]);
    CvMarkupFree(other.texts);
}

} // namespace
