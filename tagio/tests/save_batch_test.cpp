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
#include <set>
#include <string>
#include <vector>

using namespace cvtagio_test;
namespace fs = std::filesystem;

namespace {

// Drives saves through a batch and compares them with saves made one at a time. The fixture reads
// texts from a tagged donor, Job inserts them into a fresh copy of a plain picture, and
// CvTagIoCloseInto hands the open handle to the batch, which replaces the files at
// CvTagIoCommitBatch. RecordStep, installed as the replace observer, logs what happens to which
// file in g_steps under this lock, so the order can be checked after the commit. The last test
// does the same job from pinned bytes and texts and compares SHA-1 digests.
std::mutex g_stepsLock;
// Entries read like "sync f0.jpg", "rename f0.jpg" or "folder batch". The list outlives a test, so
// it has to be cleared before the observer is installed.
std::vector<std::string> g_steps;

// Takes the lock because syncs may be reported from more than one thread. Just the last part of
// the path is kept, so the expected entries do not depend on the temporary folder's name.
void RecordStep(const char *step, const fs::path &path) {
    std::lock_guard hold(g_stepsLock);
    g_steps.push_back(std::string(step) + " " + path.filename().string());
}

// A null text becomes an empty string, which the check at the end of SetUp then catches.
std::string Take(char *xml) {
    std::string s = xml ? xml : "";
    CvMarkup_xml_free(xml);
    return s;
}

// Files of `folder` that this process still holds open after they were deleted or replaced.
std::vector<std::string> HeldDeletedFiles(const fs::path &folder) {
    // On Linux each entry of /proc/self/fd is a link to the open file, and the system adds "
    // (deleted)" to the target once that name is gone or was replaced.
    std::vector<std::string> held;
    for (const fs::directory_entry &fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may vanish during the walk; with an error code its entry is skipped instead
        // of throwing.
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(folder.string(), 0) == 0 && target.ends_with(" (deleted)"))
            held.push_back(target);
    }
    return held;
}

// The writer bench's job, pinned: a 64x48 red picture as ImageMagick wrote it, and the texts CvTagIo read
// from a copy that exiftool gave an IPTC keyword, an EXIF description and an XMP subject.
const std::vector<std::uint8_t> kBenchPicture = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x03,
    0x03, 0x03, 0x03, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x08, 0x06, 0x06, 0x05, 0x06, 0x09, 0x08, 0x0a,
    0x0a, 0x09, 0x08, 0x09, 0x09, 0x0a, 0x0c, 0x0f, 0x0c, 0x0a, 0x0b, 0x0e, 0x0b, 0x09, 0x09, 0x0d, 0x11, 0x0d,
    0x0e, 0x0f, 0x10, 0x10, 0x11, 0x10, 0x0a, 0x0c, 0x12, 0x13, 0x12, 0x10, 0x13, 0x0f, 0x10, 0x10, 0x10, 0xff,
    0xdb, 0x00, 0x43, 0x01, 0x03, 0x03, 0x03, 0x04, 0x03, 0x04, 0x08, 0x04, 0x04, 0x08, 0x10, 0x0b, 0x09, 0x0b,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0xff, 0xc0, 0x00, 0x11,
    0x08, 0x00, 0x30, 0x00, 0x40, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
    0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda,
    0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x9d, 0x10, 0xc6, 0xa9, 0x80, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0xff, 0xd9,
};
// This text and the two after it are inputs of the pinned digest: an edit here, even of white
// space, may change the saved bytes and so break kBenchJobSha1.
constexpr const char *kBenchExif =
    R"(<cv:exif xmlns:cv="http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:tiff="http://www.corvane.example/xml/c/v/in/cvinc/tiff_01_001.cvtv">
	<tiff:ImageDescription cv:id="0x10e" cv:type="ascii" cv:count="5" >desk</tiff:ImageDescription>
	<tiff:XResolution cv:id="0x11a" cv:type="rational" cv:count="1" >1/1</tiff:XResolution>
	<tiff:YResolution cv:id="0x11b" cv:type="rational" cv:count="1" >1/1</tiff:YResolution>
	<tiff:ResolutionUnit cv:id="0x128" cv:type="short" cv:count="1" >1</tiff:ResolutionUnit>
	<tiff:YCbCrPositioning cv:id="0x213" cv:type="short" cv:count="1" >1</tiff:YCbCrPositioning>
</rdf:Description>
</cv:exif>)";
constexpr const char *kBenchIptc =
    R"(<cv:iptc xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv' xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
<rdf:Description rdf:about=''
					xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'>
	<Iptc4xmpCore:Keywords cv:id="25"  cv:xmp="dc:subject" cv:type="text" >
	<rdf:Bag>
		<rdf:li>sun</rdf:li>
	</rdf:Bag></Iptc4xmpCore:Keywords>
