// The handle and the flat exports: opening, sidecars, closing and saving, error texts, queries.
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvtagio_test;

namespace {

// Cuts each unit to one byte, which is enough for the ASCII error texts; a null pointer gives an
// empty string.
std::string Narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

// A minimal JPEG: SOI, an APP0, a DQT, SOS with a few scan bytes, EOI.
std::vector<std::uint8_t> TinyJpeg() {
    // The DQT starts at offset 10, after 2 bytes of SOI and 8 of APP0. Other tests cut or compare
    // at that offset, so changing the first two segments means changing them too.
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J',  'F',  'I',  'F',  0xFF, 0xDB, 0x00, 0x04,
            0x00, 0x01, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02, 0x11, 0x22, 0x33, 0xFF, 0xD9};
}

TEST(TagIoApi, VersionSuffixesAndErrorTexts) {
    EXPECT_EQ(CvTagIoVersion(), 0x01070100u);
    for (const char *s : {"JPG", "Tiff", "jpeg", "mp3", "avi", "cvsi"})
        EXPECT_EQ(SupportedSuffixA(s), 1) << s;
    // The suffix must match as a whole: neither a beginning ("jp") nor a longer word ("jpgx")
    // passes.
    for (const char *s : {"bmp", "", "jp", "jpgx"})
        EXPECT_EQ(SupportedSuffixA(s), 0) << s;
    EXPECT_EQ(SupportedSuffixW(u"Tiff"), 1);
    // Texts are compared letter for letter, so a new wording in the library must be repeated here.
    // Codes 31 and 43 show the fallback for numbers without a text of their own.
    struct {
        uint32_t code;
        const char *text;
    } texts[] = {{0, "Success"},
                 {1, "CvTagIo handle not valid"},
                 {28, "XML inplace area too small for insertion"},
                 {36, "Photoshop metadatanot present"},
                 {31, "Unknown error code"},
                 {43, "Unknown error code"},
                 {0x1004, "Exception trying to embrf Photoshop into JPEG"},
                 {0xC0000005u, "Access violation"}};
    for (const auto &t : texts)
        EXPECT_EQ(Narrow(CvTagIoErrStr(t.code)), t.text);
}

TEST(TagIoApi, InvalidHandlesAreRefused) {
    // Points at readable characters that form no handle, so the refusal has to come from what is
    // stored there and not from a null check alone.
    CvTagIoHandle *bogus = reinterpret_cast<CvTagIoHandle *>(const_cast<char *>("not a handle, no magic....."));
    for (CvTagIoHandle *h : {static_cast<CvTagIoHandle *>(nullptr), bogus}) {
        EXPECT_EQ(CvTagIoGetLastError(h), 1u);
        EXPECT_EQ(CvTagIoPresent(h), 0u);
        EXPECT_EQ(CvTagIoExtractXmp(h), nullptr);
        EXPECT_EQ(CvTagIoInsertXmp(h, "<a/>"), 0);
        EXPECT_EQ(CvTagIoRemoveXmp(h), 0);
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 1u);
    }
    EXPECT_EQ(CvTagIoOpenByDescriptor(0, "a"), nullptr);
}

TEST(TagIoApi, OpeningByLettersAndSuffix) {
    TempDir dir;
    const std::string jpg = dir / "a.jpg";
    WriteAll(jpg, TinyJpeg());
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), 0u);
    EXPECT_EQ(CvTagIoExtractXmp(h), nullptr);
    // Error 32 comes from the extraction and 37 below from the ID3 removal: the last error follows
    // the later failure, so read it straight after the call of interest.
    EXPECT_EQ(CvTagIoGetLastError(h), 32u);
    EXPECT_EQ(CvTagIoRemoveXmp(h), 0);
    EXPECT_EQ(CvTagIoRemoveId3(h), 0);
    EXPECT_EQ(CvTagIoGetLastError(h), 37u);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);

    // An accepted suffix of no known format opens without compartments; an unknown suffix does not open.
    const std::string avi = dir / "v.avi", txt = dir / "n.txt";
    WriteAll(avi, {'R', 'I', 'F', 'F', 0, 0});
    WriteAll(txt, {'h', 'i'});
    h = CvTagIoOpenByFilenameW(cvtagio_test::Widen(avi).c_str(), nullptr, u"rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), 0u);
    EXPECT_EQ(CvTagIoHasSidecarXml(h), 0);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(CvTagIoOpenByFilenameA(txt.c_str(), nullptr, "rb", 0), nullptr);
    // The suffix is known here, so the null result comes from the absent file.
    EXPECT_EQ(CvTagIoOpenByFilenameA((dir / "missing.jpg").c_str(), nullptr, "rb", 1), nullptr);
}

