// EXIF to XML: hand-made TIFF blocks for the layout and the bounds, and a JPEG tagged by exiftool for
// the values.
#include "exif_xml.h"
#include "handle.h"
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cmath>
#include <cstring>

using namespace cvtagio;
using namespace cvtagio_test;

namespace {

// Builds a little- or big-endian TIFF block: header, then directories placed where the test says.
class TiffBuilder {
public:
    // The block opens with the order mark written twice, "II" or "MM", then the number 42 and the
    // offset of IFD0, both in the chosen order. That is 8 bytes in all, so whatever a test appends
    // next is IFD0.
    explicit TiffBuilder(bool be) : be_(be) {
        const std::uint8_t mark = be ? 'M' : 'I';
        const std::uint8_t head[] = {mark, mark};
        bytes.insert(bytes.end(), head, head + 2);
        U16(42);
        U32(8);
    }
    void U16(std::uint16_t v) {
        std::uint8_t b[2];
        Store16(b, v, be_);
        bytes.insert(bytes.end(), b, b + 2);
    }
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        Store32(b, v, be_);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Twelve bytes make one directory entry: tag, type, count and a 32-bit field that holds either
    // the value or its offset from the start of the block. A short passed as the value lands in
    // the first two bytes of that field in little-endian order, but in the last two in big-endian
    // order.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    // An entry with up to four inline bytes, stored as they stand.
    void InlineEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const char *raw) {
        U16(tag);
        U16(type);
        U32(count);
        std::uint8_t b[4] = {};
        // Copying stops before the terminator and the zeroed array supplies it: "Cam" becomes four
        // bytes ending in 0, in line with its count of 4, while "0100" fills all four and has no
        // terminator.
        std::memcpy(b, raw, std::min<std::size_t>(4, std::strlen(raw)));
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Rational(std::uint32_t n, std::uint32_t d) {
        U32(n);
        U32(d);
    }
    // Its size is also the write position: a test pads with resize to bring the next directory to
    // a fixed offset. The new size must not be below the current one, or bytes already written are
    // cut off.
    std::vector<std::uint8_t> bytes;

private:
    bool be_;
};

// IFD0 (Make, Model, EXIF and GPS pointers), EXIF (ExposureTime, FNumber, 0xA4FF, Interop pointer),
// Interop (two entries) and GPS (GPSLatitude and 0x0020) directories, in the given byte order.
std::vector<std::uint8_t> SampleBlock(bool be, std::uint16_t interop_entries = 2) {
    // Offsets are worked out by hand: 2 bytes of count, 12 for each entry, 4 for the
    // next-directory offset. The finished block has 354 bytes. MalformedBlocksGiveTheirCodes
    // patches it by position, so a change of layout here has to be carried over to the offsets
    // there.
    TiffBuilder t(be);
    // Layout: IFD0 at 8 (4 entries: 2 + 48 + 4 = 54) -> 62; values from 62.
    t.U16(4);
    t.InlineEntry(0x010F, 2, 4, "Cam");
    // With its terminator the model takes 8 bytes, too many for the entry itself, so the entry
    // points to offset 200.
    t.Entry(0x0110, 2, 8, 200);
    t.Entry(0x8769, 4, 1, 100);
    t.Entry(0x8825, 4, 1, 300);
    t.U32(0);
    t.bytes.resize(100);
    // EXIF at 100: 4 entries -> 154; rationals at 154 and 162.
    t.U16(4);
    t.Entry(0x829A, 5, 1, 154);
    t.Entry(0x829D, 5, 1, 162);
    t.Entry(0xA4FF, 3, 1, 0);
    t.Entry(0xA005, 4, 1, 240);
    t.U32(0);
    t.Rational(1, 250);
    t.Rational(28, 10);
    t.bytes.resize(200);
    const char model[] = "Model-X";
    t.bytes.insert(t.bytes.end(), model, model + 8);
    t.bytes.resize(240);
    // With two entries this directory runs from 240 to 270, with three to 282. Both end before
    // 300, so the GPS directory stays where IFD0 points to it.
    t.U16(interop_entries);
    t.InlineEntry(0x0001, 2, 4, "R98");
    t.InlineEntry(0x0002, 7, 4, "0100");
    if (interop_entries > 2)
        t.InlineEntry(0x0003, 7, 4, "abcd");
    t.U32(0);
    t.bytes.resize(300);
    // GPS at 300: 2 entries -> 330; rationals at 330.
    t.U16(2);
    // Three rationals of 8 bytes run from 330 to 354, which is the very end of the block.
    t.Entry(0x0002, 5, 3, 330);
    t.Entry(0x0020, 3, 1, 7);
    t.U32(0);
    t.Rational(48, 1);
    t.Rational(51, 1);
    t.Rational(30, 1);
    return t.bytes;
}

// Returns a copy of the text, or an empty string when there is none, so that a failed conversion
// shows up as a failed search in the caller and not as a read through a null pointer.
std::string Convert(Block &b, std::uint32_t flags = 0) {
    const std::uint32_t code = ExifToXml(b, 0, flags, "test", 32);
    EXPECT_EQ(code, 0u);
    return b.xml ? std::string(b.xml) : std::string();
}

std::size_t At(const std::string &xml, const std::string &what) {
    return xml.find(what);
}

} // namespace

