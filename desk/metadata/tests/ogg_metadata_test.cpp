// The Ogg Vorbis dump: a file made by sox and oggenc and tagged by vorbiscomment, opened through the
// document, gives a trace and an XML text that xmllint reads, with ogginfo's channels and rate; long and
// escape-heavy comments; crafted pages and packets give each reader's codes.
#include "metadata/ogg_metadata.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "tests/first_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the value least significant byte first, the order of the integers in Ogg pages and
// Vorbis headers: 0x1234 becomes 34 12 00 00.
void Le32(Bytes &out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The seven bytes that start every Vorbis header packet: the type, then the letters "vorbis". Type
// 1 is identification, 3 comments and 5 setup. The callers append the fields that follow.
Bytes Header(unsigned char type) {
    Bytes packet{type};
    for (const char c : std::string("vorbis"))
        packet.push_back(static_cast<unsigned char>(c));
    return packet;
}

// Builds a 30-byte identification packet: 7 bytes of prefix, version 4, channels 1, rate 4, three
// bitrates 12, block sizes 1, framing 1. Channels, rate and framing are parameters because a zero
// in each has its own error code.
Bytes Identification(std::uint8_t channels, std::uint32_t rate, std::uint8_t framing) {
    Bytes packet = Header(1);
    Le32(packet, 0);
    packet.push_back(channels);
    Le32(packet, rate);
    // In the order maximum, nominal, minimum. All bits set reads as -1 once the field is taken as
    // signed.
    for (const std::uint32_t bitrate : {0xFFFFFFFFu, 128000u, 0u})
        Le32(packet, bitrate);
    // Two powers of two in one byte: the low half 8 gives a block of 256, the high half 11 gives
    // 2048.
    packet.push_back(0xB8);
    packet.push_back(framing);
    return packet;
}

// Builds a comment packet: vendor length and text, comment count, then each comment with its
// length before it, then the framing byte. With framing false that last byte is left out, so the
// packet ends right after the last comment.
Bytes Comments(const std::string &vendor, const std::vector<std::string> &comments, bool framing = true) {
    Bytes packet = Header(3);
    Le32(packet, static_cast<std::uint32_t>(vendor.size()));
    packet.insert(packet.end(), vendor.begin(), vendor.end());
    Le32(packet, static_cast<std::uint32_t>(comments.size()));
    for (const std::string &comment : comments) {
        Le32(packet, static_cast<std::uint32_t>(comment.size()));
        packet.insert(packet.end(), comment.begin(), comment.end());
    }
    if (framing)
        packet.push_back(1);
    return packet;
}

// One Ogg page holding the packets whole (each under 255 * 255 bytes); flags 0x04 ends the stream.
std::string Page(std::uint8_t flags, std::uint32_t sequence, const std::vector<Bytes> &packets) {
    // Capture pattern, version 0 and the flags, of which 0x02 marks the first page of a stream and
    // 0x04 the last.
    Bytes page{'O', 'g', 'g', 'S', 0, flags};
    // The eight bytes of the granule position.
    for (int i = 0; i < 8; ++i)
        page.push_back(0);
    Le32(page, 0x1234);
    Le32(page, sequence);
    // The checksum field stays 0 and is not computed; the reader tests below expect such pages to
    // be taken all the same.
    Le32(page, 0);
    Bytes lacing;
    Bytes body;
    for (const Bytes &packet : packets) {
        // Each packet's length is written as a run of 255s closed by a smaller value: 300 gives
        // 255, 45. An exact 255 gives 255, 0, since without the closing 0 the packet would seem to
        // continue on the next page.
        std::size_t left = packet.size();
        for (; left >= 255; left -= 255)
            lacing.push_back(255);
        lacing.push_back(static_cast<unsigned char>(left));
        body.insert(body.end(), packet.begin(), packet.end());
    }
    // The number of lacing values has a single byte, so all packets of a page together may need at
    // most 255 of them.
    page.push_back(static_cast<unsigned char>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    return std::string(page.begin(), page.end());
}

// xmllint reads the file with namespaces and has nothing to say: an undeclared prefix is only its warning.
bool XmlFileReads(const fs::path &file) {
    const cvtest::RunResult result = cvtest::Run({"xmllint", "--noout", file.string()}, cvtest::Stderr::Join);
    return result.exitCode == 0 && result.out.empty();
}

// Points the process-wide log root at a folder of the test's own, so that the trace joy.out and
// the text ogg_xml.txt land where the test can read them.
class OggDump : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        fs::create_directories(Log());
        // The root is global to the process, so the earlier one is kept for TearDown; otherwise
        // later tests would log into a folder that is gone.
        savedLog_ = CvMarkup_GetLogRoot();
        CvMarkup_SetLogRoot((Log().string() + "/").c_str());
    }
    void TearDown() override { CvMarkup_SetLogRoot(savedLog_.c_str()); }
    fs::path Log() const { return dir_.path() / "log"; }
    // The temporary UniqueFile hands the open stream over to the dump, so nothing is closed here.
    void Dump(const fs::path &file) { DumpOggMetadata(cvplat::UniqueFile(std::fopen(file.c_str(), "rb"))); }
    std::string Xml() const { return cvtest::ReadFile(Log() / "ogg_xml.txt"); }
    bool XmlReads() const { return XmlFileReads(Log() / "ogg_xml.txt"); }
    // A second-long stereo tone, encoded and tagged by the tools, with these comment lines.
    fs::path Tagged(const std::string &name, const std::string &comments) {
        // sox writes the tone, oggenc encodes it, and vorbiscomment then replaces the comments
        // with the given lines, one NAME=value on each. The checks are EXPECT because a function
        // returning a path cannot use ASSERT.
        const fs::path wav = dir_.path() / (name + ".wav");
        const fs::path ogg = dir_.path() / (name + ".ogg");
        const fs::path lines = dir_.path() / (name + ".txt");
        EXPECT_EQ(cvtest::Run({"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", "-e", "signed-integer", wav.string(),
                               "synth", "1", "sine", "440"})
                      .exitCode,
                  0);
        EXPECT_EQ(cvtest::Run({"oggenc", "-Q", "-o", ogg.string(), wav.string()}).exitCode, 0);
        EXPECT_TRUE(cvtest::WriteFile(lines, comments));
        // -w replaces the existing comments, and -R takes the lines as UTF-8 without converting
        // them from the locale's character set.
        EXPECT_EQ(cvtest::Run({"vorbiscomment", "-w", "-R", "-c", lines.string(), ogg.string()}).exitCode, 0);
        return ogg;
    }
    static bool HaveTools() {
        for (const char *tool : {"sox", "oggenc", "vorbiscomment", "ogginfo", "xmllint"})
            if (!cvtest::HaveTool(tool))
                return false;
        return true;
    }

    cvtest::TempDir dir_{"cvogg"};
    std::string savedLog_;
};

