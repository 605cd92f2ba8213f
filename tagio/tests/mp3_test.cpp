// MP3 files: ID3 frames and MPEG header facts as XML, the own compartment in its comment frame, and
// saving, checked against files made by lame and tagged by id3v2, and read back by id3v2, exiftool
// and mpg123.
#include "handle.h"
#include "mp3.h"
#include "test_util.h"
#include "text_buffer.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cvtagio_test;

namespace {

// The tools that MakeMp3 needs when it is given tag options. Tests with further needs ask for
// those themselves.
bool HaveTools() {
    return HaveTool("sox") && HaveTool("lame") && HaveTool("id3v2");
}

// A one-second stereo MP3 tagged by id3v2 with the given options.
std::string MakeMp3(const TempDir &dir, const std::string &name, std::vector<std::string> id3v2_options) {
    // The name includes the extension, so the sound is written beside the result, for example as
    // a.mp3.wav.
    const std::string wav = dir / (name + ".wav");
    const std::string mp3 = dir / name;
    cvtest::Run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"});
    cvtest::Run({"lame", "--quiet", wav, mp3});
    // Without options id3v2 is not run, and the file stays as lame wrote it. Several tests rely on
    // this to get audio to which they add a tag of their own.
    if (!id3v2_options.empty()) {
        id3v2_options.insert(id3v2_options.begin(), "id3v2");
        id3v2_options.push_back(mp3);
        cvtest::Run(id3v2_options);
    }
    return mp3;
}

// Copies a string returned by the library and frees it at once, so a failing check cannot leak it.
// A null becomes an empty string; tests that have to tell the two apart call the library directly.
std::string Take(char *text) {
    if (!text)
        return {};
    std::string s(text);
    CvMarkup_xml_free(text);
    return s;
}

// The library is always given a place for its flag, even if the test does not ask for it.
std::string Id3Xml(CvTagIoHandle *h, std::int32_t *flag = nullptr) {
    std::int32_t unused = 0;
    return Take(CvTagIoExtractId3Xml(h, flag ? flag : &unused));
}

// The audio: what lies between the ID3v2 tag and the ID3v1 tag.
std::vector<std::uint8_t> Audio(const std::string &path) {
    // Cuts the tags off by their own sizes and not through the library, so that the comparison
    // before and after a save is independent of it.
    std::vector<std::uint8_t> d = ReadAll(path);
    std::size_t begin = 0;
    // The tag size has 7 bits in each byte and leaves out the 10 bytes of the tag header. The
    // bytes 0 0 2 1, for example, mean 2 * 128 + 1 = 257, so the audio starts at 267.
    if (d.size() >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3')
        begin = 10 + (std::size_t(d[6]) << 21 | std::size_t(d[7]) << 14 | std::size_t(d[8]) << 7 | d[9]);
    std::size_t end = d.size();
    // An ID3v1 tag is always the last 128 bytes of a file and starts with TAG.
    if (end >= 128 && d[end - 128] == 'T' && d[end - 127] == 'A' && d[end - 126] == 'G')
        end -= 128;
    // Padding after the tag belongs to the tag.
    while (begin < end && d[begin] == 0)
        ++begin;
    // A tag that claims more than the file holds puts begin behind end; the result is then empty
    // instead of an invalid range.
    return begin <= end ? std::vector<std::uint8_t>(d.begin() + long(begin), d.begin() + long(end))
                        : std::vector<std::uint8_t>();
}

// A digest of the samples mpg123 decodes (equal audio, equal digest).
std::size_t DecodedDigest(const std::string &path) {
    // The -s option sends the raw samples to standard output. Comparing these shows that a decoder
    // still hears the same thing, beyond the equality of the file's bytes.
    return std::hash<std::string>{}(cvtest::Run({"mpg123", "-q", "-s", path}).out);
}

// Opens, inserts and saves in one go. The result is the code of the close, 0 on success; 0xFFFF
// and 0xFFFE tell a failed open and a refused insert from a failed save. After a refusal the
// handle is closed without saving, so it is not leaked and the file stays as it was.
std::uint32_t SaveCvXml(const std::string &path, const char *xml) {
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
    if (!h)
        return 0xFFFF;
    if (!CvTagIoInsertCvXml(h, xml)) {
        CvTagIoClose(h, nullptr, 0, nullptr);
        return 0xFFFE;
    }
    return CvTagIoClose(h, nullptr, 1, nullptr);
}

} // namespace

// Reads a freshly tagged file in the narrow and the wide form and compares the XML text literally,
// including tabs, line breaks and the order of the attributes. Changing the layout of the output
// means changing these strings.
TEST(Mp3, TitleFrameAndMpegHeaderAsXml) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, lame or id3v2 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello"});
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoGetLastError(h), 0u);
    // Two bits: 0x100 for the ID3 block and 0x800 for the MPEG header facts. An empty file, tested
    // further down, shows 0x100 alone.
    EXPECT_EQ(CvTagIoPresent(h), 0x900u);
    std::int32_t flag = 0;
    const std::string xml = Id3Xml(h, &flag);
    // The flag is 1 where an MPEG header was found and 0 for an empty file.
    EXPECT_EQ(flag, 1);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // check.
    EXPECT_EQ(xml.rfind("<cv:id3 xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv' "
                        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n<rdf:Description rdf:about=\"\"\n"
                        "\t\t\t\t\txmlns:id3='http://www.corvane.example/xml/c/v/in/cvinc/id3_01_001.cvtv'>\n",
                        0),
              0u)
        << xml;
    // The count is the length of the text, 5, without the encoding byte that precedes it in the
    // frame; that byte appears as the textenc attribute.
    EXPECT_NE(xml.find("  <id3:TIT2 cv:id=\"0x2f\" cv:type=\"text\" \n"
                       "    cv:friendly_name=\"Title/songname/content description\"\n"
                       "    id3:textenc=\"ascii\"\n"
                       "    cv:count=\"5\" >hello</id3:TIT2>\n"),
              std::string::npos)
        << xml;
    // Nothing may follow the closing tag, not even a newline.
    const std::string end = "</rdf:Description>\n</cv:id3>";
    EXPECT_EQ(xml.substr(xml.size() - end.size()), end);

    const std::string header = Take(CvTagIoExtractMp3Xml(h));
    for (const char *line : {"\t<mp3:version>mpeg1</mp3:version>\n", "\t<mp3:layer>III</mp3:layer>\n",
                             "\t<mp3:channelmode>joint stereo</mp3:channelmode>\n",
                             "\t<mp3:frequency>44100</mp3:frequency>\n", "\t<mp3:crc>none</mp3:crc>\n"})
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    EXPECT_EQ(header.rfind("<cv:mp3 xmlns:cv='", 0), 0u);

    const CvTagIoWChar *wide = CvTagIoExtractId3XmlW(h);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), Widen(xml));
    // The wide text is allocated by the library as well and freed by the same function, hence the
    // two casts. It has to happen after the comparison above.
    CvMarkup_xml_free(reinterpret_cast<char *>(const_cast<CvTagIoWChar *>(wide)));
    EXPECT_EQ(CvTagIoRemoveId3(h), 0);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);
}

