// Maker notes: recognition by header or by probing a bare directory, the note's XML, and the shift of
// a kept note's offsets after a rebuild moved it. Every read is checked against the note or the EXIF
// data in 64-bit arithmetic.
#include "makernotes.h"

#include "byte_source.h"
#include "errors.h"
#include "text_buffer.h"
#include "tiff_struct.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/uris.h>
#include <cvmarkup/xmltext.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace cvtagio {

namespace {

// Turns a camera's maker note into XML and repairs its offsets after the note has moved inside the
// EXIF data. Both tasks start with IdentifyMakerNote, which matches known headers and otherwise
// probes for a bare directory; its result says where the directory starts, how it is ordered and
// what its offsets count from. MakerNoteToXml walks that directory and falls back to
// MakerNoteBlobToXml when it cannot. RelocateMakerNote changes the same directory in place. Values
// often lie outside the note, so the note's place in the EXIF data matters as much as its bytes.
constexpr const char *kModuleBase = CV_VOCABULARY_BASE "/c/v/in/cvinc/";

// The Fujifilm row takes its directory start from the note itself; its values count from the note's first
// byte, as these cameras store them.
constexpr std::uint32_t kStartFromNote = 0xFFFFFFFF;

// One known header: the bytes to match, how many of them to compare (they contain NULs, so strlen
// would not do), the directory's offset in the note, the layout flags and the maker code that
// selects prefix and field table.
struct HeaderRow {
    const char *bytes;
    std::size_t compared;
    std::uint32_t start;
    std::uint32_t layout;
    int code;
};

constexpr HeaderRow kHeaders[] = {
    {"OLYMP\0\x01", 7, 8, kNoteOffsetsFromExif, 10},
    {"OLYMP\0\x02", 7, 8, kNoteOffsetsFromExif, 10},
    {"AGFA \0\x01", 7, 8, kNoteOffsetsFromExif, 0},
    {"EPSON\0\x01\0", 8, 8, kNoteOffsetsFromExif, 4},
    {"Nikon\0\x01\0", 8, 8, kNoteOffsetsFromExif, 8},
    {"QVC\0\0\0", 6, 6, kNoteOffsetsFromExif | kNoteBigEndian, 3},
    {"FUJIFILM", 8, kStartFromNote, kNoteLittleEndian | kNoteOffsetsFromNote, 5},
    {"KYOCERA            \0\0\0", 22, 22, kNoteNoLink, 6},
    {"Nikon\0\x02\x10\0\0", 10, 18, kNoteOwnHeader, 9},
    {"Nikon\0\x02\0\0\0", 10, 18, kNoteOwnHeader, 9},
    {"Panasonic\0\0\0", 12, 12, kNoteNoLink | kNoteOffsetsFromExif, 11},
    {"AOC", 3, 6, kNoteNoLink, 13},
    {"Ricoh", 5, 8, kNoteOffsetsFromExif | kNoteBigEndian, 14},
    {"RICOH", 5, 8, kNoteOffsetsFromExif | kNoteBigEndian, 14},
    {"sanyo\0\x01\0", 8, 8, kNoteOffsetsFromExif, 15},
    {"SANYO\0\x01\0", 8, 8, kNoteOffsetsFromExif, 15},
    {"sigma\0\0\0\x01\0", 10, 10, kNoteOffsetsFromExif, 16},
    {"SIGMA\0\0\0\x01\0", 10, 10, kNoteOffsetsFromExif, 16},
    {"SONY CAM \0\0\0", 12, 12, kNoteNoLink | kNoteOffsetsFromExif, 17},
    {"SONY DSC \0\0\0", 12, 12, kNoteNoLink | kNoteOffsetsFromExif, 17},
    {"SONY PI\0\0\0\0\0", 12, 12, kNoteNoLink | kNoteOffsetsFromExif, 17},
};

// Compared without regard to case and only over the length of `name`, so a longer make string
// matches by its beginning.
struct MakeRow {
    const char *name;
    int code;
};

constexpr MakeRow kMakes[] = {{"nikon", 9},  {"canon", 1},   {"casio", 2},  {"qvc", 2}, {"minolta", 7},
                              {"konica", 7}, {"pentax", 12}, {"asahi", 12}, {"aoc", 12}};

// Widened before multiplying, because a 32-bit count times the unit size can pass 32 bits.
std::uint64_t ValueSize(std::uint16_t type, std::uint32_t count) {
    return std::uint64_t(UnitSize(type)) * count;
}

// Tests whether the note is a directory without a header. A result without a directory means it is
// not; directory 0 means that it starts at the first byte.
MakerNoteId Probe(std::span<const std::uint8_t> note, const char *make) {
    MakerNoteId id;
    const ByteSource src(note);
    std::uint8_t low = 0, high = 0;
    if (!src.U8At(0, low) || !src.U8At(1, high))
        return id;
    // Accepted counts are at most 64, so one of the two count bytes is zero. 00 1B is big-endian
    // 27 and 1B 00 is little-endian 27; a nonzero second byte therefore means big-endian.
    const bool be = high != 0;
    std::uint16_t count = 0;
    src.U16At(0, be, count);
    if (count > 64 || !src.Has(2, std::uint64_t(count) * 12))
        return id;
    std::uint64_t largest_end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = 2 + std::uint64_t(i) * 12;
        std::uint16_t type = 0;
        std::uint32_t n = 0, offset = 0;
        src.U16At(at + 2, be, type);
        src.U32At(at + 4, be, n);
        src.U32At(at + 8, be, offset);
        // Implausible types and far offsets show that the bytes are no directory, which keeps
        // arbitrary data from being walked as entries.
        if (type > 16)
            return id;
        const std::uint64_t size = ValueSize(type, n);
        if (size > 4) {
            if (offset > 16384)
                return id;
            if (offset > largest_end)
                largest_end = offset + size;
        }
    }
    id.directory = 0;
    id.layout = kNoteProbed | (be ? kNoteBigEndian : kNoteLittleEndian);
    // Offsets that lead past the note cannot count from its start, so they are taken as counting
    // from the EXIF data. In a 500-byte note, a single 20-byte value at offset 700 ends at 720 and
    // sets the flag.
    if (largest_end > note.size())
        id.layout |= kNoteOffsetsFromExif;
    if (!make)
        return id;
    for (const MakeRow &m : kMakes) {
        if (strncasecmp(make, m.name, std::strlen(m.name)) != 0)
            continue;
        // The make only adds the maker code; without one the layout found so far still serves
        // RelocateMakerNote. For code 2 the order is set to big-endian whatever the first two
        // bytes suggested.
        id.code = m.code;
        if (m.code == 2)
            id.layout = (id.layout & ~kNoteLittleEndian) | kNoteBigEndian;
        break;
    }
    return id;
}

