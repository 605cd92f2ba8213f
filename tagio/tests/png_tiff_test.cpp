// PNG and TIFF compartments checked against pngcheck, tiffinfo, ImageMagick and exiftool.
#include "test_util.h"

#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cctype>
#include <cstring>
#include <sstream>

using namespace cvtagio_test;

namespace {

// Sample packet that every test in this namespace inserts. Its only property is dc:title, which
// exiftool reads back as XMP-dc:Title. "Sunset" must occur just once, because the PNG test finds
// that word and replaces it to build a longer packet.
const char *kXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
    "<rdf:li xml:lang='x-default'>Sunset</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";

// compare prints the count of differing pixels first, then any warnings of the TIFF reader.
long PixelsDiffering(const std::string &a, const std::string &b) {
    // The count is read from the joined output because compare reports its metric on stderr.
    // Anything that doesn't start with a digit gives -1, since atol would turn an error message
    // into 0 and a failed run would look like identical images.
    const std::string out = cvtest::Run({"compare", "-metric", "AE", a, b, "null:"}, cvtest::Stderr::Join).out;
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::atol(out.c_str());
}

// One missing tool skips every test that asks here, so the PNG test also needs tiffinfo.
bool Tools() {
    return HaveTool("convert") && HaveTool("exiftool") && HaveTool("pngcheck") && HaveTool("tiffinfo") &&
           HaveTool("compare");
}

TEST(TagIoPng, InsertXmpAndOwnCompartment) {
    if (!Tools())
        GTEST_SKIP();
    TempDir dir;
    const std::string path = dir / "p.png";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "40x30", "gradient:green-yellow", path}).exitCode, 0);
    const std::string orig = dir / "orig.png";
    // The library edits path in place, so the untouched bytes are kept aside for the pixel
    // comparison.
    WriteAll(orig, ReadAll(path));

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), 0u);
    ASSERT_EQ(CvTagIoInsertXmp(h, kXmp), 1);
    ASSERT_EQ(CvTagIoInsertCvXml(h, "<own>1</own>"), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);

    const auto [rc, check] = cvtest::Run({"pngcheck", "-v", path});
    // A missing chunk fails the checks below: with one iTXt, o is npos and not below end; with
    // none, x + 1 wraps to 0, o is npos too, and x < o is false.
    EXPECT_EQ(rc, 0) << check;
    // Both new chunks stand right before IEND, XMP first.
    const std::size_t x = check.find("iTXt"), o = check.find("iTXt", x + 1), end = check.find("IEND");
    EXPECT_LT(x, o);
    EXPECT_LT(o, end);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", path}).out, "Sunset\n");
    EXPECT_EQ(PixelsDiffering(orig, path), 0);

    // A second edit replaces the chunks in place rather than adding more.
    h = CvTagIoOpenByFilenameA(path.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CvTagIoPresent(h), CVTAGIO_HAS_XMP | CVTAGIO_HAS_CVMD);
    // The extracted text belongs to the caller. It is copied into a std::string for the comparison
    // and then released with CvMarkup_xml_free.
    char *own = CvTagIoExtractCvXml(h);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(own), "<own>1</own>");
    CvMarkup_xml_free(own);
    std::string bigger = kXmp;
    // The new title has 19 characters instead of 6, so the rewritten chunk has to grow by 13 bytes
    // and cannot simply be overwritten.
    bigger.replace(bigger.find("Sunset"), 6, "Sunrise at the lake");
    ASSERT_EQ(CvTagIoInsertXmp(h, bigger.c_str()), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const auto [again_rc, again] = cvtest::Run({"pngcheck", "-v", path});
    EXPECT_EQ(again_rc, 0) << again;
    std::size_t count = 0;
    for (std::size_t p = again.find("iTXt"); p != std::string::npos; p = again.find("iTXt", p + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", path}).out, "Sunrise at the lake\n");
}

// Returns the tag numbers unsorted, so the caller can check the order on disk. The 'D' test drops
// the directory heading and also tags whose names begin with D; the rest keep their order.
std::vector<int> Ifd0Tags(const std::string &path) {
    // tiffdump lists the first directory's tags in file order.
    std::istringstream in(cvtest::Run({"tiffdump", path}).out);
    std::vector<int> tags;
    std::string line;
    int dirs = 0;
    while (std::getline(in, line)) {
        // The heading of the second directory ends the scan, so tags from later directories never
        // mix with the first one's.
        if (line.rfind("Directory", 0) == 0 && ++dirs > 1)
            break;
        const std::size_t paren = line.find('(');
        if (dirs != 1 || line.empty() || line[0] == 'D' || paren == std::string::npos)
            continue;
        // Known tags read "Name (256) ...", unknown ones "700 (0x2bc) ...".
        tags.push_back(std::isdigit(static_cast<unsigned char>(line[0])) ? std::atoi(line.c_str())
                                                                         : std::atoi(line.c_str() + paren + 1));
    }
    return tags;
}

TEST(TagIoTiff, InsertXmpKeepsPixelsAndSortsTags) {
    if (!Tools())
        GTEST_SKIP();
    // Each byte order gets its own temporary directory and a full round of edits and checks.
    for (const char *order : {"LSB", "MSB"}) {
        TempDir dir;
        const std::string path = dir / "t.tif";
        // 40 rows at 8 rows per strip make five strips, so the edit must keep several strip
        // offsets valid.
        ASSERT_EQ(cvtest::Run({"convert", "-size", "50x40", "gradient:red-blue", "-define",
                               std::string("tiff:endian=") + order, "-define", "tiff:rows-per-strip=8", path})
                      .exitCode,
                  0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=k", "-EXIF:Artist=Bob", path})
                      .exitCode,
                  0);
        const std::string orig = dir / "orig.tif";
        WriteAll(orig, ReadAll(path));

        CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), nullptr, "rb+", 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(CvTagIoGetLastError(h), 0u);
        EXPECT_TRUE(CvTagIoPresent(h) & CVTAGIO_HAS_EXIF);
        EXPECT_TRUE(CvTagIoPresent(h) & CVTAGIO_HAS_IPTC);
        // Removing Exif from a TIFF is refused with error 42, yet the handle stays usable: both
        // inserts below must still succeed, and Artist must still read Bob at the end.
        EXPECT_EQ(CvTagIoRemoveExif(h), 0);
        EXPECT_EQ(CvTagIoGetLastError(h), 42u);
        ASSERT_EQ(CvTagIoInsertXmp(h, kXmp), 1);
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<own/>"), 1);
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);

        const auto [rc, info] = cvtest::Run({"tiffinfo", path}, cvtest::Stderr::Join);
        EXPECT_EQ(rc, 0) << info;
        // An ordering problem may appear only as a warning with a zero exit code, so the joined
        // text is searched as well.
        EXPECT_EQ(info.find("not sorted"), std::string::npos) << info;
        const std::vector<int> tags = Ifd0Tags(path);
        ASSERT_FALSE(tags.empty());
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        EXPECT_NE(std::find(tags.begin(), tags.end(), 700), tags.end());
        EXPECT_NE(std::find(tags.begin(), tags.end(), 50880), tags.end());
        EXPECT_EQ(PixelsDiffering(orig, path), 0) << order;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Title", "-IPTC:Keywords", "-EXIF:Artist", path}).out,
                  "Sunset\nk\nBob\n");
    }
}