TEST_F(OggDump, OpenedFileGivesTraceAndXmlWithTheToolsValues) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, vorbis-tools or xmllint missing";
    // Each line meets another rule: a value to escape, a name with a space, the program's own
    // compartment, and a plain one. CVMD stands before TITLE here, so finding it last in the XML
    // shows that it was moved.
    const fs::path ogg = Tagged("tone", "ARTIST=A&B\nBAD NAME=v\nCVMD=<cv:x/>\nTITLE=t\n");
    desktest::Sandbox sandbox;
    // Set again now that the sandbox exists, so the output goes to the fixture's folder whatever
    // the sandbox did to the root.
    CvMarkup_SetLogRoot((Log().string() + "/").c_str());
    {
        // The inner block destroys the document before its output files are read.
        CCorvaneDoc doc;
        doc.CvFileOpen(cvplat::Utf8ToUtf16(ogg.string()), cvplat::Utf8ToUtf16(ogg.string()));
    }
    ASSERT_TRUE(XmlReads()) << Xml();
    const std::string xml = Xml();
    EXPECT_NE(xml.find("<ov:ARTIST>A&amp;B</ov:ARTIST>\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ov:BAD_NAME>v</ov:BAD_NAME>\n"), std::string::npos) << xml;
    const std::string own = "<ov:CVMD cv:f='Corvane XML Metadata'><cv:x/></ov:CVMD>\n</xml>\n";
    // Must hold before the subtraction below, which would wrap around for a text shorter than the
    // expected ending.
    ASSERT_GE(xml.size(), own.size());
    EXPECT_EQ(xml.substr(xml.size() - own.size()), own) << "the own compartment comes last, raw";

    // ogginfo reads the same file independently, so the expected channels and rate are not written
    // into the test.
    const std::string info = cvtest::Run({"ogginfo", ogg.string()}).out;
    std::smatch channels, rate;
    ASSERT_TRUE(std::regex_search(info, channels, std::regex("Channels: (\\d+)"))) << info;
    ASSERT_TRUE(std::regex_search(info, rate, std::regex("Rate: (\\d+)"))) << info;
    EXPECT_NE(xml.find("<ov:audio_channels cv:f='Audio Channels'>" + channels[1].str() + "</ov:audio_channels>"),
              std::string::npos);
    EXPECT_NE(xml.find("<ov:audio_sample_rate cv:f='Audio Sample Rate'>" + rate[1].str() + "</ov:audio_sample_rate>"),
              std::string::npos);

    // The trace starts with the first page, which begins the stream.
    EXPECT_EQ(cvtest::ReadFile(Log() / "joy.out").rfind("\n\nidentifier:OggS\nrevision:00\nflags:02\n", 0), 0u);
    for (const char *file : {"joy.out", "ogg_xml.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat((Log() / file).c_str(), &st), 0);
        // The mask drops the file type bits. Both files have to be readable and writable by their
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

// A 70 KB comment needs more than one page; ten thousand '&' grow six-fold when escaped.
TEST_F(OggDump, LongCommentsOverSeveralPagesAreJoinedAndEscapedWhole) {
    if (!HaveTools())
        GTEST_SKIP() << "sox, vorbis-tools or xmllint missing";
    // A page body holds at most 255 * 255 = 65025 bytes, so a 70000-byte value cannot fit in one
    // page.
    const std::string longValue(70000, 'x');
    const std::string ampersands(10000, '&');
    Dump(Tagged("long", "LONG=" + longValue + "\nAMP=" + ampersands + "\n"));
    ASSERT_TRUE(XmlReads());
    const std::string xml = Xml();
    EXPECT_NE(xml.find("<ov:LONG>" + longValue + "</ov:LONG>"), std::string::npos);
    // Each '&' becomes the five characters "&amp;", so the expected value is 50000 characters
    // long; any cut or fixed-size buffer on the way would show.
    std::string escaped;
    for (int i = 0; i < 10000; ++i)
        escaped += "&amp;";
    EXPECT_NE(xml.find("<ov:AMP>" + escaped + "</ov:AMP>"), std::string::npos);
}

TEST_F(OggDump, FirstPageEndingTheStreamWritesTheTraceOnly) {
    const fs::path file = dir_.path() / "eos.ogg";
    // 0x06 joins the first-page and last-page flags. The second page holds complete comment and
    // setup headers, so the missing XML is due to the end mark and not to missing data.
    ASSERT_TRUE(cvtest::WriteFile(file, Page(0x06, 0, {Identification(2, 44100, 1)}) +
                                            Page(0, 1, {Comments("v", {"A=b"}), Header(5)})));
    Dump(file);
    EXPECT_NE(cvtest::ReadFile(Log() / "joy.out").find("flags:06\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(Log() / "ogg_xml.txt"));
}

// A stream that stops before the setup header writes no XML; a header error writes what was read.
TEST_F(OggDump, XmlOnlyAtTheSetupHeaderOrAHeaderError) {
    const std::string first = Page(0x02, 0, {Identification(1, 8000, 1)});
    // The comment packet has 24 bytes and its page 52 (27 + 1 lacing value + 24), so keeping 40
    // leaves half the packet. The 20 zero bytes have type 0, which is no header: that error writes
    // the XML, whereas a stream that merely runs out writes none.
    const struct {
        const char *name;
        std::string stream;
        bool xml;
    } cases[] = {
        {"setup", first + Page(0, 1, {Comments("v", {"A=b"}), Header(5)}), true},
        {"cut after comments", first + Page(0, 1, {Comments("v", {"A=b"})}), false},
        {"body cut short", first + Page(0, 1, {Comments("v", {"A=b"})}).substr(0, 40), false},
        {"audio before setup", first + Page(0, 1, {Comments("v", {"A=b"}), Bytes(20, 0)}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one log folder, so a text left by the case before would pass for this
        // one's.
        fs::remove(Log() / "ogg_xml.txt");
        const fs::path file = dir_.path() / "case.ogg";
        ASSERT_TRUE(cvtest::WriteFile(file, c.stream));
        Dump(file);
        EXPECT_EQ(fs::exists(Log() / "ogg_xml.txt"), c.xml);
        if (c.xml) {
            // The rate comes from the first page and the comment from the second, so both were
            // kept up to the point where reading stopped, also after the header error.
            EXPECT_NE(Xml().find("<ov:audio_sample_rate cv:f='Audio Sample Rate'>8000<"), std::string::npos);
            EXPECT_NE(Xml().find("<ov:A>b</ov:A>"), std::string::npos);
        }
    }
}

TEST(OggReaders, CraftedPacketsGiveTheirCodes) {
    // Announces a vendor of 50 bytes with nothing behind it.
    Bytes shortVendor = Header(3);
    Le32(shortVendor, 50);
    Bytes noCount = Comments("v", {});
    // Cuts the framing byte and the four bytes of the count, leaving 12 bytes that end right after
    // the vendor.
    noCount.resize(noCount.size() - 5);
    Bytes longComment = Header(3);
    Le32(longComment, 0);
    Le32(longComment, 1);
    // Announces 100 bytes where four follow.
    Le32(longComment, 100);
    longComment.insert(longComment.end(), {'A', '=', 'b', 1});
    // With the count raised to 2, only the framing byte is left after the first comment, too
    // little for another length field.
    Bytes overCounted = Comments("v", {"A=b"});
    overCounted[12] = 2; // the count, after the vendor's length and its one byte
    Bytes truncatedId = Identification(2, 44100, 1);
    // Keeps 20 of 30 bytes, so the packet ends after the first bitrate.
    truncatedId.resize(20);
    // A packet that parses returns its own type, 1, 3 or 5; each kind of failure has its own
    // negative code. Some codes cover two causes: -3 stands for a missing framing flag as well as
    // a short identification packet.
    const struct {
        const char *name;
        Bytes packet;
        int code;
    } cases[] = {
        {"identification", Identification(2, 44100, 1), 1},
        {"comments", Comments("vendor", {"A=b", "C=d"}), 3},
        {"setup", Header(5), 5},
        {"six bytes", Bytes{1, 'v', 'o', 'r', 'b', 'i'}, -1},
        {"audio packet", Bytes{0, 'v', 'o', 'r', 'b', 'i', 's', 0}, -2},
        {"not vorbis", Bytes{1, 'v', 'o', 'r', 'b', 'i', 'z', 0}, -2},
        {"no framing flag", Identification(2, 44100, 0), -3},
        {"identification cut short", truncatedId, -3},
        {"no channels", Identification(0, 44100, 1), -4},
        {"no rate", Identification(2, 0, 1), -5},
        {"comment longer than the packet", longComment, -6},
        {"more comments than the packet holds", overCounted, -7},
        {"no comment count", noCount, -7},
        {"no framing bit", Comments("v", {"A=b", "C=d"}, false), -8},
        {"vendor longer than the packet", shortVendor, -11},
        {"no vendor length", Header(3), -11},
    };
    for (const auto &c : cases) {
        // Fresh for each case, so values read from one packet cannot influence the next.
        VorbisIdentification id;
        VorbisComments comments;
        EXPECT_EQ(ParseVorbisHeader(c.packet, id, comments), c.code) << c.name;
    }
    VorbisIdentification id;
    VorbisComments comments;
    ASSERT_EQ(ParseVorbisHeader(Identification(2, 44100, 1), id, comments), 1);
    // Written as 0xFFFFFFFF by Identification; the field is signed.
    EXPECT_EQ(id.bitrateMaximum, -1);
    EXPECT_EQ(id.bitrateNominal, 128000);
    // Both sizes come from the one byte 0xB8: 2 to the power 8 and 2 to the power 11.
    EXPECT_EQ(id.blocksize0, 256);
    EXPECT_EQ(id.blocksize1, 2048);
}

TEST(OggReaders, CutPagesGiveTheirCodes) {
    // The page has 329 bytes: 27 of fixed header, the lacing values 255 and 45, and 300 of body.
    // The cuts below follow from this layout.
    const std::string page = Page(0, 7, {Bytes(300, 'x')});
    // Byte 27 is the segment count, so 26 bytes hold all before it and 28 hold the count and one
    // lacing value. Dropping only the last byte leaves the header whole and fails in the body.
    const struct {
        const char *name;
        std::size_t keep;
        int header;
        int body;
    } cases[] = {
        {"whole", page.size(), 0, 0},
        {"25 bytes", 25, -1, 0},
        {"no segment count", 26, -13, 0},
        {"one lacing value of two", 28, -15, 0},
        {"body cut short", page.size() - 1, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // fmemopen needs a writable buffer and does not copy it, so the string is declared before
        // the stream and outlives it.
        std::string bytes = page.substr(0, c.keep);
        const cvplat::UniqueFile stream(fmemopen(bytes.data(), bytes.size(), "rb"));
        ASSERT_NE(stream, nullptr);
        OggPageHeader header;
        ASSERT_EQ(ReadOggPageHeader(stream.get(), nullptr, header), c.header);
        // After a header error the fields and the stream position mean nothing, so the body is not
        // tried.
        if (c.header != 0)
            continue;
        EXPECT_EQ(header.sequence, 7u);
        // The sum of the lacing values, 255 + 45.
        EXPECT_EQ(header.BodySize(), 300u);
        // One byte is there beforehand, so a whole body gives 1 + 300 = 301 and an overwritten one
        // would give 300.
        Bytes body{'k'};
        EXPECT_EQ(AppendOggPageBody(stream.get(), header, body), c.body);
        if (c.body == 0) {
            EXPECT_EQ(body.size(), 301u) << "appended after what was there";
        }
    }
}

// Comment names that are no XML names still give elements; only a well-formed own compartment is raw.
TEST(OggReaders, EveryCommentGivesWellFormedXml) {
    if (!cvtest::HaveTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    // The two lengths stand on either side of the limit: a name of 63 characters gives an element,
    // one of 64 drops the whole comment.
    const std::string name63(63, 'N');
    const std::string name64(64, 'M');
    VorbisComments comments;
    // A name that starts badly gets an underscore in front, and each byte not allowed becomes one:
    // 3D gives _3D, and the two UTF-8 bytes of Ä give ___. The prefix zz is declared nowhere, so
    // that CVMD value has to be escaped instead of going in raw.
    comments.comments = {"3D=a",        "A:B=c",       "=nameless", "NOEQUALS", "X=",
                         name63 + "=k", name64 + "=l", "Ä=umlaut",  "Q=<&>'\"", "CVMD=<zz:y/>"};
    const std::string xml = BuildOggMetadataXml(VorbisIdentification{}, comments);
    cvtest::TempDir dir("cvoggxml");
    ASSERT_TRUE(cvtest::WriteFile(dir / "x.xml", xml));
    EXPECT_TRUE(XmlFileReads(dir / "x.xml")) << xml;
    for (const std::string &line :
         {std::string("<ov:_3D>a</ov:_3D>"), std::string("<ov:A_B>c</ov:A_B>"), std::string("<ov:X></ov:X>"),
          "<ov:" + name63 + ">k</ov:" + name63 + ">", std::string("<ov:___>umlaut</ov:___>"),
          std::string("<ov:Q>&lt;&amp;&gt;&apos;&quot;</ov:Q>"),
          std::string("<ov:CVMD cv:f='Corvane XML Metadata'>&lt;zz:y/&gt;</ov:CVMD>")})
        EXPECT_NE(xml.find(line), std::string::npos) << line << "\n" << xml;
    // The value of the 64-character name is looked for between its brackets, as a bare "l" occurs
    // elsewhere in the text. The first two come from comments without a name or without an equals
    // sign, which give no element.
    for (const char *absent : {"nameless", "NOEQUALS", ">l<"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
}

} // namespace