// Both byte orders must give the same run of elements. IFD0 entries go into the tiff description;
// EXIF, Interop and GPS entries share the exif one, in that order.
TEST(ExifXml, DescriptionsAndFieldsInOrderBothByteOrders) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Block b("EXIF");
        b.data = SampleBlock(be);
        const std::string xml = Convert(b);
        const std::vector<std::string> order = {
            "<cv:exif xmlns:cv=\"http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv\" "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n",
            "<rdf:Description rdf:about=\"\" xmlns:tiff=",
            "<tiff:Make",
            ">Cam<",
            "<tiff:Model",
            ">Model-X<",
            "</rdf:Description>\n",
            "<rdf:Description rdf:about=\"\" xmlns:exif=",
            "<exif:ExposureTime",
            "1/250",
            "<exif:FNumber",
            "28/10",
            "<exif:Idxa4ff cv:id=\"0xa4ff\"",
            "<exif:InteroperabilityIndex",
            "<exif:InteroperabilityVersion",
            "<exif:GPSLatitude ",
            "48/1",
            "51/1",
            "30/1",
            "</rdf:Description>\n</cv:exif>"};
        // Each search starts behind the previous match, so the list checks order as well as
        // presence, and a closing tag that occurs twice is matched at its next place, not its
        // first.
        std::size_t pos = 0;
        for (const std::string &s : order) {
            const std::size_t found = xml.find(s, pos);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << s << "\n" << xml;
            pos = found + s.size();
        }
        EXPECT_NE(At(xml, "<exif:GPSIdx0020 cv:id=\"0x20\" cv:type=\"short\""), std::string::npos)
            << "unknown GPS numbers keep their directory's marker";
        EXPECT_EQ(b.big_endian, be);
        EXPECT_TRUE(b.flags & kFlagQuadSubdirs);
        EXPECT_TRUE(b.flags & kFlagPadOdd);
    }
}

// The third Interop entry, 0x0003, comes out under a name made from its directory and number, and
// it must neither push out the two named entries nor stop the GPS directory from being read.
TEST(ExifXml, InteropWithAnEntryBeyondTheTableKeepsEveryEntry) {
    Block b("EXIF");
    b.data = SampleBlock(false, 3);
    const std::string xml = Convert(b);
    const std::size_t index = At(xml, "<exif:InteroperabilityIndex"),
                      version = At(xml, "<exif:InteroperabilityVersion"),
                      other = At(xml, "<exif:InteroperabilityIdx0003 cv:id=\"0x3\" cv:type=\"undefined\"");
    ASSERT_NE(other, std::string::npos) << xml;
    // A missing element has the position npos, the largest value there is, so these two
    // comparisons also fail when the index or the version element is absent.
    EXPECT_LT(index, version);
    EXPECT_LT(version, other);
    EXPECT_NE(At(xml, "<exif:GPSLatitude"), std::string::npos);
}

