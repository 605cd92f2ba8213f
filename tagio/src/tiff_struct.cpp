// TIFF-structured data: directories of 12-byte entries parsed into a model and laid out again.
#include "tiff_struct.h"

#include <algorithm>
#include <array>

namespace cvtagio {

// Turns TIFF directories into a tree of entries that own their values, and lays such a tree out
// again as one contiguous run of bytes with fresh offsets. ParseTiffDir and LayoutTiffDir take an
// origin, the file offset of the first byte of their data, so a directory can be held apart from
// the bytes that precede it. The Exif functions at the end do not build the tree; they look up
// entries in a block's raw bytes and copy, cut or reorder them there. Sizes of values follow from
// the unit size of their type times the count.
std::uint32_t UnitSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 13:
    case 14:
    case 15:
    case 16:
    case 29:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    // Besides the eight-byte types, an unlisted type also counts as eight bytes per unit.
    default:
        return 8;
    }
}

// Gives the first match when a tag is repeated. The pointer leads into the vector, so adding or
// erasing entries makes it invalid.
TiffEntry *TiffDir::Find(std::uint16_t tag) {
    for (TiffEntry &e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

namespace {

// The top directory has depth 0. At depth 4 pointers are kept as plain entries, which ends the
// recursion even when directories point at each other.
constexpr int kMaxDepth = 4;

std::unique_ptr<TiffDir> ParseDir(std::span<const std::uint8_t> data, std::uint64_t offset, bool be,
                                  std::uint64_t origin, std::uint32_t code, int depth) {
    const ByteSource src(data);
    // Converts a file offset to a position in `data`: with origin 5000, offset 5000 is position 0.
    // An offset before the origin cannot be represented and raises the caller's code.
    auto at = [&](std::uint64_t file_offset) -> std::uint64_t {
        if (file_offset < origin)
            throw TagIoError{code};
        return file_offset - origin;
    };
    std::uint16_t count;
    const std::uint64_t pos = at(offset);
    // Checks the whole directory at once: 10 entries need 2 + 120 + 4 = 126 bytes. The reads of
    // the entry fields and of the next offset below rely on this and ignore their results.
    if (!src.U16At(pos, be, count) || !src.Has(pos + 2, std::uint64_t(count) * 12 + 4))
        throw TagIoError{code};
    auto dir = std::make_unique<TiffDir>();
    dir->entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t e = pos + 2 + std::uint64_t(i) * 12;
        TiffEntry entry;
        std::uint32_t raw_offset;
        src.U16At(e, be, entry.tag);
        src.U16At(e + 2, be, entry.type);
        src.U32At(e + 4, be, entry.count);
        src.U32At(e + 8, be, raw_offset);
        const std::uint64_t size = std::uint64_t(UnitSize(entry.type)) * entry.count;
        std::span<const std::uint8_t> value;
        // Values of up to four bytes sit in the offset field itself: two 16-bit numbers do, while
        // three need six bytes and are found through the offset.
        if (size <= 4)
            src.Slice(e + 8, size, value);
        else if (!src.Slice(at(raw_offset), size, value))
            throw TagIoError{code};
        entry.value.assign(value.begin(), value.end());
        const bool pointer = entry.tag == kTagExifIfd || entry.tag == kTagGpsIfd || entry.tag == kTagInteropIfd;
        if (pointer && depth < kMaxDepth && entry.count >= 1 && (entry.type == 4 || entry.type == 13)) {
            std::unique_ptr<TiffDir> &sub = entry.tag == kTagExifIfd  ? dir->exif
                                            : entry.tag == kTagGpsIfd ? dir->gps
                                                                      : dir->interop;
            // One sub-directory of each kind per directory, so that repeated pointers cost nothing.
            if (!sub)
                sub = ParseDir(data, raw_offset, be, origin, code, depth + 1);
        }
        dir->entries.push_back(std::move(entry));
    }
    // The next directory is only noted, not followed; the caller decides whether to parse it.
    src.U32At(pos + 2 + std::uint64_t(count) * 12, be, dir->next);
    return dir;
}

void PutU16(std::vector<std::uint8_t> &out, std::size_t at, std::uint16_t v, bool be) {
    Store16(&out[at], v, be);
}
void PutU32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v, bool be) {
    Store32(&out[at], v, be);
}

void Pad(std::vector<std::uint8_t> &out, std::size_t align) {
    while (out.size() % align)
        out.push_back(0);
}

// Writes the directory at the end of `out` (whose first byte is file offset `origin`).
void LayDir(std::vector<std::uint8_t> &out, TiffDir &dir, bool be, std::uint64_t origin, std::uint32_t next) {
    // TIFF wants entries in ascending tag order. The sort changes the caller's directory, and
    // being stable it keeps repeated tags in their order.
    std::stable_sort(dir.entries.begin(), dir.entries.end(),
                     [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    auto file_offset = [&](std::size_t pos) -> std::uint32_t {
        const std::uint64_t v = origin + pos;
        if (v > UINT32_MAX)
            throw TagIoError{kTooLarge};
        return static_cast<std::uint32_t>(v);
    };
    const std::size_t pos = out.size();
    const std::size_t n = dir.entries.size();
    if (n > 0xFFFF)
        throw TagIoError{kTooLarge};
    // The directory's room is taken first, so longer values can be appended behind it. The zeros
    // also fill the unused bytes of short values.
    out.resize(pos + 2 + n * 12 + 4, 0);
    PutU16(out, pos, static_cast<std::uint16_t>(n), be);
    PutU32(out, pos + 2 + n * 12, next, be);
    std::vector<std::size_t> pointer_fields;
    for (std::size_t i = 0; i < n; ++i) {
        TiffEntry &e = dir.entries[i];
        const std::size_t at = pos + 2 + i * 12;
        PutU16(out, at, e.tag, be);
        PutU16(out, at + 2, e.type, be);
        PutU32(out, at + 4, e.count, be);
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + at + 8);
        } else {
            // The offset is taken before the value is appended. Behind a header and a directory of
            // two entries, the first long value lands at 8 + 2 + 24 + 4 = 38.
            PutU32(out, at + 8, file_offset(out.size()), be);
            out.insert(out.end(), e.value.begin(), e.value.end());
            Pad(out, 2);
        }
    }
    // Sub-directories follow in a second pass, once all values of this directory are placed. Their
    // positions are unknown until then, so the pointer fields are filled in afterwards.
    for (std::size_t i = 0; i < n; ++i) {
        TiffEntry &e = dir.entries[i];
        TiffDir *sub = e.tag == kTagExifIfd      ? dir.exif.get()
                       : e.tag == kTagGpsIfd     ? dir.gps.get()
                       : e.tag == kTagInteropIfd ? dir.interop.get()
                                                 : nullptr;
        if (!sub)
            continue;
        Pad(out, 2);
        const std::uint32_t where = file_offset(out.size());
        PutU32(out, pos + 2 + i * 12 + 8, where, be);
        Store32(e.value.data(), where, be);
        LayDir(out, *sub, be, origin, 0);
    }
}

} // namespace

