/*
 * Checks how single TIFF fields are written as XML elements and read back. For writing, a table
 * row, a directory entry and the value bytes go in, and the finished element is compared as text.
 * Reading takes two steps in a fixed order: ReadFieldStart gets the attributes, an entry is made
 * from them, and ReadFieldContent then fills in the value and corrects the count. In both
 * directions a value of up to four bytes sits inside the entry, and a longer one in a separate
 * vector.
 */
#include "errors.h"
#include "field_xml.h"
#include "text_buffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include <algorithm>
#include <cstring>

using namespace cvtagio;

namespace {

// The text is copied by the length the writer reports and then released, so tests need not care
// about ownership. An exception from the writer passes through to the caller, which the test of
// type 0 relies on.
std::string Element(const FieldRow &row, FieldEntry e, std::vector<std::uint8_t> value = {}, bool be = false) {
    std::size_t n = 0;
    char *text = WriteFieldElement(n, "tiff", row, e, value, be);
    EXPECT_NE(text, nullptr);
    std::string s(text, n);
    ReleaseText(text);
    return s;
}

// Only the first four bytes given are copied, as the entry has no room for more. Longer values
// have to go to Element as its value argument.
FieldEntry Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                 std::vector<std::uint8_t> inline_value = {}) {
    FieldEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    std::copy_n(inline_value.begin(), std::min<std::size_t>(4, inline_value.size()), e.value);
    return e;
}

TEST(TagIoFieldXml, ListFormSingleValuesAndSequences) {
    // The inline bytes 0x40 0x01 read as a little-endian short: 0x0140 = 320.
    EXPECT_EQ(Element(*FindTiffField(256), Entry(256, 3, 1, {0x40, 0x01})),
              "\t<tiff:ImageWidth cv:id=\"0x100\" cv:type=\"short\" cv:count=\"1\" >320</tiff:ImageWidth>\n");
    // Three shorts need 6 bytes, so they come from the separate vector, here in big-endian order.
    // More than one value turns the content into a list.
    EXPECT_EQ(
        Element(*FindTiffField(258), Entry(258, 3, 3), {0, 8, 0, 8, 0, 8}, true),
        "\t<tiff:BitsPerSample cv:id=\"0x102\" cv:type=\"short\" cv:count=\"3\" >\n\t<rdf:Seq>\n"
        "\t\t<rdf:li>8</rdf:li>\n\t\t<rdf:li>8</rdf:li>\n\t\t<rdf:li>8</rdf:li>\n\t</rdf:Seq></tiff:BitsPerSample>\n");
    EXPECT_NE(Element(*FindTiffField(282), Entry(282, 5, 1), {1, 0, 0, 0, 250, 0, 0, 0}).find(">1/250<"),
              std::string::npos);
    // Neither the row nor the entry names a type here, as both hold 0, and the writer throws. The
    // rows "F" and "D" below also hold 0, but there the entry's own type is used.
    EXPECT_THROW(Element(FieldRow{"Odd", 1, 0, 1}, Entry(1, 0, 1, {1, 2, 3, 4})), TagIoError);
    // The table's type replaces the entry's only where it reads the same bytes.
    const std::vector<std::uint8_t> three_halves = {3, 0, 0, 0, 2, 0, 0, 0};
    // This field is written as a list even for one value, unlike ImageWidth above, whose single
    // value stands directly in the element.
    const std::string rational = Element(*FindTiffField(532), Entry(532, 5, 1), three_halves);
    EXPECT_NE(rational.find("cv:type=\"rational\" cv:count=\"1\""), std::string::npos) << rational;
    EXPECT_NE(rational.find("<rdf:li>3/2</rdf:li>"), std::string::npos) << rational;
    EXPECT_NE(Element(*FindTiffField(532), Entry(532, 9, 2), three_halves).find("cv:type=\"long\""), std::string::npos);
    // Floating values are written with every digit they hold.
    std::vector<std::uint8_t> tenth(4), pi(8);
    const float f = 0.1f;
    const double d = 3.141592653589793;
    // The bytes are copied in the machine's own order, while Element reads little-endian by
    // default, so these two checks presume a little-endian machine.
    std::memcpy(tenth.data(), &f, 4);
    std::memcpy(pi.data(), &d, 8);
    EXPECT_NE(Element(FieldRow{"F", 1, 0, 1}, Entry(1, 11, 1, tenth)).find(">0.100000001<"), std::string::npos);
    EXPECT_NE(Element(FieldRow{"D", 1, 0, 1}, Entry(1, 12, 1), pi).find(">3.1415926535897931<"), std::string::npos);
}

