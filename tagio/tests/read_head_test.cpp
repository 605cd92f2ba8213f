// A JPEG opened only for reading holds just its head: what it yields must be what the whole file yields,
// and a save through such a handle must still write the whole file.
#include "handle.h"
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cvtagio;
using namespace cvtagio_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that a JPEG handle opened for reading gives the same answers as a handle over the whole
// file's bytes. The table test pins down where JpegMetadataEnd stops on small hand-made byte runs.
// The fixture tests build a large tagged picture with outside tools, open it by name, and compare
// presence flags and extracted texts as one joined string. The last test inserts XMP through a
// reading handle and through an updating one, and expects both saved files to be equal byte for
// byte.
std::string Take(char *xml) {
    // An absent text becomes a visible word, so it cannot compare equal to a text that is there
    // but empty.
    std::string s = xml ? xml : "<none>";
    CvMarkup_xml_free(xml);
    return s;
}

// Everything the extraction bench takes from a handle.
std::string Extracted(Handle *h) {
    return std::to_string(CvTagIoPresent(h)) + "\n" + Take(CvTagIoExtractXmp(h)) + "\n" +
           Take(CvTagIoExtractExifXml(h, 0, nullptr, 0)) + "\n" + Take(CvTagIoExtractIptcXml(h)) + "\n" +
           Take(CvTagIoExtractCvXml(h));
}

TEST(JpegMetadataEnd, StopsWhereTheReaderStops) {
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x04, 'a', 'b'};
    struct Case {
        const char *name;
        Bytes bytes;
        // Offset just past the bytes at which reading stops, or 0 when the data runs out before
        // that point is known.
        std::size_t end;
    };
    // In the first case the length 4 counts its own two bytes plus 'a' and 'b', so the next marker
    // starts at 8 and the end is 10. In "segment cut off" the length 8 would reach offset 12, but
    // there are 8 bytes, hence 0.
    const Case cases[] = {
        {"scan after a segment", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'a', 'b', 0xFF, 0xDA, 0x00}, 10},
        {"fill bytes before the scan", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xDA}, 6},
        {"end of image", {0xFF, 0xD8, 0xFF, 0xD9}, 4},
        {"segment cut off", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'a', 'b'}, 0},
        {"length cut off", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, 0},
        {"ends in fill bytes", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xFF}, 0},
        {"ends without a marker", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0x12, 0x34}, 0},
        {"a length below two stops the reader", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, 6},
        {"restart markers have no length", {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xDA}, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JpegMetadataEnd(c.bytes), c.end) << c.name;
}

class ReadHead : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("exiftool"))
            GTEST_SKIP() << "needs imagemagick and exiftool";
    }

    // A noisy picture (far larger than the first head) tagged in every compartment; `xmpBytes` of
    // description make the segments reach past the first head or past every head.
    std::string Picture(const std::string &name, std::size_t xmpBytes) {
        const std::string path = dir_ / name;
        EXPECT_EQ(cvtest::Run({"convert", "-size", "1024x768", "plasma:fractal", "-seed", "7", path}).exitCode, 0);
        std::vector<std::string> tag = {"exiftool",
                                        "-q",
                                        "-overwrite_original",
                                        "-XMP-dc:Title=Head",
                                        "-IPTC:Keywords=k1",
                                        "-IPTC:Keywords=k2",
                                        "-EXIF:Artist=Ann",
                                        "-EXIF:Model=Model"};
        // With 0 the description is left out altogether, so the metadata stays short.
        if (xmpBytes > 0)
            tag.push_back("-XMP-dc:Description=" + std::string(xmpBytes, 'd'));
        if (xmpBytes > 60000) // a second segment-filling compartment pushes the scan past the last head
            tag.push_back("-EXIF:ImageDescription=" + std::string(60000, 'e'));
        tag.push_back(path);
        EXPECT_EQ(cvtest::Run(tag).exitCode, 0);
        return path;
    }

    TempDir dir_;
};

TEST_F(ReadHead, YieldsWhatTheWholeFileYields) {
    struct Case {
        const char *name;
        std::size_t xmpBytes;
        bool partial;
    };
    const Case cases[] = {{"metadata inside the first head", 0, true},
                          {"metadata past the first head", 30000, true},
                          {"metadata past every head", 62000, false}};
    for (const Case &c : cases) {
        const std::string path = Picture(std::string(c.name) + ".jpg", c.xmpBytes);
        const Bytes whole = ReadAll(path);
        // 196608 bytes keep the file well above the 122000 bytes of long tag values in the last
        // case.
        ASSERT_GT(whole.size(), 3u * 65536) << c.name;
        Handle *head = CvTagIoOpenByFilenameA(path.c_str(), nullptr, "rb", 0);
        ASSERT_NE(head, nullptr) << c.name;
        EXPECT_EQ(head->input_partial, c.partial) << c.name;
        // For a case that reads the whole file, the added 1 turns the strict comparison into "at
        // most the file's size".
        EXPECT_LT(head->input.Size(), c.partial ? whole.size() : whole.size() + 1) << c.name;
        Handle *all = OpenMemory(whole, nullptr);
        const std::string expected = Extracted(all);
        // Two handles that both yield nothing would also compare equal; finding the XMP title
        // proves that there was something to read.
        EXPECT_NE(expected.find("Head"), std::string::npos) << c.name;
        EXPECT_EQ(Extracted(head), expected) << c.name;
        CvTagIoClose(all, nullptr, 0, nullptr);
        CvTagIoClose(head, nullptr, 0, nullptr);
    }
}

TEST_F(ReadHead, SaveThroughAReadingHandleWritesTheWholeFile) {
    const std::string path = Picture("read.jpg", 0);
    const std::string other = dir_ / "update.jpg";
    // Both files start from the same bytes, so a difference after the saves can come only from the
    // open mode.
    WriteAll(other, ReadAll(path));
    const char *xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
    for (const auto &[file, mode] : {std::pair{path, "rb"}, std::pair{other, "rb+"}}) {
        Handle *h = CvTagIoOpenByFilenameA(file.c_str(), nullptr, mode, 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertXmp(h, xmp), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    }
    EXPECT_EQ(ReadAll(path), ReadAll(other));
    // Just the XMP was replaced, so the IPTC and EXIF values written by exiftool must still be
    // there.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", "-EXIF:Artist", path}).out, "k1, k2\nAnn\n");
    EXPECT_EQ(cvtest::Run({"convert", path, "-format", "%wx%h", "info:"}).out, "1024x768");
}

} // namespace
