// exif XML back to EXIF data: files tagged by exiftool go through extract, insert and save and are
// read again by exiftool and exiv2; the layout rules are checked on blocks built here.
#include "byte_source.h"
#include "exif_xml.h"
#include "handle.h"
#include "test_util.h"
#include "text_buffer.h"
#include "xml_to_exif.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cstring>
#include <memory>

using namespace cvtagio;
using namespace cvtagio_test;

namespace {

// Checks the way from exif XML back to EXIF bytes on two levels. The file tests tag pictures with
// exiftool, take the XML out with ExtractXml, put it back, often edited by Replace, with
// InsertXml, and let outside tools read the result. The layout tests call XmlToExif on a Block
// built in memory and walk the directories in its data with ReadDir and ValueOf. Refused inserts
// are checked by their error code and by the file's bytes staying the same.
bool HaveTools() {
    return HaveTool("exiftool") && HaveTool("convert") && HaveTool("identify");
}

// Opens for reading and closes without saving, so the file is not touched. A file that cannot be
// opened and one without a text both give an empty string.
std::string ExtractXml(const std::string &path) {
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb", 0);
    if (!h)
        return {};
    char *xml = CvTagIoExtractExifXml(h, 0, "xML4", 32);
    std::string out = xml ? xml : "";
    CvMarkup_xml_free(xml);
    CvTagIoClose(h, nullptr, 0, nullptr);
    return out;
}

// Inserts the XML and saves; returns the insert's error (0 when it and the save succeeded).
std::uint32_t InsertXml(const std::string &path, const std::string &xml) {
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
    // Sets a failed open apart from the codes the tests expect, such as 6, 30, 35 and 40.
    if (!h)
        return 0xFFFF;
    if (!CvTagIoInsertExifXml(h, xml.c_str())) {
        // The code is kept in the handle, so it has to be read before the close.
        const std::uint32_t code = CvTagIoGetLastError(h);
        CvTagIoClose(h, nullptr, 0, nullptr);
        return code;
    }
    return CvTagIoClose(h, nullptr, 1, nullptr);
}

// With -a exiftool keeps duplicate tags and with -G1 it names the directory of each, so a tag that
// moved to another directory shows up as a difference.
std::string ExifView(const std::string &path) {
    return cvtest::Run({"exiftool", "-a", "-G1", "-s", "-EXIF:all", path}).out;
}

// The format and size identify reads in the file's EXIF thumbnail, as exiftool extracts it.
std::string ThumbnailFormat(const TempDir &dir, const std::string &path) {
    const std::string thumb = dir / "extracted.jpg";
    cvtest::WriteFile(thumb, cvtest::Run({"exiftool", "-b", "-ThumbnailImage", path}).out);
    return cvtest::Run({"identify", thumb}).out;
}

// A digest of the file's pixels as ImageMagick decodes them (equal pixels, equal digest).
std::size_t PixelDigest(const std::string &path) {
    // "rgb:-" writes the raw samples to standard output, so metadata and file layout do not enter
    // the digest.
    return std::hash<std::string>{}(cvtest::Run({"convert", path, "rgb:-"}).out);
}

// Changes the first match and leaves later ones. A missing pattern counts as a test failure;
// otherwise the test would go on with unedited text and prove nothing.
std::string Replace(std::string s, const std::string &from, const std::string &to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// The photo of the issue: Make, Model, ExposureTime 1/250, FNumber 2.8 and a GPS latitude.
std::string TaggedJpeg(const TempDir &dir, const std::string &name, const std::vector<std::string> &extra = {}) {
    const std::string jpg = dir / name;
    cvtest::Run({"convert", "-size", "64x48", "gradient:red-blue", jpg});
    std::vector<std::string> tag{"exiftool",
                                 "-q",
                                 "-overwrite_original",
                                 "-Make=Canon",
                                 "-Model=EOS 5",
                                 "-ExposureTime=1/250",
                                 "-FNumber=2.8",
                                 "-GPSLatitude=48.5",
                                 "-GPSLatitudeRef=N",
                                 "-InteropIndex=R98"};
    tag.insert(tag.end(), extra.begin(), extra.end());
    tag.push_back(jpg);
    cvtest::Run(tag);
    return jpg;
}

// The block starts without EXIF bytes, so the layout found in its data afterwards comes from the
// XML, the byte order and the flags given here.
std::unique_ptr<Block> RebuiltFrom(const std::string &xml, bool be, std::uint32_t flags) {
    auto b = std::make_unique<Block>("EXIF");
    b->big_endian = be;
    b->flags = flags;
    b->xml = NewTextBuffer(xml, "test");
    EXPECT_EQ(XmlToExif(*b, nullptr, std::nullopt), 0u);
    return b;
}

struct DirView {
    std::vector<std::uint16_t> tags;
    // Offset of the next directory, read from behind the last entry; 0 means that none follows.
    std::uint32_t link = 0;
};

// A directory is a 2-byte count, 12 bytes for each entry and a 4-byte link. With two entries at
// offset 8, the entries start at 10 and 22 and the link is at 34.
DirView ReadDir(const Block &b, std::uint32_t at) {
    const ByteSource src(b.data);
    DirView d;
    std::uint16_t n = 0;
    EXPECT_TRUE(src.U16At(at, b.big_endian, n));
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t tag = 0;
        src.U16At(at + 2 + i * 12, b.big_endian, tag);
        d.tags.push_back(tag);
    }
    src.U32At(at + 2 + n * 12, b.big_endian, d.link);
    return d;
}

// The value field of the entry `tag` in the directory at `dir`.
std::uint32_t ValueOf(const Block &b, std::uint32_t dir, std::uint16_t tag) {
    // The field is the last 4 bytes of the 12-byte entry and is read as one 32-bit number. That
    // suits offsets and long values; a short value in a big-endian block would come out shifted by
    // 16 bits.
    const ByteSource src(b.data);
    std::uint16_t n = 0;
    src.U16At(dir, b.big_endian, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t t = 0;
        std::uint32_t v = 0;
        src.U16At(dir + 2 + i * 12, b.big_endian, t);
        src.U32At(dir + 2 + i * 12 + 8, b.big_endian, v);
        if (t == tag)
            return v;
    }
    ADD_FAILURE() << "no entry " << tag;
    return 0;
}

// Opens the root element and the first Description, which holds the tiff elements; the text added
// to it has to close both.
const char *const kHead =
    "<cv:exif xmlns:cv=\"c\" xmlns:rdf=\"r\">\n<rdf:Description rdf:about=\"\" xmlns:tiff=\"t\">\n";

} // namespace