// An entry of the note's directory in host order.
struct NoteEntry {
    // The last four bytes of an entry are kept twice: in field.value as they stand in the file,
    // for values that fit there, and in `offset` as a number in host order.
    FieldEntry field;
    std::uint32_t offset = 0;
};

// The reads are not checked here, so the caller must first make sure that the 12 bytes at `at` lie
// inside the note.
NoteEntry ReadNoteEntry(const ByteSource &src, std::uint64_t at, bool be) {
    NoteEntry e;
    src.U16At(at, be, e.field.tag);
    src.U16At(at + 2, be, e.field.type);
    src.U32At(at + 4, be, e.field.count);
    std::span<const std::uint8_t> raw;
    src.Slice(at + 8, 4, raw);
    std::memcpy(e.field.value, raw.data(), raw.size());
    src.U32At(at + 8, be, e.offset);
    return e;
}

bool ValidType(std::uint16_t type) {
    return type != 0 && type <= 13;
}

// Whether more of the directory's entries (those inside the note) have a valid type when read in the
// other byte order: then the note was read in the wrong order, and the caller (the byte-order probe)
// tries the other one.
bool ReadsInOtherOrder(const ByteSource &src, std::uint64_t dir, std::uint32_t count, bool be) {
    std::uint32_t here = 0, other = 0;
    for (std::uint32_t i = 0; i < count && src.Has(dir + 2 + std::uint64_t(i) * 12, 12); ++i) {
        std::uint16_t type = 0;
        src.U16At(dir + 2 + std::uint64_t(i) * 12 + 2, be, type);
        here += ValidType(type);
        // Type 3 read in the wrong order is 0x0300, or 768, which is invalid, while its swapped
        // form is 3 again. A tie keeps the current order.
        other += ValidType(static_cast<std::uint16_t>(type << 8 | type >> 8));
    }
    return other > here;
}

