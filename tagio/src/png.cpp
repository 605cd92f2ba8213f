// PNG handler: XMP and the own compartment as iTXt chunks (XMP also from the older tXMP chunk).
// Chunks are copied one by one; image chunks are copied unchanged with their CRC recomputed.
#include <cvtagio/cvtagio.h>

#include "handle.h"
#include "utf_convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace cvtagio {

// Reading walks the chunks from byte 8 and turns those whose type and leading text match into
// blocks in the handle, remembering where each chunk lay. Writing walks the same input again and
// puts a changed block's new iTXt chunk where its old chunk stood, or before IEND when there was
// none. Other chunks are passed through until no block is pending, and the remaining bytes are
// then copied in one piece. Both directions rely on the same layout of keyword plus five bytes in
// front of the packet.
const std::string_view kXmpPngKeyword = "XML:com.adobe.xmp";
const std::string_view kCvmdPngKeyword = CVTAGIO_CVMD_PNG_KEYWORD;

namespace {

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Built on the first call and shared afterwards. Each entry is its index sent through eight shift
// steps of the reflected polynomial: 0x80 shifts down to 1 in seven steps, and the eighth yields
// 0xEDB88320, so that is entry 128.
const std::array<std::uint32_t, 256> &CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Works on the raw register, so that calls can be chained over several spans. The caller starts
// with all ones and inverts the final result.
std::uint32_t Crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const auto &t = CrcTable();
    for (std::uint8_t b : bytes)
        crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool StartsWith(std::span<const std::uint8_t> d, std::string_view prefix) {
    return d.size() >= prefix.size() && std::memcmp(d.data(), prefix.data(), prefix.size()) == 0;
}

// The spans view the input's bytes and own nothing, so a chunk is usable only as long as the input
// stays in memory.
struct Chunk {
    std::size_t start; // offset of the length field
    std::uint32_t length;
    std::span<const std::uint8_t> type;
    std::span<const std::uint8_t> data;
    std::uint32_t crc;
    bool Is(const char *t) const { return std::memcmp(type.data(), t, 4) == 0; }
};

// Reads one whole chunk; false when the input ends inside it.
bool ReadChunk(ByteSource &in, Chunk &c) {
    c.start = in.Pos();
    // The order matters: the length just read decides how many data bytes are taken before the
    // CRC.
    return in.ReadU32BE(c.length) && in.ReadSpan(4, c.type) && in.ReadSpan(c.length, c.data) && in.ReadU32BE(c.crc);
}

// The checksum covers type and data but not the length field, hence the two chained calls.
std::uint32_t ChunkCrc(const Chunk &c) {
    return Crc(Crc(0xFFFFFFFFu, c.type), c.data) ^ 0xFFFFFFFFu;
}

// `skip` is the number of bytes in front of the packet; for XMP in iTXt that is 17 for the keyword
// plus 5. Data shorter than this makes no block. The source size adds 12 for the length, type and
// CRC fields, so a chunk of length 100 counts as 112.
void MakePngBlock(Handle &h, int slot, std::span<const std::uint8_t> data, std::size_t skip, const Chunk &c) {
    if (data.size() < skip)
        return;
    auto b = std::make_unique<Block>(slot == kSlotXmp ? "XMP " : "CVMD");
    b->data.assign(data.begin() + skip, data.end());
    b->texts = slot == kSlotXmp ? &kXmpPacketTexts : &kCvmdPacketTexts;
    b->source_offset = c.start;
    b->source_size = std::uint64_t(c.length) + 12;
    h.Put(slot, std::move(b));
}

void PngRead(Handle &h) {
    ByteSource in(h.input.All());
    in.Seek(8);
    while (in.Remaining() >= 8) {
        Chunk c;
        if (!ReadChunk(in, c))
            return;
        if (c.Is("iTXt")) {
            if (h.HasLetter('x') && StartsWith(c.data, kXmpPngKeyword))
                MakePngBlock(h, kSlotXmp, c.data, kXmpPngKeyword.size() + 5, c);
            else if (h.HasLetter('s') && StartsWith(c.data, kCvmdPngKeyword))
                MakePngBlock(h, kSlotCvmd, c.data, kCvmdPngKeyword.size() + 5, c);
        } else if (c.Is("tXMP")) {
            if (h.HasLetter('x') && StartsWith(c.data, "XMP"))
                MakePngBlock(h, kSlotXmp, c.data, 8, c);
        } else if (c.Is("IEND")) {
            return;
        } else if (ChunkCrc(c) != c.crc) {
            // Chunks other than iTXt, tXMP and IEND must have a matching CRC; a mismatch ends the
            // walk but keeps the blocks found so far.
            return;
        }
    }
}

bool WriteU32(Sink &out, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    return out.Write(b, 4);
}

// Writes the block's iTXt chunk (nothing for a block without data or marked removed).
bool WriteMetaChunk(Block &b, std::string_view keyword, Sink &out) {
    // Cleared before anything is written, so that a block already placed at its old chunk is not
    // due a second time at IEND.
    b.changed = false;
    if (b.removed || b.data.empty())
        return true;
    if (b.encoding != 0) {
        // PNG text chunks are UTF-8: a wide packet is converted first.
        std::vector<char16_t> in(b.data.size() / 2);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = Load16(&b.data[2 * i], b.encoding == 2);
        // A UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair takes four for
        // its two units, so this room is enough.
        std::vector<std::uint8_t> utf8(in.size() * 3 + 1);
        const char16_t *from = in.data();
        std::uint8_t *to = utf8.data();
        if (ConvertUtf16ToUtf8(&from, in.data() + in.size(), &to, utf8.data() + utf8.size(), false) != kConversionOk)
            return false;
        utf8.resize(to - utf8.data());
        b.data = std::move(utf8);
        b.encoding = 0;
        b.width = 1;
    }
    // Type, keyword, then five zero bytes (the keyword's end, no compression, no language, no translation).
    std::vector<std::uint8_t> body(4 + keyword.size() + 5 + b.data.size(), 0);
    const auto at = std::copy_n("iTXt", 4, body.begin());
    std::copy(b.data.begin(), b.data.end(), std::copy(keyword.begin(), keyword.end(), at) + 5);
    // The type is part of `body` because the CRC covers it, but the chunk's length does not count
    // it.
    const std::uint64_t length = body.size() - 4;
    // PNG limits a chunk's length to 31 bits.
    if (length > 0x7FFFFFFF)
        return false;
    return WriteU32(out, static_cast<std::uint32_t>(length)) && out.Write(body) &&
           WriteU32(out, Crc(0xFFFFFFFFu, body) ^ 0xFFFFFFFFu);
}

bool PngWrite(Handle &h, Sink &out) {
    ByteSource in(h.input.All());
    std::span<const std::uint8_t> sig;
    if (!in.ReadSpan(8, sig) || std::memcmp(sig.data(), kSignature, 8) != 0 || !out.Write(sig))
        return false;
    Block *xmp = h.Get(kSlotXmp);
    Block *cvmd = h.Get(kSlotCvmd);
    auto due = [](Block *b) { return b && (b->changed || b->removed); };
    // Counts the blocks still to be written or dropped. With none, the loop is skipped and
    // everything behind the signature is copied as it is.
    int pending = (due(xmp) ? 1 : 0) + (due(cvmd) ? 1 : 0);
    while (pending > 0) {
        if (in.AtEnd())
            return true;
        Chunk c;
        if (!ReadChunk(in, c))
            return false;
        Block *replace = nullptr;
        std::string_view keyword;
        // An old tXMP chunk is replaced by an iTXt chunk, so saving changed XMP also moves it to
        // the newer form.
        if (c.Is("tXMP") && StartsWith(c.data, "XMP") && due(xmp))
            replace = xmp, keyword = kXmpPngKeyword;
        else if (c.Is("iTXt") && StartsWith(c.data, kXmpPngKeyword) && due(xmp))
            replace = xmp, keyword = kXmpPngKeyword;
        else if (c.Is("iTXt") && StartsWith(c.data, kCvmdPngKeyword) && due(cvmd))
            replace = cvmd, keyword = kCvmdPngKeyword;
        if (replace) {
            if (!WriteMetaChunk(*replace, keyword, out))
                return false;
            --pending;
            continue;
        }
        if (c.Is("IEND")) {
            if (due(xmp) && !WriteMetaChunk(*xmp, kXmpPngKeyword, out))
                return false;
            if (due(cvmd) && !WriteMetaChunk(*cvmd, kCvmdPngKeyword, out))
                return false;
            pending = 0;
            // Going back to the start of IEND lets the final write copy that chunk, with whatever
            // follows it, behind the new ones.
            in.Seek(c.start);
            break;
        }
        if (!WriteU32(out, c.length) || !out.Write(c.type) || !out.Write(c.data) || !WriteU32(out, ChunkCrc(c)))
            return false;
    }
    return out.Write(in.All().subspan(in.Pos()));
}

void PngCleanup(Handle &) {}

} // namespace

const FormatHandler kPngHandler = {PngRead, PngWrite, PngCleanup};

} // namespace cvtagio