TEST(XmlToExif, UnchangedXmlKeepsExiftoolsViewAndAnEditShows) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = TaggedJpeg(dir, "a.jpg");
    const std::string before = ExifView(jpg);
    const std::string xml = ExtractXml(jpg);
    // The space after GPSLatitude keeps GPSLatitudeRef from matching.
    const std::size_t make = xml.find("<tiff:Make"), model = xml.find("<tiff:Model"),
                      exposure = xml.find("<exif:ExposureTime"), fnumber = xml.find("<exif:FNumber"),
                      latitude = xml.find("<exif:GPSLatitude ");
    ASSERT_NE(latitude, std::string::npos) << xml;
    // A failed search gives the largest possible position, so this chain of comparisons, with the
    // last one known to be found, also proves that the others were found.
    EXPECT_TRUE(make < model && model < exposure && exposure < fnumber && fnumber < latitude) << xml;

    ASSERT_EQ(InsertXml(jpg, xml), 0u);
    EXPECT_EQ(ExifView(jpg), before);
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", jpg}).out.find("ERROR"), std::string::npos);

    // The edit starts from the XML taken before the first save, so this also shows that a rebuilt
    // file accepts it again.
    ASSERT_EQ(InsertXml(jpg, Replace(xml, ">1/250<", ">1/125<")), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ExposureTime", jpg}).out, "1/125\n");
    // The whole view is compared with one value replaced, so a change to some other tag would fail
    // here.
    EXPECT_EQ(ExifView(jpg), Replace(before, ": 1/250", ": 1/125"));
}