// Opens the element and declares the maker's prefix for the fields inside it; the caller must
// append kClosing to balance it.
std::string Opening(const char *prefix) {
    return std::string("\t<exif:MakerNote xmlns:") + prefix + "=\"" + kModuleBase + prefix +
           "_01_001.cvtvm\" cv:type=\"none\" cv:id=\"0x927c\">\n";
}

const char *const kClosing = "\t</exif:MakerNote>\n";

} // namespace

// Headers are tried before the probe. A header that matches but leads to no usable directory ends
// the search with an empty result, and the probe is not tried.
MakerNoteId IdentifyMakerNote(std::span<const std::uint8_t> note, const char *make) {
    for (const HeaderRow &row : kHeaders) {
        if (note.size() < row.compared || std::memcmp(note.data(), row.bytes, row.compared) != 0)
            continue;
        MakerNoteId id;
        id.code = row.code;
        id.layout = row.layout;
        std::uint64_t start = row.start;
        if (row.start == kStartFromNote) {
            std::uint32_t v = 0;
            // The start is a little-endian number at byte 8 of the note; a value of 12 puts the
            // directory right behind it.
            if (!ByteSource(note).U32At(8, false, v))
                return MakerNoteId{};
            start = v;
        }
        // These notes carry a TIFF header of their own at byte 10, and its "MM" mark overrides the
        // order of the surrounding EXIF data.
        if (row.code == 9 && note.size() >= 14 && std::memcmp(note.data() + 10, "MM\0\x2A", 4) == 0)
            id.layout |= kNoteBigEndian;
        // A directory needs at least its entry count inside the note.
        if (start + 2 > note.size())
            return MakerNoteId{};
        id.directory = static_cast<std::uint32_t>(start);
        return id;
    }
    return Probe(note, make);
}

