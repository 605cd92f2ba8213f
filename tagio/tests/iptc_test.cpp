// IPTC datasets to XML: hand-made dataset blocks for the layout and the bounds, and a JPEG tagged by
// exiftool for the values.
#include "handle.h"
#include "iptc.h"
#include "test_util.h"
#include "text_buffer.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <string>

using namespace cvtagio;
using namespace cvtagio_test;

namespace {

// Appends one dataset: the marker 0x1C, record, number and a 16-bit length with the high byte
// first, then the value. "Oslo" as 2:90 becomes 1C 02 5A 00 04 and four letters. Values must stay
// below 32768 bytes, since a set top bit in the length is not read as a plain length.
void Put(std::vector<std::uint8_t> &out, std::uint8_t record, std::uint8_t number, const std::string &value) {
    out.insert(out.end(), {0x1C, record, number, std::uint8_t(value.size() >> 8), std::uint8_t(value.size())});
    out.insert(out.end(), value.begin(), value.end());
}

// Expects success and returns a copy of the text, or an empty string if the block has none, so the
// searches that follow fail cleanly.
std::string Convert(Block &b) {
    EXPECT_EQ(IptcToXml(b, 0), 0u);
    return b.xml ? std::string(b.xml) : std::string();
}

// Every search goes on behind the previous match, so the parts must come in this order and a
// repeated part needs a second occurrence. A failed assertion leaves only this helper; the calling
// test runs on.
void ExpectInOrder(const std::string &xml, const std::vector<std::string> &parts) {
    std::size_t pos = 0;
    for (const std::string &s : parts) {
        const std::size_t found = xml.find(s, pos);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << s << "\n" << xml;
        pos = found + s.size();
    }
}

} // namespace

TEST(IptcXml, ListsCoreAndIimDescriptions) {
    Block b("IPTC");
    // The length is given explicitly because the value begins with a zero byte, at which an
    // ordinary string literal would end.
    Put(b.data, 2, 0, std::string("\x00\x04", 2));
    Put(b.data, 2, 25, "sun");
    Put(b.data, 2, 25, "sea");
    Put(b.data, 2, 90, "Oslo");
    // This keyword follows the city, so it does not join the first two: neighbours of the same
    // number share one list, and a later one opens a new element.
    Put(b.data, 2, 25, "a&b");
    Put(b.data, 2, 120, "Hello");
    Put(b.data, 2, 240, "x");
    b.data.insert(b.data.end(), {0, 0, 0, 0, 0}); // the padding after the datasets ends the walk
    const std::string xml = Convert(b);
    // Core datasets come first and the others follow in a second description, even though the
    // version stood first in the block. Dataset 240 has no name of its own and is called after its
    // number in hex, f0.
    ExpectInOrder(
        xml,
        {"<cv:iptc xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv' "
         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n",
         "<rdf:Description rdf:about=''\n\t\t\t\t\txmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'>\n",
         "\t<Iptc4xmpCore:Keywords cv:id=\"25\"  cv:xmp=\"dc:subject\" cv:type=\"text\" >\n\t<rdf:Bag>\n",
         "\t\t<rdf:li>sun</rdf:li>\n", "\t\t<rdf:li>sea</rdf:li>\n", "</rdf:Bag></Iptc4xmpCore:Keywords>\n",
         "\t<Iptc4xmpCore:City cv:id=\"90\" cv:xmp=\"photoshop:City\" cv:type=\"text\" cv:length=\"4\" >Oslo"
         "</Iptc4xmpCore:City>\n",
         "<Iptc4xmpCore:Keywords", "<rdf:li>a&amp;b</rdf:li>", "<Iptc4xmpCore:Description cv:id=\"120\"", "<rdf:Alt>",
         "xml:lang=\"x-default\" >Hello</rdf:li>", "</rdf:Description>\n",
         "<rdf:Description rdf:about=''\n\t\t\t\t\txmlns:IptcIIM='http://www.corvane.example/xml/I/p/tc/"
         "IptcIIM/IptcIIM_01_001.cvtv'>\n",
         "\t<IptcIIM:Version cv:id=\"0\" cv:encoding=\"binhex\" cv:type=\"undefined\" cv:length=\"2\" >",
         "<IptcIIM:iptcXf0 cv:id=\"240\" cv:type=\"byte\" cv:length=\"1\" >x</IptcIIM:iptcXf0>",
         "</rdf:Description>\n</cv:iptc>"});
    // The two descriptions lose the original order between them, so this flag carries it in the
    // block. Rebuilt takes the flags along with the text for the way back.
    EXPECT_TRUE(b.flags & kIptcIimFirst) << "the version came before every core dataset";
}

