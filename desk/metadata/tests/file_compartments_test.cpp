// A media file's compartments: what extraction gives for files tagged by the real tools, the statistics
// in a zone west of UTC, MP3s without ID3, the music signature and the digest into the catalogue.
#include "metadata/file_compartments.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/file_time.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/small_exports.h"
#include "cvstore/string_properties.h"
#include "cvtest/support.h"
#include "metadata/metadata_tree_view.h"
#include "metadata_test_support.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "tests/first_run.h"
#include "tests/image_texts.h"
#include "tests/scoped_tz.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

using metatest::Extract;
using metatest::HaveTools;
using metatest::PictureCatalogueTest;
using metatest::ShippedCatalogue;
using metatest::Texts;

// A one-second tone as an MP3 without tags.
bool MakeMp3(const cvtest::TempDir &dir, const fs::path &mp3) {
    const std::string wav = (dir / "tone.wav").string();
    return cvtest::Run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"}).exitCode == 0 &&
           cvtest::Run({"lame", "--quiet", wav, mp3.string()}).exitCode == 0;
}

TEST(FileCompartments, TaggedJpegGivesItsCompartmentsUnlessASidecarStandsBesideIt) {
    if (!HaveTools({"convert", "exiftool"}))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    cvtest::TempDir dir("cvcompartments");
    const fs::path file = dir / "a.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:gray", file.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-EXIF:Artist=Ann", "-IPTC:Keywords=fern",
                           "-XMP-dc:Subject=moss", file.string()})
                  .exitCode,
              0);
    {
        Texts texts;
        std::uint32_t present = 0;
        int32_t mp3 = 7;
        Extract(file, texts, present, mp3);
        EXPECT_EQ(texts.Present(), (std::vector<int>{CV_COMPARTMENT_IPTC, CV_COMPARTMENT_EXIF, CV_COMPARTMENT_XMP}));
        EXPECT_EQ(present, CVTAGIO_HAS_EXIF | CVTAGIO_HAS_IPTC | CVTAGIO_HAS_XMP);
        EXPECT_EQ(mp3, 0);
        EXPECT_NE(std::string(texts.t[CV_COMPARTMENT_IPTC]).find("fern"), std::string::npos);
    }
    ASSERT_TRUE(cvtest::WriteFile(dir / ".a.cvjpg", "<sc/>"));
    Texts texts;
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    Extract(file, texts, present, mp3);
    EXPECT_EQ(texts.Present(), (std::vector<int>{CV_COMPARTMENT_CVMD}));
    EXPECT_EQ(present, 0u);
}

TEST(FileCompartments, StatisticsGiveFileTimesInTheZone) {
    if (!cvtest::HaveTool("date"))
        GTEST_SKIP() << "date missing";
    // The document's zone is the computer's: the statistics carry its wall clock.
    desktest::ScopedTz zone("<-0530>5:30");
    cvtest::TempDir dir("cvcompartments");
    const fs::path file = dir / "note.jpg";
    ASSERT_TRUE(cvtest::WriteFile(file, "x"));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const std::u16string path = cvplat::Utf8ToUtf16(file.string());
    // Read with the zone's index, and extracted (statistics only) for a document in that zone.
    Texts read, extracted;
    ReadFileMetadata(1, path.c_str(), read.t.data(), 13, 0);
    desktest::Sandbox sandbox;
    CCorvaneDoc doc;
    doc.m_nLocalTimeZone = 13;
    std::uint32_t present = 0;
    ExtractFileCompartments(&doc, extracted.t.data(), nullptr, nullptr, path.c_str(), 1, 1, 2, &present, 0);
    // The same moment as the system's date tool writes it in UTC-5:30.
    std::string expected =
        cvtest::Run({"date", "-d", "@" + std::to_string(status.st_mtime), "+%Y-%m-%dT%H:%M:%S%:z"}).out;
    ASSERT_FALSE(expected.empty());
    expected.pop_back();
    ASSERT_TRUE(expected.ends_with("-05:30")) << expected;
    for (const Texts *texts : {&read, &extracted}) {
        ASSERT_NE(texts->t[CV_COMPARTMENT_STAT], nullptr);
        EXPECT_NE(std::string(texts->t[CV_COMPARTMENT_STAT]).find(expected), std::string::npos)
            << expected << "\n"
            << texts->t[CV_COMPARTMENT_STAT];
    }
}