TEST(TagIoFieldXml, TextFormsAndEncodedBytes) {
    const FieldRow user_comment{"UserComment", 37510, 7, 0};
    const std::vector<std::uint8_t> comment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'i', 0, 0};
    // The count drops from 12 to 10 because the two zeros at the end are cut: 8 bytes of character
    // code prefix and the 2 of "Hi" remain. The readable form goes into an XML comment in front of
    // the encoded bytes.
    const std::string uc = Element(user_comment, Entry(37510, 7, 12), comment);
    EXPECT_NE(uc.find("cv:type=\"undefined\" cv:count=\"10\" cv:encoding=\"binhex\""), std::string::npos) << uc;
    const std::size_t c = uc.find("<!--"), b64 = uc.find("QVNDSUk");
    EXPECT_NE(c, std::string::npos) << uc;
    EXPECT_LT(c, b64);
    // A comment the check refuses is written whole; one that begins with blanks, which the reader skips,
    // travels encoded.
    EXPECT_EQ(Element(user_comment, Entry(37510, 7, 12), std::vector<std::uint8_t>(12, 'x')),
              "\t<tiff:UserComment cv:id=\"0x9286\" cv:type=\"undefined\" cv:count=\"12\" "
              ">xxxxxxxxxxxx</tiff:UserComment>\n");
    // Neither 264 zeros nor 264 blanks are shortened; the count stays whole and the bytes are
    // encoded.
    for (const std::vector<std::uint8_t> &blank :
         {std::vector<std::uint8_t>(264, 0), std::vector<std::uint8_t>(264, ' ')})
        EXPECT_NE(Element(user_comment, Entry(37510, 7, 264), blank)
                      .find("cv:type=\"undefined\" cv:count=\"264\" cv:encoding=\"binhex\""),
                  std::string::npos);
    const std::string title = Element(*FindTiffField(40091), Entry(40091, 1, 6), {'H', 0, 'i', 0, 0, 0});
    EXPECT_NE(title.find("cv:type=\"unicode\""), std::string::npos) << title;
    // The text ends at the first zero, but the count keeps all 6 bytes of the field.
    EXPECT_EQ(Element(*FindTiffField(315), Entry(315, 2, 6), {'A', '&', 'B', 0, 0, 0}),
              "\t<tiff:Artist cv:id=\"0x13b\" cv:type=\"ascii\" cv:count=\"6\" >A&amp;B</tiff:Artist>\n");
}

// A count far beyond what the text holds sizes nothing by itself: read in a process that may not take 1 GiB,
// the bytes come back as the text gives them.
TEST(TagIoFieldXml, ACountBeyondTheTextAllocatesOnlyWhatTheTextHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address space limit does not go with the sanitizer's shadow memory";
#else
    for (const char *xml : {"<tiff:PrintIM cv:id=\"0xc4a5\" cv:type=\"undefined\" cv:count=\"4294967295\" "
                            "cv:encoding=\"binhex\">AAECAwQ=</tiff:PrintIM>"}) {
        // Runs in the child process that EXPECT_EXIT starts, so the limit does not touch the other
        // tests. Reserving the announced 4294967295 bytes could not succeed under 1 GiB; the
        // process exits with 0 only if exactly the five encoded bytes come back.
        const auto readLimited = [xml] {
            const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
            setrlimit(RLIMIT_AS, &limit);
            std::string name;
            std::uint16_t tag = 0, type = 0;
            std::uint32_t count = 0;
            int encoding = 0;
            const char *p = ReadFieldStart(xml, name, tag, type, count, encoding);
            FieldEntry e = Entry(tag, type, count);
            std::vector<std::uint8_t> out;
            ReadFieldContent(p, out, e, encoding, FieldBlock{});
            std::exit(out == std::vector<std::uint8_t>{0, 1, 2, 3, 4} ? 0 : 1);
        };
        EXPECT_EXIT(readLimited(), ::testing::ExitedWithCode(0), "") << xml;
    }
#endif
}