TEST(IptcXml, OnlyCoreDatasetsLeaveOutIimDescription) {
    Block b("IPTC");
    // The same version dataset behind the city leaves the flag unset: what counts is its place,
    // not its presence.
    Put(b.data, 2, 90, "Oslo");
    Put(b.data, 2, 0, std::string("\x00\x04", 2));
    const std::string xml = Convert(b);
    EXPECT_NE(xml.find("IptcIIM:Version"), std::string::npos);
    EXPECT_FALSE(b.flags & kIptcIimFirst);

    // With no dataset outside the core set, the second description and its namespace are not
    // written at all.
    Block core("IPTC");
    Put(core.data, 2, 90, "Oslo");
    EXPECT_EQ(Convert(core).find("xmlns:IptcIIM"), std::string::npos);
}

TEST(IptcXml, LongBinaryDataIsCompressedOrEncoded) {
    struct Case {
        std::string data;
        const char *encoding;
        // Tells whether the length attribute equals the size of the data: 3 for the three encoded
        // bytes, but not 1000 for the compressed thousand.
        bool length_is_size;
    } cases[] = {
        {std::string(1000, '\x01'), "gzip", false},
        {std::string("\x01\x02\x03", 3), "binhex", true},
    };
    for (const Case &c : cases) {
        Block b("IPTC");
        Put(b.data, 2, 202, c.data);
        const std::string xml = Convert(b);
        EXPECT_NE(xml.find(std::string("cv:encoding=\"") + c.encoding + "\""), std::string::npos) << xml;
        const bool full = xml.find("cv:length=\"" + std::to_string(c.data.size()) + "\"") != std::string::npos;
        EXPECT_EQ(full, c.length_is_size) << xml;
    }
}

// Four ways to break a block: a record 1 dataset that is not read, a value one byte shorter than
// its length of 4, a length with its top bit set, and a header of 3 bytes where 5 are needed.
// Unlike the zero padding above, which ends the walk quietly, these are errors.
TEST(IptcXml, MalformedBlocksGive96AndNoText) {
    std::vector<std::uint8_t> record1, truncated, extended, short_header;
    Put(record1, 1, 5, "x"); // of record 1 only the version and the character set are read
    Put(truncated, 2, 90, "Oslo");
    truncated.pop_back();
    Put(extended, 2, 90, "Oslo");
    extended[3] = 0x80;
    short_header = {0x1C, 2, 90};
    for (const auto &data : {record1, truncated, extended, short_header}) {
        Block b("IPTC");
        b.data = data;
        std::uint32_t code = 0;
        // The code may be returned or thrown, and both count alike. What matters is that neither
        // the narrow nor the wide text stays behind.
        try {
            code = IptcToXml(b, 3);
        } catch (const TagIoError &e) {
            code = e.code;
        }
        EXPECT_EQ(code, 96u);
        EXPECT_EQ(b.xml, nullptr);
        EXPECT_EQ(b.xml_w, nullptr);
    }
}

TEST(IptcXml, ExiftoolTaggedJpeg) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "iptc.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:white", jpg});
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun", "-IPTC:Keywords=sea",
                           "-IPTC:City=Oslo", "-IPTC:By-line=Ann Lee", "-IPTC:Caption-Abstract=A <small> boat", jpg})
                  .exitCode,
              0);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr) << CvTagIoGetLastError(h);
    const std::string text(xml);
    CvMarkup_xml_free(xml);
    // Repeatable creators are listed in a Seq, while the caption becomes a language alternative
    // with its angle brackets escaped.
    ExpectInOrder(text, {"<rdf:li>sun</rdf:li>", "<rdf:li>sea</rdf:li>", "<Iptc4xmpCore:Creator", "<rdf:Seq>",
                         "<rdf:li>Ann Lee</rdf:li>", ">Oslo</Iptc4xmpCore:City>", "<Iptc4xmpCore:Description",
                         ">A &lt;small&gt; boat</rdf:li>"});
    CvTagIoWChar *wide = CvTagIoExtractIptcXmlW(h);
    ASSERT_NE(wide, nullptr);
    // The wide export must be the same text in UTF-16, not a separate rendering.
    EXPECT_EQ(std::u16string(wide), Widen(text));
    CvMarkup_xml_free(reinterpret_cast<char *>(wide));
    CvTagIoClose(h, nullptr, 0, nullptr);
}

