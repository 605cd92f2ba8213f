// JPEG segment handling on small hand-made files: repeated segments, the EXIF thumbnail split and
// rejoin, letters, and Photoshop resources around the IPTC resource.
#include "handle.h"
#include "photoshop.h"
#include "xpacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace cvtagio;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds tiny JPEG files in memory, has the tag library open and rewrite them, and compares the
// resulting bytes or segment order. Segment, Packet and Exif make the parts of an input file, with
// kScan as its tail; OpenMemory turns it into a Handle, Save writes the handle back, and Layout
// lists what came out. The tests edit blocks directly, so an edit is flagged both on the block, as
// changed or removed, and on the handle before Save. The last test works on bare Photoshop
// resource blocks with no JPEG around them.
void Segment(Bytes &f, std::uint8_t marker, const std::string &id, const Bytes &data) {
    const std::size_t len = 2 + id.size() + data.size();
    f.insert(f.end(), {0xFF, marker, std::uint8_t(len >> 8), std::uint8_t(len)});
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), data.begin(), data.end());
}

// The explicit length 29 keeps the closing NUL, which is part of the identifier; built from the
// literal alone, the string would stop at 28 characters.
const std::string kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);

Bytes Packet(const std::string &xml) {
    Block b("XMP ");
    b.texts = &kXmpPacketTexts;
    EXPECT_EQ(WritePacket(b, xml, false), kOk);
    return b.data;
}

// A DQT segment with one data byte, an SOS segment with none, two bytes of scan data and EOI. That
// is enough structure for walking segments, but not a decodable picture.
const Bytes kScan = {0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};

// Little-endian EXIF: IFD0 with one entry (Artist "Ann"), then a thumbnail directory with one entry.
Bytes Exif() {
    // The first 26 bytes are the header (8), the entry count (2), the Artist entry (12) with its
    // text stored inline, and the link (4). The link holds 26, so the second directory starts
    // right behind it and takes the remaining 18 bytes.
    return {'I', 'I', 42, 0, 8, 0, 0,    0,    1, 0, 0x3B, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'n', 'n', 0,
            26,  0,   0,  0, 1, 0, 0x03, 0x01, 3, 0, 1,    0,    0, 0, 6, 0, 0, 0, 0,   0,   0,   0};
}

// Segments before the scan as (marker, first bytes of data).
std::vector<std::pair<int, std::string>> Layout(const Bytes &f) {
    std::vector<std::pair<int, std::string>> out;
    std::size_t p = 2;
    while (p + 4 <= f.size() && f[p] == 0xFF && f[p + 1] != 0xDA) {
        // The length counts its own two bytes but not the marker, so data begins at p + 4 and the
        // next segment at p + 2 + len.
        const std::size_t len = f[p + 2] << 8 | f[p + 3];
        out.emplace_back(f[p + 1],
                         std::string(f.begin() + p + 4, f.begin() + p + 4 + std::min<std::size_t>(len - 2, 4)));
        p += 2 + len;
    }
    return out;
}

Bytes Save(Handle &h) {
    VectorSink sink;
    EXPECT_EQ(WriteImage(h, sink), kOk);
    return sink.bytes;
}

TEST(TagIoJpegSegments, RepeatedXmpBecomesOneSegmentWhereTheFirstStood) {
    Bytes f = {0xFF, 0xD8};
    Segment(f, 0xE1, kXmpId, Packet("<a>1</a>"));
    Segment(f, 0xE0, "JFIF", {0});
    Segment(f, 0xE1, kXmpId, Packet("<a>2</a>"));
    f.insert(f.end(), kScan.begin(), kScan.end());
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->Get(kSlotXmp), nullptr);
    EXPECT_TRUE(h->Get(kSlotXmp)->repeated);
    Block &x = *h->Get(kSlotXmp);
    x.data = Packet("<a>new</a>");
    // The data was replaced directly, so both flags are set by hand: this one for the block, the
    // next for the file.
    x.changed = true;
    h->changed = true;
    const Bytes out = Save(*h);
    const auto layout = Layout(out);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0], std::make_pair(0xE1, std::string("http")));
    EXPECT_EQ(layout[1].first, 0xE0);
    EXPECT_EQ(layout[2].first, 0xDB);
    EXPECT_NE(std::string(out.begin(), out.end()).find("<a>new</a>"), std::string::npos);
    // Compared from the end, because the new XMP segment shifts the offset of the scan.
    EXPECT_TRUE(std::equal(kScan.begin(), kScan.end(), out.end() - kScan.size()));
    delete h;
}

