// Folder figures: kinds of file by extension, tag statistics that survive a catalogue save and load, and
// the change test of the folder scanner against a real file's time in several zones.
#include "catalogue/vault_internal.h"
#include "cvmarkup/dates.h"
#include "cvstore/catalogue.h"
#include "cvstore/folder_analysis.h"
#include "cvtest/support.h"
#include "store_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvtest::ImageWith;
using cvtest::Tag;
using cvtest::TextValue;
using cvtest::Utc;

class FolderTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        v = std::make_unique<cvtest::DateVocabularies>();
        has_cvmd = cvtest::MakeNode("hasCVMD", v->stat, CV_NT_PARAM_NODE);
        ext = cvtest::MakeNode("ext", v->stat, CV_NT_PARAM_NODE);
        cvtest::Rec(ext)->param_type = CV_PT_TEXT;
        // Only keywords of the own compartment count as tags.
        for (uint32_t k : {v->exif, v->original, v->latitude_ref})
            cvtest::Rec(k)->compartment = 2;
        for (uint32_t k : {v->stat, v->mtime, has_cvmd, ext})
            cvtest::Rec(k)->compartment = 5;
    }
    void TearDown() override {
        if (info.texts) {
            for (int32_t i = 0; i < info.total; ++i)
                CvMarkupFree(info.texts[i]);
            CvMarkupFree(info.texts);
        }
        StoreTest::TearDown();
    }
    // The record of a folder, made by its first image.
    static FolderRecord *FolderOf(uint32_t image) {
        FolderRecord *record = nullptr;
        CvDbE_GetFolderLpid(cvstore::Image(image).folder, &record);
        return record;
    }
    // Groups: 0x04 jpg and jpeg, 0x02 tif, 0x10 png, 0x08 mov, 0x80 mp3.
    void MakeKinds() {
        const char16_t *g1[] = {u"JPG", u"jpeg"}, *g2[] = {u"tif"}, *g3[] = {u"png"}, *g4[] = {u"mov"},
                       *g5[] = {u"mp3"};
        const CV_TEXT_LIST_W_T l1{g1, 2}, l2{g2, 1}, l3{g3, 1}, l4{g4, 1}, l5{g5, 1};
        CvDb_MakeInfoHelp(&info, &l1, &l2, &l3, &l4, &l5);
        ASSERT_EQ(info.extension, ext);
        ASSERT_EQ(info.has_cvmd, has_cvmd);
    }

    std::unique_ptr<cvtest::DateVocabularies> v;
    uint32_t has_cvmd = 0, ext = 0;
    CV_INFO_HELP_T info{};
};

TEST_F(FolderTest, TheSummaryGivesEachImageItsKindAndCountsItOnce) {
    MakeKinds();
    struct Case {
        const char *name;
        std::vector<Tag> tags;
        int32_t marked; // kind bits set beforehand
        uint32_t kind;  // kind bits afterwards
    };
    const std::vector<Case> cases{
        {"a.jpg", {}, 0, 0x04},
        {"b.mp3", {}, 0x80, 0x80},
        {"c.Tif", {}, 0, 0x02},
        {"d.x.PNG", {}, 0, 0x10},
        {".hidden", {}, 0, 0},
        {"README", {}, 0, 0},
        {"e.jpeg", {}, 0x04 | 0x80, 0x04 | 0x80},
        {"clip.avi", {{ext, 0, TextValue("mov")}}, 0, 0x08},                // the tag, not the name
        {"f.avi", {{has_cvmd, 0, 0}, {ext, 0, TextValue("jpg")}}, 0, 0x04}, // after the mark: read
        {"g.avi", {{ext, 0, TextValue("jpg")}, {has_cvmd, 0, 0}}, 0, 0},    // before it: not read
    };
    std::vector<uint32_t> images;
    for (const Case &c : cases) {
        images.push_back(ImageWith(c.name, c.tags));
        if (c.marked)
            CvDb_SetMusic(images.back(), c.marked);
    }
    FolderRecord *folder = FolderOf(images[0]);
    ASSERT_NE(folder, nullptr);
    std::fill(folder->analysis_counters, folder->analysis_counters + 6, 99);
    CvDbE_FolderSummary(folder, &info);

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(CvDb_GetIntransit(images[i])) & CV_IMAGE_KIND_BITS, cases[i].kind)
            << cases[i].name;
    // Counts run 0x02, 0x04, 0x10, 0x08, 0x80; e.jpeg counts under 0x04 alone.
    EXPECT_EQ(std::vector<int32_t>(folder->analysis_counters, folder->analysis_counters + 6),
              (std::vector<int32_t>{1, 3, 1, 1, 1, static_cast<int32_t>(cases.size())}));
}