</rdf:Description>
<rdf:Description rdf:about=''
					xmlns:IptcIIM='http://www.corvane.example/xml/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv'>
	<IptcIIM:Version cv:id="0" cv:encoding="binhex" cv:type="undefined" cv:length="2" >
		<!--  -->
		AAQ=</IptcIIM:Version>
</rdf:Description>
</cv:iptc>)";
// The raw string starts right after its opening bracket, so the inserted text begins with a line
// break.
constexpr const char *kBenchXmp = R"(
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>

 <rdf:Description rdf:about=''
  xmlns:dc='http://purl.org/dc/elements/1.1/'>
  <dc:subject>
   <rdf:Bag>
    <rdf:li>sea</rdf:li>
   </rdf:Bag>
  </dc:subject>
 </rdf:Description>
</rdf:RDF>
</x:xmpmeta>
)";
// What saving the job into the picture has written since the writer first wrote it.
constexpr const char *kBenchJobSha1 = "2bb6209bf0d546a4eaca60967e5d258ff01661fa";

class SaveBatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("exiftool"))
            GTEST_SKIP() << "needs imagemagick and exiftool";
        // The writer bench's jobs: texts read from a file exiftool tagged, written into a plain picture.
        const std::string donor = dir_ / "donor.jpg";
        original_ = dir_ / "original.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:red", original_}).exitCode, 0);
        // The donor is a copy that gets tagged, so the original stays plain and can serve as the
        // starting point of each job.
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
        // With a text missing, the tests would go on comparing saves that carry less than the full
        // job.
        ASSERT_FALSE(exif_.empty() || iptc_.empty() || xmp_.empty());
        // The same file names are used in both folders, and the batch folder holds nothing else,
        // so its entries can be counted to find leftovers.
        fs::create_directories(dir_.path() / "one");
        fs::create_directories(dir_.path() / "batch");
    }
    // Runs even when an ASSERT ends the test early, so the observer does not stay installed for
    // later tests.
    void TearDown() override { cvplat::SetReplaceObserver(nullptr); }

    // File("batch", 3) gives batch/f3.jpg below the temporary folder.
    std::string File(const char *folder, int i) const {
        return dir_ / (std::string(folder) + "/f" + std::to_string(i) + ".jpg");
    }

    // Opens a copy of the original and inserts the job's four compartments.
    CvTagIoHandle *Job(const std::string &path) const {
        WriteAll(path, ReadAll(original_));
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 1);
        EXPECT_NE(h, nullptr);
        // A function that returns a value cannot use ASSERT, so the failure is noted and null is
        // returned; CvTagIoCloseInto answers null with 1, which stops the calling test.
        if (!h)
            return nullptr;
        CvTagIoProbeMakernoteEndianism(h, 2);
        EXPECT_EQ(CvTagIoInsertExifXml(h, exif_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertIptcXml(h, iptc_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertXmp(h, xmp_.c_str()), 1);
        EXPECT_EQ(CvTagIoInsertCvXml(h, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"), 1);
        // The caller owns the open handle and has to pass it to CvTagIoClose or CvTagIoCloseInto.
        return h;
    }

    TempDir dir_;
    std::string original_, exif_, iptc_, xmp_;
};

TEST_F(SaveBatch, WritesTheBytesOfSingleSavesAndSyncsEachFileBeforeItsRename) {
    constexpr int kFiles = 6;
    // The single saves run before the observer is installed, so g_steps holds the steps of the
    // batch alone.
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(CvTagIoClose(Job(File("one", i)), nullptr, 1, nullptr), 0u);
    g_steps.clear();
    cvplat::SetReplaceObserver(RecordStep);
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    ASSERT_NE(batch, nullptr);
    for (int i = 0; i < kFiles; ++i) {
        // -2 is neither a slot nor the -1 that stands for "nothing to save", so a call that leaves
        // the variable untouched is noticed.
        int32_t slot = -2;
        ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", i)), batch, &slot, nullptr), 0u);
        // Slots count up from 0 in the order in which files join the batch, and the results of the
        // commit are indexed by them.
        EXPECT_EQ(slot, i);
    }
    // Nothing is replaced before the commit, and the new images have no names yet: a kill now would leave
    // nothing beside the pictures.
    EXPECT_EQ(ReadAll(File("batch", 0)), ReadAll(original_));
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), kFiles);
    ASSERT_EQ(CvTagIoBatchSize(batch), kFiles);
    std::array<uint32_t, kFiles> results;
    // Filled with a value other than success, so an entry the commit does not write cannot pass
    // for 0.
    results.fill(99);
    CvTagIoCommitBatch(batch, results.data());
    // The commit empties the batch but does not release it; it still has to be freed.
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
    // Every sync comes before every rename (and the file system's sync, where it serves, before them),
    // and the folder is synced once, after them. A new image is named only at its rename, so its sync
    // names its target.
    if (!g_steps.empty() && g_steps.front().rfind("filesystem f", 0) == 0)
        g_steps.erase(g_steps.begin());
    // Six syncs, six renames and one folder sync make 13 entries once the optional file system
    // entry is taken off.
    ASSERT_EQ(g_steps.size(), 2u * kFiles + 1);
    std::set<std::string> synced;
    // The syncs may come in any order, so entries 0 to 5 go into a set. The renames must follow
    // slot order: for i = 2, entry 8 has to be "rename f2.jpg".
    for (int i = 0; i < kFiles; ++i) {
        synced.insert(g_steps[i]);
        EXPECT_EQ(g_steps[kFiles + i], "rename f" + std::to_string(i) + ".jpg");
    }
    for (int i = 0; i < kFiles; ++i)
        EXPECT_TRUE(synced.contains("sync f" + std::to_string(i) + ".jpg")) << i;
    EXPECT_EQ(g_steps.back(), "folder batch");
    // The replaced files are let go: none is held open, keeping its blocks from the file system.
    EXPECT_EQ(HeldDeletedFiles(dir_.path() / "batch"), std::vector<std::string>{});
    // Still six entries, so the commit left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), kFiles);
}