// The own XML is carried in a comment frame with the description "Corvane XML". The test saves
// twice, reads back and removes it, and after these steps checks the other tags or the sound.
TEST(Mp3, OwnCompartmentTravelsInCommentFrame) {
    if (!HaveTools() || !HaveTool("mpg123"))
        GTEST_SKIP() << "sox, lame, id3v2 or mpg123 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello", "-a", "Ann"});
    // Both baselines are taken before the first save, since every later save changes the file in
    // place.
    const std::vector<std::uint8_t> audio = Audio(mp3);
    const std::size_t pcm = DecodedDigest(mp3);
    // Makes sure that the later comparisons are not between two empty results.
    ASSERT_GT(audio.size(), 1000u);

    ASSERT_EQ(SaveCvXml(mp3, "<cv:x a='1'>first</cv:x>"), 0u);
    const std::string listing = cvtest::Run({"id3v2", "-l", mp3}).out;
    EXPECT_NE(listing.find("COMM (Comments): (Corvane XML)[eng]: <cv:x a='1'>first</cv:x>"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("TIT2 (Title/songname/content description): hello"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title  : hello"), std::string::npos) << "the ID3v1 tag stays\n" << listing;
    EXPECT_EQ(Audio(mp3), audio);
    EXPECT_EQ(DecodedDigest(mp3), pcm);

    // A second save replaces the carrier instead of adding one the reader would not take.
    ASSERT_EQ(SaveCvXml(mp3, "<cv:x>second</cv:x>"), 0u);
    const std::string again = cvtest::Run({"id3v2", "-l", mp3}).out;
    EXPECT_EQ(again.find("first"), std::string::npos) << again;
    EXPECT_EQ(Audio(mp3), audio);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    // The bit 0x10 for the own compartment joins the 0x900 of the blocks seen before.
    EXPECT_EQ(CvTagIoPresent(h), 0x910u);
    EXPECT_EQ(Take(CvTagIoExtractCvXml(h)), "<cv:x>second</cv:x>");
    const std::string xml = Id3Xml(h);
    // The carrier is a frame like any other in the tag, but it is shown as its own compartment. If
    // the ID3 XML listed it too, inserting that XML again would bring in a second copy.
    EXPECT_EQ(xml.find("Corvane"), std::string::npos) << "the carrier yields no element\n" << xml;
    EXPECT_NE(xml.find(">hello</id3:TIT2>"), std::string::npos);
    CvTagIoClose(h, nullptr, 0, nullptr);

    // Removing the compartment removes its frame.
    h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoRemoveCvXml(h), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"id3v2", "-l", mp3}).out.find("Corvane XML"), std::string::npos);
    EXPECT_EQ(DecodedDigest(mp3), pcm);
}