TEST(TagIoTiff, StripsOnA16KBoundaryStayThere) {
    if (!Tools())
        GTEST_SKIP();
    TempDir dir;
    const std::string src = dir / "src.tif", path = dir / "t.tif";
    ASSERT_EQ(
        cvtest::Run({"convert", "-size", "30x20", "gradient:white-black", "-define", "tiff:rows-per-strip=20", src})
            .exitCode,
        0);
    // Move the one strip to offset 16384 and point the directory at it.
    std::vector<std::uint8_t> f = ReadAll(src);
    const std::string dump = cvtest::Run({"tiffdump", src}).out;
    // One strip: "StripOffsets (273) LONG (4) 1<offset>" and "StripByteCounts (279) ... 1<count>".
    auto single = [&](const char *name) -> long {
        // Accepts only a count of exactly one: "LONG (4) 1<230>" yields 230, while "5<" or "11<"
        // yields -1. The lt < 2 test keeps lt - 2 from wrapping below zero.
        const std::size_t at = dump.find(name);
        if (at == std::string::npos)
            return -1;
        const std::size_t lt = dump.find('<', at);
        if (lt == std::string::npos || lt < 2 || dump.compare(lt - 2, 2, " 1") != 0)
            return -1;
        return std::atol(dump.c_str() + lt + 1);
    };
    const long strip = single("StripOffsets"), count = single("StripByteCounts");
    // A TIFF header takes 8 bytes, so a real strip cannot start earlier; this also rejects the -1
    // from single.
    ASSERT_GE(strip, 8) << dump;
    ASSERT_GT(count, 0) << dump;
    std::vector<std::uint8_t> moved(16384 + count, 0);
    // The whole source stays at the front so the header and directory offsets remain valid; the
    // old strip is left there unreferenced once the entry is patched.
    std::copy(f.begin(), f.end(), moved.begin());
    std::copy(f.begin() + strip, f.begin() + strip + count, moved.begin() + 16384);
    // Patch the inline strip offset (little-endian, one long).
    bool patched = false;
    // Searches for a 12-byte directory entry instead of walking the directory: tag 0x0111 (273) at
    // bytes 0-1, a count of 1 at bytes 4-7, the value at bytes 8-11. Bytes 00 40 00 00 are 0x4000,
    // or 16384.
    for (std::size_t i = 8; i + 12 <= f.size() && !patched; ++i)
        if (f[i] == 0x11 && f[i + 1] == 0x01 && f[i + 4] == 1 && f[i + 5] == 0 && f[i + 6] == 0 && f[i + 7] == 0) {
            moved[i + 8] = 0x00, moved[i + 9] = 0x40, moved[i + 10] = 0, moved[i + 11] = 0;
            patched = true;
        }
    ASSERT_TRUE(patched);
    WriteAll(path, moved);
    // Proves the hand-built file still decodes to the same image before the library touches it, so
    // a later difference comes from the edit.
    ASSERT_EQ(PixelsDiffering(src, path), 0);

    CvTagIoHandle *h = CvTagIoOpenByFilenameA(path.c_str(), nullptr, "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertXmp(h, kXmp), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(PixelsDiffering(src, path), 0);
    const std::string after = cvtest::Run({"tiffdump", path}).out;
    const std::size_t so2 = after.find("StripOffsets");
    EXPECT_EQ(std::atol(after.c_str() + after.find('<', so2) + 1), 16384);
    const std::vector<std::uint8_t> out = ReadAll(path);
    ASSERT_GE(out.size(), 16384u);
    // The padding built above was zero here, so 0xFF right before the strip shows that the gap was
    // rewritten while the strip kept its place.
    EXPECT_EQ(out[16383], 0xFF);
}

} // namespace