TEST(XmlToExif, BigEndianFileRebuildsBigEndian) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = TaggedJpeg(dir, "mm.jpg", {"-ExifByteOrder=Big-endian"});
    const std::string before = ExifView(jpg);
    const std::vector<std::string> order{"exiftool", "-s3", "-ExifByteOrder", jpg};
    ASSERT_EQ(cvtest::Run(order).out, "Big-endian (Motorola, MM)\n");
    ASSERT_EQ(InsertXml(jpg, ExtractXml(jpg)), 0u);
    EXPECT_EQ(ExifView(jpg), before);
    EXPECT_EQ(cvtest::Run(order).out, "Big-endian (Motorola, MM)\n");
    // exiv2 is a second, independent reader and is optional: without it this check is left out and
    // the test goes on.
    if (HaveTool("exiv2")) {
        EXPECT_NE(cvtest::Run({"exiv2", "-pa", jpg}).out.find("Exif.Photo.ExposureTime"), std::string::npos);
    }

    const auto owned =
        RebuiltFrom(std::string(kHead) + "<tiff:Orientation cv:id=\"0x112\" cv:type=\"short\" cv:count=\"1\" "
                                         ">1</tiff:Orientation>\n</rdf:Description>\n</cv:exif>",
                    true, 0);
    const Block &b = *owned;
    // 8 bytes of header, 2 of entry count and 12 for the single entry make 22.
    ASSERT_GE(b.data.size(), 22u);
    EXPECT_EQ(std::memcmp(b.data.data(), "MM\0\x2A\0\0\0\x08", 8), 0);
    // The inline short value stands first in its field, most significant byte first.
    EXPECT_EQ(b.data[18], 0x00);
    // The value field starts at 8 + 2 + 8 = 18, so the short value 1 is stored as 00 01 at 18 and
    // 19.
    EXPECT_EQ(b.data[19], 0x01);
}

TEST(XmlToExif, ThumbnailMovesWithTheGrowthAndIsDroppedPastTheSegmentLimit) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string thumb = dir / "t.jpg";
    cvtest::Run({"convert", "-size", "16x12", "gradient:green-yellow", thumb});
    const std::string jpg = TaggedJpeg(dir, "th.jpg", {"-ThumbnailImage<=" + thumb});
    const std::string xml = ExtractXml(jpg);
    // The leading "0" lets an empty answer, when there is no thumbnail, parse as 0 instead of
    // making stoul throw.
    const auto offset = [&] { return std::stoul("0" + cvtest::Run({"exiftool", "-s3", "-ThumbnailOffset", jpg}).out); };
    ASSERT_GT(offset(), 0u);
    // Builds on the first extracted XML, so a later call replaces the earlier description rather
    // than adding a second one. The element goes in front of the first closing Description, among
    // the tiff elements.
    const auto described = [&](std::size_t length) {
        return Replace(xml, "</rdf:Description>",
                       "\t<tiff:ImageDescription cv:id=\"0x10e\" cv:type=\"ascii\" >" + std::string(length, 'd') +
                           "</tiff:ImageDescription>\n</rdf:Description>");
    };
    // Five characters and the closing zero take 6 bytes, too many for the 4-byte value field. Both
    // descriptions are thus stored outside their entry, and the growth is exactly the difference
    // in length, 2006 - 6 = 2000.
    ASSERT_EQ(InsertXml(jpg, described(5)), 0u);
    const unsigned long before = offset();
    ASSERT_NE(ThumbnailFormat(dir, jpg).find("JPEG 16x12"), std::string::npos);

    // 2000 more bytes of EXIF values: the thumbnail's offset grows by 2000.
    ASSERT_EQ(InsertXml(jpg, described(2005)), 0u);
    EXPECT_EQ(offset(), before + 2000);
    EXPECT_NE(ThumbnailFormat(dir, jpg).find("JPEG 16x12"), std::string::npos);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ExposureTime", jpg}).out, "1/250\n");

    // Past the segment limit the thumbnail goes and the values stay.
    const std::string huge = Replace(xml, "</rdf:Description>",
                                     "\t<tiff:ImageDescription cv:id=\"0x10e\" cv:type=\"ascii\" cv:count=\"65000\" >" +
                                         std::string(64999, 'h') + "</tiff:ImageDescription>\n</rdf:Description>");
    // A JPEG segment length has 16 bits, so 65000 bytes of text leave too little room for the
    // thumbnail next to the other values.
    ASSERT_EQ(InsertXml(jpg, huge), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ThumbnailOffset", jpg}).out, "");
    // 64999 characters and the line break that exiftool adds.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ImageDescription", jpg}).out.size(), 65000u);
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", jpg}).out.find("ERROR"), std::string::npos);
}