namespace {

// Runs the way back: the text and the flags are put into a fresh block and XmlToIptc fills its
// data. A thrown error is turned into its code, so both kinds of failure look the same, but a
// caller that passes no pointer for the code sees only the bytes.
std::vector<std::uint8_t> Rebuilt(const std::string &xml, std::uint32_t flags, std::uint32_t *code = nullptr) {
    Block b("IPTC");
    b.flags = flags;
    b.xml = NewTextBuffer(xml, "test");
    std::uint32_t r = 0;
    try {
        r = XmlToIptc(b);
    } catch (const TagIoError &e) {
        r = e.code;
    }
    if (code)
        *code = r;
    return b.data;
}

} // namespace

// The result must match byte for byte. The values cover what could get lost on the way: a list of
// two keywords, characters that need escaping, a compressed value and an encoded one with a byte
// above 127.
TEST(IptcXml, RoundTripKeepsDatasetsAndPutsVersionFirst) {
    Block b("IPTC");
    Put(b.data, 2, 0, std::string("\x00\x04", 2));
    Put(b.data, 2, 25, "sun");
    Put(b.data, 2, 25, "sea");
    Put(b.data, 2, 90, "Oslo & <Bergen>");
    Put(b.data, 2, 120, "Hello");
    Put(b.data, 2, 202, std::string(1000, '\x01'));
    Put(b.data, 2, 203, std::string("\x01\x02\xFF", 3));
    const std::vector<std::uint8_t> original = b.data;
    const std::string xml = Convert(b);
    EXPECT_EQ(Rebuilt(xml, b.flags), original) << xml;
}

TEST(IptcXml, RebuildEdgeCases) {
    std::uint32_t code = 0;
    // The city has no id and is skipped without an error, while the country after it is still
    // taken. The description and the root are never closed, which does not matter either.
    const std::string no_id = "<cv:iptc><rdf:Description><Iptc4xmpCore:City cv:type=\"text\">Oslo</Iptc4xmpCore:City>"
                              "<Iptc4xmpCore:Country cv:id=\"101\" cv:type=\"text\">Norway</Iptc4xmpCore:Country>";
    std::vector<std::uint8_t> want;
    Put(want, 2, 101, "Norway");
    EXPECT_EQ(Rebuilt(no_id, 0, &code), want);
    EXPECT_EQ(code, 0u);

    // Stray characters among the attributes are passed over.
    want.clear();
    Put(want, 2, 90, "Oslo");
    EXPECT_EQ(Rebuilt("<Iptc4xmpCore:City cv:id=\"90\" / x= \"y\" >Oslo</Iptc4xmpCore:City>", 0, &code), want);

    Rebuilt("<Iptc4xmpCore:City cv:id=\"90\" >Oslo", 0, &code);
    EXPECT_EQ(code, 30u) << "a value running to the end of the text";

    std::string big;
    // Each dataset takes 5 + 100 bytes, so 700 of them make 73500, past the limit of 65536.
    for (int i = 0; i < 700; ++i)
        big += "<IptcIIM:Contact cv:id=\"118\" >" + std::string(100, 'x') + "</IptcIIM:Contact>";
    Rebuilt(big, 0, &code);
    EXPECT_EQ(code, 8u) << "past 65536 bytes of datasets";

    // A length attribute far larger than the text decodes no more than the text holds.
    const std::vector<std::uint8_t> lying =
        Rebuilt("<IptcIIM:PreviewData cv:id=\"202\" cv:encoding=\"gzip\" cv:length=\"4000000000\" >eJw=</x>", 0, &code);
    EXPECT_EQ(code, 0u);
    // Five bytes are just the header of a dataset with an empty value: the announced 4000000000
    // bytes size nothing. The closing tag bears another name, and that is accepted.
    EXPECT_EQ(lying.size(), 5u);

    // Without a length attribute (as the catalogue writes the record version) the value is what the text
    // holds.
    want.clear();
    Put(want, 2, 0, std::string("\x00\x04", 2));
    EXPECT_EQ(
        Rebuilt("<IptcIIM:Version cv:id=\"0\" cv:type=\"undefined\" cv:encoding=\"binhex\">AAQ=</IptcIIM:Version>", 0,
                &code),
        want);
    EXPECT_EQ(code, 0u);
}

