// JPEG compartments checked against real tools: the files are made by ImageMagick and tagged by exiftool.
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <algorithm>
#include <cstring>
#include <sstream>

using namespace cvtagio_test;

namespace {

// Runs the public C interface on a real JPEG and lets independent tools judge the result. SetUp
// makes a fresh picture for each test, carrying XMP, IPTC, EXIF and a Photoshop digest. A test
// then opens it by name, inserts or removes compartments, and closes the handle with 1 as third
// argument to store the changes, so the file may be checked only after CvTagIoClose. The checks
// read tags with exiftool and exiv2 and use Segments to look at the order of segments and the
// start of the scan.
class TagIoJpeg : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without the tools
        // reports a skip, not a failure.
        if (!HaveTool("convert") || !HaveTool("exiftool") || !HaveTool("exiv2"))
            GTEST_SKIP() << "needs imagemagick, exiftool and exiv2";
        path_ = dir_ / "a.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "gradient:red-blue", path_}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=OldTitle", "-IPTC:Keywords=kw1",
                               "-EXIF:Artist=Ann", "-EXIF:ImageDescription=Desc", "-Photoshop:IPTCDigest=new", path_})
                      .exitCode,
                  0);
    }

    // Offsets of the segments up to SOS: marker and identifier start.
    static std::vector<std::pair<std::uint8_t, std::string>> Segments(const std::vector<std::uint8_t> &f,
                                                                      std::size_t *sos = nullptr) {
        std::vector<std::pair<std::uint8_t, std::string>> out;
        std::size_t p = 2;
        while (p + 4 <= f.size() && f[p] == 0xFF) {
            const std::uint8_t m = f[p + 1];
            // The compressed data behind SOS has no length fields to step over, so the walk has to
            // end here. Without an SOS, *sos keeps its old value; callers preset it to 0 and
            // assert that it grew.
            if (m == 0xDA) {
                if (sos)
                    *sos = p;
                break;
            }
            const std::size_t len = f[p + 2] << 8 | f[p + 3];
            out.emplace_back(m, std::string(f.begin() + p + 4, f.begin() + p + 4 + std::min<std::size_t>(len - 2, 17)));
            p += 2 + len;
        }
        return out;
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(TagIoJpeg, InsertXmpAndOwnCompartmentKeepsScanDataAndTools) {
    const std::vector<std::uint8_t> before = ReadAll(path_);
    std::size_t sos_before = 0;
    Segments(before, &sos_before);
    ASSERT_GT(sos_before, 0u);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path_.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), CVTAGIO_HAS_XMP | CVTAGIO_HAS_EXIF | CVTAGIO_HAS_IPTC | CVTAGIO_HAS_PHOTOSHOP);
    char *xmp = CvTagIoExtractXmp(h);
    ASSERT_NE(xmp, nullptr);
    EXPECT_NE(std::strstr(xmp, "OldTitle"), nullptr);
    // A second extraction must give the same pointer, and each of the two results gets its own
    // free call.
    char *again = CvTagIoExtractXmp(h);
    EXPECT_EQ(again, xmp);
    CvMarkup_xml_free(again);
    CvMarkup_xml_free(xmp);

    const std::string new_xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>NewTitle</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
        "</x:xmpmeta>";
    // The 3000 trailing spaces make this a long replacement; InPlaceXmpKeepsTheSegmentLength
    // covers a short one.
    ASSERT_EQ(CvTagIoInsertXmp(h, (new_xmp + std::string(3000, ' ')).c_str()), 1);
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:tags xmlns:cv='http://ns.corvane.example/cvxml/1.0/'>own</cv:tags>"), 1);
    uint32_t present = 0;
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, &present), 0u);
    EXPECT_TRUE(present & CVTAGIO_HAS_CVMD);

    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", path_}).out, "NewTitle\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", "-EXIF:Artist", path_}).out, "kw1\nAnn\n");
    EXPECT_NE(cvtest::Run({"exiv2", "-px", path_}).out.find("NewTitle"), std::string::npos);
    EXPECT_NE(cvtest::Run({"exiv2", "-pa", path_}).out.find("Ann"), std::string::npos);

    const std::vector<std::uint8_t> after = ReadAll(path_);
    std::size_t sos_after = 0;
    const auto segs = Segments(after, &sos_after);
    ASSERT_GT(sos_after, 0u);
    // The scan has moved, so each file is compared from its own SOS offset to its end. The form
    // with four iterators also fails when the lengths differ.
    EXPECT_TRUE(std::equal(before.begin() + sos_before, before.end(), after.begin() + sos_after, after.end()));

    // XMP replaced where it stood; the new own segment joins right before the first DQT.
    std::vector<std::string> kinds;
    // Index 0 also means not found. If the own segment, the XMP segment or the DQT is missing, its
    // 0 makes one of the comparisons below fail.
    std::size_t dqt = 0, own = 0, xmp_at = 0, exif_at = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto &[m, id] = segs[i];
        // The !dqt test keeps the first DQT when the file has several.
        if (m == 0xDB && !dqt)
            dqt = i;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (m == 0xE1 && id.rfind("http://ns.corvane", 0) == 0)
            own = i;
        if (m == 0xE1 && id.rfind("http://ns.adobe.c", 0) == 0)
            xmp_at = i;
        if (m == 0xE1 && id.rfind("Exif", 0) == 0)
            exif_at = i;
    }
    EXPECT_EQ(own + 1, dqt);
    EXPECT_LT(exif_at, xmp_at);
    EXPECT_LT(xmp_at, own);

    // Reading it back through the library gives the own compartment.
    h = CvTagIoOpenByFilenameA(path_.c_str(), "s", "rb", 0);
    ASSERT_NE(h, nullptr);
    char *cv = CvTagIoExtractCvXml(h);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(std::string(cv), "<cv:tags xmlns:cv='http://ns.corvane.example/cvxml/1.0/'>own</cv:tags>");
    CvMarkup_xml_free(cv);
    // Equality, not a bit test: opened with "s", the handle must not report the XMP, EXIF or IPTC
    // that the file still holds.
    EXPECT_EQ(CvTagIoPresent(h), CVTAGIO_HAS_CVMD);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