TEST(XmlToExif, ValuesPastTheLimitFailAndLeaveTheFileAsItWas) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = TaggedJpeg(dir, "big.jpg");
    const std::string xml = ExtractXml(jpg);
    // Taken before the refused inserts, to show that none of them changes a byte of the file.
    const std::vector<std::uint8_t> bytes = ReadAll(jpg);
    struct Case {
        const char *what;
        std::string element;
    } cases[] = {
        {"IFD0 text", "<tiff:Artist cv:id=\"0x13b\" cv:type=\"ascii\" >" + std::string(70000, 'a') + "</tiff:Artist>"},
        {"encoded IFD0 value with a huge count",
         "<tiff:Artist cv:id=\"0x13b\" cv:type=\"undefined\" cv:count=\"4000000000\" cv:encoding=\"binhex\" "
         ">QUJD=</tiff:Artist>"},
        {"two IFD0 values", "<tiff:Artist cv:id=\"0x13b\" cv:type=\"ascii\" >" + std::string(40000, 'a') +
                                "</tiff:Artist><tiff:Copyright cv:id=\"0x8298\" cv:type=\"ascii\" >" +
                                std::string(40000, 'c') + "</tiff:Copyright>"},
    };
    // The first case passes the limit with one text. The second holds a few characters, so it is
    // the declared count of 4000000000 that goes too far. In the third, each value of 40000 would
    // fit, but the two together do not.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InsertXml(jpg, Replace(xml, "</rdf:Description>", c.element + "</rdf:Description>")), 6u);
        EXPECT_EQ(ReadAll(jpg), bytes);
    }
    // An EXIF value past its limit fails as well.
    const std::string exif_value =
        "<exif:UserComment cv:id=\"0x9286\" cv:type=\"undefined\" >" + std::string(66000, 'u') + "</exif:UserComment>";
    // Placed in front of ExposureTime, the long value belongs to the EXIF directory, while the
    // cases above fill IFD0.
    EXPECT_EQ(InsertXml(jpg, Replace(xml, "<exif:ExposureTime", exif_value + "<exif:ExposureTime")), 6u);
    EXPECT_EQ(ReadAll(jpg), bytes);
    // A text value that runs to the end of the XML.
    EXPECT_EQ(InsertXml(jpg, std::string(kHead) + "<tiff:Artist cv:id=\"0x13b\" cv:type=\"ascii\">abc"), 30u);
    EXPECT_EQ(ReadAll(jpg), bytes);
}

TEST(XmlToExif, TiffStripsAreAddedBackAndTheFileReadsTheSame) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    // 16 rows at 4 rows a strip give several strips whose offsets must be carried over, once in
    // each byte order.
    for (const char *endian : {"LSB", "MSB"}) {
        SCOPED_TRACE(endian);
        const std::string tif = dir / (std::string(endian) + ".tif");
        cvtest::Run({"convert", "-size", "16x16", "gradient:red-blue", "-define", "tiff:rows-per-strip=4", "-define",
                     "tiff:endian=" + std::string(endian), tif});
        cvtest::Run(
            {"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-ExposureTime=1/250", "-GPSLatitude=1.5", tif});
        // The strips move with the directories' new sizes; every other field reads the same.
        const auto view = [&] {
            // The text from the tag name to the end of the line is cut out, because the offsets
            // may rightly change; the line's group name stays in the view on both sides.
            std::string v = ExifView(tif);
            const std::size_t at = v.find("StripOffsets");
            return at == std::string::npos ? v : v.erase(at, v.find('\n', at) - at);
        };
        const std::string before = view();
        const std::size_t pixels = PixelDigest(tif);
        ASSERT_EQ(InsertXml(tif, Replace(ExtractXml(tif), ">1/250<", ">1/125<")), 0u);
        EXPECT_EQ(view(), Replace(before, ": 1/250", ": 1/125"));
        // Equal pixels show that the new strip offsets lead to the right image data, which the
        // view leaves out.
        EXPECT_EQ(PixelDigest(tif), pixels);
    }
}