TEST(FileCompartments, Mp3WithoutId3GetsItsMp3CompartmentIntoTheCatalogue) {
    if (!HaveTools({"sox", "lame"}))
        GTEST_SKIP() << "sox or lame missing";
    cvtest::TempDir dir("cvcompartments");
    const fs::path file = dir / "tone.mp3";
    ASSERT_TRUE(MakeMp3(dir, file));

    ShippedCatalogue catalogue(dir);
    ASSERT_EQ(catalogue.loaded, CV_LOAD_OK);
    const std::u16string path = cvplat::Utf8ToUtf16(file.string());
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, -5, -30, 0, 0, 0), 0);
    char duration[64] = {};
    CvDb_GetImageParamValue(image, CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv", "duration", duration,
                            sizeof duration);
    EXPECT_STREQ(duration, "1");
    EXPECT_EQ(ParseFileMetadataToDb(image, (path + u".gone").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
}

// A file's digest into the catalogue, as a scan and a refresh of the thumbstrip make it, for a program in
// each zone from 12 hours west to 12:45 east: the catalogue gets the file's XMP subject and its file time in
// every one. The zone must not reach the reader as its mode: 3:30 west has the half-hour index 17, and 4:30
// west once gave the statistics that mode, the reader's reacquire, which skips all but a few keywords.
TEST_F(PictureCatalogueTest, DigestReadsAFileAlikeInEveryZone) {
    const struct {
        int hours, minutes; // both negative west of UTC
    } zones[] = {{-12, 0}, {-9, -30}, {-4, -30}, {-3, -30}, {0, -30}, {0, 0}, {0, 30}, {5, 45}, {12, 45}};
    const std::uint32_t subject =
        CvDbE_LookUpKeyword("subject", CvDbs_GetRoot("http://purl.org/dc/elements/1.1/"), CV_LOOKUP_UNDER, 3, 1);
    CV_INFO_HELP_T info{};
    CvDb_MakeInfoHelp(&info, nullptr, nullptr, nullptr, nullptr, nullptr);
    CvMarkup_Free(reinterpret_cast<void **>(&info.texts)); // no lists: the array holds no text
    ASSERT_NE(subject, 0u);
    ASSERT_NE(info.mtime, 0u);
    // The store's zone as the program sets it at start-up, and back to the zone it starts with.
    struct StoreZone {
        explicit StoreZone(int hours, int minutes) { CvDbu_SetGlobalTimezone(hours, minutes, hours, minutes); }
        ~StoreZone() { CvDbu_SetGlobalTimezone(-5, 0, -5, 0); }
    };
    int n = 0;
    for (const auto &zone : zones) {
        SCOPED_TRACE(std::to_string(zone.hours) + ":" + std::to_string(zone.minutes));
        const StoreZone set(zone.hours, zone.minutes);
        const fs::path file = dir_ / ("z" + std::to_string(n++) + ".jpg");
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:gray", file.string()}).exitCode, 0);
        ASSERT_EQ(
            cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=moss", file.string()}).exitCode, 0);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        const std::u16string path = cvplat::Utf8ToUtf16(file.string());
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        ASSERT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, zone.hours, zone.minutes, 0, 0, 0), 0);
        EXPECT_TRUE(desktest::ImageHasText(image, subject, "moss"));
        std::uint64_t kept = 0;
        EXPECT_GE(CvDbE_GetParamFromDatabase(info.mtime, image, nullptr, &kept, 1, -1, -1), 0);
        EXPECT_EQ(kept, CvMarkup_DateOfFileTime(status.st_mtime)) << "the file time read in the store's zone";
    }
}

