// The metadata packet wrapper: XML text framed by xpacket instructions, with padding for later edits.
#include "xpacket.h"

#include "text_buffer.h"
#include "utf_convert.h"

#include <cstring>
#include <string>
#include <vector>

namespace cvtagio {

// The opening text leaves out its '<' because UnwrapPacket has already found that character, while
// the closing text includes the '<' on which the backward search stops.
const PacketTexts kXmpPacketTexts = {"?xpacket begin=", "W5M0MpCehiHzreSzNTczkc9d", "<?xpacket end="};
const PacketTexts kCvmdPacketTexts = {"?xpacket begin=", "F7K2KbMrxnTaqoCaGFxalq4u", "<?xpacket end="};

namespace {

const PacketTexts &TextsOf(const Block &b) {
    return b.texts ? *b.texts : kXmpPacketTexts;
}

std::string Header8(const Block &b) {
    const PacketTexts &t = TextsOf(b);
    return std::string("<") + t.header_open + "'\xEF\xBB\xBF' id='" + t.packet_id + "'?>";
}

// UnwrapPacket accepts only 'r' or 'w' here, so b.access must hold one of them for the packet to
// be read back.
std::string Trailer8(const Block &b) {
    return std::string(TextsOf(b).trailer_open) + "'" + b.access + "'?>";
}

std::u16string Widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Here the mark is one code unit, not the three bytes of Header8; WritePacketW stores it as FF FE.
std::u16string Header16(const Block &b) {
    const PacketTexts &t = TextsOf(b);
    return u"<" + Widen(t.header_open) + u"'\uFEFF' id='" + Widen(t.packet_id) + u"'?>";
}

std::u16string Trailer16(const Block &b) {
    return Widen(TextsOf(b).trailer_open) + u"'" + char16_t(b.access) + u"'?>\n";
}

// Padding of `count` characters: lines of `line` spaces and a line feed, the last one shortened.
template <typename Str> void AppendPadding(Str &out, std::size_t count, std::size_t line) {
    while (count > 0) {
        const std::size_t n = count > line + 1 ? line + 1 : count;
        out.append(n - 1, ' ');
        out.push_back('\n');
        count -= n;
    }
}

// Walks a packet's characters by their ASCII-carrying byte.
class PacketScanner {
public:
    // A cell is one character of `width` bytes, counted from byte `base`; `ascii` is the place
    // within it of the byte holding an ASCII value. Big-endian UTF-16 writes '<' as 00 3C, so
    // ascii is 1. The data is held by reference and must outlive the scanner.
    PacketScanner(const std::vector<std::uint8_t> &d, std::size_t base, std::size_t ascii, std::size_t width)
        : d_(d), base_(base), ascii_(ascii), width_(width) {}

    std::size_t Cells() const { return d_.size() < base_ ? 0 : (d_.size() - base_) / width_; }
    // The -1 past the end equals no character, so checks on truncated data fail instead of reading
    // outside the vector.
    int At(std::size_t cell) const {
        if (cell >= Cells())
            return -1;
        return d_[base_ + cell * width_ + ascii_];
    }
    // Moves `cell` past the text only on a full match.
    bool Match(std::size_t &cell, std::string_view text) const {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (At(cell + i) != static_cast<unsigned char>(text[i]))
                return false;
        cell += text.size();
        return true;
    }
    std::size_t ByteOf(std::size_t cell) const { return base_ + cell * width_; }

private:
    const std::vector<std::uint8_t> &d_;
    std::size_t base_, ascii_, width_;
};

bool IsQuote(int c) {
    return c == '\'' || c == '"';
}

// Shifting bytes together makes the alignment of `p` and the machine's byte order irrelevant. For
// big-endian 00 3C, k = 0 takes the second byte as the low part, giving 0x003C.
template <typename T> std::vector<T> LoadUnits(const std::uint8_t *p, std::size_t count, bool big_endian) {
    std::vector<T> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        T v = 0;
        for (std::size_t k = 0; k < sizeof(T); ++k) {
            const std::size_t byte = big_endian ? sizeof(T) - 1 - k : k;
            v |= static_cast<T>(static_cast<std::uint32_t>(p[i * sizeof(T) + byte]) << (8 * k));
        }
        out[i] = v;
    }
    return out;
}

} // namespace