TEST_F(TagIoJpeg, InPlaceXmpKeepsTheSegmentLength) {
    // exiftool pads its XMP packet, so a short new text fits into the old segment.
    const std::vector<std::uint8_t> before = ReadAll(path_);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path_.c_str(), "x", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    // An equal file size shows that the shorter text did not shrink the segment.
    EXPECT_EQ(ReadAll(path_).size(), before.size());
    // The new packet has no title, so exiftool prints the keyword line alone.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", "-IPTC:Keywords", path_}).out, "kw1\n");
}

TEST_F(TagIoJpeg, RemovingIptcKeepsOtherPhotoshopResources) {
    // exiftool stores an IPTC digest resource (0x0425) beside the IPTC resource.
    ASSERT_NE(cvtest::Run({"exiftool", "-s3", "-Photoshop:IPTCDigest", path_}).out, "");
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path_.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    // The call is refused with error 41, yet the handle stays usable: the IPTC calls and the
    // saving close below must still succeed.
    EXPECT_EQ(CvTagIoRemovePhotoshop(h), 0);
    EXPECT_EQ(CvTagIoGetLastError(h), 41u);
    uint32_t len = 0;
    ASSERT_NE(CvTagIoExtractIptc(h, &len), nullptr);
    EXPECT_GT(len, 0u);
    ASSERT_EQ(CvTagIoRemoveIptc(h), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", path_}).out, "");
    EXPECT_NE(cvtest::Run({"exiftool", "-s3", "-Photoshop:IPTCDigest", path_}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", "-EXIF:Artist", path_}).out, "OldTitle\nAnn\n");
    h = CvTagIoOpenByFilenameA(path_.c_str(), nullptr, "rb", 0);
    ASSERT_NE(h, nullptr);
    // The mask leaves the XMP and EXIF bits out of the comparison. The Photoshop bit must stay
    // set, because the digest resource outlives the IPTC resource.
    EXPECT_EQ(CvTagIoPresent(h) & (CVTAGIO_HAS_IPTC | CVTAGIO_HAS_PHOTOSHOP), CVTAGIO_HAS_PHOTOSHOP);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

TEST_F(TagIoJpeg, RemovingXmpDropsOnlyItsSegment) {
    const std::vector<std::uint8_t> before = ReadAll(path_);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path_.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    uint32_t exif_len = 0;
    ASSERT_NE(CvTagIoExtractExif(h, &exif_len), nullptr);
    ASSERT_EQ(CvTagIoRemoveXmp(h), 1);
    // The presence bit drops as soon as the compartment is removed, before anything is written to
    // the file.
    EXPECT_EQ(CvTagIoPresent(h) & CVTAGIO_HAS_XMP, 0u);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const std::vector<std::uint8_t> after = ReadAll(path_);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP:all", path_}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", "-EXIF:Artist", path_}).out, "kw1\nAnn\n");
    // A smaller file shows that the segment was taken out, not blanked in place.
    EXPECT_LT(after.size(), before.size());
}

TEST_F(TagIoJpeg, NewFileGetsSegmentsInSlotOrderBeforeDqt) {
    // Stripping the metadata first leaves no old segment whose place an insertion could take over,
    // so the library has to choose the positions itself.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-all=", path_}).exitCode, 0);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path_.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), 0u);
    // The own compartment is inserted before XMP, but the file must hold XMP first: the order
    // comes from the slots, not from the calls.
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<own/>"), 1);
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const auto segs = Segments(ReadAll(path_));
    std::vector<std::string> order;
    for (const auto &[m, id] : segs)
        order.push_back(m == 0xE1 ? id.substr(0, 17) : m == 0xDB ? "DQT" : "other");
    const auto dqt = std::find(order.begin(), order.end(), "DQT");
    // Guards the two reads below, which step back from the DQT by one and two entries and would
    // otherwise leave the vector.
    ASSERT_GE(dqt - order.begin(), 2);
    EXPECT_EQ(*(dqt - 2), "http://ns.adobe.c");
    EXPECT_EQ(*(dqt - 1), "http://ns.corvane");
    // jpeginfo reports the one file OK.
    std::istringstream check(cvtest::Run({"jpeginfo", "-c", path_}).out);
    // Counts the output lines that contain OK; one file must give exactly one.
    int ok = 0;
    for (std::string line; std::getline(check, line);)
        ok += line.find("OK") != std::string::npos;
    EXPECT_EQ(ok, 1);
}

} // namespace
