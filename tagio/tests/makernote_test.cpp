// Maker notes: recognition of each header row and of bare directories, the note's XML, the kept note
// moved by a rebuild and read again by exiftool, and the byte-order probe.
#include "byte_source.h"
#include "exif_xml.h"
#include "handle.h"
#include "makernote_fixture.h"
#include "makernotes.h"
#include "test_util.h"
#include "text_buffer.h"
#include "xml_to_exif.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <algorithm>
#include <cstring>

using namespace cvtagio;
using namespace cvtagio_test;
using namespace makernote_fixture;

namespace {

// Puts the note into an EXIF block, turns the whole block into XML and cuts out the MakerNote
// element, from its leading tab to the newline after its end tag. A TagIoError gives an empty
// string and, if asked for, its code. Because code is written only on a throw, callers set it to 0
// first and read 0 as "nothing was thrown".
std::string NoteXml(const std::string &make, const Bytes &note, bool be, std::int32_t limit = 32,
                    std::uint32_t *code = nullptr) {
    // ExifWith reports here the offset of the note within the EXIF data. NoteXml has no use for
    // it, but callers that put absolute offsets into a note must know it beforehand.
    std::uint32_t at;
    Block b("EXIF");
    b.data = ExifWith(make, note, be, at);
    try {
        EXPECT_EQ(ExifToXml(b, 0, 0, "test", limit), 0u);
    } catch (const TagIoError &e) {
        if (code)
            *code = e.code;
        return {};
    }
    // The 18 added below is the length of the end tag, 17 characters, and its newline, so the
    // slice ends with a complete line. Without a MakerNote element the expectation fails and the
    // whole XML is returned, which shows up in later messages.
    const std::string xml = b.xml;
    const std::size_t from = xml.find("\t<exif:MakerNote"), to = xml.find("</exif:MakerNote>\n");
    EXPECT_NE(from, std::string::npos) << xml;
    return from == std::string::npos ? xml : xml.substr(from, to + 18 - from);
}

} // namespace

// Runs one small note per header through IdentifyMakerNote and compares maker code, layout bits
// and directory offset. A new header needs a row here with all three results.
TEST(MakerNotes, HeaderRowsGiveCodeLayoutAndDirectory) {
    // The layout is a set of bits. The loop below takes bit 8 as "big-endian directory" and writes
    // the directory in that order; rows without it get a little-endian one.
    struct Row {
        Bytes header;
        int code;
        std::uint32_t layout;
        std::uint32_t directory;
    } rows[] = {
        {B("OLYMP\0\x01\0", 8), 10, 2, 8},
        {B("OLYMP\0\x02\0", 8), 10, 2, 8},
        {B("AGFA \0\x01\0", 8), 0, 2, 8},
        {B("EPSON\0\x01\0", 8), 4, 2, 8},
        {B("Nikon\0\x01\0", 8), 8, 2, 8},
        {B("QVC\0\0\0", 6), 3, 2 | 8, 6},
        {B("FUJIFILM\x0C\0\0\0", 12), 5, 4 | 0x40, 12},
        {B("KYOCERA            \0\0\0", 22), 6, 1, 22},
        {B("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0", 18), 9, 0x20, 18},
        {B("Nikon\0\x02\0\0\0MM\0*\0\0\0\x08", 18), 9, 0x20 | 8, 18},
        {B("Panasonic\0\0\0", 12), 11, 1 | 2, 12},
        {B("AOC\0II", 6), 13, 1, 6},
        {B("Ricoh\0\0\0", 8), 14, 2 | 8, 8},
        {B("RICOH\0\0\0", 8), 14, 2 | 8, 8},
        {B("sanyo\0\x01\0", 8), 15, 2, 8},
        {B("SANYO\0\x01\0", 8), 15, 2, 8},
        {B("sigma\0\0\0\x01\0", 10), 16, 2, 10},
        {B("SIGMA\0\0\0\x01\0", 10), 16, 2, 10},
        {B("SONY CAM \0\0\0", 12), 17, 1 | 2, 12},
        {B("SONY DSC \0\0\0", 12), 17, 1 | 2, 12},
        {B("SONY PI\0\0\0\0\0", 12), 17, 1 | 2, 12},
    };
    // For each row the full note must be recognised, and then its header alone must not be. The
    // second check takes at most the first 8 header bytes and has an effect only in rows whose
    // directory starts beyond 8, such as Fujifilm at 12 or Kyocera at 22.
    for (const Row &r : rows) {
        // The trace names the row by its first five bytes, so a header in this table must have at
        // least five; the shortest now has six.
        SCOPED_TRACE(std::string(r.header.begin(), r.header.begin() + 5));
        Bytes note = r.header;
        // The directory has to start exactly at r.directory. The headers listed are already that
        // long, so this pads nothing today, but a row with a shorter header would otherwise get
        // its directory in the wrong place.
        note.resize(r.directory, 0);
        PutDir(note, {{0x0001, 3, 1, 7}}, (r.layout & 8) != 0);
        // The make is one that no row belongs to, so the code found must come from the header
        // bytes and not from the make.
        const MakerNoteId id = IdentifyMakerNote(note, "Whatever");
        EXPECT_EQ(id.code, r.code);
        EXPECT_EQ(id.layout, r.layout);
        // Must stop the test on failure, since the next check dereferences the optional.
        ASSERT_TRUE(id.directory.has_value());
        EXPECT_EQ(*id.directory, r.directory);
        // The header alone, without its directory, is not a note.
        EXPECT_FALSE(IdentifyMakerNote(
                         Bytes(r.header.begin(), r.header.begin() + std::min<std::size_t>(r.header.size(), 8)), nullptr)
                         .directory.has_value() &&
                     r.directory > 8);
    }
}

