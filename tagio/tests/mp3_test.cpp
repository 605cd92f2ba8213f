// MP3 files: ID3 frames and MPEG header facts as XML, the own compartment in its comment frame, and
// saving, checked against files made by lame and tagged by id3v2, and read back by id3v2, exiftool
// and mpg123.
#include "handle.h"
#include "mp3.h"
#include "test_util.h"
#include "text_buffer.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cvtagio_test;

namespace {

bool HaveTools() {
    return HaveTool("sox") && HaveTool("lame") && HaveTool("id3v2");
}

// A one-second stereo MP3 tagged by id3v2 with the given options.
std::string MakeMp3(const TempDir &dir, const std::string &name, std::vector<std::string> id3v2_options) {
    const std::string wav = dir / (name + ".wav");
    const std::string mp3 = dir / name;
    cvtest::Run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"});
    cvtest::Run({"lame", "--quiet", wav, mp3});
    if (!id3v2_options.empty()) {
        id3v2_options.insert(id3v2_options.begin(), "id3v2");
        id3v2_options.push_back(mp3);
        cvtest::Run(id3v2_options);
    }
    return mp3;
}

std::string Take(char *text) {
    if (!text)
        return {};
    std::string s(text);
    CvMarkup_xml_free(text);
    return s;
}

std::string Id3Xml(CvTagIoHandle *h, std::int32_t *flag = nullptr) {
    std::int32_t unused = 0;
    return Take(CvTagIoExtractId3Xml(h, flag ? flag : &unused));
}

// The audio: what lies between the ID3v2 tag and the ID3v1 tag.
std::vector<std::uint8_t> Audio(const std::string &path) {
    std::vector<std::uint8_t> d = ReadAll(path);
    std::size_t begin = 0;
    if (d.size() >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3')
        begin = 10 + (std::size_t(d[6]) << 21 | std::size_t(d[7]) << 14 | std::size_t(d[8]) << 7 | d[9]);
    std::size_t end = d.size();
    if (end >= 128 && d[end - 128] == 'T' && d[end - 127] == 'A' && d[end - 126] == 'G')
        end -= 128;
    // Padding after the tag belongs to the tag.
    while (begin < end && d[begin] == 0)
        ++begin;
    return begin <= end ? std::vector<std::uint8_t>(d.begin() + long(begin), d.begin() + long(end))
                        : std::vector<std::uint8_t>();
}

// A digest of the samples mpg123 decodes (equal audio, equal digest).
std::size_t DecodedDigest(const std::string &path) {
    return std::hash<std::string>{}(cvtest::Run({"mpg123", "-q", "-s", path}).out);
}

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

TEST(Mp3, TitleFrameAndMpegHeaderAsXml) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, lame or id3v2 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello"});
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoGetLastError(h), 0u);
    EXPECT_EQ(CvTagIoPresent(h), 0x900u);
    std::int32_t flag = 0;
    const std::string xml = Id3Xml(h, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(xml.rfind("<cv:id3 xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv' "
                        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n<rdf:Description rdf:about=\"\"\n"
                        "\t\t\t\t\txmlns:id3='http://www.corvane.example/xml/c/v/in/cvinc/id3_01_001.cvtv'>\n",
                        0),
              0u)
        << xml;
    EXPECT_NE(xml.find("  <id3:TIT2 cv:id=\"0x2f\" cv:type=\"text\" \n"
                       "    cv:friendly_name=\"Title/songname/content description\"\n"
                       "    id3:textenc=\"ascii\"\n"
                       "    cv:count=\"5\" >hello</id3:TIT2>\n"),
              std::string::npos)
        << xml;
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
    CvMarkup_xml_free(reinterpret_cast<char *>(const_cast<CvTagIoWChar *>(wide)));
    EXPECT_EQ(CvTagIoRemoveId3(h), 0);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);
}

TEST(Mp3, OwnCompartmentTravelsInCommentFrame) {
    if (!HaveTools() || !HaveTool("mpg123"))
        GTEST_SKIP() << "sox, lame, id3v2 or mpg123 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello", "-a", "Ann"});
    const std::vector<std::uint8_t> audio = Audio(mp3);
    const std::size_t pcm = DecodedDigest(mp3);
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
    EXPECT_EQ(CvTagIoPresent(h), 0x910u);
    EXPECT_EQ(Take(CvTagIoExtractCvXml(h)), "<cv:x>second</cv:x>");
    const std::string xml = Id3Xml(h);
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