// There is no tag to extend here, so the save has to create one. Three independent readers must
// then find the comment with its description and its text.
TEST(Mp3, OwnCommentInAFileWithoutTagsReadsInEveryTool) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("id3v2") || !HaveTool("exiftool") ||
        cvtest::Run({"/usr/bin/python3", "-c", "import mutagen"}).exitCode != 0)
        GTEST_SKIP() << "sox, lame, id3v2, exiftool or python3-mutagen missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {});
    const std::vector<std::uint8_t> plain = ReadAll(mp3);
    ASSERT_EQ(SaveCvXml(mp3, "<cv:x>new</cv:x>"), 0u);
    const std::vector<std::uint8_t> saved = ReadAll(mp3);
    // Has to hold before the next check, which counts back from the end of the saved file by the
    // length of the original.
    ASSERT_GT(saved.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), saved.end() - long(plain.size())))
        << "the audio follows the tag";
    EXPECT_NE(cvtest::Run({"id3v2", "-l", mp3}).out.find("COMM (Comments): (Corvane XML)[eng]: <cv:x>new</cv:x>"),
              std::string::npos);
    EXPECT_NE(cvtest::Run({"exiftool", "-a", "-G1", "-s", "-ID3:all", mp3}).out.find("(Corvane XML) <cv:x>new</cv:x>"),
              std::string::npos);
    // The version printed shows that a newly created tag is ID3v2.3.
    EXPECT_EQ(cvtest::Run({"/usr/bin/python3", "-c",
                           "import sys, mutagen.id3 as m\nt = m.ID3(sys.argv[1])\n"
                           "print(t.version, t.getall('COMM')[0].desc, t.getall('COMM')[0].text[0])",
                           mp3})
                  .out,
              "(2, 3, 0) Corvane XML <cv:x>new</cv:x>\n");
}

// exiftool's listing of the ID3 tags, one line per tag.
std::multiset<std::string> Id3Listing(const std::string &path) {
    // A multiset, because two tags can give the same line, and losing one of them must be noticed.
    std::multiset<std::string> lines;
    std::istringstream out(cvtest::Run({"exiftool", "-a", "-s", "-G1", "-ID3:all", path}).out);
    for (std::string line; std::getline(out, line);)
        lines.insert(line);
    return lines;
}