std::unique_ptr<TiffDir> ParseTiffDir(std::span<const std::uint8_t> data, std::uint64_t offset, bool be,
                                      std::uint64_t origin, std::uint32_t code) {
    return ParseDir(data, offset, be, origin, code, 0);
}

std::vector<std::uint8_t> LayoutTiffDir(TiffDir &dir, bool be, std::uint64_t origin, bool header, std::uint32_t next) {
    std::vector<std::uint8_t> out;
    if (header) {
        // The last four bytes of the header hold the first directory's offset, 8, because the
        // directory follows directly.
        out = be ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                 : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
    }
    LayDir(out, dir, be, origin, next);
    // An even length lets a following directory start on an even offset.
    Pad(out, 2);
    return out;
}

std::vector<std::uint32_t> EntryNumbers(const TiffEntry &e, bool be) {
    std::vector<std::uint32_t> v;
    const std::uint32_t unit = e.type == 3 ? 2 : 4;
    // Stops at the entry's count or at the end of its value, whichever comes first; a type other
    // than 3 is read as 32-bit numbers.
    for (std::size_t i = 0; i + unit <= e.value.size() && v.size() < e.count; i += unit)
        v.push_back(unit == 2 ? Load16(&e.value[i], be) : Load32(&e.value[i], be));
    return v;
}

void SetEntryNumbers(TiffEntry &e, const std::vector<std::uint32_t> &values, bool be) {
    const std::uint32_t unit = e.type == 3 ? 2 : 4;
    // Writes into the existing value and never enlarges it, so the entry's layout size stays the
    // same. TiffWrite depends on this when it places strips after measuring.
    for (std::size_t i = 0; i < values.size() && (i + 1) * unit <= e.value.size(); ++i) {
        if (unit == 2)
            Store16(&e.value[i * 2], static_cast<std::uint16_t>(values[i]), be);
        else
            Store32(&e.value[i * 4], values[i], be);
    }
}

namespace {

// Sets `be` and `ifd0` only when it returns true. The directory offset is not checked against the
// data here; the callers do that.
bool ExifHeader(const Block &exif, bool &be, std::uint32_t &ifd0) {
    const auto &d = exif.data;
    if (d.size() < 8)
        return false;
    if (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)
        be = true;
    else if (d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0)
        be = false;
    else
        return false;
    ifd0 = Load32(&d[4], be);
    return true;
}

// Offset of the entry with `tag` in the directory at `dir`, or 0.
std::uint64_t FindEntry(const TiffView &v, std::uint64_t dir, std::uint16_t tag) {
    // Zero can mean "not found" because an entry starts at least two bytes into the data. The
    // search does not rely on sorted tags, and it gives up at the first entry that does not fit.
    if (!v.Has(dir, 2))
        return 0;
    const std::uint16_t n = v.U16(dir);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t e = dir + 2 + std::uint64_t(i) * 12;
        if (!v.Has(e, 12))
            return 0;
        if (v.U16(e) == tag)
            return e;
    }
    return 0;
}

} // namespace