TEST_F(SaveBatch, AFailedRenameStaysWithItsFile) {
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", i)), batch, nullptr, nullptr), 0u);
    // The second file became a folder meanwhile: its new image cannot be renamed over it.
    fs::remove(File("batch", 1));
    // A file cannot be renamed over a folder, and the inner folder also keeps this one from being
    // empty.
    fs::create_directories(fs::path(File("batch", 1)) / "inside");
    std::array<uint32_t, 3> results{};
    CvTagIoCommitBatch(batch, results.data());
    CvTagIoFreeSaveBatch(batch);
    // The error sits in slot 1, and slot 2 is still saved, so the commit carries on after a
    // failure. 4 is also what a single save returns when its target stays held.
    EXPECT_EQ(results, (std::array<uint32_t, 3>{0, 4, 0}));
    EXPECT_TRUE(fs::is_directory(File("batch", 1)));
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", File("batch", 2)}).out, "sun\n");
    // The two pictures and the folder: the image that could not be renamed has left no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), 3);
}

TEST_F(SaveBatch, NothingToSaveOrNotCommittedLeavesTheFiles) {
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    const std::string unchanged = File("batch", 0);
    WriteAll(unchanged, ReadAll(original_));
    int32_t slot = 7;
    // Nothing was inserted, so closing succeeds but adds nothing to the batch, which the slot -1
    // reports.
    EXPECT_EQ(CvTagIoCloseInto(CvTagIoOpenByFilenameA(unchanged.c_str(), "a", "rb+", 0), batch, &slot, nullptr), 0u);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(CvTagIoCloseInto(nullptr, batch, &slot, nullptr), 1u);
    ASSERT_EQ(CvTagIoCloseInto(Job(File("batch", 1)), batch, &slot, nullptr), 0u);
    // The unchanged file and the null handle took no slot, so the first real save gets slot 0.
    EXPECT_EQ(slot, 0);
    // Freeing without a commit drops the pending image; the picture on disk keeps its old bytes.
    CvTagIoFreeSaveBatch(batch);
    EXPECT_EQ(ReadAll(File("batch", 1)), ReadAll(original_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "batch"), fs::directory_iterator()), 2);
}

// Uses no fixture, so it runs without ImageMagick and exiftool; the digest still comes from the
// sha1sum tool.
TEST(SaveBytes, TheWriterBenchJobWritesTheBytesItAlwaysHas) {
    TempDir dir;
    auto job = [&](const std::string &path) {
        WriteAll(path, kBenchPicture);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 1);
        EXPECT_NE(h, nullptr);
        if (h) {
            CvTagIoProbeMakernoteEndianism(h, 2);
            EXPECT_EQ(CvTagIoInsertExifXml(h, kBenchExif), 1);
            EXPECT_EQ(CvTagIoInsertIptcXml(h, kBenchIptc), 1);
            EXPECT_EQ(CvTagIoInsertXmp(h, kBenchXmp), 1);
            EXPECT_EQ(CvTagIoInsertCvXml(h, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"), 1);
        }
        return h;
    };
    const std::string one = dir / "one.jpg", batched = dir / "batched.jpg";
    ASSERT_EQ(CvTagIoClose(job(one), nullptr, 1, nullptr), 0u);
    CvTagIoSaveBatch *batch = CvTagIoNewSaveBatch();
    ASSERT_EQ(CvTagIoCloseInto(job(batched), batch, nullptr, nullptr), 0u);
    uint32_t result = 99;
    CvTagIoCommitBatch(batch, &result);
    CvTagIoFreeSaveBatch(batch);
    EXPECT_EQ(result, 0u);
    // sha1sum prints 40 hex digits and then the file name, so the name is cut off before
    // comparing. Both ways of saving must match the same digest.
    for (const std::string &file : {one, batched})
        EXPECT_EQ(cvtest::Run({"sha1sum", file}).out.substr(0, 40), kBenchJobSha1) << file;
}

} // namespace