// The block has 14 bytes: the header, an entry count of 0 and a next-directory offset of 0.
// Without an EXIF or GPS pointer the exif description is left out, not written empty.
TEST(ExifXml, EmptyIfd0HasOnlyTiffDescription) {
    TiffBuilder t(false);
    t.U16(0);
    t.U32(0);
    Block b("EXIF");
    b.data = t.bytes;
    const std::string xml = Convert(b);
    EXPECT_NE(At(xml, "xmlns:tiff="), std::string::npos);
    EXPECT_NE(At(xml, "</rdf:Description>\n</cv:exif>"), std::string::npos);
    EXPECT_EQ(At(xml, "xmlns:exif="), std::string::npos);
}

TEST(ExifXml, MakerNoteCopyFollowsFlags) {
    // IFD0 at 8 takes 18 bytes, which puts the EXIF directory at 26 and the maker note at 44. The
    // note has 6 bytes with its terminator, so the block ends at 50.
    TiffBuilder t(false);
    t.U16(1);
    t.Entry(0x8769, 4, 1, 26);
    t.U32(0);
    t.U16(1);
    t.Entry(0x927C, 7, 6, 44);
    t.U32(0);
    const char note[] = "NOTE!";
    t.bytes.insert(t.bytes.end(), note, note + 6);
    struct Case {
        std::uint32_t flags;
        std::size_t copy;
    } cases[] = {{0, 6}, {kExifNoMakerNoteCopy, 0}};
    for (const Case &c : cases) {
        Block b("EXIF");
        b.data = t.bytes;
        // Three bytes are there beforehand so that the outcomes can be told apart: a fresh copy
        // has 6 bytes, an emptied one 0, and an untouched one still 3.
        b.maker_note = {1, 2, 3};
        Convert(b, c.flags);
        EXPECT_EQ(b.maker_note.size(), c.copy) << c.flags;
    }
    // kExifNoMakerNote leaves the earlier bytes alone, whereas kExifNoMakerNoteCopy clears them.
    Block untouched("EXIF");
    untouched.data = t.bytes;
    untouched.maker_note = {1, 2, 3};
    Convert(untouched, kExifNoMakerNote);
    EXPECT_EQ(untouched.maker_note.size(), 3u);

    Block bad("EXIF");
    bad.data = t.bytes;
    // Only the low byte of the offset changes, which turns 44 into 240 in a block of 50 bytes.
    bad.data[26 + 2 + 8] = 0xF0; // maker note offset far beyond the data
    EXPECT_THROW(ExifToXml(bad, 0, 0, "test", 32), TagIoError);
}