TEST(TagIoApi, ReadOnlyFileIsRefusedForUpdateAtOnce) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string jpg = dir / "ro.jpg";
    WriteAll(jpg, TinyJpeg());
    ::chmod(jpg.c_str(), 0444);
    // Mode "rb+" asks for writing, and the refusal must come at opening, before a caller has spent
    // work on edits that could not be saved.
    EXPECT_EQ(CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 1), nullptr);
}

TEST(TagIoApi, SaveAndDiscard) {
    TempDir dir;
    const std::string jpg = dir / "a.jpg";
    WriteAll(jpg, TinyJpeg());
    ::chmod(jpg.c_str(), 0640);

    // Closing without save leaves the file as it was, whatever was inserted.
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x/>"), 1);
    EXPECT_EQ(CvTagIoPresent(h), CVTAGIO_HAS_XMP);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 0, nullptr), 0u);
    // The insert above showed up in CvTagIoPresent, yet the bytes on disk are unchanged: edits
    // stay in the handle until a close that saves.
    EXPECT_EQ(ReadAll(jpg), TinyJpeg());

    h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<own/>"), 1);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(jpg.c_str(), &st), 0);
    // The mask drops the file type bits. The permissions set at the start must survive the save.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::vector<std::uint8_t> saved = ReadAll(jpg);
    const std::vector<std::uint8_t> tiny = TinyJpeg();
    // The last 17 of the 27 original bytes, from the DQT on, must end the saved file unchanged, so
    // whatever was added lies ahead of them.
    EXPECT_TRUE(std::equal(tiny.begin() + 10, tiny.end(), saved.end() - (tiny.size() - 10)));
    EXPECT_EQ(std::distance(dir.path().begin(), dir.path().end()) > 0, true);
    std::size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    // One file in the directory means the save left no temporary file behind.
    EXPECT_EQ(files, 1u);

    // Saving to another path leaves the opened file alone.
    const std::string other = dir / "b.jpg";
    h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb", 0);
    ASSERT_NE(h, nullptr);
    // The handle is open for reading only, which still allows inserting, because the result goes
    // to a different path.
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"), 1);
    const std::u16string other16 = cvtagio_test::Widen(other);
    EXPECT_EQ(CvTagIoClose(h, other16.c_str(), 1, nullptr), 0u);
    EXPECT_EQ(ReadAll(jpg), saved);
    h = CvTagIoOpenByFilenameA(other.c_str(), nullptr, "rb", 0);
    ASSERT_NE(h, nullptr);
    // The copy holds both compartments: the one saved into a.jpg earlier and the XMP added through
    // this handle.
    EXPECT_EQ(CvTagIoPresent(h), CVTAGIO_HAS_XMP | CVTAGIO_HAS_CVMD);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

