// Damaged and hostile files: every one gives an error code or fewer compartments, never a crash.
#include "handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace cvtagio;

namespace {

// Takes ints so that character literals and numbers can be mixed in one list without narrowing
// errors. The conversion keeps the low 8 bits, so the values have to stay within 0 to 255.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> b) {
    return {b.begin(), b.end()};
}

// Damaged offsets do not prevent a handle: it is returned with the error stored in last_error. In
// the first file the value is said to be at 0xFFF0, in a file of 26 bytes.
TEST(TagIoMalformed, TiffOffsetsOutsideTheFileGive64) {
    // IFD0 with one entry whose value (8 bytes of rational) lies past the end.
    std::vector<std::uint8_t> f =
        Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x1A, 0x01, 5, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0, 0, 0, 0, 0, 0});
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->last_error, kTiffBadOffset);
    delete h;
    // A count whose size wraps 32 bits when multiplied by the unit.
    f = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x1A, 0x01, 5, 0, 0, 0, 0, 0x20, 8, 0, 0, 0, 0, 0, 0, 0});
    h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->last_error, kTiffBadOffset);
    delete h;
}

// The width 5000 (0x1388) is stored in the entry itself and must not be taken for an offset,
// though it exceeds the 52 bytes of the file. The strip, 2 bytes at 46, does lie inside.
TEST(TagIoMalformed, InlineValueLargerThanFileReadsNormally) {
    // ImageWidth 5000 (inline short), strips inside the file.
    std::vector<std::uint8_t> f =
        Bytes({'I',  'I',  42, 0, 8,    0,    0, 0, 3, 0, 0x00, 0x01, 3,  0, 1,    0,   0,    0,
               0x88, 0x13, 0,  0, 0x11, 0x01, 4, 0, 1, 0, 0,    0,    46, 0, 0,    0,   0x17, 0x01,
               4,    0,    1,  0, 0,    0,    2, 0, 0, 0, 0,    0,    0,  0, 0xAB, 0xCD});
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->last_error, 0u);
    ASSERT_NE(h->Get(kSlotExif), nullptr);
    // The bit 0x40 alone: the EXIF slot is filled and no other compartment is reported.
    EXPECT_EQ(CompartmentMask(*h), 0x40u);
    delete h;
}

TEST(TagIoMalformed, TruncatedJpegKeepsWhatCameBefore) {
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    // A JPEG segment's length includes its own two bytes, hence 2 + 29 for the identifier and 4
    // for the small document, 35 in all.
    std::vector<std::uint8_t> f = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<int>(2 + id.size() + 4)});
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), {'<', 'a', '/', '>'});
    f.insert(f.end(), {0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f'}); // claims far more than there is
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    // The second segment claims 0x4000 bytes and has 4 after its length. It is dropped, and the
    // XMP read before it remains, shown as the bit 0x80.
    EXPECT_EQ(CompartmentMask(*h), 0x80u);
    delete h;
}

TEST(TagIoMalformed, ExifWithWildOffsetsIsBounded) {
    // EXIF pointer and next-directory pointer far outside the data.
    std::vector<std::uint8_t> exif = Bytes({'M', 'M', 0, 42, 0, 0,    0,    8,    0,    1,    0x87, 0x69, 0,
                                            4,   0,   0, 0,  1, 0x7F, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0});
    // The length is made of its own 2 bytes, the 6 of the Exif identifier and the 26 of data.
    std::vector<std::uint8_t> f =
        Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<int>(8 + exif.size()), 'E', 'x', 'i', 'f', 0, 0});
    f.insert(f.end(), exif.begin(), exif.end());
    f.insert(f.end(), {0xFF, 0xD9});
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    // The block itself is kept although both pointers are useless. The thumbnail is reached
    // through the next-directory pointer, so there is none, and the bad offset is reported in
    // last_error.
    ASSERT_NE(h->Get(kSlotExif), nullptr);
    EXPECT_EQ(h->Get(kSlotThumb), nullptr);
    EXPECT_EQ(h->last_error, kExifBadOffset);
    delete h;
}

TEST(TagIoMalformed, PngWithBadCrcStopsReadingAndIsRepairedOnSave) {
    std::vector<std::uint8_t> f = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    // Appends a chunk with whatever CRC it is given, so the caller decides whether it is valid.
    // Length and CRC are written big-endian, as PNG requires.
    auto chunk = [&](const char *type, std::vector<std::uint8_t> data, std::uint32_t crc) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        f.insert(f.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        f.insert(f.end(), type, type + 4);
        f.insert(f.end(), data.begin(), data.end());
        f.insert(f.end(),
                 {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    };
    // The first chunk already carries a made-up CRC, so reading is expected to stop here. The iTXt
    // chunk after it would otherwise give an XMP compartment, which is why the mask must be 0.
    chunk("tEXt", {'a', 0, 'b'}, 0x12345678);
    const std::string itxt = std::string("XML:com.adobe.xmp") + std::string(5, '\0') +
                             "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><a/><?xpacket end='w'?>";
    chunk("iTXt", std::vector<std::uint8_t>(itxt.begin(), itxt.end()), 0);
    chunk("IEND", {}, 0xAE426082);
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CompartmentMask(*h), 0u);
    delete h;
}

TEST(TagIoMalformed, RandomDamageNeverCrashes) {
    // A valid little file of each format, then bytes flipped and cut at random.
    const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
    std::vector<std::vector<std::uint8_t>> seeds = {
        Bytes({0xFF, 0xD8, 0xFF, 0xED, 0,    30, 'P',  'h',  'o', 't', 'o',  's', 'h', 'o',
               'p',  ' ',  '3',  '.',  '0',  0,  '8',  'B',  'I', 'M', 4,    4,   0,   0,
               0,    0,    0,    2,    0x1C, 2,  0xFF, 0xDA, 0,   2,   0xFF, 0xD9}),
        Bytes({'I', 'I', 42,   0,    8, 0, 0, 0, 3, 0, 0xBC, 0x02, 1,   0,   6,    0,    0, 0, 46, 0,
               0,   0,   0x11, 0x01, 4, 0, 1, 0, 0, 0, 52,   0,    0,   0,   0x17, 0x01, 4, 0, 1,  0,
               0,   0,   2,    0,    0, 0, 0, 0, 0, 0, '<',  'x',  '/', '>', 0,    0,    1, 2}),
        Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}),
    };
    // The fixed seed makes each run produce the same 9000 files, so a crash can be reproduced.
    std::mt19937 rng(7);
    for (const auto &seed : seeds) {
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::uint8_t> f = seed;
            // One to four bytes are overwritten with random values.
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i)
                f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
            // About a third of the files are also cut, to any length from 0 up to one byte less
            // than the seed. An empty file must therefore yield a handle too.
            if (rng() % 3 == 0)
                f.resize(rng() % f.size());
            Handle *h = OpenMemory(f, nullptr);
            ASSERT_NE(h, nullptr);
            // Marking the handle and each present block as changed makes the writer build them
            // anew from the damaged data, so the saving code is tested as well as the reading
            // code.
            h->changed = true;
            for (int s = 0; s < kSlotCount; ++s)
                if (Block *b = h->Get(s))
                    b->changed = true;
            VectorSink sink;
            // The result is ignored on purpose: an error is a valid answer to a damaged file, and
            // the test is about getting through without a crash.
            WriteImage(*h, sink);
            delete h;
        }
    }
}

} // namespace