// The display zone writes the statistics and the store reads them in a zone of its own (the computer's):
// when the two differ, the times still name the file's instants, so no agent pass takes an unchanged file
// for changed. A date written into XMP with its offset reads back as that instant too.
TEST_F(PictureCatalogueTest, FileTimesAreTheFilesWhateverZoneShowsThem) {
    const struct {
        int hours, minutes; // both negative west of UTC
    } zones[] = {{-12, 0}, {-4, -30}, {0, 0}, {5, 45}, {12, 45}};
    CV_INFO_HELP_T info{};
    CvDb_MakeInfoHelp(&info, nullptr, nullptr, nullptr, nullptr, nullptr);
    CvMarkup_Free(reinterpret_cast<void **>(&info.texts));
    ASSERT_NE(info.mtime, 0u);
    const std::uint32_t original =
        CvDbE_LookUpKeyword("DateTimeOriginal", CvDbs_GetRoot("http://ns.adobe.com/exif/1.0/"), CV_LOOKUP_UNDER, 3, 1);
    ASSERT_NE(original, 0u);
    // The store stays in the zone the program starts with (5 hours west).
    CvDbu_SetGlobalTimezone(-5, 0, -5, 0);
    int n = 0;
    for (const auto &zone : zones) {
        SCOPED_TRACE(std::to_string(zone.hours) + ":" + std::to_string(zone.minutes));
        const fs::path file = dir_ / ("t" + std::to_string(n++) + ".jpg");
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:gray", file.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original",
                               "-XMP-exif:DateTimeOriginal=2010:06:05 14:03:09+05:30", file.string()})
                      .exitCode,
                  0);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        const std::u16string path = cvplat::Utf8ToUtf16(file.string());
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        ASSERT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, zone.hours, zone.minutes, 0, 0, 0), 0);
        std::uint64_t kept = 0;
        EXPECT_GE(CvDbE_GetParamFromDatabase(info.mtime, image, nullptr, &kept, 1, -1, -1), 0);
        EXPECT_EQ(kept, CvMarkup_DateOfFileTime(status.st_mtime)) << "the file's own modification time";
        std::uint64_t taken = 0;
        EXPECT_GE(CvDbE_GetParamFromDatabase(original, image, nullptr, &taken, 1, -1, -1), 0);
        EXPECT_EQ(taken, CvMarkup_ParseDate("2010-06-05T14:03:09+05:30", CV_DATE_ISO_ZONE, 0, 0));
    }
}

TEST(FileCompartments, LastHistoryTimeIsTheTimeOfTheLastEvent) {
    if (!HaveTools({"convert", "exiftool"}))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    cvtest::TempDir dir("cvcompartments");
    // No history; events of 2021 and 2022; the 2022 event alone; the 2021 event alone.
    const std::vector<std::vector<std::string>> histories = {
        {},
        {"-XMP-xmpMM:HistoryAction=created", "-XMP-xmpMM:HistoryWhen=2021:03:04 05:06:07Z",
         "-XMP-xmpMM:HistoryAction+=saved", "-XMP-xmpMM:HistoryWhen+=2022:08:09 10:11:12Z"},
        {"-XMP-xmpMM:HistoryAction=saved", "-XMP-xmpMM:HistoryWhen=2022:08:09 10:11:12Z"},
        {"-XMP-xmpMM:HistoryAction=created", "-XMP-xmpMM:HistoryWhen=2021:03:04 05:06:07Z"}};
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < histories.size(); ++i) {
        files.push_back(dir / ("h" + std::to_string(i) + ".jpg"));
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:gray", files.back().string()}).exitCode, 0);
        if (histories[i].empty())
            continue;
        std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
        argv.insert(argv.end(), histories[i].begin(), histories[i].end());
        argv.push_back(files.back().string());
        ASSERT_EQ(cvtest::Run(argv).exitCode, 0);
    }
    ShippedCatalogue catalogue(dir);
    ASSERT_EQ(catalogue.loaded, CV_LOAD_OK);
    std::vector<std::uint64_t> last;
    for (const fs::path &file : files) {
        const std::u16string path = cvplat::Utf8ToUtf16(file.string());
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        ASSERT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        last.push_back(GetLastHistoryTime(image));
    }
    EXPECT_EQ(last[0], 0u);
    EXPECT_NE(last[1], 0u);
    EXPECT_EQ(last[1], last[2]);
    EXPECT_NE(last[1], last[3]);
}