TEST(TagIoApi, FailedSaveLeavesOriginalAndNoTempFile) {
    TempDir dir;
    const std::string jpg = dir / "cut.jpg";
    // Ends after its APP0: nothing marks where new segments go, so the write cannot finish.
    std::vector<std::uint8_t> cut = TinyJpeg();
    // Ten bytes keep just the SOI and the APP0. Opening and inserting still succeed, so the
    // failure appears only in the result of the close.
    cut.resize(10);
    WriteAll(jpg, cut);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x/>"), 1);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 2u);
    EXPECT_EQ(ReadAll(jpg), cut);
    std::size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(TagIoApi, SidecarWinsOverTheFile) {
    TempDir dir;
    const std::string jpg = dir / "a.jpg";
    WriteAll(jpg, TinyJpeg());
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    // Puts XMP into the file itself first, so that the sidecar has something to hide.
    ASSERT_EQ(CvTagIoInsertXmp(h, "<in-file/>"), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);

    // The sidecar lies beside the media file: a leading dot, the base name, then the suffix with
    // "cv" before it, so a.jpg has .a.cvjpg.
    const std::string sidecar = dir / ".a.cvjpg";
    WriteAll(sidecar, {'<', 's', 'c', '/', '>'});
    h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoHasSidecarXml(h), 1);
    // The XMP saved into a.jpg is not reported, since the handle now shows the sidecar's content.
    EXPECT_EQ(CvTagIoPresent(h), 0u);
    char *text = CvTagIoExtractCvXml(h);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "<sc/>");
    // Extracted text belongs to the caller and goes back through CvMarkup_xml_free.
    CvMarkup_xml_free(text);
    // There is no writer for a sidecar handle: the media file is never replaced.
    const std::vector<std::uint8_t> before = ReadAll(jpg);
    // The insert is accepted in memory; only the saving close reports error 9.
    ASSERT_EQ(CvTagIoInsertXmp(h, "<x/>"), 1);
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 9u);
    EXPECT_EQ(ReadAll(jpg), before);

    // A file of an unknown suffix opens through its sidecar.
    const std::string txt = dir / "n.txt";
    WriteAll(txt, {'x'});
    WriteAll(dir / ".n.cvtxt", {'<', 'n', '/', '>'});
    h = CvTagIoOpenByFilenameA(txt.c_str(), nullptr, "rb", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoHasSidecarXml(h), 1);
    CvTagIoClose(h, nullptr, 0, nullptr);
}

TEST(TagIoApi, ReadOnlyPacketRefusesInserts) {
    TempDir dir;
    const std::string jpg = dir / "r.jpg";
    // The 'r' in the trailer marks the packet read-only. The empty begin value is valid for UTF-8,
    // where the mark is optional.
    const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><a/>\n<?xpacket end='r'?>";
    // The explicit length of 29 keeps the terminating zero byte, which belongs to the segment's
    // identifier and would otherwise be cut off.
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, 0xE1};
    // The length field counts its own two bytes but not the marker: 2 + 29 + 74 = 105, stored high
    // byte first as 00 69.
    const std::size_t len = 2 + id.size() + packet.size();
    f.push_back(static_cast<std::uint8_t>(len >> 8));
    f.push_back(static_cast<std::uint8_t>(len));
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), packet.begin(), packet.end());
    const std::vector<std::uint8_t> rest = TinyJpeg();
    // Skips the SOI of the tiny file, as `f` already starts with one.
    f.insert(f.end(), rest.begin() + 2, rest.end());
    WriteAll(jpg, f);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), "x", "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoInsertXmp(h, "<b/>"), 0);
    EXPECT_EQ(CvTagIoGetLastError(h), 27u);
    // A refused insert leaves nothing to write, so a saving close succeeds and the file stays
    // identical byte for byte.
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(ReadAll(jpg), f);
}

TEST(TagIoApi, ConvertUtf16ToUtf8SizesForTheWorstCase) {
    char *s = CvTagIoConvertUTF16toUTF8(u"\u4e2d\u6587\U0001F600", 1);
    ASSERT_NE(s, nullptr);
    // Two characters of three bytes and one of four: four UTF-16 units become ten bytes.
    EXPECT_STREQ(s, "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80");
    // This buffer is freed with delete[], unlike extracted text, which goes to CvMarkup_xml_free.
    delete[] s;
    EXPECT_EQ(CvTagIoConvertUTF16toUTF8(u"", 1), nullptr);
    // A high surrogate followed by an ordinary letter has no partner, so the whole conversion
    // fails and no partial text comes back.
    const char16_t lone[] = {0xD800, u'a', 0};
    EXPECT_EQ(CvTagIoConvertUTF16toUTF8(lone, 1), nullptr);
}

} // namespace
