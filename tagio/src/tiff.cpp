// TIFF handler: IFD0 with its EXIF and GPS sub-directories becomes one contiguous EXIF block, the
// compartment entries (XMP, IPTC, Photoshop, own) become their own blocks, and a following directory
// is kept in the thumbnail block. Writing lays the directories out again and copies every strip
// byte for byte from the input.
#include "handle.h"
#include "tiff_struct.h"

namespace cvtagio {
namespace {

// Reading parses the first directory, moves the compartment entries out into blocks of their own
// and lays the rest out afresh, while the strip positions are kept in the handle. Writing parses
// the EXIF block again, puts the compartments back as entries, computes where everything will lie
// and only then writes. The output order is first directory, following directory, its strips,
// filler, then the main strips, and the offset calculation must follow that same order. Strip data
// is never held in a block; it is fetched from the input at the offsets recorded during reading.
struct Compartment {
    std::uint16_t tag;
    int slot;
    const char *kind;
};
// Both tags of the own compartment lead to one slot. The one used for writing comes last, so its
// block is the last put there when a file has both.
constexpr Compartment kCompartments[] = {{kTagXmp, kSlotXmp, "XMP "},
                                         {kTagIptc, kSlotIptc, "IPTC"},
                                         {kTagPhotoshop, kSlotPhotoshop, "PHSP"},
                                         {kTagCvmdOld, kSlotCvmd, "CVMD"},
                                         {kTagCvmd, kSlotCvmd, "CVMD"}};

// Reads a directory's strip records and checks the strips against the input.
StripRecord ReadStrips(TiffDir &dir, bool be, std::uint64_t file_size) {
    StripRecord r;
    TiffEntry *off = dir.Find(kTagStripOffsets);
    // A directory without strips is accepted here and gives an empty record; only the save insists
    // on strip offsets.
    if (!off)
        return r;
    TiffEntry *cnt = dir.Find(kTagStripByteCounts);
    if (!cnt)
        throw TagIoError{kTiffNoStripCounts};
    r.offsets = EntryNumbers(*off, be);
    r.counts = EntryNumbers(*cnt, be);
    if (r.counts.size() < r.offsets.size())
        throw TagIoError{kTiffNoStripCounts};
    // Surplus counts are cut off so that both lists have the same length, since CopyStrips walks
    // them with one index.
    r.counts.resize(r.offsets.size());
    for (std::size_t i = 0; i < r.offsets.size(); ++i)
        if (std::uint64_t(r.offsets[i]) + r.counts[i] > file_size)
            throw TagIoError{kTiffBadOffset};
    return r;
}

void TiffRead(Handle &h) {
    const auto data = h.input.All();
    // Input that is too short or lacks the TIFF marker leaves the handle without blocks and raises
    // nothing.
    if (data.size() < 8)
        return;
    bool be;
    if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)
        be = true;
    else if (data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0)
        be = false;
    else
        return;
    std::unique_ptr<TiffDir> ifd0 = ParseTiffDir(data, Load32(&data[4], be), be, 0, kTiffBadOffset);
    for (const Compartment &c : kCompartments) {
        TiffEntry *e = ifd0->Find(c.tag);
        if (!e)
            continue;
        auto b = std::make_unique<Block>(c.kind);
        // The value is moved out before the entries are erased, because erasing invalidates `e`.
        // If a tag is repeated, the first entry's value is kept and all of them are removed.
        b->data = std::move(e->value);
        b->container = kSlotExif;
        b->big_endian = be;
        if (c.slot == kSlotXmp)
            b->texts = &kXmpPacketTexts;
        if (c.slot == kSlotCvmd)
            b->texts = &kCvmdPacketTexts;
        h.Put(c.slot, std::move(b));
        std::erase_if(ifd0->entries, [&](const TiffEntry &x) { return x.tag == c.tag; });
    }
    h.strips[0] = ReadStrips(*ifd0, be, data.size());
    std::unique_ptr<TiffDir> ifd1;
    if (ifd0->next) {
        ifd1 = ParseTiffDir(data, ifd0->next, be, 0, kTiffBadOffset);
        h.strips[1] = ReadStrips(*ifd1, be, data.size());
    }
    auto exif = std::make_unique<Block>("EXIF");
    exif->big_endian = be;
    exif->flags = kFlagEvenSubdirs | kFlagPadOdd;
    // Remembers that the main strips began on a multiple of 16384, for example at 32768, so that
    // the save can align them again.
    if (!h.strips[0].offsets.empty() && h.strips[0].offsets[0] % 16384 == 0)
        exif->flags |= kFlagStrips16k;
    exif->data = LayoutTiffDir(*ifd0, be, 0, true, 0);
    if (ifd1) {
        const std::uint32_t at = static_cast<std::uint32_t>(exif->data.size());
        // The next-directory field lies behind the header, the entry count and the entries; with
        // 10 entries it is at 8 + 2 + 120 = 130. It is set to the end of the EXIF data, as if the
        // following directory were appended there.
        Store32(&exif->data[8 + 2 + ifd0->entries.size() * 12], at, be);
        auto thumb = std::make_unique<Block>("THMB");
        thumb->big_endian = be;
        thumb->container = kSlotExif;
        // Serves as both position and origin when TiffWrite parses this block, so the directory is
        // found at the block's first byte.
        thumb->source_offset = at;
        // Directories behind the following one are not kept; the chain is refused at save.
        thumb->flags = ifd1->next ? kFlagOwnHeader : 0;
        thumb->data = LayoutTiffDir(*ifd1, be, at, false, 0);
        exif->flags |= kFlagThumbApart;
        h.Put(kSlotThumb, std::move(thumb));
    }
    h.Put(kSlotExif, std::move(exif));
}

void AddCompartment(Handle &h, TiffDir &dir, int slot, std::uint16_t tag) {
    Block *b = h.Live(slot);
    // Old entries go first, so a block that is gone or empty leaves no entry behind.
    std::erase_if(dir.entries, [&](const TiffEntry &e) { return e.tag == tag; });
    if (!b || b->data.empty())
        return;
    TiffEntry e;
    e.tag = tag;
    e.value = b->data;
    if (slot == kSlotIptc) {
        // IPTC is stored as 32-bit units, so it is filled up with zeros: 5 bytes become 8 with a
        // count of 2.
        while (e.value.size() % 4)
            e.value.push_back(0);
        e.type = 4;
        e.count = static_cast<std::uint32_t>(e.value.size() / 4);
    } else {
        e.type = 1;
        e.count = static_cast<std::uint32_t>(e.value.size());
    }
    // Appending at the end is enough, as the layout sorts the entries by tag.
    dir.entries.push_back(std::move(e));
}

// Sets the strip offsets of a directory to consecutive positions from `start`.
std::uint64_t PlaceStrips(TiffDir &dir, const StripRecord &r, bool be, std::uint64_t start) {
    TiffEntry *off = dir.Find(kTagStripOffsets);
    if (!off)
        throw TagIoError{kTiffNoStripOffsets};
    std::vector<std::uint32_t> placed;
    // With start 1000 and counts 300 and 200, the strips go to 1000 and 1300 and the result is
    // 1500, the first position behind them.
    for (std::uint32_t n : r.counts) {
        if (start > UINT32_MAX)
            throw TagIoError{kTooLarge};
        placed.push_back(static_cast<std::uint32_t>(start));
        start += n;
    }
    SetEntryNumbers(*off, placed, be);
    return start;
}

bool CopyStrips(Handle &h, const StripRecord &r, Sink &out) {
    for (std::size_t i = 0; i < r.offsets.size(); ++i) {
        std::span<const std::uint8_t> strip;
        // The record holds the positions in the input, not the new ones that PlaceStrips wrote
        // into the entries.
        if (!h.input.Slice(r.offsets[i], r.counts[i], strip) || !out.Write(strip))
            return false;
    }
    return true;
}

std::uint64_t Sum(const std::vector<std::uint32_t> &v) {
    std::uint64_t s = 0;
    for (std::uint32_t x : v)
        s += x;
    return s;
}

bool TiffWrite(Handle &h, Sink &out) {
    Block *exif = h.Get(kSlotExif);
    if (!exif)
        throw TagIoError{kNoExif};
    const bool be = exif->big_endian;
    std::uint32_t ifd0_at;
    Require(exif->data.size() >= 8, kBadTiffMarker);
    ifd0_at = Load32(&exif->data[4], be);
    std::unique_ptr<TiffDir> ifd0 = ParseTiffDir(exif->data, ifd0_at, be, 0, kTiffBadOffset);
    AddCompartment(h, *ifd0, kSlotIptc, kTagIptc);
    AddCompartment(h, *ifd0, kSlotXmp, kTagXmp);
    AddCompartment(h, *ifd0, kSlotPhotoshop, kTagPhotoshop);
    // An entry under the old tag is dropped, so the own compartment is written under one tag only.
    std::erase_if(ifd0->entries, [](const TiffEntry &e) { return e.tag == kTagCvmdOld; });
    AddCompartment(h, *ifd0, kSlotCvmd, kTagCvmd);
    if (!ifd0->Find(kTagStripOffsets))
        throw TagIoError{kTiffNoStripOffsets};
    if (!ifd0->Find(kTagStripByteCounts))
        throw TagIoError{kTiffNoStripCounts};

    Block *thumb = (exif->flags & kFlagThumbApart) ? h.Get(kSlotThumb) : nullptr;
    Require(!thumb || !(thumb->flags & kFlagOwnHeader), kNotSupported);
    // Laying out does not depend on the strip offsets' values, so a first pass gives the sizes.
    std::vector<std::uint8_t> head = LayoutTiffDir(*ifd0, be, 0, true, 0);
    std::unique_ptr<TiffDir> ifd1;
    std::vector<std::uint8_t> tail;
    std::uint64_t pos = head.size();
    if (thumb) {
        ifd1 = ParseTiffDir(thumb->data, thumb->source_offset, be, thumb->source_offset, kTiffBadOffset);
        // The first layout serves to learn the directory's size, which fixes where its strips
        // begin. The second, at the same origin, carries the placed offsets.
        tail = LayoutTiffDir(*ifd1, be, pos, false, 0);
        const std::uint64_t strips_at = pos + tail.size();
        PlaceStrips(*ifd1, h.strips[1], be, strips_at);
        tail = LayoutTiffDir(*ifd1, be, pos, false, 0);
        pos = strips_at + Sum(h.strips[1].counts);
    }
    std::uint64_t gap = 0;
    // If the data so far ends at 20000, the remainder is 3616 and the gap 12768, which puts the
    // first main strip at 32768.
    if ((exif->flags & kFlagStrips16k) && pos % 16384)
        gap = 16384 - pos % 16384;
    PlaceStrips(*ifd0, h.strips[0], be, pos + gap);
    // The size from the first pass is where the following directory starts, so it becomes the
    // next-directory offset; 0 ends the chain.
    head = LayoutTiffDir(*ifd0, be, 0, true, thumb ? static_cast<std::uint32_t>(head.size()) : 0);
    if (!out.Write(head) || !out.Write(tail))
        return false;
    if (thumb && !CopyStrips(h, h.strips[1], out))
        return false;
    const std::vector<std::uint8_t> fill(gap, 0xFF);
    return out.Write(fill) && CopyStrips(h, h.strips[0], out);
}

void TiffCleanup(Handle &h) {
    h.strips[0] = {};
    h.strips[1] = {};
}

} // namespace

const FormatHandler kTiffHandler = {TiffRead, TiffWrite, TiffCleanup};

} // namespace cvtagio