bool ExifCopyMakerNote(Block &exif) {
    bool be;
    std::uint32_t ifd0;
    // Having nothing to copy counts as success; false is kept for an EXIF directory or a note that
    // lies outside the data.
    if (!ExifHeader(exif, be, ifd0))
        return true;
    TiffView v(exif.data, be, kExifBadOffset);
    const std::uint64_t ptr = FindEntry(v, ifd0, kTagExifIfd);
    if (!ptr)
        return true;
    const std::uint32_t exif_dir = v.U32(ptr + 8);
    if (!v.Has(exif_dir, 2))
        return false;
    const std::uint64_t note = FindEntry(v, exif_dir, kTagMakerNote);
    if (!note)
        return true;
    const std::uint32_t count = v.U32(note + 4);
    // The count is taken as bytes whatever the entry's type, and up to four of them lie in the
    // entry itself.
    const std::uint64_t at = count <= 4 ? note + 8 : v.U32(note + 8);
    if (!v.Has(at, count))
        return false;
    const auto bytes = v.Bytes(at, count);
    exif.maker_note.assign(bytes.begin(), bytes.end());
    return true;
}

std::unique_ptr<Block> ExifTakeIptc(Block &exif) {
    bool be;
    std::uint32_t ifd0;
    if (!ExifHeader(exif, be, ifd0))
        return nullptr;
    TiffView v(exif.data, be, kExifBadOffset);
    const std::uint64_t e = FindEntry(v, ifd0, kTagIptc);
    if (!e)
        return nullptr;
    // The count is in units of the type, so 25 units of type 4 make 100 bytes.
    const std::uint64_t size = std::uint64_t(UnitSize(v.U16(e + 2))) * v.U32(e + 4);
    const std::uint64_t at = size <= 4 ? e + 8 : v.U32(e + 8);
    if (!v.Has(at, size))
        return nullptr;
    // The entry stays in the EXIF data, so that the EXIF block is written back as it was read.
    auto iptc = std::make_unique<Block>("IPTC");
    const auto bytes = v.Bytes(at, size);
    iptc->data.assign(bytes.begin(), bytes.end());
    iptc->big_endian = be;
    return iptc;
}

std::unique_ptr<Block> ExifSplitThumbnail(Block &exif) {
    bool be;
    std::uint32_t ifd0;
    if (!ExifHeader(exif, be, ifd0))
        return nullptr;
    TiffView v(exif.data, be, kExifBadOffset);
    if (!v.Has(ifd0, 2))
        return nullptr;
    // With the directory at 8 and 10 entries, the field is at 8 + 2 + 120 = 130, so the next
    // directory may begin at 134 at the earliest.
    const std::uint64_t next_at = ifd0 + 2 + std::uint64_t(v.U16(ifd0)) * 12;
    if (!v.Has(next_at, 4))
        return nullptr;
    const std::uint32_t next = v.U32(next_at);
    // The thumbnail directory must lie behind IFD0, or cutting the data there would lose IFD0.
    if (next == 0 || next > exif.data.size() || next < next_at + 4)
        return nullptr;
    // The cut makes `next` the size of the remaining EXIF data, and kFlagSizeQuad notes that this
    // size is a multiple of four.
    exif.flags |= kFlagThumbApart | kFlagThumbSplit | (next % 4 == 0 ? kFlagSizeQuad : 0);
    auto thumb = std::make_unique<Block>("THMB");
    thumb->big_endian = be;
    thumb->source_offset = exif.source_offset + next + 10;
    // The tail is copied before the data is cut. Its offsets are not rewritten and still count
    // from the start of the EXIF data, and IFD0 keeps its next-directory field.
    thumb->data.assign(exif.data.begin() + next, exif.data.end());
    exif.data.resize(next);
    return thumb;
}

void ExifSortDirectories(Block &exif) {
    bool be;
    std::uint32_t ifd0;
    if (!ExifHeader(exif, be, ifd0))
        return;
    TiffView v(exif.data, be, kExifBadOffset);
    auto sort_dir = [&](std::uint64_t dir) {
        if (!v.Has(dir, 2))
            return;
        const std::uint16_t n = v.U16(dir);
        // A directory that has fewer than two entries or does not fit in the data is left as it
        // is.
        if (n < 2 || !v.Has(dir + 2, std::uint64_t(n) * 12))
            return;
        // The entries are sorted as copies and then written back over the same places. Only the
        // 12-byte records move; values stored elsewhere stay put, so their offsets remain right.
        std::vector<std::array<std::uint8_t, 12>> entries(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto b = v.Bytes(dir + 2 + std::uint64_t(i) * 12, 12);
            std::copy(b.begin(), b.end(), entries[i].begin());
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto &a, const auto &b) { return Load16(a.data(), be) < Load16(b.data(), be); });
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto b = v.Bytes(dir + 2 + std::uint64_t(i) * 12, 12);
            std::copy(entries[i].begin(), entries[i].end(), b.begin());
        }
    };
    sort_dir(ifd0);
    // The pointer is looked up after IFD0 is sorted, because sorting may have moved its entry.
    if (const std::uint64_t ptr = FindEntry(v, ifd0, kTagExifIfd); ptr && v.Has(ptr, 12))
        sort_dir(v.U32(ptr + 8));
}

} // namespace cvtagio