// exiftool's listing of the ID3 tags, one line per tag.
std::multiset<std::string> Id3Listing(const std::string &path) {
    std::multiset<std::string> lines;
    std::istringstream out(cvtest::Run({"exiftool", "-a", "-s", "-G1", "-ID3:all", path}).out);
    for (std::string line; std::getline(out, line);)
        lines.insert(line);
    return lines;
}

TEST(Mp3, SaveAddsOnlyTheOwnCommentToWhatTheTagsHad) {
    if (!HaveTools() || !HaveTool("mpg123") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame, id3v2, mpg123 or exiftool missing";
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
    EXPECT_NE(xml.find("<id3:COMM_my_note_ cv:id=\"0x4\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("    id3:description=\"my note!\"\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<id3:TXXX_Mood cv:id=\"0x4f\""), std::string::npos) << xml;

    xml.replace(xml.find(">hello<"), 7, ">bye &amp; more<");
    const std::size_t artist = xml.find("  <id3:TPE1");
    ASSERT_NE(artist, std::string::npos);
    xml.erase(artist, xml.find("</id3:TPE1>\n") + 12 - artist);
    // A frame without a known type is dropped.
    xml.replace(xml.find("</rdf:Description>"), 0, "  <id3:TALB cv:id=\"0x1d\" >x</id3:TALB>\n");
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1) << CvTagIoGetLastError(h);
    EXPECT_EQ(Id3Xml(h), xml) << "the inserted text is the block's text";
    // A new path is not used: the opened file is updated.
    const std::u16string elsewhere = Widen(dir / "other.mp3");
    ASSERT_EQ(CvTagIoClose(h, elsewhere.c_str(), 1, nullptr), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.mp3"));

    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Title", mp3}).out, "bye & more\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Artist", mp3}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Album", mp3}).out, "");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-ID3v2_3:Comment-xxx", mp3}).out, "");
    const std::string listing = cvtest::Run({"id3v2", "-l", mp3}).out;
    EXPECT_NE(listing.find("COMM (Comments): (my note!)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TXXX (User defined text information): (Mood): calm"), std::string::npos) << listing;
    EXPECT_EQ(Audio(mp3), audio);
}

TEST(Mp3, Utf16FramesRoundTrip) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame or exiftool missing";
    TempDir dir;
    const std::string plain = MakeMp3(dir, "a.mp3", {});
    // An ID3v2.3 tag with a UTF-16 title and a UTF-16 comment, made by hand.
    auto frame = [](const std::string &id, const std::string &data) {
        std::string f = id;
        f += {'\0', '\0', char(data.size() >> 8), char(data.size()), '\0', '\0'};
        return f + data;
    };
    const std::string frames =
        frame("TIT2", std::string("\x01\xFF\xFEh\0\xE9\0y\0", 9)) + frame("COMM", std::string("\x01"
                                                                                              "eng\xFF\xFE"
                                                                                              "d\0\0\0\xFF\xFEt\0",
                                                                                              14));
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
    EXPECT_NE(xml.find("    id3:textenc=\"utf16\"\n    cv:encoding=\"binhex\"\n    cv:count=\"6\" >"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<id3:COMM_d cv:id=\"0x4\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("id3:description=\"d\""), std::string::npos) << xml;
    ASSERT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 1) << CvTagIoGetLastError(h);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Title", mp3}).out, "h\xC3\xA9y\n");
    EXPECT_NE(cvtest::Run({"exiftool", "-s", "-Comment", mp3}).out.find(": (d) t\n"), std::string::npos);
}

TEST(Mp3, MalformedFilesGiveHandlesAndKeepTheirBytes) {
    TempDir dir;
    auto syncsafe = [](std::uint32_t n) {
        return std::string{char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
    };
    const std::string audio(3000, '\xAA');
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
            EXPECT_EQ(flag, 0) << "no MPEG header, no MP3 block";
            EXPECT_EQ(CvTagIoExtractMp3Xml(h), nullptr);
            EXPECT_EQ(CvTagIoPresent(h), 0x100u);
        }
        CvTagIoInsertCvXml(h, "<cv:x/>");
        const std::uint32_t saved = CvTagIoClose(h, nullptr, 1, nullptr);
        if (saved == 0) {
            // Whatever id3lib made of the tags, the bytes around them survive.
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

TEST(Mp3, XmlEdgeCases) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, lame or id3v2 missing";
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "a.mp3", {"-t", "hello"});
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(mp3.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoInsertId3Xml(h, "<id3:TIT2 cv:id=\"0x2f\" cv:type=\"text\" >runs to the end"), 0);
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
    EXPECT_EQ(back.find("TIT2"), std::string::npos) << back;
    EXPECT_NE(back.find("    id3:mimetype=\"image/png\"\n    id3:picturetype=\"cover (front)\"\n"
                        "    id3:description=\"front\"\n    cv:encoding=\"binhex\"\n    cv:count=\"3\" >"),
              std::string::npos)
        << back;
    CvTagIoClose(h, nullptr, 0, nullptr);
    if (HaveTool("exiftool")) {
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-PictureMIMEType", "-PictureType", "-PictureDescription", mp3}).out,
                  "image/png\nFront Cover\nfront\n");
    }
}

