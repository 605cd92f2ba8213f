// Saves committed together: the same bytes as saves one at a time, every file's data synced before any
// rename, one failure kept to its own file, and an uncommitted batch leaving every file as it was.
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvplatform/file_replace.h>
#include <cvtagio/cvtagio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

using namespace cvtagio_test;
namespace fs = std::filesystem;

namespace {

std::mutex g_stepsLock;
std::vector<std::string> g_steps;

void RecordStep(const char *step, const fs::path &path) {
    std::lock_guard hold(g_stepsLock);
    g_steps.push_back(std::string(step) + " " + path.filename().string());
}

std::string Take(char *xml) {
    std::string s = xml ? xml : "";
    CvMarkup_xml_free(xml);
    return s;
}

class SaveBatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("exiftool"))
            GTEST_SKIP() << "needs imagemagick and exiftool";
        // The writer bench's jobs: texts read from a file exiftool tagged, written into a plain picture.
        const std::string donor = dir_ / "donor.jpg";
        original_ = dir_ / "original.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:red", original_}).exitCode, 0);
        WriteAll(donor, ReadAll(original_));
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun",
                               "-EXIF:ImageDescription=desk", "-XMP-dc:Subject=sea", donor})
                      .exitCode,
                  0);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(donor.c_str(), "a", "rb", 0);
        ASSERT_NE(h, nullptr);
        exif_ = Take(CvTagIoExtractExifXml(h, 0, "bnch", 32));
        iptc_ = Take(CvTagIoExtractIptcXml(h));
        xmp_ = Take(CvTagIoExtractXmp(h));
        CvTagIoClose(h, nullptr, 0, nullptr);
        ASSERT_FALSE(exif_.empty() || iptc_.empty() || xmp_.empty());
        fs::create_directories(dir_.path() / "one");
        fs::create_directories(dir_.path() / "batch");
    }
    void TearDown() override { cvplat::SetReplaceObserver(nullptr); }

    std::string File(const char *folder, int i) const {
        return dir_ / (std::string(folder) + "/f" + std::to_string(i) + ".jpg");
    }

    // Opens a copy of the original and inserts the job's four compartments.
    CvTagIoHandle *Job(const std::string &path) const {
        WriteAll(path, ReadAll(original_));
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 1);
        EXPECT_NE(h, nullptr);
        if (!h)
            return nullptr;
        CvTagIoProbeMakernoteEndianism(h, 2);
        EXPECT_EQ(CvTagIoInsertExifXml(h, exif_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertIptcXml(h, iptc_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertXmp(h, xmp_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertCvXml(h, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"), 1);
        return h;
    }

    TempDir dir_;
    std::string original_, exif_, iptc_, xmp_;
};

TEST_F(SaveBatch, WritesTheBytesOfSingleSavesAndSyncsEachFileBeforeItsRename) {
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(CvTagIoClose(Job(File("one", i)), nullptr, 1, nullptr), 0u);
    g_steps.clear();
    cvplat::SetReplaceObserver(RecordStep);
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    ASSERT_NE(batch, nullptr);
    for (int i = 0; i < kFiles; ++i) {
        int32_t slot = -2;
        ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", i)), batch, &slot, nullptr), 0u);
        EXPECT_EQ(slot, i);
    }
    // Nothing is replaced before the commit.
    EXPECT_EQ(ReadAll(File("batch", 0)), ReadAll(original_));
    EXPECT_TRUE(g_steps.empty());
    ASSERT_EQ(CvTagIoBatchSize(batch), kFiles);
    std::array<uint32_t, kFiles> results;
    results.fill(99);
    CvTagIoCommitBatch(batch, results.data());
    EXPECT_EQ(CvTagIoBatchSize(batch), 0);
    CvTagIoFreeSaveBatch(batch);
    cvplat::SetReplaceObserver(nullptr);

    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(results[i], 0u) << i;
        EXPECT_EQ(ReadAll(File("batch", i)), ReadAll(File("one", i))) << i;
    }
    EXPECT_EQ(cvtest::Run(
                  {"exiftool", "-s3", "-IPTC:Keywords", "-EXIF:ImageDescription", "-XMP-dc:Subject", File("batch", 3)})
                  .out,
              "sun\ndesk\nsea\n");
    // Every sync comes before every rename, and the folder is synced once, after them.
    ASSERT_EQ(g_steps.size(), 2u * kFiles + 1);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(g_steps[i].rfind("sync .cvtmp.", 0), 0u) << g_steps[i];
        EXPECT_EQ(g_steps[kFiles + i], "rename f" + std::to_string(i) + ".jpg");
    }
    EXPECT_EQ(g_steps.back(), "folder batch");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), kFiles);
}

TEST_F(SaveBatch, AFailedRenameStaysWithItsFile) {
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", i)), batch, nullptr, nullptr), 0u);
    // The second file became a folder meanwhile: its new image cannot be renamed over it.
    fs::remove(File("batch", 1));
    fs::create_directories(fs::path(File("batch", 1)) / "inside");
    std::array<uint32_t, 3> results{};
    CvTagIoCommitBatch(batch, results.data());
    CvTagIoFreeSaveBatch(batch);
    EXPECT_EQ(results, (std::array<uint32_t, 3>{0, 4, 0}));
    EXPECT_TRUE(fs::is_directory(File("batch", 1)));
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", File("batch", 2)}).out, "sun\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), 3);
}

TEST_F(SaveBatch, NothingToSaveOrNotCommittedLeavesTheFiles) {
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    const std::string unchanged = File("batch", 0);
    WriteAll(unchanged, ReadAll(original_));
    int32_t slot = 7;
    EXPECT_EQ(CvTagIoCloseInto(CvTagIoOpenByFilenameA(unchanged.c_str(), "a", "rb+", 0), batch, &slot, nullptr), 0u);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(CvTagIoCloseInto(nullptr, batch, &slot, nullptr), 1u);
    ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", 1)), batch, &slot, nullptr), 0u);
    EXPECT_EQ(slot, 0);
    CvTagIoFreeSaveBatch(batch);
    EXPECT_EQ(ReadAll(File("batch", 1)), ReadAll(original_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), 2);
}

} // namespace