TEST(XmlToExif, LayoutOfDirectories) {
    const std::string gps_lat = "<exif:GPSLatitude cv:id=\"0x2\" cv:type=\"rational\" cv:count=\"3\" "
                                "><rdf:Seq><rdf:li>1/1</rdf:li><rdf:li>2/1</rdf:li><rdf:li>3/1</rdf:li></rdf:Seq>"
                                "</exif:GPSLatitude>\n";
    // Only tiff elements: IFD0 without pointers and a zero link.
    {
        const auto owned = RebuiltFrom(
            std::string(kHead) + "<tiff:Make cv:id=\"0x10f\" cv:type=\"ascii\" >Canon</tiff:Make>\n"
                                 "<tiff:StripOffsets cv:id=\"0x111\" cv:type=\"long\" >8</tiff:StripOffsets>\n"
                                 "</rdf:Description>\n</cv:exif>",
            false, kFlagQuadSubdirs);
        const Block &b = *owned;
        // IFD0 starts at 8, right behind the header.
        const DirView d = ReadDir(b, 8);
        // The strip offsets element is in the XML but gets no entry: such offsets describe a place
        // in the file, not a value to copy from the text.
        EXPECT_EQ(d.tags, std::vector<std::uint16_t>{0x010F});
        EXPECT_EQ(d.link, 0u);
    }
    // GPS elements with either prefix land in the GPS directory; one whose name is not its row's is
    // dropped; the Interoperability elements make a two-entry directory behind the EXIF values.
    {
        const std::string xml =
            std::string(kHead) + "<tiff:Make cv:id=\"0x10f\" cv:type=\"ascii\" >Canon</tiff:Make>\n" +
            "</rdf:Description>\n<rdf:Description rdf:about=\"\" xmlns:exif=\"e\">\n"
            "<exif:ExposureTime cv:id=\"0x829a\" cv:type=\"rational\" cv:count=\"1\" >1/250</exif:ExposureTime>\n"
            "<exif:InteroperabilityIndex cv:id=\"0x1\" cv:type=\"ascii\" cv:count=\"4\" "
            ">R98</exif:InteroperabilityIndex>\n"
            "<exif:InteroperabilityVersion cv:id=\"0x2\" cv:type=\"undefined\" cv:count=\"4\" "
            ">0100</exif:InteroperabilityVersion>\n"
            "<gps:GPSLatitudeRef cv:id=\"0x1\" cv:type=\"ascii\" cv:count=\"2\" >N</gps:GPSLatitudeRef>\n" +
            gps_lat +
            "<exif:Altitude cv:id=\"0x6\" cv:type=\"rational\" cv:count=\"1\" >5/1</exif:Altitude>\n"
            "</rdf:Description>\n</cv:exif>";
        // The directories and their contents must be the same under different alignment and
        // padding flags; just the places may differ.
        for (const std::uint32_t flags : {0u, kFlagEvenSubdirs | kFlagPadOdd, kFlagQuadSubdirs | kFlagPadOdd}) {
            SCOPED_TRACE(flags);
            const auto owned = RebuiltFrom(xml, false, flags);
            const Block &b = *owned;
            const DirView ifd0 = ReadDir(b, 8);
            // The XML has no elements for the pointers 0x8769 and 0x8825; the rebuild adds them
            // because there are EXIF and GPS values to point to.
            EXPECT_EQ(ifd0.tags, (std::vector<std::uint16_t>{0x010F, 0x8769, 0x8825}));
            const std::uint32_t exif = ValueOf(b, 8, 0x8769), gps = ValueOf(b, 8, 0x8825);
            if (flags & kFlagQuadSubdirs) {
                EXPECT_EQ(exif % 4, 0u);
                EXPECT_EQ(gps % 4, 0u);
            }
            // 0xA005 is the added pointer to the Interoperability directory. The Altitude element,
            // whose name does not match GPS tag 6, is missing from the GPS directory but appears
            // here as 0x0006.
            EXPECT_EQ(ReadDir(b, exif).tags, (std::vector<std::uint16_t>{0x829A, 0xA005, 0x0006}));
            const std::uint32_t interop = ValueOf(b, exif, 0xA005);
            // The Interoperability directory lies between the EXIF and the GPS directory.
            EXPECT_GT(interop, exif);
            EXPECT_LT(interop, gps);
            EXPECT_EQ(ReadDir(b, interop).tags, (std::vector<std::uint16_t>{1, 2}));
            EXPECT_EQ(ReadDir(b, gps).tags, (std::vector<std::uint16_t>{1, 2}));
            // Read back, the rebuilt block gives the same elements.
            Block again("EXIF");
            // Just the bytes are handed over, so whatever the extraction finds comes from the
            // rebuilt layout and not from the XML it was made of.
            again.data = b.data;
            ASSERT_EQ(ExifToXml(again, 0, 0, "test", 32), 0u);
            const std::string text = again.xml;
            EXPECT_NE(text.find(">1/250</exif:ExposureTime>"), std::string::npos) << text;
            EXPECT_NE(text.find("<exif:InteroperabilityVersion"), std::string::npos) << text;
            EXPECT_NE(text.find("<rdf:li>3/1</rdf:li>"), std::string::npos) << text;
        }
    }
}