TEST(Mp3, CompressedFramesAreRefusedBeforeParsing) {
    TempDir dir;
    struct Case {
        const char *what;
        std::string tag;
    };
    const std::string title = std::string("TIT2\0\0\0\x0A\0\x80", 10) + "\xFF\xFF\xFF\xF0" + "xxxxxx";
    const std::vector<Case> cases = {
        {"a compressed ID3v2.3 frame (claiming nearly 4 GiB)",
         std::string("ID3\x03\0\0\0\0\0", 9) + char(title.size()) + title},
        {"an ID3v2.3 extended header",
         std::string("ID3\x03\0\x40\0\0\0\x10", 10) + std::string(6, '\0') + "TIT2\0\0\0\x02\0\0\0x"},
        {"a UTF-16 list of involved people of odd length",
         std::string("ID3\x03\0\0\0\0\0\x10", 10) + std::string("IPLS\0\0\0\x06\0\0\x02(text", 16)},
        {"an ID3v2.2 compressed meta frame",
         std::string("ID3\x02\0\0\0\0\0\x0C", 10) + std::string("CDM\0\0\x06z\0\0\0\x10x", 12)},
    };
    for (const Case &c : cases) {
        const std::string bytes = c.tag + std::string(2000, '\xAA');
        const std::string path = dir / "refused.mp3";
        WriteAll(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(CvTagIoGetLastError(h), 38u) << c.what;
        std::int32_t flag = 0;
        EXPECT_EQ(CvTagIoExtractId3Xml(h, &flag), nullptr) << c.what;
        EXPECT_EQ(CvTagIoGetLastError(h), 37u) << c.what;
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:x/>"), 1);
        EXPECT_NE(CvTagIoClose(h, nullptr, 1, nullptr), 0u) << c.what;
        EXPECT_EQ(ReadAll(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end())) << c.what;
    }
}

TEST(Mp3, Utf8TextIsNeverWrittenBackGarbled) {
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("exiftool"))
        GTEST_SKIP() << "sox, lame or exiftool missing";
    TempDir dir;
    const std::string plain = MakeMp3(dir, "a.mp3", {});
    // id3lib reads no UTF-8 text: a file with such a frame is neither rebuilt from XML nor saved.
    const std::string frame = std::string("TPE1\0\0\0\x08\0\0\x03Z\xC3\xBCrich", 18);
    std::vector<std::uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, std::uint8_t(frame.size())};
    file.insert(file.end(), frame.begin(), frame.end());
    const std::vector<std::uint8_t> body = ReadAll(plain);
    file.insert(file.end(), body.begin(), body.end());
    const std::string utf8 = dir / "utf8.mp3";
    WriteAll(utf8, file);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(utf8.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    const std::string xml = Id3Xml(h);
    EXPECT_NE(xml.find("id3:textenc=\"utf8\""), std::string::npos) << xml;
    EXPECT_EQ(CvTagIoInsertId3Xml(h, xml.c_str()), 0);
    EXPECT_EQ(CvTagIoGetLastError(h), 38u);
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<cv:x/>"), 1);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 2u);
    EXPECT_EQ(ReadAll(utf8), file);

    // UTF-8 text given in XML is written as UTF-16, which id3lib writes correctly.
    h = CvTagIoOpenByFilenameA(plain.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertId3Xml(
                  h, "<id3:TPE1 cv:id=\"0x3d\" cv:type=\"text\" id3:textenc=\"utf8\" >Z\xC3\xBCrich</id3:TPE1>"),
              1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Artist", plain}).out, "Z\xC3\xBCrich\n");
}