// Notes without a header are recognised by a plausible entry count at their start, and the maker
// then has to come from the make string. The same ten-entry directory is therefore tried under
// several makes, and further small directories test the byte order and the offset base.
TEST(MakerNotes, BareDirectoriesAreProbedAndNamedByTheMake) {
    Bytes ten;
    std::vector<NoteEntry> entries;
    // Ten entries with the tags 1 to 10, each a single short holding its own tag number. The range
    // covers a tag with a known Nikon name (2) and one without (10).
    for (std::uint16_t i = 1; i <= 10; ++i)
        entries.push_back({i, 3, 1, i});
    PutDir(ten, entries, false);
    // Bit 0x10 marks a bare directory, 4 a little-endian and 8 a big-endian reading. The bytes are
    // the same little-endian ones in all six cases, so the 8 expected for Casio can come only from
    // the make.
    struct Case {
        const char *make;
        int code;
        std::uint32_t layout;
    } cases[] = {
        {"NIKON CORPORATION", 9, 0x10 | 4}, {"Canon", 1, 0x10 | 4},   {"CASIO COMPUTER", 2, 0x10 | 8},
        {"KONICA MINOLTA", 7, 0x10 | 4},    {"PENTAX", 12, 0x10 | 4}, {"Acme", kMakerUnknown, 0x10 | 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.make);
        const MakerNoteId id = IdentifyMakerNote(ten, c.make);
        EXPECT_EQ(id.code, c.code);
        EXPECT_EQ(id.layout, c.layout);
        // The optional must hold 0, not be empty: offset 0 means the directory begins with the
        // note's first byte, while an empty optional means no directory was found.
        EXPECT_EQ(id.directory, std::optional<std::uint32_t>(0));
    }
    // Reads the same bytes through the full XML path, to see that the maker code selects the
    // vocabulary and the element prefix.
    const std::string nikon = NoteXml("NIKON CORPORATION", ten, false);
    EXPECT_NE(nikon.find("xmlns:nikon=\"http://www.corvane.example/xml/c/v/in/cvinc/nikon_01_001.cvtvm\""),
              std::string::npos)
        << nikon;
    EXPECT_NE(nikon.find("<nikon:ISO cv:id=\"0x2\""), std::string::npos) << nikon;
    // A tag without a name gets the maker's name followed by the tag as four hex digits, so 10
    // becomes Nikon000A.
    EXPECT_NE(nikon.find("<nikon:Nikon000A cv:id=\"0xa\""), std::string::npos) << nikon;
    // A directory was found here too, but with an unknown maker there are no names for its tags,
    // so the note is expected as one blob.
    EXPECT_NE(NoteXml("Acme", ten, false).find("<unknown:Blob"), std::string::npos);

    // A count word above 64 in both byte orders is no directory; a big-endian one is read as such.
    EXPECT_FALSE(IdentifyMakerNote(B("\x41\x41rest of it", 12), "Canon").directory.has_value());
    // One entry written big-endian starts with the bytes 00 01. Read little-endian that is 256,
    // above the limit of 64, so big-endian is the order left.
    Bytes be;
    PutDir(be, {{0x0001, 3, 1, 7}}, true);
    EXPECT_EQ(IdentifyMakerNote(be, "Canon").layout, 0x10u | 8);
    // Out-of-line values past the note's end count from the EXIF header.
    Bytes far;
    // The note is 18 bytes long: 2 for the count, 12 for the entry and 4 for the next-directory
    // pointer. The 100 bytes claimed at 4000 cannot lie inside it, which is what adds bit 2 to the
    // layout.
    PutDir(far, {{0x0001, 2, 100, 4000}}, false);
    EXPECT_EQ(IdentifyMakerNote(far, "Canon").layout, 0x10u | 4 | 2);
}