TEST(XmlToExif, KeptMakerNoteIsWrittenLastUnlessExtractionLeftItOut) {
    const std::string xml =
        std::string(kHead) + "</rdf:Description>\n<rdf:Description rdf:about=\"\" xmlns:exif=\"e\">\n" +
        "<exif:ExposureTime cv:id=\"0x829a\" cv:type=\"rational\" cv:count=\"1\" >1/250</exif:ExposureTime>\n"
        "\t<exif:MakerNote xmlns:unknown=\"u\" cv:type=\"none\" cv:id=\"0x927c\">\n"
        "\t<unknown:Blob cv:type=\"undefined\" cv:count=\"5\" cv:id=\"0\" >XXXXX</unknown:Blob>\n"
        "\t</exif:MakerNote>\n"
        "<exif:FNumber cv:id=\"0x829d\" cv:type=\"rational\" cv:count=\"1\" >28/10</exif:FNumber>\n"
        "</rdf:Description>\n</cv:exif>";
    const std::string note = "any maker's bytes";
    Block b("EXIF");
    b.flags = kFlagPadOdd;
    // These bytes, not the XXXXX of the XML element, are what the rebuild has to write as the
    // note.
    b.maker_note.assign(note.begin(), note.end());
    b.xml = NewTextBuffer(xml, "test");
    ASSERT_EQ(XmlToExif(b, nullptr, std::nullopt), 0u);
    const std::uint32_t exif = ValueOf(b, 8, 0x8769);
    // In the XML the MakerNote element stands between ExposureTime and FNumber, yet its entry
    // 0x927C comes last.
    EXPECT_EQ(ReadDir(b, exif).tags, (std::vector<std::uint16_t>{0x829A, 0x829D, 0x927C}));
    const std::uint32_t at = ValueOf(b, exif, 0x927C);
    // Checked with ASSERT because the iterators in the next step would otherwise run past the end
    // of the data.
    ASSERT_LE(at + note.size(), b.data.size());
    EXPECT_EQ(std::string(b.data.begin() + at, b.data.begin() + at + note.size()), note);
    // The note has 17 bytes, so kFlagPadOdd adds one and the data ends at at + 18.
    EXPECT_EQ(b.data.size(), at + note.size() + 1) << "the odd-sized note is padded";

    // Extracted with "no copy", the rebuild writes no note.
    Block fresh("EXIF");
    fresh.data = b.data;
    ASSERT_EQ(ExifToXml(fresh, 0, kExifNoMakerNoteCopy, "test", 32), 0u);
    EXPECT_TRUE(fresh.maker_note.empty());
    Block rebuilt("EXIF");
    // The note left empty by the extraction is passed on as it is, so the rebuild has nothing to
    // write and adds no 0x927C entry.
    rebuilt.maker_note = fresh.maker_note;
    rebuilt.xml = ShareText(fresh.xml);
    ASSERT_EQ(XmlToExif(rebuilt, nullptr, std::nullopt), 0u);
    EXPECT_EQ(ReadDir(rebuilt, ValueOf(rebuilt, 8, 0x8769)).tags, (std::vector<std::uint16_t>{0x829A, 0x829D}));
}