// Learns the character width from the bytes around the first '<', checks the header piece by
// piece, finds the trailer from the end, trims the padding and converts the rest. The encoding is
// set on the way, so it may have changed even when an error is returned; access is stored only
// after the whole frame has passed.
std::uint32_t UnwrapPacket(Block &b, int wanted) {
    const std::vector<std::uint8_t> &d = b.data;
    b.encoding = 0;
    b.width = 1;
    std::size_t p = 0;
    while (p < 4 && p < d.size() && d[p] != '<')
        ++p;
    if (p >= 4 || p >= d.size())
        return kXmlBadStart;
    auto byte = [&](std::size_t i) -> int { return i < d.size() ? d[i] : -1; };
    std::size_t width = 1;
    // The zero bytes between '<' and the next character give the width: none for UTF-8, one for
    // UTF-16, three for UTF-32. Two fit none of these. Encodings 2 and 4 mean big-endian and are
    // provisional until the mark is read.
    if (byte(p + 1) > 0)
        width = 1;
    else if (byte(p + 1) == 0 && byte(p + 2) > 0)
        width = 2, b.encoding = 2;
    else if (byte(p + 1) == 0 && byte(p + 2) == 0 && byte(p + 3) > 0)
        return kXmlBadStart;
    else if (byte(p + 1) == 0 && byte(p + 2) == 0 && byte(p + 3) == 0)
        width = 4, b.encoding = 4;
    else
        return kXmlBadStart;
    // For 00 3C 00 3F, p is 1, so ascii is 1 and base 0; with FE FF ahead, p is 3 and base 2.
    const std::size_t ascii = p % width;
    const std::size_t base = p - ascii;
    PacketScanner s(d, base, ascii, width);
    std::size_t cell = 1;
    if (!s.Match(cell, TextsOf(b).header_open))
        return kXmlBadHeader;
    const int quote = s.At(cell);
    if (!IsQuote(quote))
        return kXmlBadBom;
    ++cell;
    const std::size_t bom = s.ByteOf(cell);
    auto bytes_are = [&](std::initializer_list<int> want) {
        std::size_t i = 0;
        for (int w : want)
            if (byte(bom + i++) != w)
                return false;
        return true;
    };
    // UTF-8 may lack the mark, which takes three cells there. The wide forms require it, in one
    // cell, and its byte order settles the encoding: 3 or 5 for little-endian.
    if (width == 1) {
        if (bytes_are({0xEF, 0xBB, 0xBF}))
            cell += 3;
    } else if (width == 2) {
        if (bytes_are({0xFF, 0xFE}))
            b.encoding = 3;
        else if (!bytes_are({0xFE, 0xFF}))
            return kXmlBadBom;
        ++cell;
    } else {
        if (bytes_are({0xFF, 0xFE, 0, 0}))
            b.encoding = 5;
        else if (!bytes_are({0, 0, 0xFE, 0xFF}))
            return kXmlBadBom;
        ++cell;
    }
    if (s.At(cell) != quote)
        return kXmlBadBom;
    ++cell;
    if (!s.Match(cell, " id="))
        return kXmlBadIdEqual;
    const int id_quote = s.At(cell);
    if (!IsQuote(id_quote))
        return kXmlBadQuote;
    ++cell;
    if (!s.Match(cell, TextsOf(b).packet_id))
        return kXmlBadId;
    if (s.At(cell) != id_quote)
        return kXmlQuoteMismatch;
    ++cell;
    if (!s.Match(cell, "?>"))
        return kXmlBadClose;
    const std::size_t content_start = cell;

    // Going backward finds the last '<', so tags in the content are passed over, and bytes after
    // the trailer are allowed if none reads as '<'. The loop stops one cell past it, hence the
    // decrement below.
    std::size_t trailer = s.Cells();
    while (trailer > content_start && s.At(trailer - 1) != '<')
        --trailer;
    if (trailer == content_start)
        return kXmlBadTrailer;
    --trailer;
    std::size_t t = trailer;
    if (!s.Match(t, TextsOf(b).trailer_open))
        return kXmlBadTrailer;
    const int t_quote = s.At(t);
    if (!IsQuote(t_quote))
        return kXmlBadQuote;
    ++t;
    const int mode = s.At(t);
    if (mode != 'r' && mode != 'w')
        return kXmlBadAccess;
    ++t;
    if (s.At(t) != t_quote)
        return kXmlQuoteMismatch;
    ++t;
    if (!s.Match(t, "?>"))
        return kXmlBadClose;
    b.access = static_cast<char>(mode);
    b.width = static_cast<std::uint8_t>(width);

    // Padding is dropped back to the last '>', keeping one line feed directly behind it. Without a
    // '>' the content is empty.
    std::size_t content_end = trailer;
    while (content_end > content_start && s.At(content_end - 1) != '>')
        --content_end;
    if (content_end > content_start && s.At(content_end) == '\n')
        ++content_end;
    const std::uint8_t *src = d.data() + s.ByteOf(content_start);
    const std::size_t nbytes = (content_end - content_start) * width;
    const std::size_t units = content_end - content_start;

    // Only the wanted kind of text is replaced. It is released before converting, so a conversion
    // error loses the earlier one.
    if (wanted == 3)
        ReleaseText(b.xml_w);
    else
        ReleaseText(b.xml);
    char *made = nullptr;
    if ((wanted == 0 && b.encoding == 0) || (wanted == 3 && b.encoding == 3)) {
        made = NewTextBuffer(src, nbytes, "pex1");
    } else if (b.encoding == 0) { // UTF-8 to UTF-16
        // UTF-8 yields at most one UTF-16 unit per byte: four bytes make a pair.
        std::vector<char16_t> out(units + 1);
        const std::uint8_t *from = src;
        char16_t *to = out.data();
        if (ConvertUtf8ToUtf16(&from, src + nbytes, &to, out.data() + out.size(), false) != kConversionOk)
            return kXmlConversion;
        made = NewTextBuffer(out.data(), (to - out.data()) * sizeof(char16_t), "pcx1");
    } else if (b.encoding == 2 || b.encoding == 3) {
        const std::vector<char16_t> in = LoadUnits<char16_t>(src, units, b.encoding == 2);
        if (wanted == 3) {
            made = NewTextBuffer(in.data(), units * sizeof(char16_t), "pcx3");
        } else {
            // A unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
            // units.
            std::vector<std::uint8_t> out(units * 3 + 1);
            const char16_t *from = in.data();
            std::uint8_t *to = out.data();
            if (ConvertUtf16ToUtf8(&from, in.data() + in.size(), &to, out.data() + out.size(), false) != kConversionOk)
                return kXmlConversion;
            made = NewTextBuffer(out.data(), to - out.data(), "pcx2");
        }
    } else if (b.encoding == 4 || b.encoding == 5) {
        const std::vector<char32_t> in = LoadUnits<char32_t>(src, units, b.encoding == 4);
        const char32_t *from = in.data();
        if (wanted == 3) {
            std::vector<char16_t> out(units * 2 + 1);
            char16_t *to = out.data();
            if (ConvertUtf32ToUtf16(&from, in.data() + in.size(), &to, out.data() + out.size(), false) != kConversionOk)
                return kXmlConversion;
            made = NewTextBuffer(out.data(), (to - out.data()) * sizeof(char16_t), "pcx5");
        } else {
            std::vector<std::uint8_t> out(units * 4 + 1);
            std::uint8_t *to = out.data();
            if (ConvertUtf32ToUtf8(&from, in.data() + in.size(), &to, out.data() + out.size(), false) != kConversionOk)
                return kXmlConversion;
            made = NewTextBuffer(out.data(), to - out.data(), "pcx4");
        }
    } else {
        throw TagIoError{kUnknownUtf};
    }
    if (!made)
        return kNoMemory;
    if (wanted == 3)
        b.xml_w = reinterpret_cast<char16_t *>(made);
    else
        b.xml = made;
    return kOk;
}