TEST(MakerNotes, ElementsPrefixesAndTheLimit) {
    std::uint32_t at;
    // Called with an empty note just to learn where a note will start. The offsets in an Olympus
    // note count from the EXIF header, so the note cannot be built before its place is known.
    ExifWith("OLYMPUS", {}, false, at);
    const std::string olympus = NoteXml("OLYMPUS", OlympusNote(at, false), false);
    // The element is expected at position 0 because NoteXml cuts its result at this very tab. The
    // whole start tag is compared, including the namespace, the type and the id.
    EXPECT_EQ(olympus.find("\t<exif:MakerNote xmlns:olympus=\"http://www.corvane.example/xml/c/v/in/cvinc/"
                           "olympus_01_001.cvtvm\" cv:type=\"none\" cv:id=\"0x927c\">\n"),
              0u)
        << olympus;
    const std::size_t special = olympus.find("<olympus:SpecialMode cv:id=\"0x200\" cv:type=\"long\" cv:count=\"3\"");
    const std::size_t camera =
        olympus.find("<olympus:CameraType cv:id=\"0x207\" cv:type=\"ascii\" cv:count=\"6\" >C750Z<");
    EXPECT_NE(special, std::string::npos) << olympus;
    EXPECT_NE(camera, std::string::npos) << olympus;
    // The elements follow the order of the directory entries, 0x200 before 0x207.
    EXPECT_LT(special, camera);

    // The Agfa header is 8 bytes long like the Olympus one, so the offsets worked out from the
    // same place still hold. The prefix is matched letter for letter as afga, which differs from
    // the header's spelling.
    const std::string agfa = NoteXml("AGFA CO", OlympusNote(at, false, "AGFA \0\x01\0"), false);
    EXPECT_NE(agfa.find("<afga:SpecialMode"), std::string::npos) << agfa;

    // Canon CameraSettings of 46 values: left out under the limit 32, written without a limit.
    Bytes canon;
    // The first free byte after a directory with one entry: 2 bytes of count, 12 of entry and 4 of
    // next pointer, counted from the note's place in the EXIF data.
    const std::uint32_t values = at + 2 + 12 + 4;
    PutDir(canon, {{0x0001, 3, 46, values}}, false);
    // Room for the 46 shorts, 92 bytes. Without it the value would lie outside the note and could
    // be missing for that reason instead of the limit.
    canon.resize(canon.size() + 92, 1);
    // The limit is a number of values: 46 is above 32, so the element is left out, while -1
    // switches the limit off. The same bytes are used for both calls, so nothing but the limit can
    // make the difference.
    EXPECT_EQ(NoteXml("Canon 1", canon, false, 32).find("CameraSettings"), std::string::npos);
    EXPECT_NE(NoteXml("Canon 1", canon, false, -1).find("<canon:CameraSettings cv:id=\"0x1\""), std::string::npos);
}

