// JPEG handler: APP1 segments (XMP, own compartment, EXIF with its thumbnail) and APP13 Photoshop
// resources holding IPTC. Everything from the first segment that needs no work onward is copied
// byte for byte.
#include <cvtagio/cvtagio.h>

#include "handle.h"
#include "photoshop.h"
#include "tiff_struct.h"

#include <cstring>
#include <string_view>

namespace cvtagio {

// Reads metadata blocks out of the segments that precede a JPEG's image data, and writes the
// picture back with blocks replaced, dropped or inserted. JpegRead fills the handle's slots in one
// walk over the markers; JpegWriter walks the same input again and matches segments against those
// slots. Both step with NextMarker, which also copies the bytes it passes for the writer. The
// writer's pending count decides how long its walk lasts, and what follows is copied in one piece.
// JpegMetadataEnd repeats the reading walk on the first bytes of a file to tell whether they are
// enough.
const std::string_view kXmpJpegId("http://ns.adobe.com/xap/1.0/\0", 29);
// The identifiers contain a NUL that belongs to the segment, so their lengths are given
// explicitly; a view built from the bare literal would end before it. Here sizeof counts the
// literal's closing NUL.
const std::string_view kCvmdJpegId(CVTAGIO_CVMD_NAMESPACE, sizeof CVTAGIO_CVMD_NAMESPACE);

namespace {

constexpr std::uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB, kDNL = 0xDC, kAPP1 = 0xE1, kAPP13 = 0xED;
// Five bytes are compared on reading, but the header is six bytes long, so JpegRead asks for six
// and skips six without looking at the last one.
const std::string_view kExifId("Exif\0", 5);
const std::string_view kPhotoshopId("Photoshop 3.0\0", 14);

// The size is tested first, so a segment shorter than the prefix is simply no match and memcmp
// stays inside it.
bool StartsWith(std::span<const std::uint8_t> d, std::string_view prefix) {
    return d.size() >= prefix.size() && std::memcmp(d.data(), prefix.data(), prefix.size()) == 0;
}

// Moves to the next marker, copying what it passes to `out` (when given); returns the marker byte and
// the offset of its FF. The end of the input counts as end of image.
std::uint8_t NextMarker(ByteSource &in, Sink *out, std::size_t &marker_pos, bool &copy_failed) {
    const std::size_t start = in.Pos();
    std::uint8_t b = 0;
    while (in.ReadU8(b) && b != 0xFF) {
    }
    // No FF was left: the remaining bytes are still copied, and marker_pos equals the read
    // position, which JpegMetadataEnd uses to tell this case from a real marker.
    if (b != 0xFF) {
        if (out && !out->Write(in.All().subspan(start, in.Pos() - start)))
            copy_failed = true;
        marker_pos = in.Pos();
        return kEOI;
    }
    marker_pos = in.Pos() - 1;
    if (out && !out->Write(in.All().subspan(start, marker_pos - start)))
        copy_failed = true;
    // A marker may be preceded by several FF fill bytes. marker_pos moves to the last of them, and
    // the earlier ones are not copied to the output: for FF FF E1 at offset 100 it ends as 101.
    while (in.ReadU8(b) && b == 0xFF)
        marker_pos = in.Pos() - 1;
    return b == 0xFF ? kEOI : b;
}

// TEM and the restart markers RST0 to RST7 stand alone. Reading a length after them would take
// unrelated bytes for a segment size.
bool HasNoLength(std::uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Copies the payload into the block, while offset and size describe the whole segment in the
// input, marker and length bytes included.
std::unique_ptr<Block> MakeBlock(const char *kind, std::span<const std::uint8_t> data, std::size_t offset,
                                 std::size_t size) {
    auto b = std::make_unique<Block>(kind);
    b->data.assign(data.begin(), data.end());
    b->source_offset = offset;
    b->source_size = size;
    return b;
}

void TakeFromExif(Handle &h, Block &exif) {
    // A failed copy is only recorded in last_error; the IPTC and the thumbnail are still taken
    // from the block.
    if (!ExifCopyMakerNote(exif))
        h.last_error = kExifBadOffset;
    if (auto iptc = ExifTakeIptc(exif)) {
        // The container tells the writer where the block came from: WriteBlock rebuilds the
        // Photoshop resources only for IPTC whose container is the Photoshop slot.
        iptc->container = kSlotExif;
        h.Put(kSlotIptc, std::move(iptc));
    }
    if (auto thumb = ExifSplitThumbnail(exif)) {
        thumb->container = kSlotExif;
        h.Put(kSlotThumb, std::move(thumb));
    }
}

void JpegRead(Handle &h) {
    ByteSource in(h.input.All());
    // Skips the two SOI bytes without checking them; JpegWriter::Run does check them.
    in.Seek(2);
    for (;;) {
        std::size_t marker_pos;
        bool unused = false;
        const std::uint8_t marker = NextMarker(in, nullptr, marker_pos, unused);
        if (marker == kEOI || marker == kSOS)
            return;
        if (HasNoLength(marker))
            continue;
        std::uint16_t length;
        std::span<const std::uint8_t> seg;
        // A broken or cut segment ends the walk quietly, and the blocks found so far stay in the
        // handle.
        if (!in.ReadU16BE(length) || length < 2 || !in.ReadSpan(length - 2u, seg))
            return;
        // The length field counts its own two bytes but not the marker. A length of 16 means 14
        // payload bytes and 18 bytes in the file.
        const std::size_t size = length + 2u;
        // The first segment of a kind fills the slot. A later one is not read; it only marks the
        // block as repeated, and the false result keeps the caller from processing the first block
        // twice.
        auto claim = [&](int slot, const char *kind, std::size_t skip) {
            if (Block *old = h.Get(slot)) {
                old->repeated = true;
                return false;
            }
            h.Put(slot, MakeBlock(kind, seg.subspan(skip), marker_pos, size));
            return true;
        };
        if (marker == kAPP13 && h.HasLetter('p') && seg.size() >= 13 && StartsWith(seg, kPhotoshopId.substr(0, 13))) {
            // Exactly 13 bytes means the identifier without its NUL and no resources, so the slot
            // gets an empty block.
            if (seg.size() < kPhotoshopId.size()) {
                if (!h.Get(kSlotPhotoshop))
                    h.Put(kSlotPhotoshop, MakeBlock("PHSP", {}, marker_pos, size));
                continue;
            }
            if (claim(kSlotPhotoshop, "PHSP", kPhotoshopId.size()) && h.HasLetter('i')) {
                if (auto iptc = PhotoshopTakeIptc(*h.Get(kSlotPhotoshop))) {
                    iptc->container = kSlotPhotoshop;
                    h.Put(kSlotIptc, std::move(iptc));
                }
            }
        } else if (marker == kAPP1) {
            if (h.HasLetter('x') && StartsWith(seg, kXmpJpegId)) {
                if (claim(kSlotXmp, "XMP ", kXmpJpegId.size()))
                    h.Get(kSlotXmp)->texts = &kXmpPacketTexts;
            } else if (h.HasLetter('s') && StartsWith(seg, kCvmdJpegId)) {
                if (claim(kSlotCvmd, "CVMD", kCvmdJpegId.size()))
                    h.Get(kSlotCvmd)->texts = &kCvmdPacketTexts;
            } else if (h.HasLetter('e') && seg.size() >= 6 && StartsWith(seg, kExifId)) {
                if (claim(kSlotExif, "EXIF", 6)) {
                    Block &exif = *h.Get(kSlotExif);
                    // A TIFF header starts with "MM" for big-endian data. The order must be set
                    // before TakeFromExif walks the directories.
                    exif.big_endian = exif.data.size() >= 2 && exif.data[0] == 'M';
                    TakeFromExif(h, exif);
                }
            }
        }
    }
}

// Refuses a segment whose length does not fit in 16 bits before writing a byte of it. The limit
// covers the length field, the identifier, the data and the tail: with the 29-byte XMP identifier,
// 65504 data bytes still fit.
bool WriteSegment(Sink &out, std::uint8_t marker, std::string_view id, std::span<const std::uint8_t> data,
                  std::span<const std::uint8_t> tail = {}) {
    const std::uint64_t length = 2 + id.size() + data.size() + tail.size();
    if (length > 0xFFFF)
        return false;
    const std::uint8_t head[4] = {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
    return out.Write(head, 4) && out.Write(id.data(), id.size()) && out.Write(data) && out.Write(tail);
}

// Holds the state of one write. `pending` counts the work still expected in the segments ahead,
// and `written` marks slots already handled, so that further segments of that kind are dropped.
struct JpegWriter {
    Handle &h;
    Sink &out;
    int pending = 0;
    bool written[kSlotCount] = {};

    // Writes the segment of one slot's block (nothing for an empty or removed block).
    bool WriteBlock(int slot) {
        Block *b = h.Get(slot);
        written[slot] = true;
        if (!b) {
            h.last_error = slot == kSlotExif ? kEmbedExifJpeg : kEmbedPhotoshopJpeg;
            return slot != kSlotExif && slot != kSlotPhotoshop;
        }
        bool ok = true;
        switch (slot) {
        case kSlotXmp:
        case kSlotCvmd:
            if (!b->removed && !b->data.empty())
                ok = WriteSegment(out, kAPP1, slot == kSlotXmp ? kXmpJpegId : kCvmdJpegId, b->data);
            if (!ok)
                h.last_error = slot == kSlotXmp ? kEmbedXmpJpeg : kEmbedCvmdJpeg;
            break;
        case kSlotExif: {
            if (b->removed || b->data.empty())
                break;
            ExifSortDirectories(*b);
            std::span<const std::uint8_t> thumb;
            // A thumbnail kept in its own slot goes behind the EXIF data in the same segment, so
            // both share the 65535-byte limit.
            if ((b->flags & kFlagThumbApart) && h.Get(kSlotThumb))
                thumb = h.Get(kSlotThumb)->data;
            ok = WriteSegment(out, kAPP1, std::string_view("Exif\0\0", 6), b->data, thumb);
            if (!ok)
                h.last_error = kEmbedExifJpeg;
            break;
        }
        case kSlotPhotoshop: {
            Block *iptc = h.Get(kSlotIptc);
            // IPTC has no segment of its own here. It must be put back into the resources before
            // they are written, and an empty span stands for removed IPTC. Its own share of
            // `pending` is settled here when it was changed.
            if (iptc && iptc->container == kSlotPhotoshop && (iptc->changed || iptc->removed)) {
                PhotoshopRebuild(*b, iptc->removed ? std::span<const std::uint8_t>() : iptc->data);
                if (iptc->changed)
                    --pending;
                iptc->changed = false;
            }
            if (!b->removed && !b->data.empty())
                ok = WriteSegment(out, kAPP13, kPhotoshopId, b->data);
            if (!ok)
                h.last_error = kEmbedPhotoshopJpeg;
            break;
        }
        default:
            break;
        }
        b->changed = false;
        return ok;
    }

    bool Run() {
        ByteSource in(h.input.All());
        std::span<const std::uint8_t> soi;
        if (!in.ReadSpan(2, soi) || soi[0] != 0xFF || soi[1] != kSOI || !out.Write(soi))
            return false;
        // A block that is both changed and repeated counts twice, once for the segment to replace
        // and once for the extra one.
        for (int s = 0; s < kSlotCount; ++s)
            if (Block *b = h.Get(s)) {
                pending += (b->changed || b->removed) ? 1 : 0;
                pending += b->repeated ? 1 : 0;
            }
        bool copy_failed = false;
        while (pending > 0) {
            std::size_t marker_pos;
            const std::uint8_t marker = NextMarker(in, &out, marker_pos, copy_failed);
            if (copy_failed || marker == kEOI)
                return false;
            if (HasNoLength(marker)) {
                const std::uint8_t m[2] = {0xFF, marker};
                if (!out.Write(m, 2))
                    return false;
                continue;
            }
            // Metadata has to stand before the tables and the scan, so changed blocks that met no
            // segment of their kind are inserted here. Seeking back to the marker lets the final
            // copy include it.
            if (marker == kDQT || marker == kSOS || marker == kDNL) {
                for (int s : {kSlotExif, kSlotPhotoshop, kSlotXmp, kSlotCvmd}) {
                    Block *b = h.Get(s);
                    if (b && b->changed && !b->removed && !written[s] && !WriteBlock(s))
                        return false;
                }
                pending = 0;
                in.Seek(marker_pos);
                break;
            }
            std::uint16_t length;
            std::span<const std::uint8_t> seg;
            if (!in.ReadU16BE(length) || length < 2 || !in.ReadSpan(length - 2u, seg))
                return false;
            int slot = -1;
            if (marker == kAPP1) {
                if (StartsWith(seg, kXmpJpegId))
                    slot = kSlotXmp;
                else if (StartsWith(seg, kCvmdJpegId))
                    slot = kSlotCvmd;
                else if (StartsWith(seg, kExifId.substr(0, 4)))
                    slot = kSlotExif;
            } else if (marker == kAPP13 && StartsWith(seg, kPhotoshopId.substr(0, 13))) {
                slot = kSlotPhotoshop;
            }
            Block *b = slot >= 0 ? h.Get(slot) : nullptr;
            // The old segment is left out of the output. The first one of a slot is replaced on
            // the spot, where a removed block writes nothing; later ones only reduce the count. A
            // slot without a block falls through and its segment is copied as it stands.
            if (b && (b->changed || b->removed || written[slot])) {
                if (!written[slot] && !WriteBlock(slot))
                    return false;
                --pending;
                continue;
            }
            if (!out.Write(in.All().subspan(marker_pos, in.Pos() - marker_pos)))
                return false;
        }
        return out.Write(in.All().subspan(in.Pos()));
    }
};

// A false result can come after part of the output was written, so the caller must not keep that
// output.
bool JpegWrite(Handle &h, Sink &out) {
    JpegWriter w{h, out};
    return w.Run();
}

void JpegCleanup(Handle &) {}

} // namespace

const FormatHandler kJpegHandler = {JpegRead, JpegWrite, JpegCleanup};

// Returns how many leading bytes the reading walk needs, or 0 when `head` ends too early. With the
// SOS marker at offsets 600 and 601 the result is 602; a head that ends inside an APP1 segment
// gives 0.
std::size_t JpegMetadataEnd(std::span<const std::uint8_t> head) {
    // The same walk as JpegRead's, noting where it stops; it must stop for the same reason it would in the
    // whole file, so a walk that runs out of bytes asks for more.
    ByteSource in(head);
    in.Seek(2);
    for (;;) {
        std::size_t marker_pos;
        bool unused = false;
        const std::uint8_t marker = NextMarker(in, nullptr, marker_pos, unused);
        // A marker really read ends on its own byte; the end of the bytes ends on no FF or on fill bytes.
        const bool real = marker_pos < in.Pos() && head[in.Pos() - 1] != 0xFF;
        if (marker == kEOI || marker == kSOS)
            return real ? in.Pos() : 0;
        if (HasNoLength(marker))
            continue;
        std::uint16_t length;
        std::span<const std::uint8_t> seg;
        if (!in.ReadU16BE(length))
            return 0;
        // JpegRead gives up on such a length too, so more bytes would change nothing and the
        // position is a final answer.
        if (length < 2)
            return in.Pos();
        if (!in.ReadSpan(length - 2u, seg))
            return 0;
    }
}

} // namespace cvtagio