TEST(XmlToExif, ThumbnailDirectoryOffsetsShiftByTheMove) {
    // A thumbnail directory that stood at 100: one out-of-line value, the JPEG offset and length.
    Block thumb("THMB");
    std::vector<std::uint8_t> &d = thumb.data;
    // 2 bytes of count, 36 for three entries and 4 of link make 42, where the 8-byte rational
    // stands; the 4 bytes of JPEG data follow at 50.
    d.resize(2 + 3 * 12 + 4 + 8 + 4, 0);
    // Fills entry i at 2 + 12 * i, with tag, type, count and value at 0, 2, 4 and 8 bytes into it.
    auto entry = [&](int i, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Store16(&d[2 + i * 12], tag, false);
        Store16(&d[4 + i * 12], type, false);
        Store32(&d[6 + i * 12], count, false);
        Store32(&d[10 + i * 12], value, false);
    };
    Store16(&d[0], 3, false);
    // Offsets count from the start of the EXIF data, not of this block, hence the 100 added to the
    // place inside it.
    entry(0, 0x011A, 5, 1, 100 + 42);
    entry(1, 0x0201, 4, 1, 100 + 50);
    entry(2, 0x0202, 4, 1, 4);
    // The directory now stands at 130, having moved by 30. The two offsets follow, 142 to 172 and
    // 150 to 180, while the length 4 is a plain number and stays.
    EXPECT_TRUE(RelocateThumbnailIfd(thumb, 130, 30));
    EXPECT_EQ(Load32(&d[10], false), 172u);
    EXPECT_EQ(Load32(&d[22], false), 180u);
    EXPECT_EQ(Load32(&d[34], false), 4u);
    // A move by 0 leaves nothing to change, which the return value reports.
    EXPECT_FALSE(RelocateThumbnailIfd(thumb, 130, 0));
    // A value outside the thumbnail block cannot be moved.
    entry(0, 0x011A, 5, 1, 20);
    EXPECT_THROW(RelocateThumbnailIfd(thumb, 130, 30), TagIoError);
}

TEST(XmlToExif, InsertedTextIsHandedBackAndRefusalsKeepTheFile) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = TaggedJpeg(dir, "t.jpg");
    const std::string xml = Replace(ExtractXml(jpg), ">1/250<", ">1/60<");
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    // The insert works on a handle opened for reading, as it changes what the handle holds and not
    // the file.
    ASSERT_EQ(CvTagIoInsertExifXml(h, xml.c_str()), 1);
    char *back = CvTagIoExtractExifXml(h, 0, "xML4", 32);
    ASSERT_NE(back, nullptr);
    // The handle gives back the inserted text exactly, so white space and attribute order survive
    // without a rebuild.
    EXPECT_EQ(std::string(back), xml);
    CvMarkup_xml_free(back);
    CvTagIoClose(h, nullptr, 0, nullptr);

    // A PNG file has no place for EXIF data: the answer is the code that says the kind cannot hold it.
    const std::string png = dir / "a.png";
    cvtest::Run({"convert", "-size", "8x8", "xc:white", png});
    EXPECT_EQ(InsertXml(png, xml), 35u);

    // IPTC inside the EXIF data has no element in the XML: the rebuild is refused, not the IPTC lost.
    const std::uint8_t exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,    0xBB, 0x83, 7, 0, 8, 0, 0,
                                 0,   26,  0,  0, 0, 0, 0, 0, 0, 0x1C, 2,    0,    0, 2, 0, 2, 0};
    h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertExif(h, exif, sizeof exif), 1);
    // This save puts EXIF data holding IPTC into the file, so the insert below meets it there.
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    // Read after that save, so the comparison at the end covers the refused insert alone.
    const std::vector<std::uint8_t> bytes = ReadAll(jpg);
    EXPECT_EQ(InsertXml(jpg, xml), 40u);
    EXPECT_EQ(ReadAll(jpg), bytes);
}