// First the extracted text goes back unchanged and exiftool must see the same tags; then the text
// is edited and the new values are read from the file. The handle is closed before exiftool runs,
// and the file is opened anew for the second insert.
TEST(IptcXml, InsertedXmlIsReadByExiftool) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "in.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:white", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun", "-IPTC:City=Oslo", jpg});
    const std::string before = cvtest::Run({"exiftool", "-s", "-IPTC:all", jpg}).out;

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr);
    std::string text(xml);
    CvMarkup_xml_free(xml);
    ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1) << CvTagIoGetLastError(h);
    // The third argument is 1 where the change is to reach the file; the tests that only read pass
    // 0.
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s", "-IPTC:all", jpg}).out, before) << "unchanged XML keeps the datasets";

    h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    // The 20 characters replaced are exactly the element "<rdf:li>sun</rdf:li>". The second
    // keyword is added with its ampersand escaped and must arrive as a plain "&".
    text.replace(text.find("<rdf:li>sun</rdf:li>"), 20, "<rdf:li>sun</rdf:li>\n\t\t<rdf:li>sea &amp; sky</rdf:li>");
    // A length of 0 makes this an insertion in front of the first closing tag, which puts the new
    // elements into the core description. They come after the city, so the datasets need not be in
    // the order of their numbers.
    text.replace(text.find("</rdf:Description>"), 0,
                 "\t<Iptc4xmpCore:Creator cv:id=\"80\" cv:type=\"text\" >\n\t<rdf:Seq>\n\t\t<rdf:li>Ann Lee</rdf:li>\n"
                 "\t</rdf:Seq></Iptc4xmpCore:Creator>\n\t<Iptc4xmpCore:Description cv:id=\"120\" cv:type=\"lang\" >"
                 "<rdf:Alt><rdf:li xml:lang='x-default'>A boat</rdf:li></rdf:Alt></Iptc4xmpCore:Description>\n");
    ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-sep", "|", "-IPTC:Keywords", jpg}).out, "sun|sea & sky\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:By-line", jpg}).out, "Ann Lee\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Caption-Abstract", jpg}).out, "A boat\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:City", jpg}).out, "Oslo\n");
}

TEST(IptcXml, WideInsertWritesTheSameDatasets) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "in.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:white", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun", jpg});

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr);
    std::string text(xml);
    CvMarkup_xml_free(xml);
    text.replace(text.find("<rdf:li>sun</rdf:li>"), 20, "<rdf:li>moon</rdf:li>");
    // Widening char by char is right only for ASCII; a UTF-8 sequence would become several wrong
    // characters.
    const std::u16string wide(text.begin(), text.end()); // the packet is ASCII
    ASSERT_EQ(CvTagIoInsertIptcXmlW(h, wide.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", jpg}).out, "moon\n");
}

// The same bytes are treated in two ways, depending on whether dataset 1:90 declares UTF-8 with
// the escape sequence ESC % G. With it, valid sequences are written as text; without it, they are
// written as base64, so that no wrong meaning is given to them.
TEST(IptcXml, Utf8DeclarationDecidesHowNonAsciiTextIsWritten) {
    const std::string zurich = "Z\xC3\xBCrich";
    Block declared("IPTC");
    Put(declared.data, 1, 90, "\x1B%G");
    Put(declared.data, 1, 0, std::string("\x00\x04", 2));
    Put(declared.data, 2, 90, zurich);
    Put(declared.data, 2, 25, zurich);
    // 0xC3 opens a two-byte sequence, and its second byte is missing.
    Put(declared.data, 2, 92, "\xC3"); // a broken sequence stays bytes even in a UTF-8 block
    const std::string xml = Convert(declared);
    EXPECT_NE(xml.find(">" + zurich + "</Iptc4xmpCore:City>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<rdf:li>" + zurich + "</rdf:li>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Iptc4xmpCore:Location cv:id=\"92\" cv:encoding=\"binhex\""), std::string::npos) << xml;

    // Without the declaration the bytes of unknown meaning are kept as base64.
    Block plain("IPTC");
    Put(plain.data, 2, 90, zurich);
    EXPECT_NE(Convert(plain).find("cv:encoding=\"binhex\""), std::string::npos);

    // Rebuilding declares UTF-8 in front of record 2 exactly when a text is not ASCII.
    std::vector<std::uint8_t> want;
    // The version of record 1 comes first and the declaration second, whatever their order in the
    // block that was read. The broken byte returns unchanged from its encoded form.
    Put(want, 1, 0, std::string("\x00\x04", 2));
    Put(want, 1, 90, "\x1B%G");
    Put(want, 2, 90, zurich);
    Put(want, 2, 25, zurich);
    Put(want, 2, 92, "\xC3");
    EXPECT_EQ(Rebuilt(xml, declared.flags), want);
    // Pure ASCII text gets no record 1 at all, so a block that never had the declaration is not
    // enlarged by it.
    std::vector<std::uint8_t> ascii;
    Put(ascii, 2, 90, "Oslo");
    EXPECT_EQ(Rebuilt("<Iptc4xmpCore:City cv:id=\"90\" >Oslo</Iptc4xmpCore:City>", 0), ascii);
}

TEST(IptcXml, NonAsciiTextIsReadByExiftoolAsUtf8) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "in.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:white", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:City=Oslo", jpg});

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr);
    std::string text(xml);
    CvMarkup_xml_free(xml);
    // The file was written without a declaration, as its city was ASCII. Replacing it with a
    // non-ASCII name must add the declaration, which exiftool reports as CodedCharacterSet;
    // without it the two UTF-8 bytes could be taken for two characters.
    text.replace(text.find(">Oslo<"), 6, ">Z\xC3\xBCrich<");
    ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const std::string seen = cvtest::Run({"exiftool", "-s", "-IPTC:all", jpg}).out;
    EXPECT_NE(seen.find("City                            : Z\xC3\xBCrich\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("CodedCharacterSet               : UTF8\n"), std::string::npos) << seen;

    // exiftool's own UTF-8 block reads back as text, and our rewrite of it keeps exiftool's view.
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=caf\xC3\xA9", jpg});
    // Tag order differs (the envelope version is written first), the tags do not.
    const std::string before = cvtest::Run({"exiftool", "-s", "-sort", "-IPTC:all", jpg}).out;
    h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr);
    text = xml;
    CvMarkup_xml_free(xml);
    EXPECT_NE(text.find("<rdf:li>caf\xC3\xA9</rdf:li>"), std::string::npos) << text;
    ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s", "-sort", "-IPTC:all", jpg}).out, before);
}