// Compares exiftool's listing before and after a save. Each earlier line must still be there, and
// exactly one new line may remain, the own comment.
TEST(Mp3, SaveAddsOnlyTheOwnCommentToWhatTheTagsHad) {
    if (!HaveTools() || !HaveTool("mpg123") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame, id3v2, mpg123 or exiftool missing";
    // The three starting points differ in which tags exist: both, ID3v2 alone or ID3v1 alone. In
    // the last case the save has to add an ID3v2 tag without copying the old values into it, since
    // copies would show up as extra lines.
    const std::vector<std::pair<const char *, std::vector<std::string>>> cases = {
        {"v1 and v2 with two comments",
         {"-a", "Artist", "-c", "a comment of more than thirty characters for the test", "--COMM",
          "other:in another language:XXX"}},
        {"v2 only", {"-2", "-t", "Title", "-c", "a comment"}},
        {"v1 only", {"-1", "-t", "Title", "-a", "Artist", "-c", "a comment"}},
    };
    TempDir dir;
    for (const auto &[name, options] : cases) {
        SCOPED_TRACE(name);
        const std::string mp3 = MakeMp3(dir, std::string(name) + ".mp3", options);
        const std::multiset<std::string> before = Id3Listing(mp3);
        const std::size_t pcm = DecodedDigest(mp3);
        ASSERT_EQ(SaveCvXml(mp3, "<cv:x>kept</cv:x>"), 0u);
        std::multiset<std::string> after = Id3Listing(mp3);
        std::vector<std::string> added;
        // Each earlier line removes one equal line from the new listing. Erasing by iterator takes
        // a single copy, so duplicates are counted correctly, and what is left at the end was
        // added by the save.
        for (const std::string &line : before) {
            auto at = after.find(line);
            if (at == after.end())
                ADD_FAILURE() << "lost: " << line;
            else
                after.erase(at);
        }
        ASSERT_EQ(after.size(), 1u) << ::testing::PrintToString(after);
        EXPECT_NE(after.begin()->find("(Corvane XML) <cv:x>kept</cv:x>"), std::string::npos) << *after.begin();
        EXPECT_EQ(DecodedDigest(mp3), pcm);
    }
}

// Inserted ID3 XML is the complete new set of frames, not a list of changes: what the text lacks
// is removed from the file. The test edits the extracted XML by hand, changing, deleting and
// adding one frame each.
TEST(Mp3, InsertedXmlReplacesAllFrames) {
    if (!HaveTools() || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame, id3v2 or exiftool missing";
    TempDir dir;
    const std::string mp3 =
        MakeMp3(dir, "a.mp3", {"-t", "hello", "-a", "Ann", "-c", "my note!:text", "--TXXX", "Mood:calm"});
    const std::vector<std::uint8_t> audio = Audio(mp3);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    std::string xml = Id3Xml(h);
    // The description becomes part of the element name, with characters that do not suit a name
    // replaced by underscores. The exact text survives in the description attribute, from which
    // the frame is rebuilt.
    EXPECT_NE(xml.find("<id3:COMM_my_note_ cv:id=\"0x4\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("    id3:description=\"my note!\"\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<id3:TXXX_Mood cv:id=\"0x4f\""), std::string::npos) << xml;

    // The 7 is the length of the search text. The ampersand is inserted escaped and must reach the
    // tag as a plain character.
    xml.replace(xml.find(">hello<"), 7, ">bye &amp; more<");
    const std::size_t artist = xml.find("  <id3:TPE1");
    ASSERT_NE(artist, std::string::npos);
    // Removes the element up to and including its newline; the end tag and the newline are 12
    // characters.
    xml.erase(artist, xml.find("</id3:TPE1>\n") + 12 - artist);
    // A frame without a known type is dropped.
    xml.replace(xml.find("</rdf:Description>"), 0, "  <id3:TALB cv:id=\"0x1d\" >x</id3:TALB>\n");
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1) << CvTagIoGetLastError(h);
    // The handle gives back the inserted text as it came, including the album element that has no
    // type. That element is dropped when the frames are written, as the empty album below shows.
    EXPECT_EQ(Id3Xml(h), xml) << "the inserted text is the block's text";
    // A new path is not used: the opened file is updated.
    const std::u16string elsewhere = Widen(dir / "other.mp3");
    ASSERT_EQ(CvTagIoClose(h, elsewhere.c_str(), 1, nullptr), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.mp3"));

    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Title", mp3}).out, "bye & more\n");
    // Empty because the element was cut out of the XML; the artist was in the file until this
    // save.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Artist", mp3}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Album", mp3}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Comment-xxx", mp3}).out, "");
    const std::string listing = cvtest::Run({"id3v2", "-l", mp3}).out;
    EXPECT_NE(listing.find("COMM (Comments): (my note!)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TXXX (User defined text information): (Mood): calm"), std::string::npos) << listing;
    EXPECT_EQ(Audio(mp3), audio);
}

// The catalogue writes the frames under the prefix it gives the id3 vocabulary ("id", its version digit
// left off), with decimal frame numbers and no sizes: the frames are read by their namespace, not by the
// prefix, and the song keeps its title in both tags.
TEST(Mp3, FramesUnderTheirNamespacesOwnPrefixAreKept) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, lame or id3v2 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "song.mp3", {"--TIT2", "Harbour Song"});
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    // The decimal ids 47 and 29 are the 0x2f and 0x1d seen in the extracted XML. Neither element
    // has a count, so the length must come from the content.
    const std::string xml = "<cv:id3\n xmlns:cv=\"http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv\"\n"
                            " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                            " xmlns:id=\"http://www.corvane.example/xml/c/v/in/cvinc/id3_01_001.cvtv\">\n"
                            "  <rdf:Description rdf:about=\"\">\n"
                            "   <id:TIT2 cv:id=\"47\" cv:type=\"text\" id:textenc=\"ascii\">Harbour Song</id:TIT2>\n"
                            "   <id:TALB cv:id=\"29\" cv:type=\"text\">Quay</id:TALB>\n"
                            "  </rdf:Description>\n</cv:id3>";
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const std::string listing = cvtest::Run({"id3v2", "-l", mp3}).out;
    EXPECT_NE(listing.find("TIT2 (Title/songname/content description): Harbour Song"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TALB (Album/Movie/Show title): Quay"), std::string::npos) << listing;
    // This line of the listing is the ID3v1 tag, which has to follow the title as well.
    EXPECT_NE(listing.find("Title  : Harbour Song"), std::string::npos) << listing;
}

// UTF-16 text goes through the XML in encoded form and must return to the same text. The comment
// is included because its description is UTF-16 too.
TEST(Mp3, Utf16FramesRoundTrip) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame or exiftool missing";
    TempDir dir;
    const std::string plain = MakeMp3(dir, "a.mp3", {});
    // An ID3v2.3 tag with a UTF-16 title and a UTF-16 comment, made by hand.
    auto frame = [](const std::string &id, const std::string &data) {
        // Builds an ID3v2.3 frame: the id, four size bytes and two flag bytes. The upper two size
        // bytes are fixed at zero, which suits data below 65536 bytes.
        std::string f = id;
        f += {'\0', '\0', char(data.size() >> 8), char(data.size()), '\0', '\0'};
        return f + data;
    };
    // The title is the encoding byte 1, a byte order mark and three 2-byte characters, 9 bytes.
    // The comment adds a language and a terminated description, 14 bytes. Its literal is split
    // after \x01 because the e of "eng" would otherwise be read as part of the hex escape.
    const std::string frames =
        frame("TIT2", std::string("\x01\xFF\xFEh\0\xE9\0y\0", 9)) + frame("COMM", std::string("\x01"
                                                                                              "eng\xFF\xFE"
                                                                                              "d\0\0\0\xFF\xFEt\0",
                                                                                              14));
    // Two size bytes of 7 bits are enough for these frames: 19 + 24 = 43 bytes.
    std::string tag = std::string("ID3\x03\0\0\0\0", 8) + char(frames.size() >> 7) + char(frames.size() & 0x7F);
    std::vector<std::uint8_t> file(tag.begin(), tag.end());
    file.insert(file.end(), frames.begin(), frames.end());
    const std::vector<std::uint8_t> body = ReadAll(plain);
    file.insert(file.end(), body.begin(), body.end());
    const std::string mp3 = dir / "u.mp3";
    WriteAll(mp3, file);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    const std::string xml = Id3Xml(h);
    // The count of 6 is the three characters alone, without the encoding byte and the byte order
    // mark.
    EXPECT_NE(xml.find("    id3:textenc=\"utf16\"\n    cv:encoding=\"binhex\"\n    cv:count=\"6\" >"),
              std::string::npos)
        << xml;
    // The description is converted for the name and the attribute, although the text itself stays
    // encoded.
    EXPECT_NE(xml.find("<id3:COMM_d cv:id=\"0x4\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("id3:description=\"d\""), std::string::npos) << xml;
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Title", mp3}).out, "h\xC3\xA9y\n");
    EXPECT_NE(cvtest::Run({"exiftool", "-s", "-Comment", mp3}).out.find(": (d) t\n"), std::string::npos);
}

// Runs damaged files through opening, extracting and saving. A handle and some XML are expected
// each time; the save may succeed or be refused, and the audio has to survive either way.
TEST(Mp3, MalformedFilesGiveHandlesAndKeepTheirBytes) {
    TempDir dir;
    auto syncsafe = [](std::uint32_t n) {
        return std::string{char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
    };
    // The filler contains no 0xFF, so it cannot be mistaken for the start of an MPEG frame, and it
    // is easy to find again after a save.
    const std::string audio(3000, '\xAA');
    // The first three files end before any audio. 0x0FFFFFFF is the largest size that four bytes
    // of 7 bits can express. The two cases after the oversized frame have frames that stop inside
    // their fixed fields, and the last has an ID3v1 tag filled with 0xFF.
    const std::vector<std::string> cases = {
        "",
        "ID3",
        std::string("ID3\x03\0\0", 6) + syncsafe(0x0FFFFFFF) + "TIT2", // tag beyond the file
        std::string("ID3\x03\0\0", 6) + syncsafe(20) +
            std::string("TIT2\x7F\xFF\xFF\xFF\0\0", 10) + // frame beyond the tag
            std::string(10, 'x') + audio,
        std::string("ID3\x04\0\0", 6) + syncsafe(11) + std::string("COMM\0\0\0\1\0\0\x01", 11) + audio, // no text
        std::string("ID3\x03\0\0", 6) + syncsafe(12) + std::string("APIC\0\0\0\2\0\0\0\0", 12) + audio,
        audio + "TAG" + std::string(125, '\xFF'),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir / ("m" + std::to_string(i) + ".mp3");
        WriteAll(path, std::vector<std::uint8_t>(cases[i].begin(), cases[i].end()));
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr) << i;
        std::int32_t flag = 0;
        char *xml = CvTagIoExtractId3Xml(h, &flag);
        EXPECT_NE(xml, nullptr) << i << " " << CvTagIoGetLastError(h);
        CvMarkup_xml_free(xml);
        if (cases[i].empty()) {
            // Even an empty file has an ID3 block, whose XML is not null, but it has no MPEG
            // header and therefore no MP3 XML.
            EXPECT_EQ(flag, 0) << "no MPEG header, no MP3 block";
            EXPECT_EQ(CvTagIoExtractMp3Xml(h), nullptr);
            EXPECT_EQ(CvTagIoPresent(h), 0x100u);
        }
        CvTagIoInsertCvXml(h, "<cv:x/>");
        // Either outcome is accepted, and each has its own rule. After a successful save the audio
        // must still be found in the file as one piece; after a refused one the file must be
        // unchanged to the last byte.
        const std::uint32_t saved = CvTagIoClose(h, nullptr, 1, nullptr);
        if (saved == 0) {
            // Whatever TagLib made of the tags, the bytes around them survive.
            const std::vector<std::uint8_t> after = ReadAll(path);
            const std::vector<std::uint8_t> kept(audio.begin(), audio.end());
            if (cases[i].find(audio) != std::string::npos) {
                EXPECT_NE(std::search(after.begin(), after.end(), kept.begin(), kept.end()), after.end())
                    << i << " lost its audio";
            }
        } else {
            EXPECT_EQ(ReadAll(path), std::vector<std::uint8_t>(cases[i].begin(), cases[i].end())) << i;
        }
    }
}

// Starts with an element that is never closed, which must be refused, and goes on with the same
// handle: a refused insert does not prevent a later one.
TEST(Mp3, XmlEdgeCases) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, lame or id3v2 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello"});
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoInsertId3Xml(h, "<id3:TIT2 cv:id=\"0x2f\" cv:type=\"text\" >runs to the end"), 0);
    // Code 30 reports the unclosed element.
    EXPECT_EQ(CvTagIoGetLastError(h), 30u);
    // A frame named by its text id alone, a counter, and an ID3v1 comment that is not rebuilt.
    const std::string lyrics(400, 'l');
    const std::string xml =
        "<id3:TPE1 cv:id=\"0\" cv:type=\"text\" >Bo</id3:TPE1>"
        "<id3:TEXT cv:id=\"0x2b\" cv:type=\"text\" id3:compression=\"on\" >" +
        lyrics +
        "</id3:TEXT>"
        "<id3:APIC cv:id=\"0x2\" cv:type=\"binary\" id3:textenc=\"ascii\" id3:mimetype=\"image/png\" "
        "id3:picturetype=\"cover (front)\" id3:description=\"front\" cv:encoding=\"binhex\" "
        "cv:count=\"3\" >AQID=</id3:APIC>"
        "<id3:PCNT cv:id=\"0x12\" cv:type=\"long\" cv:count=\"4\" >42</id3:PCNT>"
        "<id3:COMM_ID3v1_Comment cv:id=\"0x4\" cv:type=\"text\" id3:description=\"ID3v1 Comment\" >c"
        "</id3:COMM_ID3v1_Comment>";
    // The first element has the id 0, so its frame has to be found through the element's name,
    // TPE1.
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    const std::string back = Id3Xml(h);
    EXPECT_NE(back.find(">Bo</id3:TPE1>"), std::string::npos) << back;
    EXPECT_NE(back.find(">42</id3:PCNT>"), std::string::npos) << back;
    // Frames are written uncompressed: compressed ones could not be read back.
    EXPECT_EQ(back.find("id3:compression"), std::string::npos) << back;
    EXPECT_NE(back.find(">" + lyrics + "</id3:TEXT>"), std::string::npos) << back;
    // The title was in the file and is not in the inserted XML, so it must be gone.
    EXPECT_EQ(back.find("TIT2"), std::string::npos) << back;
    EXPECT_NE(back.find("    id3:mimetype=\"image/png\"\n    id3:picturetype=\"cover (front)\"\n"
                        "    id3:description=\"front\"\n    cv:encoding=\"binhex\"\n    cv:count=\"3\" >"),
              std::string::npos)
        << back;
    CvTagIoClose(h, nullptr, 0, nullptr);
    if (HaveTool("exiftool")) {
        // The picture type is written as text in the XML and stored as a number in the frame;
        // exiftool's own wording for it shows that the right number was written.
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-PictureMIMEType", "-PictureType", "-PictureDescription", mp3}).out,
                  "image/png\nFront Cover\nfront\n");
    }
}