TEST(TagIoFieldXml, TypeNames) {
    // Letter case does not matter when reading a type name. An unknown name falls back to 7,
    // undefined, while an unknown number is named "ascii".
    EXPECT_EQ(ReadFieldType("Date"), 2);
    EXPECT_EQ(ReadFieldType("SHORT"), 3);
    EXPECT_EQ(ReadFieldType("nonsense"), 7);
    EXPECT_STREQ(FieldTypeName(16), "escaped_unicode_xml");
    EXPECT_STREQ(FieldTypeName(40), "ascii");
    EXPECT_EQ(TiffFieldTable().size(), 80u);
}

TEST(TagIoFieldXml, ReadingElementsBack) {
    struct Case {
        const char *xml;
        std::uint16_t tag, type;
        std::uint32_t count;
        // Two shorts fit into the entry's four bytes, so that case expects nothing in the separate
        // vector.
        std::vector<std::uint8_t> inline_value, out;
    } cases[] = {
        {"<tiff:PageNumber cv:id=\"0x129\" cv:type=\"short\" cv:count=\"2\"><rdf:Seq><rdf:li>3</rdf:li>"
         "<rdf:li>4</rdf:li></rdf:Seq></tiff:PageNumber>",
         0x129,
         3,
         2,
         {3, 0, 4, 0},
         {}},
        {"<tiff:Artist cv:id='0x13b' cv:type='ascii' cv:count='8'>A&amp;B&#x43;</tiff:Artist>",
         0x13b,
         2,
         5,
         {},
         {'A', '&', 'B', 'C', 0}},
        {"<tiff:XResolution cv:id=\"0x11a\" cv:type=\"rational\" cv:count=\"1\">72/1</tiff:XResolution>",
         0x11a,
         5,
         1,
         {},
         {72, 0, 0, 0, 1, 0, 0, 0}},
        {"<tiff:PrintIM cv:id=\"0xc4a5\" cv:type=\"undefined\" cv:count=\"5\" cv:encoding=\"binhex\">"
         "<!-- x --> AAECAwQ=</tiff:PrintIM>",
         0xc4a5,
         7,
         5,
         {},
         {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        std::string name;
        std::uint16_t tag, type;
        std::uint32_t count;
        int encoding;
        const char *p = ReadFieldStart(c.xml, name, tag, type, count, encoding);
        EXPECT_EQ(tag, c.tag) << c.xml;
        EXPECT_EQ(type, c.type) << c.xml;
        FieldEntry e = Entry(tag, type, count);
        std::vector<std::uint8_t> out;
        p = ReadFieldContent(p, out, e, encoding, FieldBlock{});
        // The count of the result comes from the content, not the attribute: the Artist case
        // announces 8, but "A&BC" and its terminator make 5.
        EXPECT_EQ(e.count, c.count) << c.xml;
        EXPECT_EQ(out, c.out) << c.xml;
        if (!c.inline_value.empty()) {
            EXPECT_EQ(std::vector<std::uint8_t>(e.value, e.value + c.inline_value.size()), c.inline_value);
        }
        // The caller moves past the end tag itself.
        EXPECT_EQ(std::string(p).rfind("</tiff:", 0), 0u) << c.xml;
    }
    // A text value without any following tag cannot be delimited.
    FieldEntry e = Entry(0x13b, 2, 0);
    std::vector<std::uint8_t> out;
    EXPECT_THROW(ReadFieldContent("no end", out, e, 0, FieldBlock{}), TagIoError);
}

} // namespace