TEST_F(FolderTest, TheAnalysisSurvivesACatalogueSaveAndLoad) {
    cvtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    setenv("APPDATA", dir.path().c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    const auto catalogue = (dir / "CvDesk.cvbd").u16string(), vault = (dir / "CvDesk.cvsv").u16string();
    ASSERT_EQ(CvDbE_LoadDataBase(0, catalogue.c_str(), vault.c_str(), nullptr, nullptr, 0), CV_LOAD_NO_FILE);

    // Two own keywords whose numbers are equal modulo 1024.
    const uint32_t tags = cvtest::MakeNode("tags", 0, CV_NT_ROOT, 0);
    const uint32_t a = cvtest::MakeNode("a", tags, CV_NT_BUTTON);
    uint32_t b = 0;
    while (b == 0 || b % 1024 != a % 1024)
        b = cvtest::MakeNode(("k" + std::to_string(cvstore::g_kw.count)).c_str(), tags, CV_NT_BUTTON);
    const uint64_t later = Utc("2011-08-01T10:00:00");
    const uint32_t first = ImageWith("one.jpg", {{a, 0, 0},
                                                 {b, 0, 0},
                                                 {has_cvmd, 0, 0},
                                                 {ext, 0, TextValue("jpg")},
                                                 {v->original, 0, Utc("2010-05-01T10:00:00")}});
    ImageWith("two.jpg", {{a, 0, 0}, {ext, 0, TextValue("JPG")}, {v->original, 0, later}});
    ImageWith("three.png", {});
    ImageWith("four.gif", {{a, 0, 0}, {b, 0, 0}}); // undated
    FolderRecord *folder = FolderOf(first);
    ASSERT_NE(folder, nullptr);

    const char *extensions[] = {"jpg", "png", "gif"};
    int32_t counters[] = {10, 0, 0};
    CvDb_AnalyzeFolder(folder, nullptr, extensions, counters, 3);
    EXPECT_EQ(std::vector<int32_t>(counters, counters + 3), (std::vector<int32_t>{12, 1, 0}));
    const uint32_t index = folder->index;
    const auto figures = [](const FolderRecord &f) {
        return std::vector<uint64_t>{static_cast<uint64_t>(f.analysis_counters[5]),
                                     static_cast<uint64_t>(f.catalogue_word2),
                                     static_cast<uint64_t>(f.scaled_value * 128),
                                     static_cast<uint64_t>(f.catalogue_word3),
                                     f.folder_values[0],
                                     f.folder_values[1]};
    };
    // Four images, one own-compartment mark, five own tags over four images, two distinct tags, three
    // tagged images, the later date.
    const std::vector<uint64_t> expected{4, 1, 160, 2, 3, later};
    EXPECT_EQ(figures(*folder), expected);

    ASSERT_EQ(CvDbE_SaveDataBase(0, catalogue.c_str(), nullptr), 0);
    cvstore::CloseVaults();
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    ASSERT_EQ(CvDbE_LoadDataBase(0, catalogue.c_str(), vault.c_str(), nullptr, nullptr, 0), CV_LOAD_OK);
    FolderRecord *loaded = nullptr;
    CvDbE_GetFolderLpid(index, &loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(figures(*loaded), expected);
    cvstore::CloseVaults();
}

TEST_F(FolderTest, AnUndatedFolderKeepsNoLatestDateAndAFolderNotInUseIsLeftAlone) {
    const uint32_t image = ImageWith("u.jpg", {{v->latitude_ref, 0, 0}});
    FolderRecord *folder = FolderOf(image);
    ASSERT_NE(folder, nullptr);
    CvDb_AnalyzeFolder(folder, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(cvstore::Image(image).episode_date, CV_UNDATED);
    EXPECT_EQ(folder->folder_values[1], 0u);
    EXPECT_EQ(folder->analysis_counters[5], 1);

    FolderRecord unused{};
    unused.first_image = image;
    CvDb_AnalyzeFolder(&unused, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(unused.analysis_counters[5], 0);
}

// The zone of the process for the life of the object.
class Zone {
public:
    explicit Zone(const char *tz) {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

TEST_F(FolderTest, TheChangeTestComparesTheFileTimeWithTheMtimeTagInEveryZone) {
    cvtest::TempDir dir;
    const auto file = dir / "photo.jpg";
    ASSERT_TRUE(cvtest::WriteFile(file, "picture"));
    // Python sets the file's time (a summer day) and reads it back as UTC text.
    const auto set_time = [&](long seconds) {
        const cvtest::RunResult r = cvtest::RunPython("import os, sys\n"
                                                      "from datetime import datetime, timezone\n"
                                                      "t = int(sys.argv[2])\n"
                                                      "os.utime(sys.argv[1], (t, t))\n"
                                                      "print(datetime.fromtimestamp(os.stat(sys.argv[1]).st_mtime, "
                                                      "timezone.utc).strftime('%Y-%m-%dT%H:%M:%S'))\n",
                                                      {file.string(), std::to_string(seconds)});
        EXPECT_EQ(r.exitCode, 0);
        return Utc(r.out.substr(0, 19));
    };
    const long t = 1594814400; // 2020-07-15T12:00:00Z
    const uint64_t file_time = set_time(t);
    ASSERT_NE(file_time, 0u);
    const uint32_t image = ImageWith("photo.jpg", {{v->original, 0, file_time}, {v->mtime, 0, file_time}});
    const uint32_t untagged = ImageWith("bare.jpg", {});
    const uint32_t no_mtime = ImageWith("nomtime.jpg", {{v->original, 0, file_time}});

    struct Case {
        long file_seconds;   // the file's time
        uint64_t parse_time; // the record's parse time
        uint32_t image;
        int32_t changed;
    };
    const std::vector<Case> cases{
        {t, file_time, image, 0},      // unchanged, read at that moment
        {t, file_time + 60, image, 0}, // unchanged, read later
        {t, 0, image, 0},              // unchanged, parse time unknown after a load
        {t + 1, file_time, image, 1},  // written after the read
        {t + 1, 0, image, 1},          // the mtime tag differs
        {t - 1, file_time, image, 1},  // an older file put in its place
        {t, file_time, untagged, 1},
        {t, file_time, no_mtime, 1},
    };
    // Python sets each file time once; every zone then asks about it.
    for (const long seconds : {t, t + 1, t - 1}) {
        set_time(seconds);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        for (const char *tz : {"Europe/Berlin", "America/New_York", "UTC"}) {
            const Zone zone(tz);
            for (const Case &c : cases) {
                if (c.file_seconds != seconds)
                    continue;
                SCOPED_TRACE(std::string(tz) + " " + std::to_string(c.file_seconds - t) + " " +
                             std::to_string(c.parse_time) + " " + std::to_string(c.image));
                CvDbE_SetThumbstripDate(c.image, c.parse_time);
                EXPECT_EQ(CvDb_CheckModified(static_cast<int32_t>(c.image), &st), c.changed);
            }
        }
    }
    struct stat st {};
    EXPECT_EQ(CvDb_CheckModified(0, &st), 1);
    EXPECT_EQ(CvDb_CheckModified(static_cast<int32_t>(image), nullptr), 1);
}

} // namespace
