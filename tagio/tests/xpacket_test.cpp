/*
 * Builds packets by hand or through the writers in a Block's data, unwraps them, and compares the
 * result code, the text and the block's fields. The reading tests cover malformed packets, the
 * access mode, and UTF-16 and UTF-32 input. The writing tests cover padding, the size limit and
 * rewriting within an existing length. Each block gets its texts pointer before the first read or
 * write.
 */
#include "handle.h"
#include "text_buffer.h"
#include "xpacket.h"

#include <gtest/gtest.h>

#include <string>

using namespace cvtagio;

namespace {

// The head is 53 bytes and the tail 19, so a packet carries 72 bytes besides its text and padding.
// The three escaped bytes are the UTF-8 byte-order mark.
const std::string kHead = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>";
const std::string kTail = "<?xpacket end='w'?>";

// Copies the bytes with zeros included, so UTF-16 and UTF-32 packets can travel in a std::string.
// The returned pointer owns the block and must outlive references to it.
std::unique_ptr<Block> XmpBlockPtr(const std::string &bytes) {
    auto b = std::make_unique<Block>("XMP ");
    b->texts = &kXmpPacketTexts;
    b->data.assign(bytes.begin(), bytes.end());
    return b;
}

TEST(TagIoPacketUnwrap, MalformedPacketsGiveTheirCodes) {
    const std::string body = "<x:xmpmeta/>\n";
    const std::string id = "W5M0MpCehiHzreSzNTczkc9d";
    // Past the first two rows, each bad packet is correct up to its single defect, so the code
    // shows which check tripped. Quote and close errors use the same codes in header and trailer.
    struct Case {
        std::string packet;
        std::uint32_t code;
    } cases[] = {
        {"      <?xpacket begin=''?>", kXmlBadStart},
        {"", kXmlBadStart},
        {"<?xpackt begin='' id='" + id + "'?>" + body + kTail, kXmlBadHeader},
        {"<?xpacket begin=x id='" + id + "'?>" + body + kTail, kXmlBadBom},
        {"<?xpacket begin='\xEF\xBB' id='" + id + "'?>" + body + kTail, kXmlBadBom},
        {"<?xpacket begin='' ID='" + id + "'?>" + body + kTail, kXmlBadIdEqual},
        {"<?xpacket begin='' id=" + id + "'?>" + body + kTail, kXmlBadQuote},
        {"<?xpacket begin='' id='F7K2KbMrxnTaqoCaGFxalq4u'?>" + body + kTail, kXmlBadId},
        {"<?xpacket begin='' id='" + id + "\"?>" + body + kTail, kXmlQuoteMismatch},
        {"<?xpacket begin='' id='" + id + "'>" + body + kTail, kXmlBadClose},
        {"<?xpacket begin='' id='" + id + "'?>" + body + "<?xpacket stop='w'?>", kXmlBadTrailer},
        {"<?xpacket begin='' id='" + id + "'?>" + body + "<?xpacket end='x'?>", kXmlBadAccess},
        {"<?xpacket begin='' id='" + id + "'?>" + body + "<?xpacket end=w'?>", kXmlBadQuote},
        {"<?xpacket begin='' id='" + id + "'?>" + body + "<?xpacket end='w\"?>", kXmlQuoteMismatch},
        {"<?xpacket begin='' id='" + id + "'?>" + body + "<?xpacket end='w'>", kXmlBadClose},
        {"<?xpacket begin=\"\" id=\"" + id + "\"?>" + body + kTail, kOk},
        {kHead + body + "  \n" + "<?xpacket end='r'?>", kOk},
    };
    for (const Case &c : cases) {
        auto bp = XmpBlockPtr(c.packet);
        Block &b = *bp;
        EXPECT_EQ(UnwrapPacket(b, 0), c.code) << c.packet;
        // The newline that ends body is text and must survive; the line of spaces after it in the
        // last row is padding and must go. A failed unwrap leaves xml null.
        if (c.code == kOk)
            EXPECT_EQ(std::string(b.xml), body);
        else
            EXPECT_EQ(b.xml, nullptr);
    }
}

TEST(TagIoPacketUnwrap, ReadOnlyPacketKeepsModeR) {
    auto bp = XmpBlockPtr(kHead + "<a/>\n   \n<?xpacket end='r'?>");
    Block &b = *bp;
    ASSERT_EQ(UnwrapPacket(b, 0), kOk);
    EXPECT_EQ(b.access, 'r');
}

// Shifts split each unit, so the result doesn't depend on the host's byte order: U+4E2D becomes 2D
// 4E, or 4E 2D when big_endian is set.
std::string Utf16(const std::u16string &s, bool big_endian) {
    std::string out;
    for (char16_t c : s) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

TEST(TagIoPacketUnwrap, Utf16AndUtf32PacketsConvert) {
    const std::u16string text = u"<a>\u00e9\u4e2d</a>";
    const std::u16string packet =
        u"<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>" + text + u"\n  \n<?xpacket end='w'?>";
    for (bool be : {false, true}) {
        auto bp = XmpBlockPtr(Utf16(packet, be));
        Block &b = *bp;
        // An argument of 3 gives 16-bit text in xml_w, and 0 gives UTF-8 in xml. The encoding
        // field follows the packet's own byte order instead: 2 for big-endian, 3 for
        // little-endian.
        ASSERT_EQ(UnwrapPacket(b, 3), kOk);
        EXPECT_EQ(b.encoding, be ? 2 : 3);
        EXPECT_EQ(std::u16string(b.xml_w), text + u"\n");
        ASSERT_EQ(UnwrapPacket(b, 0), kOk);
        EXPECT_EQ(std::string(b.xml), "<a>\xC3\xA9\xE4\xB8\xAD</a>\n");
    }
    // UTF-32 big-endian: every character in four bytes.
    std::string utf32;
    for (char16_t c : packet)
        utf32 += std::string{0, 0, static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    auto b32p = XmpBlockPtr(utf32);
    Block &b32 = *b32p;
    ASSERT_EQ(UnwrapPacket(b32, 0), kOk);
    EXPECT_EQ(b32.encoding, 4);
    EXPECT_EQ(std::string(b32.xml), "<a>\xC3\xA9\xE4\xB8\xAD</a>\n");
    // A wide packet needs its byte-order mark.
    const std::u16string no_bom = u"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><a/><?xpacket end='w'?>";
    auto badp = XmpBlockPtr(Utf16(no_bom, false));
    Block &bad = *badp;
    EXPECT_EQ(UnwrapPacket(bad, 0), kXmlBadBom);
}

TEST(TagIoPacketWrite, NewPacketHasFourBytesOfPadding) {
    Block b("XMP ");
    b.texts = &kXmpPacketTexts;
    const std::string text(100, 'x');
    ASSERT_EQ(WritePacket(b, text, false), kOk);
    // The padding is three spaces and a newline, so the packet takes 53 + 100 + 4 + 19 = 176
    // bytes.
    EXPECT_EQ(std::string(b.data.begin(), b.data.end()), kHead + text + "   \n" + kTail);
    ASSERT_EQ(UnwrapPacket(b, 0), kOk);
}

TEST(TagIoPacketWrite, SizeLimitIs65279Bytes) {
    Block b("XMP ");
    b.texts = &kXmpPacketTexts;
    const std::size_t frame = kHead.size() + kTail.size();
    // With the 72-byte frame, 65207 bytes of text reach the limit exactly and leave no room for
    // padding.
    ASSERT_EQ(WritePacket(b, std::string(65279 - frame, 'a'), false), kOk);
    EXPECT_EQ(b.data.size(), 65279u);
    EXPECT_EQ(std::string(b.data.end() - kTail.size(), b.data.end()), kTail);
    // Close to the limit the padding shrinks so the packet never passes it.
    ASSERT_EQ(WritePacket(b, std::string(65277 - frame, 'a'), false), kOk);
    // Here 65205 bytes of text leave room for two bytes of padding instead of four.
    EXPECT_EQ(b.data.size(), 65279u);
    const std::vector<std::uint8_t> before = b.data;
    // 65208 bytes of text would need 65280 even without padding, so the write fails and must leave
    // the old data untouched.
    EXPECT_EQ(WritePacket(b, std::string(65280 - frame, 'a'), false), kTooLarge);
    EXPECT_EQ(b.data, before);
}

TEST(TagIoPacketWrite, InPlaceFillsTheOldLengthExactly) {
    Block b("XMP ");
    b.texts = &kXmpPacketTexts;
    ASSERT_EQ(WritePacket(b, std::string(400, 'o'), false), kOk);
    // The first write gives 53 + 400 + 4 + 19 = 476 bytes, so the block now holds 776. The spaces
    // land after the trailer, but this test uses them for the length alone.
    b.data.resize(b.data.size() + 300, ' '); // an old packet with generous padding
    const std::size_t old = b.data.size();
    for (std::size_t n : {0u, 10u, 250u, 600u}) {
        const std::string text = "<n>" + std::string(n, 'n') + "</n>";
        const std::size_t need = PacketSize(b, text.size());
        const std::uint32_t r = WritePacket(b, text, true);
        if (need <= old) {
            ASSERT_EQ(r, kOk) << n;
            EXPECT_EQ(b.data.size(), old);
            EXPECT_TRUE(b.written_in_place);
            ASSERT_EQ(UnwrapPacket(b, 0), kOk);
            EXPECT_EQ(std::string(b.xml), text);
            ReleaseText(b.xml);
        }
    }
    const std::vector<std::uint8_t> before = b.data;
    // A text as long as the whole old packet can't fit once the frame is added.
    EXPECT_EQ(WritePacket(b, std::string(old, 'z'), true), kXmlInplaceTooSmall);
    EXPECT_EQ(b.data, before);
}

TEST(TagIoPacketWrite, WidePacketRoundTrips) {
    Block b("CVMD");
    b.texts = &kCvmdPacketTexts;
    const std::u16string text = u"<cv:x>\u00fc</cv:x>";
    ASSERT_EQ(WritePacketW(b, text, false), kOk);
    EXPECT_EQ(b.encoding, 3);
    ASSERT_EQ(UnwrapPacket(b, 3), kOk);
    EXPECT_EQ(std::u16string(b.xml_w), text);
    const std::size_t old = b.data.size();
    // A 4-unit text replaces a 14-unit one, and the byte count must still stay the same.
    ASSERT_EQ(WritePacketW(b, u"<y/>", true), kOk);
    EXPECT_EQ(b.data.size(), old);
    b.DropTexts();
    ASSERT_EQ(UnwrapPacket(b, 0), kOk);
    EXPECT_EQ(std::string(b.xml), "<y/>");
}

} // namespace