// Two above the framed length, so a block of this size passes WritePacket's in-place test.
std::size_t PacketSize(const Block &b, std::size_t text_length) {
    return Header8(b).size() + text_length + Trailer8(b).size() + 1 + 1;
}

// In bytes, this is the smallest block WritePacketW accepts in place; the extra two hold one
// padding unit.
std::size_t PacketSizeW(const Block &b, std::size_t text_length) {
    return (Header16(b).size() + text_length + Trailer16(b).size()) * 2 + 2;
}

std::uint32_t WritePacket(Block &b, std::string_view text, bool in_place) {
    const std::string header = Header8(b);
    const std::string trailer = Trailer8(b);
    const std::size_t framed = header.size() + text.size() + trailer.size();
    std::size_t total;
    if (in_place) {
        // An exact fit is refused too, as at least one padding character must remain.
        if (framed >= b.data.size())
            return kXmlInplaceTooSmall;
        total = b.data.size();
    } else {
        if (framed > kMaxPacket)
            return kTooLarge;
        // Padding is four characters, or fewer near the limit: a framed length of 65277 gets two,
        // 65279 none.
        total = framed + 4 > kMaxPacket ? kMaxPacket : framed + 4;
    }
    std::string packet;
    packet.reserve(total + 1);
    packet += header;
    packet += text;
    AppendPadding(packet, total - framed, 98);
    packet += trailer;
    b.data.assign(packet.begin(), packet.end());
    b.written_in_place = in_place;
    b.encoding = 0;
    b.width = 1;
    return kOk;
}

std::uint32_t WritePacketW(Block &b, std::u16string_view text, bool in_place) {
    const std::u16string header = Header16(b);
    const std::u16string trailer = Trailer16(b);
    const std::size_t framed = header.size() + text.size() + trailer.size();
    std::size_t total_bytes;
    if (in_place) {
        if (framed * 2 + 2 > b.data.size())
            return kXmlInplaceTooSmall;
        total_bytes = b.data.size();
    } else {
        // Wide packets keep to the same byte limit, so that every packet fits a JPEG segment.
        if (framed * 2 > kMaxPacket)
            return kTooLarge;
        // Since the limit is odd, a byte can be left over: 32638 units take 65276 bytes, the total
        // becomes 65279, and only one padding unit fits.
        total_bytes = framed * 2 + 8 > kMaxPacket ? kMaxPacket : framed * 2 + 8;
    }
    std::u16string packet;
    packet.reserve(total_bytes / 2 + 1);
    packet += header;
    packet += text;
    AppendPadding(packet, (total_bytes - framed * 2) / 2, 100);
    packet += trailer;
    // Zero-filled because no unit covers the last byte of an odd total.
    std::vector<std::uint8_t> bytes(total_bytes, 0);
    for (std::size_t i = 0; i < packet.size(); ++i)
        Store16(bytes.data() + 2 * i, packet[i], false);
    b.data = std::move(bytes);
    b.written_in_place = in_place;
    b.encoding = 3;
    b.width = 2;
    return kOk;
}

} // namespace cvtagio