TEST(TagIoJpegSegments, ThumbnailIsSplitOffAndWrittenBackAfterTheExifData) {
    Bytes f = {0xFF, 0xD8};
    Segment(f, 0xE1, std::string("Exif\0\0", 6), Exif());
    f.insert(f.end(), kScan.begin(), kScan.end());
    Handle *h = OpenMemory(f, nullptr);
    ASSERT_NE(h, nullptr);
    Block *exif = h->Get(kSlotExif);
    Block *thumb = h->Get(kSlotThumb);
    ASSERT_NE(exif, nullptr);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(exif->data.size(), 26u);
    EXPECT_EQ(thumb->data.size(), Exif().size() - 26);
    EXPECT_EQ(thumb->container, kSlotExif);
    EXPECT_TRUE(exif->flags & kFlagThumbApart);
    // The block is flagged with its bytes untouched, so the saved file can be compared with the
    // input as a whole. The link value 26 still fits only if the 18 thumbnail bytes directly
    // follow the 26 EXIF bytes.
    exif->changed = true;
    h->changed = true;
    EXPECT_EQ(Save(*h), f);
    delete h;
}

TEST(TagIoJpegSegments, LettersLimitWhatIsRead) {
    Bytes f = {0xFF, 0xD8};
    Segment(f, 0xE1, std::string("Exif\0\0", 6), Exif());
    Segment(f, 0xE1, kXmpId, Packet("<a/>"));
    f.insert(f.end(), kScan.begin(), kScan.end());
    // Bit 0x80 stands for XMP and 0x40 for EXIF, so "a" gives 0xC0. With "i" the file still opens,
    // but neither compartment is reported.
    struct {
        const char *letters;
        std::uint32_t mask;
    } cases[] = {{"x", 0x80}, {"e", 0x40}, {"a", 0xC0}, {"", 0xC0}, {"i", 0}};
    for (const auto &c : cases) {
        Handle *h = OpenMemory(f, c.letters);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(CompartmentMask(*h), c.mask) << c.letters;
        delete h;
    }
    // With "x" only the XMP segment is rewritten; the EXIF segment is copied as it stands.
    Handle *h = OpenMemory(f, "x");
    h->Get(kSlotXmp)->removed = true;
    h->changed = true;
    const Bytes out = Save(*h);
    const auto layout = Layout(out);
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0].second, "Exif");
    EXPECT_EQ(layout[1].first, 0xDB);
    delete h;
}

// Both paddings test the size of the whole resource, which works because signature and id take an
// even 6 bytes. The name "res" gives 7 + 3 = 10 and needs no padding, while an empty name gives 7
// and gets one byte. The stored size n leaves the data's padding out.
Bytes Resource(std::uint16_t id, const Bytes &data, const std::string &name = "") {
    Bytes r = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    if (r.size() % 2)
        r.push_back(0);
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    r.insert(r.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    r.insert(r.end(), data.begin(), data.end());
    if (r.size() % 2)
        r.push_back(0);
    return r;
}

TEST(TagIoJpegSegments, PhotoshopRebuildKeepsOtherResources) {
    const Bytes before = Resource(0x03ED, {1, 2, 3, 4}, "res");
    const Bytes after = Resource(0x0425, Bytes(16, 7));
    Block ps("PHSP");
    ps.data = before;
    // One IPTC dataset: the 0x1C tag marker, record 2, dataset 25, a big-endian length of 3, then
    // the text.
    const Bytes iptc_old = {0x1C, 2, 25, 0, 3, 'o', 'l', 'd'};
    Bytes r = Resource(0x0404, iptc_old);
    ps.data.insert(ps.data.end(), r.begin(), r.end());
    ps.data.insert(ps.data.end(), after.begin(), after.end());

    auto taken = PhotoshopTakeIptc(ps);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data, iptc_old);

    // An odd-sized new IPTC resource gets its padding byte; the neighbours stay in order.
    const Bytes iptc_new = {0x1C, 2, 25, 0, 2, 'n', 'w'};
    PhotoshopRebuild(ps, iptc_new);
    Bytes expected = before;
    r = Resource(0x0404, iptc_new);
    expected.insert(expected.end(), r.begin(), r.end());
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(ps.data, expected);

    // Empty IPTC data means no IPTC resource at all, not one of size zero. The neighbours remain,
    // so the block isn't marked removed.
    PhotoshopRebuild(ps, {});
    expected = before;
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(ps.data, expected);
    EXPECT_FALSE(ps.removed);

    // Only the IPTC resource: the block becomes empty and is dropped.
    Block only("PHSP");
    only.data = Resource(0x0404, iptc_old);
    PhotoshopRebuild(only, {});
    EXPECT_TRUE(only.data.empty());
    EXPECT_TRUE(only.removed);
}

} // namespace