TEST(FileCompartments, MusicSignatureOfAToneAndNoneOfAPicture) {
    if (!HaveTools({"sox", "lame", "convert"}))
        GTEST_SKIP() << "sox, lame or ImageMagick missing";
    cvtest::TempDir dir("cvcompartments");
    const fs::path mp3 = dir / "tone.mp3";
    ASSERT_TRUE(MakeMp3(dir, mp3));
    char text[64] = "unchanged";
    ASSERT_EQ(MakeMusicSignature(cvplat::Utf8ToUtf16(mp3.string()).c_str(), text), 0);
    // ^[0-9a-f]{8,}-[0-9]+$
    const std::string signature = text;
    const std::size_t dash = signature.find('-');
    ASSERT_NE(dash, std::string::npos) << signature;
    EXPECT_GE(dash, 8u) << signature;
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), dash) << signature;
    EXPECT_GT(signature.size(), dash + 1) << signature;
    EXPECT_EQ(signature.find_first_not_of("0123456789", dash + 1), std::string::npos) << signature;

    const fs::path png = dir / "a.png";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "8x8", "xc:red", png.string()}).exitCode, 0);
    std::strcpy(text, "unchanged");
    EXPECT_EQ(MakeMusicSignature(cvplat::Utf8ToUtf16(png.string()).c_str(), text), -1);
    EXPECT_STREQ(text, "unchanged");
}

TEST(FileCompartments, DurationComesFromTheFocusSlotsTree) {
    // The document opens the shipped catalogue of an earlier start.
    desktest::Sandbox sandbox;
    CCorvaneDoc doc;
    CMetadataTreeView view;
    CPictureView picture;
    doc.m_pMetadataTreeView = &view;
    doc.m_pPictureView = &picture;
    picture.m_focusSlot = 2;

    // The focus slot's tree as a build of the MP3 compartment leaves it: the keyword's item with a
    // removed (red) value first and the present one after it.
    const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv");
    const std::uint32_t duration = CvDbE_LookUpKeyword("duration", root, 0, 0, 1);
    ASSERT_NE(duration, 0u);
    CMetadataTreeCtrl &tree = view.m_trees[3];
    const auto node = reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(duration));
    HTREEITEM top = tree.InsertItem(u"mp3");
    tree.SetItemData(top, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(root)));
    HTREEITEM item = tree.InsertItem(u"duration", top);
    tree.SetItemData(item, node);
    tree.SetItemData(tree.InsertItem(u"99", 4 * 115, 4 * 115, item), node);
    tree.SetItemData(tree.InsertItem(u"187", 0, 0, item), node);
    EXPECT_EQ(GetMetadataDuration(&doc), 187);
    EXPECT_EQ(tree.GetItemText(item), u"duration=\"187\"");

    picture.m_focusSlot = 0;
    EXPECT_EQ(GetMetadataDuration(&doc), 0);
    doc.m_pMetadataTreeView = nullptr;
    doc.m_pPictureView = nullptr;
}

TEST(FileCompartments, PruneDropsOldEntriesThenOneEntryPerName) {
    CV_KWLIST_STRUCT_T timed{};
    const auto add = [&](std::uint64_t time, std::u16string_view path) {
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(path.size() + 1, sizeof(char16_t), "test"));
        std::copy(path.begin(), path.end(), copy);
        CvMarkup_ModifyKwList(&timed, time, reinterpret_cast<uintptr_t>(copy), CV_KW_APPEND, "test");
    };
    add(5, u"/in/OLD.jpg");
    add(50, u"/in/a.JPG");
    add(60, u"/in/a.jpg");
    add(70, u"/in/b.jpg");
    PruneFileList({u"A.jpg", u"c.jpg"}, &timed, 4, 10);
    std::vector<std::u16string> left;
    for (int i = 0; i < timed.count; ++i)
        left.emplace_back(reinterpret_cast<const char16_t *>(timed.values[i]));
    // The old entry goes first (the last takes its place), then the first match of "A.jpg".
    EXPECT_EQ(left, (std::vector<std::u16string>{u"/in/b.jpg", u"/in/a.jpg"}));
    for (int i = 0; i < timed.count; ++i) {
        void *path = reinterpret_cast<void *>(timed.values[i]);
        CvMarkup_Free(&path);
    }
    CvMarkup_FreeKwList(&timed);
}

} // namespace