// A bad entry costs that entry: the note's other entries and the rest of the EXIF are read.
TEST(MakerNotes, BadEntriesAreLeftOut) {
    // The place of the note is needed for the two cases whose bad offset is meant to be near the
    // note.
    std::uint32_t at;
    ExifWith("Canon", {}, false, at);
    // Each bad entry has tag 0x000C and is placed between two good ones, 0x0008 and 0x0010. A
    // reader that stopped at the bad entry would lose 77, and one that rejected the whole
    // directory would lose 1234 as well. In the last case four longs need 16 bytes from at + 40,
    // where the 42-byte note has 2 left.
    struct Case {
        const char *what;
        NoteEntry entry;
    } cases[] = {
        {"type 0", {0x000C, 0, 1, 0}},
        {"type 14", {0x000C, 14, 1, 0}},
        {"count beyond the data", {0x000C, 7, 598677, at}},
        {"value outside the data", {0x000C, 4, 4, 5000}},
        {"value running past the data", {0x000C, 4, 4, at + 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes note;
        PutDir(note, {{0x0008, 4, 1, 1234}, c.entry, {0x0010, 4, 1, 77}}, false);
        std::uint32_t code = 0;
        const std::string xml = NoteXml("Canon", note, false, -1, &code);
        // Zero shows that no error was thrown: a bad entry is skipped quietly and does not surface
        // as an exception.
        EXPECT_EQ(code, 0u);
        for (const char *kept : {"<canon:FileNumber cv:id=\"0x8\"", "<rdf:li>1234</rdf:li>",
                                 "<canon:ModelID cv:id=\"0x10\"", "<rdf:li>77</rdf:li>"})
            EXPECT_NE(xml.find(kept), std::string::npos) << kept << "\n" << xml;
        EXPECT_EQ(xml.find("cv:id=\"0xc\""), std::string::npos) << xml;
    }
    // A directory whose entries run past the note is kept whole as a blob.
    Bytes cut = B("OLYMP\0\x01\0", 8);
    // Header, count, two entries and next pointer make 8 + 2 + 24 + 4 = 38 bytes.
    PutDir(cut, {{0x0200, 4, 1, 1234}, {0x0207, 4, 1, 77}}, false);
    // Cutting at 28 keeps the first entry (bytes 10 to 21) but splits the second (22 to 33), while
    // the count still says two. No part of such a directory is read as fields.
    cut.resize(28);
    EXPECT_NE(NoteXml("OLYMPUS", cut, false).find("<unknown:Blob"), std::string::npos);
    // Every type reads better in the other byte order: the note was read in the wrong one.
    Bytes flipped = B("OLYMP\0\x01\0", 8);
    // The note is written big-endian, but the EXIF data around it is little-endian and this header
    // names no order of its own. Type 4 is then read as 0x0400, which is no type, though it would
    // be valid in the other order.
    PutDir(flipped, {{0x0200, 4, 1, 1234}, {0x0207, 4, 1, 77}}, true);
    std::uint32_t code = 0;
    // Unlike a single bad entry this is an error for the whole conversion: NoteXml catches code
    // 113 and returns an empty string.
    EXPECT_EQ(NoteXml("OLYMPUS", flipped, false, 32, &code), "");
    EXPECT_EQ(code, 113u);
}

// A blob's encoding depends on its bytes: the 100 mixed ones are expected as binhex, the 1000
// equal ones as gzip, and plain text goes unencoded with its markup characters escaped.
TEST(MakerNotes, BlobEncodings) {
    Bytes binary(100);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Without this the first byte would be 1, from 0 * 7 + 1.
    binary[0] = 0xFF;
    const std::string small = MakerNoteBlobToXml(binary);
    EXPECT_NE(small.find("cv:type=\"undefined\" cv:count=\"100\" cv:id=\"0\" cv:encoding=\"binhex\" >"),
              std::string::npos)
        << small;
    const std::string big = MakerNoteBlobToXml(Bytes(1000, 0xEE));
    EXPECT_NE(big.find("cv:encoding=\"gzip\""), std::string::npos) << big;
    const std::string text = MakerNoteBlobToXml(B("plain & text", 12));
    EXPECT_EQ(text.find("cv:encoding"), std::string::npos) << text;
    EXPECT_NE(text.find("plain &amp; text"), std::string::npos) << text;
    EXPECT_NE(text.find("\t<unknown:Blob xmlns:unknown=\"http://www.corvane.example/xml/c/v/in/cvinc/"
                        "mn_unknown_01_001.cvtvm\"  cv:type"),
              std::string::npos)
        << text;
    // A blob read back as a field gives the bytes again.
    for (const Bytes &bytes : {binary, Bytes(1000, 0xEE)}) {
        const std::string xml = MakerNoteBlobToXml(bytes);
        // Skips the tab before the element, as the field reader is given a pointer to the start
        // tag itself.
        const char *p = std::strstr(xml.c_str(), "<unknown:Blob");
        std::string name;
        std::uint16_t tag, type;
        std::uint32_t count;
        int encoding;
        // Returns the position after the start tag, where the content begins. Type, count and
        // encoding come from the attributes and must be handed on, since the content alone does
        // not tell how to decode it.
        p = ReadFieldStart(p, name, tag, type, count, encoding);
        FieldEntry e;
        e.type = type;
        e.count = count;
        Bytes out;
        ReadFieldContent(p, out, e, encoding, FieldBlock{});
        EXPECT_EQ(out, bytes);
    }
}

// Values stored outside the entries are found by offsets from the EXIF header, so moving the note
// by 40 bytes must add 40 to each of them. The test places the note as if moved, lets
// RelocateMakerNote correct it and checks both offsets in both byte orders.
TEST(MakerNotes, RelocationShiftsByTheMove) {
    for (const bool be : {false, true}) {
        SCOPED_TRACE(be);
        std::uint32_t at;
        ExifWith("OLYMPUS", {}, be, at);
        const Bytes note = OlympusNote(at, be);
        // The note moved 40 bytes on, with room behind it.
        Bytes exif(at + 40 + note.size() + 8, 0);
        // The bytes are copied unchanged, so at this point the offsets still refer to the former
        // place.
        std::copy(note.begin(), note.end(), exif.begin() + at + 40);
        // The arguments are the data, the note's new place, its length, the byte order and its
        // former place; the shift is the difference of the two places.
        RelocateMakerNote(exif, at + 40, static_cast<std::uint32_t>(note.size()), be, at);
        // The index goes past the header (8) and the count (2) to the value field, 8 bytes into
        // the first entry. Before the move this held at + 38, directly after the header, count,
        // two entries and next pointer; afterwards it must hold at + 78.
        EXPECT_EQ(Load32(&exif[at + 40 + 8 + 2 + 8], be), at + 8 + 2 + 24 + 4 + 40);
        // The second entry's value follows the first one, which takes 12 bytes for three longs.
        // Its offset therefore goes from at + 50 to at + 90.
        EXPECT_EQ(Load32(&exif[at + 40 + 8 + 2 + 12 + 8], be), at + 8 + 2 + 24 + 4 + 12 + 40);
        // Without the former place the first value's distance from its directory gives the shift.
        Bytes again(at + 40 + note.size() + 8, 0);
        std::copy(note.begin(), note.end(), again.begin() + at + 40);
        RelocateMakerNote(again, at + 40, static_cast<std::uint32_t>(note.size()), be, std::nullopt);
        EXPECT_EQ(again, exif);
    }
    // Notes whose offsets count from their own header or directory are carried unchanged.
    Bytes nikon = B("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0", 18);
    // This note has a TIFF header of its own at byte 10, and its offsets count from there: 10 + 26
    // = 36 is the first byte after the header (18) and the directory (18). Such offsets stay true
    // wherever the note goes.
    PutDir(nikon, {{0x0002, 3, 4, 26}}, false);
    nikon.resize(nikon.size() + 8, 9);
    Bytes exif(100, 0);
    exif.insert(exif.end(), nikon.begin(), nikon.end());
    const Bytes before = exif;
    // The note is said to have moved from 60 to 100. Adding that difference here would spoil the
    // offset, so the data must come back byte for byte.
    RelocateMakerNote(exif, 100, static_cast<std::uint32_t>(nikon.size()), false, 60);
    EXPECT_EQ(exif, before);
}

// Checks with an independent reader that a note survives a real save, and then a second save in
// which the EXIF data is rebuilt from XML and the note changes its place. Both byte orders are
// run.
TEST(MakerNotes, ExiftoolReadsTheMovedNote) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    for (const bool be : {false, true}) {
        SCOPED_TRACE(be);
        const std::string jpg = dir / (be ? "mm.jpg" : "ii.jpg");
        cvtest::Run({"convert", "-size", "32x24", "gradient:red-blue", jpg});
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", jpg});
        std::uint32_t at;
        // Two steps: the first call yields the note's place, the second builds the data with a
        // note whose offsets fit that place. Make and byte order must be the same in both calls,
        // or the place could differ.
        ExifWith("OLYMPUS OPTICAL CO.,LTD", {}, be, at);
        const Bytes exif = ExifWith("OLYMPUS OPTICAL CO.,LTD", OlympusNote(at, be), be, at);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<std::uint32_t>(exif.size())), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        const std::vector<std::string> query{"exiftool", "-n", "-s3", "-Olympus:SpecialMode", "-Olympus:CameraType",
                                             jpg};
        // Confirms that the file is readable before the rebuild, so a failure at the end can be
        // blamed on the rebuild.
        ASSERT_EQ(cvtest::Run(query).out, "1 2 3\nC750Z\n");

        // The probe finds the note's byte order; the XML names the fields; a rebuild that moves the
        // note keeps it readable.
        h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        // The probe answers 1 for big-endian and 0 for little-endian.
        EXPECT_EQ(CvTagIoProbeMakernoteEndianism(h, 2), be ? 1 : 0);
        char *xml = CvTagIoExtractExifXml(h, 0, "xML4", 32);
        ASSERT_NE(xml, nullptr);
        // Copied first because the library's string has to be given back with CvMarkup_xml_free,
        // and the text is edited afterwards.
        std::string text = xml;
        CvMarkup_xml_free(xml);
        EXPECT_NE(text.find("<olympus:CameraType"), std::string::npos) << text;
        text.insert(text.find("</rdf:Description>"), "<tiff:Copyright cv:id=\"0x8298\" cv:type=\"ascii\" >" +
                                                         std::string(301, 'c') + "</tiff:Copyright>\n");
        ASSERT_EQ(CvTagIoInsertExifXml(h, text.c_str()), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        EXPECT_EQ(cvtest::Run(query).out, "1 2 3\nC750Z\n");
        // 301 characters and the newline that exiftool prints.
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Copyright", jpg}).out.size(), 302u);
    }
}

// The note's byte order differs from that of the EXIF data around it. The probe has to find this
// and the following extraction has to use it.
TEST(MakerNotes, ProbeFlipsToTheOrderInWhichTheNoteReads) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "p.jpg";
    cvtest::Run({"convert", "-size", "8x8", "xc:white", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", jpg});
    // A big-endian Olympus note inside little-endian EXIF data.
    std::uint32_t at;
    ExifWith("OLYMPUS", {}, false, at);
    // The EXIF data is little-endian and so is the place computed for it; only the note is built
    // with the other order.
    const Bytes exif = ExifWith("OLYMPUS", OlympusNote(at, true), false, at);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<std::uint32_t>(exif.size())), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    // The result is also kept in the handle: the extraction below is not told any byte order, yet
    // it must read the camera type.
    EXPECT_EQ(CvTagIoProbeMakernoteEndianism(h, 2), 1);
    char *xml = CvTagIoExtractExifXml(h, 0, "xML4", 32);
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(std::string(xml).find(">C750Z<"), std::string::npos) << xml;
    CvMarkup_xml_free(xml);
    // Called with 0 the probe answers 0 on the same handle, so the earlier 1 does not stick to the
    // result.
    EXPECT_EQ(CvTagIoProbeMakernoteEndianism(h, 0), 0);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

// A camera's preview that lies in another segment (its count and offset run past the EXIF data) costs
// that entry only: every other value reads as exiftool reads it, and a rewrite keeps the note's bytes.
TEST(MakerNotes, PreviewInAnotherSegmentCostsOnlyThatEntry) {
    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    for (const bool be : {false, true}) {
        SCOPED_TRACE(be);
        const std::string jpg = dir / (be ? "mm.jpg" : "ii.jpg"), copy = dir / (be ? "mm-copy.jpg" : "ii-copy.jpg");
        cvtest::Run({"convert", "-size", "32x24", "gradient:red-blue", jpg});
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", jpg});
        std::uint32_t at;
        ExifWith("OLYMPUS", {}, be, at);
        // The last argument adds the preview entry, tag 0x81, with a count of 598677 bytes that
        // the EXIF data cannot hold.
        const Bytes note = OlympusNote(at, be, "OLYMP\0\x01\0", 598677);
        const Bytes exif = ExifWith("OLYMPUS", note, be, at);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<std::uint32_t>(exif.size())), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        // The first file stays as saved and serves as the reference; the copy alone goes through
        // the extraction and the rebuild.
        WriteAll(copy, ReadAll(jpg));
        const auto query = [](const std::string &file) {
            return cvtest::Run({"exiftool", "-n", "-s3", "-Make", "-ExposureTime", "-Olympus:SpecialMode",
                                "-Olympus:CameraType", file})
                .out;
        };
        // The reference values come from exiftool. The exposure of 0.004 is the 1/250 looked for
        // in the XML below.
        ASSERT_EQ(query(jpg), "OLYMPUS\n0.004\n1 2 3\nC750Z\n");

        h = CvTagIoOpenByFilenameA(copy.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        CvTagIoProbeMakernoteEndianism(h, 2);
        char *xml = CvTagIoExtractExifXml(h, 0, "xML4", -1);
        ASSERT_NE(xml, nullptr) << CvTagIoGetLastError(h);
        const std::string text = xml;
        CvMarkup_xml_free(xml);
        for (const char *value :
             {">OLYMPUS<", ">1/250<", "<rdf:li>1</rdf:li>\n\t\t<rdf:li>2</rdf:li>\n\t\t<rdf:li>3</rdf:li>",
              "<olympus:CameraType cv:id=\"0x207\" cv:type=\"ascii\" cv:count=\"6\" >C750Z<"})
            EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
        // The preview entry must be missing from the XML. Its bytes nevertheless have to return
        // after the insert, which is checked on the note itself further down.
        EXPECT_EQ(text.find("cv:id=\"0x81\""), std::string::npos) << text;

        // The dump inserted into the copy: the note's bytes come back as the file had them.
        ASSERT_EQ(CvTagIoInsertExifXml(h, text.c_str()), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
        EXPECT_EQ(query(copy), "OLYMPUS\n0.004\n1 2 3\nC750Z\n");
        // Finds the note in a file by its 8 header bytes and returns as many bytes as the original
        // has. An empty result means it was not found or the file ends too early, so the
        // comparisons fail instead of reading past the end.
        const auto note_of = [&](const std::string &file) {
            const Bytes bytes = ReadAll(file);
            const auto from = std::search(bytes.begin(), bytes.end(), note.begin(), note.begin() + 8);
            return from == bytes.end() || bytes.end() - from < std::ptrdiff_t(note.size())
                       ? Bytes()
                       : Bytes(from, from + std::ptrdiff_t(note.size()));
        };
        // The values inside the note moved with it (exiftool reads them above); the preview's offset, which
        // points into another segment, stays as it was, and so does every other byte.
        Bytes moved = note_of(copy), kept = note_of(jpg);
        // Ties the reference to the note built above, so that the comparison with the copy is not
        // made against bytes already altered.
        ASSERT_EQ(kept, note);
        ASSERT_EQ(moved.size(), note.size());
        // The value fields at 18 and 30 belong to the first two entries, whose offsets may
        // legitimately differ after a move. They are overwritten with the reference's bytes, so
        // that the comparison below covers the rest of the note, the preview's entry included.
        for (const std::size_t value_field : {8 + 2 + 8, 8 + 2 + 12 + 8})
            for (std::size_t i = value_field; i < value_field + 4; ++i)
                moved[i] = kept[i];
        EXPECT_EQ(moved, kept);
    }
}

// A Fujifilm note as the cameras store it: its header, the directory at 12 and out-of-line values whose
// offsets count from the note's first byte. The values read as exiftool reads them, and writing the dump
// back leaves the note's bytes as they were.
TEST(MakerNotes, FujifilmValuesCountFromTheNote) {
    Bytes note = B("FUJIFILM\x0C\0\0\0", 12);
    // The first byte after the directory, counted from the note: 12 of header, 2 of count, three
    // entries of 12 and 4 of next pointer make 54. The quality text lies there and the rational 8
    // bytes on, at 62.
    const std::uint32_t values = 12 + 2 + 3 * 12 + 4;
    // The first entry's four bytes fit into the entry itself. Written little-endian, 0x30333130
    // becomes 30 31 33 30, the text 0130 that exiftool shows as the version.
    PutDir(note, {{0x0000, 7, 4, 0x30333130}, {0x1000, 2, 8, values}, {0x1404, 5, 1, values + 8}}, false);
    // Seven characters including the trailing space, and the terminating zero, which give the
    // count of 8.
    const char quality[] = "NORMAL ";
    note.insert(note.end(), quality, quality + 8);
    // Numerator and denominator of the rational: the XML shows them as 180/10, exiftool as 18.
    Put32(note, 180, false);
    Put32(note, 10, false);
    // This part needs no tools and runs before the skip below, so the reading is tested even where
    // exiftool is missing.
    const std::string xml = NoteXml("FUJIFILM", note, false);
    EXPECT_NE(xml.find("<fujifilm:Quality cv:id=\"0x1000\" cv:type=\"ascii\" cv:count=\"8\" >NORMAL <"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("180/10"), std::string::npos) << xml;

    if (!HaveTool("exiftool") || !HaveTool("convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    TempDir dir;
    const std::string jpg = dir / "fuji.jpg", copy = dir / "fuji-copy.jpg";
    cvtest::Run({"convert", "-size", "32x24", "gradient:red-blue", jpg});
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", jpg});
    std::uint32_t at;
    const Bytes exif = ExifWith("FUJIFILM", note, false, at);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<std::uint32_t>(exif.size())), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    WriteAll(copy, ReadAll(jpg));
    const auto query = [](const std::string &file) {
        return cvtest::Run({"exiftool", "-n", "-s3", "-Fujifilm:Version", "-Fujifilm:Quality",
                            "-Fujifilm:MinFocalLength", file})
            .out;
    };
    ASSERT_EQ(query(jpg), "0130\nNORMAL\n18\n");

    h = CvTagIoOpenByFilenameA(copy.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    char *dump = CvTagIoExtractExifXml(h, 0, "xML4", -1);
    ASSERT_NE(dump, nullptr) << CvTagIoGetLastError(h);
    const std::string text = dump;
    CvMarkup_xml_free(dump);
    EXPECT_NE(text.find(">NORMAL <"), std::string::npos) << text;
    EXPECT_NE(text.find("180/10"), std::string::npos) << text;
    ASSERT_EQ(CvTagIoInsertExifXml(h, text.c_str()), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(query(copy), "0130\nNORMAL\n18\n");
    const Bytes bytes = ReadAll(copy);
    const auto from = std::search(bytes.begin(), bytes.end(), note.begin(), note.begin() + 12);
    // Also covers a note that was not found: the distance is then 0, and the range below is not
    // formed.
    ASSERT_GE(bytes.end() - from, std::ptrdiff_t(note.size()));
    // Compared without exceptions, unlike the Olympus note: these offsets count from the note, so
    // a move changes none of its bytes.
    EXPECT_EQ(Bytes(from, from + std::ptrdiff_t(note.size())), note);
}