// Datasets go into the image resources of a JPEG that had none, beside the resources it had, and into
// one made for a JPEG that had no resources at all; a handle that did not read the resources refuses.
TEST(IptcXml, AFileWithoutIptcIsGivenIt) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string source = dir / "source.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:white", source});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun", "-IPTC:City=Oslo", source});
    // The datasets to insert are taken from a tagged source file, so the text has the exact form
    // that the extraction writes.
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(source.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    char *xml = CvTagIoExtractIptcXml(h);
    ASSERT_NE(xml, nullptr);
    const std::string text(xml);
    CvMarkup_xml_free(xml);
    CvTagIoClose(h, nullptr, 0, nullptr);

    const std::string plain = dir / "plain.jpg", resources = dir / "resources.jpg", unread = dir / "unread.jpg";
    for (const std::string &jpg : {plain, resources, unread})
        cvtest::Run({"convert", "-size", "16x16", "xc:red", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Photoshop:CopyrightFlag=True", resources});
    for (const std::string &jpg : {plain, resources}) {
        h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1) << jpg << ": " << CvTagIoGetLastError(h);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u) << jpg;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", "-IPTC:City", jpg}).out, "sun\nOslo\n") << jpg;
        // A second reader, used only where it is installed, confirms that the datasets are not
        // readable to exiftool alone.
        if (HaveTool("exiv2")) {
            EXPECT_NE(cvtest::Run({"exiv2", "-pi", jpg}).out.find("Iptc.Application2.Keywords"), std::string::npos);
        }
    }
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Photoshop:CopyrightFlag", resources}).out, "True\n");

    // A TIFF without datasets is given them through the same call.
    const std::string tiff = dir / "plain.tif";
    cvtest::Run({"convert", "-size", "16x16", "xc:red", tiff});
    h = CvTagIoOpenByFilenameA(tiff.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", "-IPTC:City", tiff}).out, "sun\nOslo\n");

    const std::string before = cvtest::Run({"sha1sum", unread}).out;
    // Opened with "x" in place of "a", the handle does not hold the image resources. An insert
    // could not keep what it has not read, so it is refused with 34.
    h = CvTagIoOpenByFilenameA(unread.c_str(), "x", "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoInsertIptcXml(h, text.c_str()), 0);
    EXPECT_EQ(CvTagIoGetLastError(h), 34u);
    // The close is asked to write, as after a successful insert, yet the checksum must show that
    // the refused insert left the file as it was.
    CvTagIoClose(h, nullptr, 1, nullptr);
    EXPECT_EQ(cvtest::Run({"sha1sum", unread}).out, before);
}