// Keeps the whole note as one value: as escaped text when its bytes are valid XML characters,
// otherwise in base64, compressed first if that pays. The count attribute is the note's original
// size in each case.
std::string MakerNoteBlobToXml(std::span<const std::uint8_t> note) {
    std::string out = Opening("unknown");
    char count[16];
    std::snprintf(count, sizeof count, "%zu", note.size());
    out += std::string("\t<unknown:Blob xmlns:unknown=\"") + kModuleBase +
           "mn_unknown_01_001.cvtvm\"  cv:type=\"undefined\" cv:count=\"" + count + "\" cv:id=\"0\" ";
    const std::uint32_t n = static_cast<std::uint32_t>(note.size());
    if (CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(note.data()), n)) {
        out += " >\n\t\t";
        AppendEscaped(out, note);
    } else {
        std::span<const std::uint8_t> encoded = note;
        std::vector<std::uint8_t> packed;
        const char *encoding = "binhex";
        if (n > 128) {
            packed.resize(n);
            const std::uint32_t m = CvMarkup_gzip(note.data(), n, packed.data());
            // Results 0 and 0xFFFFFFFF count as failure, and a result larger than the note is
            // refused; the note is then encoded uncompressed.
            if (m != 0 && m != 0xFFFFFFFFu && m <= n) {
                encoded = std::span<const std::uint8_t>(packed.data(), m);
                encoding = "gzip";
            }
        }
        out += std::string("cv:encoding=\"") + encoding + "\" >\n\t\t";
        // The extracted comment is optional: if the buffer cannot be allocated, the value is
        // written without it.
        if (char *buffer = CvMarkup_xml_alloc(256, "emnb")) {
            char *cursor = buffer;
            std::uint32_t capacity = 256;
            CvMarkup_ExtractComment(note.data(), cursor, buffer, capacity, n);
            out.append(buffer, cursor);
            CvMarkup_xml_free(buffer);
        }
        // Room for four characters per group of three bytes, three more per 16 groups, and 8
        // spare. For 100 bytes that is 34 groups, so 136 + 9 + 8 = 153.
        const std::size_t groups = encoded.size() / 3 + 1;
        std::vector<char> b64(groups * 4 + (groups / 16 + 1) * 3 + 8);
        const std::int32_t written =
            CvMarkup_ToBase64(encoded.data(), static_cast<std::uint32_t>(encoded.size()), b64.data(), 16, 2);
        out.append(b64.data(), written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    out += "\t</unknown:Blob>\n";
    out += kClosing;
    return out;
}

// `note_at` is the note's offset in `exif`, which is needed because entries may point anywhere in
// the EXIF data. Falls back to the blob for an unknown maker or an unusable directory, and leaves
// out single bad entries.
std::string MakerNoteToXml(std::span<const std::uint8_t> exif, std::uint64_t note_at,
                           std::span<const std::uint8_t> note, const char *make, bool big_endian, std::int32_t limit) {
    const MakerNoteId id = IdentifyMakerNote(note, make);
    if (!id.directory || id.code == kMakerUnknown)
        return MakerNoteBlobToXml(note);
    // An order fixed by the note's layout wins; the order of the EXIF data applies only when the
    // layout names none.
    const bool be = (id.layout & kNoteBigEndian) ? true : (id.layout & kNoteLittleEndian) ? false : big_endian;
    const ByteSource src(note);
    const std::uint64_t dir = *id.directory;
    std::uint16_t count = 0;
    src.U16At(dir, be, count);
    if (count == 0 || count > 512)
        return MakerNoteBlobToXml(note);
    // Must come before the length check. Two entries read in the wrong order count as 512 and
    // would need 6144 bytes, so the note would end up as a blob and the other order would never be
    // tried.
    if (ReadsInOtherOrder(src, dir, count, be))
        throw TagIoError{kMakerNoteBadType};
    // A directory that runs past the note cannot be walked: the note is kept whole as a blob.
    if (!src.Has(dir + 2, std::uint64_t(count) * 12))
        return MakerNoteBlobToXml(note);
    const ByteSource exif_src(exif);
    const char *prefix = MakerPrefix(id.code);
    const std::span<const FieldRow> table = MakerTable(id.code);
    std::string out = Opening(prefix);
    for (std::uint32_t i = 0; i < count; ++i) {
        const NoteEntry e = ReadNoteEntry(src, dir + 2 + std::uint64_t(i) * 12, be);
        // A bad entry costs that entry only: cameras store previews in other segments, so a count or an
        // offset outside the EXIF data is common in real pictures.
        if (!ValidType(e.field.type) || e.field.count > exif.size())
            continue;
        const std::uint64_t size = ValueSize(e.field.type, e.field.count);
        std::span<const std::uint8_t> value;
        // A value of up to four bytes sits in the entry itself, so `value` stays empty and the
        // bytes come from e.field.
        if (size > 4) {
            // Without a flag, offsets count from the directory. With its own header they count
            // from that header, 8 bytes before the directory: for a note at 1000 with its
            // directory at 18, offset 200 leads to 1210.
            std::uint64_t base = note_at + dir;
            if (id.layout & kNoteOffsetsFromExif)
                base = 0;
            else if (id.layout & kNoteOffsetsFromNote)
                base = note_at;
            else if (id.layout & kNoteOwnHeader)
                base = note_at + dir - 8;
            const std::uint64_t where = base + e.offset;
            if (where >= exif.size() || !exif_src.Slice(where, size, value))
                continue;
        }
        // The limit is compared with the number of elements, not bytes, and a negative limit
        // switches it off.
        if (limit >= 0 && e.field.count > static_cast<std::uint32_t>(limit))
            continue;
        char name[16];
        // Tags without a table row get a name made from the number: 0x1a becomes Idx001a. The
        // buffer lives for this pass only, which is enough because the element is written within
        // it.
        std::snprintf(name, sizeof name, "Idx%04x", e.field.tag);
        const FieldRow *row = nullptr;
        for (const FieldRow &r : table)
            if (r.tag == e.field.tag) {
                row = &r;
                break;
            }
        std::size_t length = 0;
        char *element = WriteFieldElement(length, prefix, row ? *row : FieldRow{name, e.field.tag, e.field.type, 0},
                                          e.field, value, be);
        Require(element != nullptr, kNoMemory);
        out.append(element, length);
        ReleaseText(element);
    }
    out += kClosing;
    return out;
}

// Adjusts offsets in place after a rebuild. Only notes whose offsets count from the EXIF data need
// it, since the others move together with their base.
void RelocateMakerNote(std::span<std::uint8_t> exif, std::uint32_t offset, std::uint32_t length, bool big_endian,
                       std::optional<std::uint32_t> former_offset) {
    if (!ByteSource(exif).Has(offset, length))
        return;
    const std::span<std::uint8_t> note = exif.subspan(offset, length);
    const MakerNoteId id = IdentifyMakerNote(note, nullptr);
    if (!id.directory || !(id.layout & kNoteOffsetsFromExif))
        return;
    const bool be = (id.layout & kNoteBigEndian) ? true : (id.layout & kNoteLittleEndian) ? false : big_endian;
    TiffView view(note, be, kMakerNoteBadOffset);
    const std::uint64_t dir = *id.directory;
    if (!view.Has(dir, 2))
        return;
    const std::uint32_t count = view.U16(dir);
    if (!view.Has(dir + 2, std::uint64_t(count) * 12))
        return;
    std::int64_t shift = 0;
    if (former_offset) {
        shift = std::int64_t(offset) - std::int64_t(*former_offset);
    } else {
        // Without the former offset, the first value stored outside its entry is assumed to have
        // followed the directory directly. For a note at 1000 with its directory at 8 and 10
        // entries, that place is now 1000 + 8 + 2 + 120 + 4 = 1134; if the entry says 934, the
        // shift is 200.
        const std::int64_t expected = std::int64_t(offset) + std::int64_t(dir) + 2 + 12 * std::int64_t(count) +
                                      ((id.layout & kNoteNoLink) ? 0 : 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = dir + 2 + std::uint64_t(i) * 12;
            if (ValueSize(view.U16(at + 2), view.U32(at + 4)) > 4) {
                shift = expected - std::int64_t(view.U32(at + 8));
                break;
            }
        }
    }
    // Also the way out when the former offset is unknown and no entry has a value outside itself.
    if (shift == 0)
        return;
    // Only values inside the note travel with it; an offset to anywhere else (a preview that the camera
    // stored in another segment) is left as the file had it.
    const std::int64_t former = std::int64_t(offset) - shift;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = dir + 2 + std::uint64_t(i) * 12;
        const std::uint64_t size = ValueSize(view.U16(at + 2), view.U32(at + 4));
        const std::int64_t value_at = view.U32(at + 8);
        // The value must lie wholly within the note's former range. With a shift of 200, a note
        // now at 1000 and 500 bytes long was at 800 to 1300, so 934 becomes 1134 while 5000 stays.
        if (size > 4 && value_at >= former && value_at + std::int64_t(size) <= former + std::int64_t(length))
            view.Put32(at + 8, static_cast<std::uint32_t>(value_at + shift));
    }
}

} // namespace cvtagio