namespace {

// Writes 28 bits with 7 in each byte, leaving the top bit clear so that a size never looks like an
// MPEG sync. 257 becomes 0 0 2 1, where Be32 gives 0 0 1 1.
std::string Syncsafe(std::uint32_t n) {
    return std::string{char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
}

// The ordinary big-endian form, which ID3v2.3 uses for frame sizes and for the extended header.
std::string Be32(std::uint32_t n) {
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// A frame of ID3v2.3 (plain size) or 2.4 (syncsafe size).
std::string Frame(int version, const std::string &id, const std::string &data, std::uint16_t flags = 0) {
    // The size is that of the data as stored, so compressed or unsynchronised data has to be
    // passed in its final form. The version decides between the two ways of writing a size; below
    // 128 both give the same bytes.
    return id + (version == 4 ? Syncsafe(std::uint32_t(data.size())) : Be32(std::uint32_t(data.size()))) +
           char(flags >> 8) + char(flags & 0xFF) + data;
}

std::string Tag(int version, std::uint8_t flags, const std::string &body) {
    // The tag size is syncsafe in every version and leaves out these 10 header bytes.
    return std::string("ID3") + char(version) + '\0' + char(flags) + Syncsafe(std::uint32_t(body.size())) + body;
}

std::string Zlib(const std::string &data) {
    // compressBound gives the largest possible result. compress then puts the real length into
    // size, and without the resize the frame would end in unused zeros.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()), data.size());
    out.resize(size);
    return out;
}

// Unsynchronisation: a zero after every 0xFF.
std::string Unsync(const std::string &data) {
    // FF FE becomes FF 00 FE, and a reader has to drop the zero again. A zero is added after each
    // FF, whatever follows it.
    std::string out;
    for (const char c : data) {
        out += c;
        if (c == '\xFF')
            out += '\0';
    }
    return out;
}

} // namespace

// Builds tags by hand in layouts that id3v2 and lame do not produce here. Each must be read
// without an error and give the same XML after a save.
TEST(Mp3, EveryVersionAndLayoutOfTheTagReads) {
    if (!HaveTool("sox") || !HaveTool("lame"))
        GTEST_SKIP() << "sox or lame missing";
    TempDir dir;
    const std::vector<std::uint8_t> audio = ReadAll(MakeMp3(dir, "plain.mp3", {}));
    // The length is given because the text begins with a zero, the encoding byte for plain text,
    // at which a C string would end.
    const std::string title = std::string("\x00hello", 6);
    const std::string artist =
        std::string("\x01\xFF\xFE\xFF\x00", 5); // UTF-16 U+00FF, whose 0xFF unsynchronisation marks
    // ID3v2.2 frames have a 3-letter id, a 3-byte size and no flags. The last frame takes 8 bytes
    // in all, less than the 10 of a later version's frame header, so a reader that wants 10 bytes
    // before it looks at a frame would miss it.
    const std::string v22 = std::string("TT2\0\0\x06", 6) + title + std::string("TP1\0\0\x02\0x", 8);
    // The field shows holds a piece of XML that appears only if the particular layout was
    // understood, mostly the text of the frame concerned.
    struct Case {
        const char *what;
        std::string tag;
        const char *shows;
    };
    // The versions differ in details that these cases keep apart. The extended header's size
    // leaves out its own 4 bytes in ID3v2.3 but includes them in 2.4. A compressed frame starts
    // with the unpacked size, plain in 2.3 and syncsafe in 2.4. Unsynchronisation covers the whole
    // tag in the 2.3 case, after the sizes were set, and a single frame in the 2.4 case, whose
    // size counts the added zeros.
    const std::vector<Case> cases = {
        {"ID3v2.2, a short last frame and no padding", Tag(2, 0, v22), ">x</id3:TPE1>"},
        {"ID3v2.3 compressed frame", Tag(3, 0, Frame(3, "TIT2", Be32(6) + Zlib(title), 0x0080) + std::string(10, '\0')),
         "    id3:compression=\"on\"\n    id3:textenc=\"ascii\"\n    cv:count=\"5\" >hello</id3:TIT2>"},
        {"ID3v2.3 extended header",
         Tag(3, 0x40, Be32(6) + std::string(6, '\0') + Frame(3, "TIT2", title) + std::string(10, '\0')),
         ">hello</id3:TIT2>"},
        {"ID3v2.3 unsynchronised tag",
         Tag(3, 0x80, Unsync(Frame(3, "TIT2", title) + Frame(3, "TPE1", artist) + std::string(10, '\0'))),
         "id3:textenc=\"utf16\"\n    cv:encoding=\"binhex\"\n    cv:count=\"2\" >"},
        {"ID3v2.4 compressed frame with a data length indicator, unsynchronised frame, extended header",
         Tag(4, 0x40,
             Syncsafe(6) + std::string("\x01\x00", 2) + Frame(4, "TIT2", Syncsafe(6) + Zlib(title), 0x0009) +
                 Frame(4, "TPE1", Unsync(artist), 0x0002) + std::string(10, '\0')),
         ">hello</id3:TIT2>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file(c.tag.begin(), c.tag.end());
        file.insert(file.end(), audio.begin(), audio.end());
        const std::string path = dir / "t.mp3";
        WriteAll(path, file);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(CvTagIoGetLastError(h), 0u);
        const std::string xml = Id3Xml(h);
        // Checked before the save, so that an error in reading is not reported as one in writing.
        EXPECT_NE(xml.find(c.shows), std::string::npos) << xml;
        // A save keeps every frame and the audio.
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:x/>"), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb", 0);
        ASSERT_NE(h, nullptr);
        // Frames are written uncompressed.
        std::string expected = xml;
        const std::string compression = "    id3:compression=\"on\"\n";
        // One removal is enough, since no case has more than one compressed frame. Cases without
        // one are compared unchanged.
        if (const std::size_t at = expected.find(compression); at != std::string::npos)
            expected.erase(at, compression.size());
        EXPECT_EQ(Id3Xml(h), expected);
        CvTagIoClose(h, nullptr, 0, nullptr);
        // The save may change the tag's length, so the audio is compared without the tags.
        EXPECT_EQ(Audio(path), Audio(dir / "plain.mp3"));
    }
}

// If part of a tag cannot be read, rewriting the tag would lose that part. The save is then
// refused with code 38 and the file is left alone.
TEST(Mp3, TagsTagLibCannotReadWhollyAreNotRewritten) {
    TempDir dir;
    const std::string audio(2000, '\xAA');
    // The tags are built by hand and followed by filler, so this test needs no tools. The third
    // frame is marked compressed and has a size in front, but its data is not a zlib stream.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"an ID3v2.2 tag marked compressed", Tag(2, 0x40, std::string("TT2\0\0\x02\0x", 8))},
        {"a frame past the end of the tag",
         Tag(3, 0, Frame(3, "TIT2", std::string("\0a", 2)) + "TPE1\x7F\0\0\0\0\0\0x")},
        {"a compressed frame that does not inflate",
         Tag(3, 0, Frame(3, "TIT2", Be32(6) + "garbage", 0x0080) + std::string(10, '\0'))},
    };
    for (const auto &[what, tag] : cases) {
        SCOPED_TRACE(what);
        const std::string bytes = tag + audio;
        const std::string path = dir / "t.mp3";
        WriteAll(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        // The insert itself still succeeds, as it changes just the handle; the refusal comes with
        // the save.
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:x/>"), 1);
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 38u);
        EXPECT_EQ(ReadAll(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
}

// The same UTF-8 artist is put into a tag of either version. The text must come back the same,
// while the encoding stored must be one that the version allows.
TEST(Mp3, Utf8TextReadsAndIsWrittenInTheTagsVersion) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame or exiftool missing";
    TempDir dir;
    const std::vector<std::uint8_t> audio = ReadAll(MakeMp3(dir, "plain.mp3", {}));
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        // UTF-8 text in ID3v2.3 is not in that version's standard, but taggers write it.
        const std::string tag = Tag(version, 0, Frame(version, "TPE1", "\x03Z\xC3\xBCrich") + std::string(10, '\0'));
        std::vector<std::uint8_t> file(tag.begin(), tag.end());
        file.insert(file.end(), audio.begin(), audio.end());
        const std::string path = dir / "u.mp3";
        WriteAll(path, file);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        const std::string xml = Id3Xml(h);
        // Bytes beyond ASCII are not XML text on their own: the value goes encoded.
        EXPECT_NE(xml.find("id3:textenc=\"utf8\"\n    cv:encoding=\"binhex\"\n    cv:count=\"7\" >"), std::string::npos)
            << xml;
        ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Artist", path}).out, "Z\xC3\xBCrich\n");
        const std::vector<std::uint8_t> back = ReadAll(path);
        // Guards the two indexes below. Byte 3 is the tag's version. Byte 20 comes after the 10
        // bytes of the tag header and 10 of the first frame's header, so it is that frame's
        // encoding byte: 3 for UTF-8, 1 for UTF-16.
        ASSERT_GT(back.size(), 21u);
        EXPECT_EQ(back[3], version) << "the tag keeps its version";
        // ID3v2.3 has no UTF-8: the text is written as UTF-16.
        EXPECT_EQ(back[20], version == 4 ? 3 : 1);
    }
}

// mutagen's listing of a file's ID3v2 tag: its version, then one line per frame.
std::string MutagenListing(const std::string &path) {
    // Without translate=False mutagen would convert older frames to ID3v2.4 and hide what the file
    // holds. The own comment is left out, so listings from before and after a save can be compared
    // directly.
    static const char *kScript = "import sys, mutagen.id3 as m\n"
                                 "t = m.ID3(sys.argv[1], translate=False)\n"
                                 "print(t.version)\n"
                                 "for k in sorted(t.keys()):\n"
                                 "    if 'Corvane XML' not in k: print(k, repr(t[k]))\n";
    return cvtest::Run({"/usr/bin/python3", "-c", kScript, path}).out;
}

// Takes a tag written by another program through both inserts and one save. Apart from the own
// comment, mutagen must list the same version, frames, encodings and texts as before.
TEST(Mp3, Id3v24TagFromMutagenSurvivesInsertingItsOwnXml) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("mpg123") ||
        cvtest::Run({"/usr/bin/python3", "-c", "import mutagen"}).exitCode != 0)
        GTEST_SKIP() << "sox, lame, mpg123 or python3-mutagen missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {});
    // The doubled backslashes leave the escapes to Python, so the script stays plain ASCII on the
    // command line. encoding=3 asks for UTF-8.
    ASSERT_EQ(cvtest::Run({"/usr/bin/python3", "-c",
                           "import sys, mutagen.id3 as m\n"
                           "t = m.ID3()\n"
                           "t.add(m.TIT2(encoding=3, text='Caf\\u00e9 Se\\u00f1or'))\n"
                           "t.add(m.TPE1(encoding=3, text='Zo\\u00eb'))\n"
                           "t.save(sys.argv[1], v2_version=4)\n",
                           mp3})
                  .exitCode,
              0);
    const std::string before = MutagenListing(mp3);
    // Makes sure that the starting point is an ID3v2.4 tag with UTF-8 text; otherwise equal
    // listings would prove less.
    ASSERT_EQ(before.rfind("(2, 4, 0)\n", 0), 0u) << before;
    ASSERT_NE(before.find("TIT2(encoding=<Encoding.UTF8: 3>, text=['Caf\xC3\xA9 Se\xC3\xB1or'])"), std::string::npos)
        << before;
    const std::size_t pcm = DecodedDigest(mp3);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    const std::string xml = Id3Xml(h);
    EXPECT_NE(xml.find("<id3:TPE1 cv:id=\"0x3d\""), std::string::npos) << xml;
    // Both inserts go into one save. Replacing all frames with the ID3 XML must not keep the own
    // comment, which that XML does not contain, from being written.
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1);
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:x>own</cv:x>"), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);

    EXPECT_EQ(MutagenListing(mp3), before);
    EXPECT_EQ(DecodedDigest(mp3), pcm);
    // The file had no other comment, so the first one found must be the own one.
    EXPECT_EQ(cvtest::Run({"/usr/bin/python3", "-c",
                           "import sys, mutagen.id3 as m\nprint(m.ID3(sys.argv[1]).getall('COMM')[0].text[0])", mp3})
                  .out,
              "<cv:x>own</cv:x>\n");
}