// The expected code tells which directory the walk had reached: 80 for IFD0 and EXIF, 82 for
// Interop, 83 for GPS.
TEST(ExifXml, MalformedBlocksGiveTheirCodes) {
    struct Case {
        const char *what;
        // A position is the directory's offset, plus 2 for the count, 12 for each earlier entry
        // and 8 to reach the value field: 8 + 2 + 24 + 8 = 42 is the EXIF pointer, third in IFD0.
        // The GPS value moved to 340 needs 24 bytes and would end at 364, past 354.
        std::size_t at; // byte to patch (little-endian 32-bit), or npos to truncate to `value`
        std::uint32_t value;
        std::uint32_t code;
    } cases[] = {
        {"IFD0 offset equal to the length", 4, 0, 80},
        {"IFD0 value offset out of range", 8 + 2 + 12 + 8, 0xFFFFFFF0u, 80},
        {"EXIF directory out of range", 8 + 2 + 24 + 8, 5000, 80},
        {"EXIF value offset out of range", 100 + 2 + 8, 0x7FFFFFFFu, 80},
        {"Interop directory out of range", 100 + 2 + 36 + 8, 400, 82},
        {"GPS directory out of range", 8 + 2 + 36 + 8, 1000, 83},
        {"GPS value running past the end", 300 + 2 + 8, 340, 83},
        {"directory entries running past the end", std::string::npos, 310, 83},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Block b("EXIF");
        b.data = SampleBlock(false);
        // Cut to 310 bytes, the block keeps IFD0, EXIF and Interop whole. The GPS count at 300 can
        // still be read, but its two entries would need the bytes from 302 to 326.
        if (c.at == std::string::npos)
            b.data.resize(c.value);
        else
            Store32(b.data.data() + c.at,
                    c.what == std::string("IFD0 offset equal to the length") ? static_cast<std::uint32_t>(b.data.size())
                                                                             : c.value,
                    false);
        std::uint32_t code = 0;
        // A failure may arrive as a return value or as an exception. Either is accepted, as long
        // as the code is right and no text is left in the block.
        try {
            code = ExifToXml(b, 0, 0, "test", 32);
        } catch (const TagIoError &e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(b.xml, nullptr);
    }
    // These headers are turned down by a returned 7; an exception here would fail the test. One is
    // empty, the other two store 42 in the byte order opposite to their mark.
    for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'I', 'I', 0, 42},
                                          std::vector<std::uint8_t>{'M', 'M', 42, 0, 0, 0, 0, 8}}) {
        Block b("EXIF");
        b.data = bad;
        EXPECT_EQ(ExifToXml(b, 0, 0, "test", 32), 7u);
    }
}

namespace {

// exiftool's numeric value of one tag of the file.
double ExiftoolNumber(const std::string &file, const std::string &tag) {
    // The options ask for plain numbers and the bare value. Empty output becomes 0 through atof,
    // so a tag that exiftool does not report compares as 0.
    return std::atof(cvtest::Run({"exiftool", "-n", "-s3", "-" + tag, file}).out.c_str());
}

// The values of our element, each "a/b" or a plain number.
std::vector<double> OurValues(const std::string &xml, const std::string &name) {
    std::vector<double> out;
    // The blank after the name keeps "GPSLatitude" from matching "GPSLatitudeRef".
    const std::size_t start = xml.find("<exif:" + name + " ");
    const std::size_t tiff = xml.find("<tiff:" + name + " ");
    const std::size_t from = start != std::string::npos ? start : tiff;
    if (from == std::string::npos)
        return out;
    // The opening tag has a blank after the name, so the first ":name>" belongs to the closing
    // tag. The body therefore ends in "</exif" or "</tiff", and the last value still has its '<'
    // behind it.
    const std::size_t end = xml.find(":" + name + ">", from);
    const std::string body = xml.substr(from, end - from);
    // Each value is a number or "a/b" between '>' and '<'.
    for (std::size_t gt = body.find('>'); gt != std::string::npos; gt = body.find('>', gt + 1)) {
        const char *p = body.c_str() + gt + 1;
        char *end = nullptr;
        // strtol skips white space, so a '>' followed by a line break and another tag converts
        // nothing and is passed over.
        const long n = std::strtol(p, &end, 10);
        if (end == p)
            continue;
        double v = static_cast<double>(n);
        if (*end == '/') {
            const char *q = end + 1;
            const long d = std::strtol(q, &end, 10);
            if (end == q)
                continue;
            v /= static_cast<double>(d);
        }
        // A value counts only if '<' follows at once: "28/10" gives 2.8, but a decimal "2.8" stops
        // at its point and is dropped, which the callers see as a wrong number of values.
        if (*end == '<')
            out.push_back(v);
    }
    return out;
}

} // namespace

TEST(ExifXml, TaggedJpegMatchesExiftool) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "tagged.jpg";
    cvtest::Run({"convert", "-size", "32x24", "xc:gray", jpg});
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Make=Acme", "-Model=Acme One",
                           "-ExposureTime=1/250", "-FNumber=2.8", "-ISO=200", "-ExifImageWidth=32",
                           "-GPSLatitude=48.8583", "-GPSLatitudeRef=N", "-GPSAltitude=35.5", jpg})
                  .exitCode,
              0);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractExifXml(h, 0, "xML4", 32);
    ASSERT_NE(xml, nullptr) << CvTagIoGetLastError(h);
    const std::string text(xml);
    // Two calls return the same pointer, yet each result is freed once, so a caller treats every
    // extracted text as its own.
    char *again = CvTagIoExtractExifXml(h, 0, "xML4", 32);
    EXPECT_EQ(again, xml) << "the block's text is shared, not rebuilt";
    CvMarkup_xml_free(again);
    CvMarkup_xml_free(xml);

    EXPECT_NE(text.find(">Acme<"), std::string::npos) << text;
    EXPECT_NE(text.find(">Acme One<"), std::string::npos) << text;
    // The two lists run in parallel, because exiftool uses other names for some of the same tags.
    const std::string numeric[] = {"ExposureTime", "FNumber", "ISOSpeedRatings", "PixelXDimension", "GPSAltitude"};
    const std::string theirs[] = {"ExposureTime", "FNumber", "ISO", "ExifImageWidth", "GPSAltitude"};
    for (std::size_t i = 0; i < std::size(numeric); ++i) {
        const std::vector<double> ours = OurValues(text, numeric[i]);
        ASSERT_EQ(ours.size(), 1u) << numeric[i] << "\n" << text;
        EXPECT_NEAR(ours[0], ExiftoolNumber(jpg, theirs[i]), 1e-6) << numeric[i];
    }
    const std::vector<double> lat = OurValues(text, "GPSLatitude");
    ASSERT_EQ(lat.size(), 3u) << text;
    // Degrees, minutes and seconds are put together again: 48 + 51/60 + 29.88/3600 = 48.8583.
    EXPECT_NEAR(lat[0] + lat[1] / 60 + lat[2] / 3600, ExiftoolNumber(jpg, "GPSLatitude"), 1e-6);
    EXPECT_NE(text.find("<exif:GPSLatitudeRef"), std::string::npos);

    CvTagIoWChar *wide = CvTagIoExtractExifXmlW(h, 0, "xML5", 32);
    ASSERT_NE(wide, nullptr);
    const std::u16string w(wide);
    EXPECT_EQ(w.size(), text.size()) << "ASCII text keeps its length in UTF-16";
    CvMarkup_xml_free(reinterpret_cast<char *>(wide));
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);
}

TEST(ExifXml, ExportsReportMissingAndBadBlocks) {
    // The segment length of 16 covers itself, the six-byte Exif marker and a TIFF header whose
    // IFD0 offset is 0xFFFFFFFF. The export turns the failure into a null result and keeps 80 as
    // the handle's last error.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',  0,
                                      0,    'I',  'I',  0x2A, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD9};
    CvTagIoHandle *h = OpenMemory(jpeg, "a");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoExtractExifXml(h, 0, "xML4", 32), nullptr);
    EXPECT_EQ(CvTagIoGetLastError(h), 80u);
    EXPECT_EQ(h->Get(kSlotExif)->xml, nullptr);
    CvTagIoClose(h, nullptr, 0, nullptr);

    // With only the start and end markers there is no EXIF block at all, which is reported as 35
    // and not as a damaged block.
    std::vector<std::uint8_t> plain = {0xFF, 0xD8, 0xFF, 0xD9};
    h = OpenMemory(plain, "a");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoExtractExifXmlW(h, 0, "xML4", 32), nullptr);
    EXPECT_EQ(CvTagIoGetLastError(h), 35u);
    CvTagIoClose(h, nullptr, 0, nullptr);
}
