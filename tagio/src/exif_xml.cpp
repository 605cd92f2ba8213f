// EXIF to XML: IFD0 into the tiff description, the EXIF, Interoperability and GPS directories into
// the exif description. Every offset and count is checked against the block in 64-bit arithmetic
// before a byte is read.
#include "exif_xml.h"

#include "byte_source.h"
#include "errors.h"
#include "exif_tables.h"
#include "field_xml.h"
#include "makernotes.h"
#include "text_buffer.h"
#include "tiff_struct.h"
#include "utf_convert.h"

#include <cvmarkup/uris.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace cvtagio {

namespace {

constexpr const char *kCvUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char *kTiffUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr const char *kExifUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";

// Entry sizes are computed in 64 bits so that a hostile count cannot wrap.
std::uint64_t TypeUnit(std::uint16_t type) {
    return UnitSize(type);
}

class ExifReader {
public:
    ExifReader(std::span<const std::uint8_t> data, bool be) : src_(data), be_(be) {}

    // The entries of the directory at `offset`; the whole directory must lie inside the data.
    std::vector<FieldEntry> Directory(std::uint64_t offset, std::uint32_t code) const {
        std::uint16_t n = 0;
        Require(offset < src_.Size() && src_.U16At(offset, be_, n), code);
        Require(src_.Has(offset + 2, std::uint64_t(n) * 12), code);
        std::vector<FieldEntry> entries(n);
        for (std::uint16_t i = 0; i < n; ++i) {
            const std::uint64_t at = offset + 2 + std::uint64_t(i) * 12;
            FieldEntry &e = entries[i];
            std::uint32_t count = 0;
            src_.U16At(at, be_, e.tag);
            src_.U16At(at + 2, be_, e.type);
            src_.U32At(at + 4, be_, count);
            e.count = count;
            std::span<const std::uint8_t> raw;
            src_.Slice(at + 8, 4, raw);
            std::memcpy(e.value, raw.data(), 4);
        }
        return entries;
    }

    std::uint32_t Offset(const FieldEntry &e) const { return Load32(e.value, be_); }

    // The value's bytes: the value field itself for four bytes or less, else the bytes at its offset.
    std::span<const std::uint8_t> Value(const FieldEntry &e, std::uint32_t code) const {
        const std::uint64_t size = TypeUnit(e.type) * e.count;
        if (size <= 4)
            return {};
        std::span<const std::uint8_t> out;
        Require(src_.Slice(Offset(e), size, out), code);
        return out;
    }

    bool BigEndian() const { return be_; }

private:
    ByteSource src_;
    bool be_;
};

// An element text of the field writer, released when it goes out of scope.
struct ElementText {
    ~ElementText() { ReleaseText(text); }
    char *text = nullptr;
};

class XmlOut {
public:
    explicit XmlOut(const ExifReader &r) : reader_(r) {}

    void Field(const char *prefix, const FieldRow &row, const FieldEntry &e, std::span<const std::uint8_t> value) {
        ElementText element;
        std::size_t length = 0;
        element.text = WriteFieldElement(length, prefix, row, e, value, reader_.BigEndian());
        Require(element.text != nullptr, kNoMemory);
        text.append(element.text, length);
    }

    // A field of a table, or under the made-up name behind the directory's marker.
    void TableField(std::span<const FieldRow> table, const FieldEntry &e, std::uint32_t code, const char *marker = "") {
        const std::span<const std::uint8_t> value = reader_.Value(e, code);
        if (const FieldRow *row = FindRow(table, e.tag)) {
            Field("exif", *row, e, value);
            return;
        }
        char name[32];
        Field("exif", MadeUpRow(e.tag, e.type, marker, name), e, value);
    }

    std::string text;

private:
    const ExifReader &reader_;
};

std::string DescriptionOpen(const char *prefix, const char *uri) {
    return std::string("<rdf:Description rdf:about=\"\" xmlns:") + prefix + "=\"" + uri + "\">\n";
}

bool SkippedIfd0Tag(std::uint16_t tag) {
    switch (tag) {
    case 0x0111:
    case 0x0117:
    case 0x02BC:
    case 0x83BB:
    case 0x8649:
    case 0x8826:
    case 0xC6C0:
        return true;
    default:
        return false;
    }
}

// The note's element, then the kept copy of its bytes that a rebuild writes back.
void MakerNote(XmlOut &out, Block &block, const ExifReader &reader, const FieldEntry &e, std::uint32_t flags,
               const std::string *make, std::int32_t limit) {
    const std::uint64_t size = TypeUnit(e.type) * e.count;
    const std::span<const std::uint8_t> value = reader.Value(e, kMakerNoteBadOffset);
    const std::span<const std::uint8_t> note = size <= 4 ? std::span<const std::uint8_t>(e.value, size) : value;
    const bool be = (flags & kExifFlipMakerNoteOrder) ? !block.big_endian : block.big_endian;
    out.text +=
        MakerNoteToXml(block.data, size <= 4 ? 0 : reader.Offset(e), note, make ? make->c_str() : nullptr, be, limit);
    block.maker_note.clear();
    if (!(flags & kExifNoMakerNoteCopy))
        block.maker_note.assign(note.begin(), note.end());
}

// Every entry of the Interoperability directory, as for the other directories: a camera's related image
// size beside the index must not cost the whole directory on a rewrite.
void Interop(XmlOut &out, const ExifReader &reader, std::uint32_t offset) {
    for (const FieldEntry &e : reader.Directory(offset, kInteropBadOffset))
        out.TableField(InteropFieldTable(), e, kInteropBadOffset, kInteropMarker);
}

std::string Convert(Block &block, std::uint32_t flags, std::int32_t limit) {
    const bool be = block.big_endian;
    const ExifReader reader(block.data, be);
    XmlOut out(reader);
    out.text = std::string("<cv:exif xmlns:cv=\"") + kCvUri + "\" xmlns:rdf=\"" + kRdfUri + "\">\n";
    out.text += DescriptionOpen("tiff", kTiffUri);

    block.flags |= kFlagQuadSubdirs | kFlagPadOdd;
    std::uint32_t ifd0 = 0;
    Require(block.data.size() >= 8, kExifBadOffset);
    ifd0 = Load32(block.data.data() + 4, be);
    bool have_exif = false, have_gps = false;
    std::uint32_t exif_at = 0, gps_at = 0;
    std::optional<std::string> make;
    for (const FieldEntry &e : reader.Directory(ifd0, kExifBadOffset)) {
        if (SkippedIfd0Tag(e.tag))
            continue;
        if (e.tag == 0x8769) {
            have_exif = true;
            exif_at = reader.Offset(e);
            continue;
        }
        if (e.tag == 0x8825) {
            have_gps = true;
            gps_at = reader.Offset(e);
            continue;
        }
        const std::span<const std::uint8_t> value = reader.Value(e, kExifBadOffset);
        if (e.tag == 0x010F) {
            // The maker's name, up to its first NUL, for recognising a note without a header.
            const std::span<const std::uint8_t> bytes =
                TypeUnit(e.type) * e.count <= 4 ? std::span<const std::uint8_t>(e.value, TypeUnit(e.type) * e.count)
                                                : value;
            make.emplace(bytes.begin(), bytes.end());
            make->resize(std::strlen(make->c_str()));
        }
        char name[32];
        const FieldRow *known = FindTiffField(e.tag);
        out.Field("tiff", known ? *known : MadeUpRow(e.tag, e.type, "", name), e, value);
    }
    out.text += "</rdf:Description>\n";
    if (have_exif || have_gps)
        out.text += DescriptionOpen("exif", kExifUri);

    if (have_exif) {
        for (const FieldEntry &e : reader.Directory(exif_at, kExifBadOffset)) {
            if (e.tag == 0x927C) {
                if (!(flags & kExifNoMakerNote))
                    MakerNote(out, block, reader, e, flags, make ? &*make : nullptr, limit);
            } else if (e.tag == 0xA005) {
                Interop(out, reader, reader.Offset(e));
            } else {
                out.TableField(ExifFieldTable(), e, kExifBadOffset);
            }
        }
    }
    if (have_gps) {
        for (const FieldEntry &e : reader.Directory(gps_at, kGpsBadOffset))
            out.TableField(GpsFieldTable(), e, kGpsBadOffset, kGpsMarker);
    }
    if (have_exif || have_gps)
        out.text += "</rdf:Description>\n";
    out.text += "</cv:exif>";
    return std::move(out.text);
}

} // namespace

std::uint32_t ExifToXml(Block &block, int wide, std::uint32_t flags, const char *tag, std::int32_t maker_note_limit) {
    const auto &d = block.data;
    if (d.size() >= 4 && d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 0x2A) {
        block.big_endian = true;
        block.maker_note_order = 1;
    } else if (d.size() >= 4 && d[0] == 'I' && d[1] == 'I' && d[2] == 0x2A && d[3] == 0) {
        block.big_endian = false;
    } else {
        return kBadTiffMarker;
    }
    if (flags & kExifFlipMakerNoteOrder)
        block.maker_note_order = block.maker_note_order == 0 ? 1 : 0;

    const std::string text = Convert(block, flags, maker_note_limit);
    return ReplaceTexts(block.xml, block.xml_w, text, wide != 0, tag ? tag : "exfa", "exfb");
}

} // namespace cvtagio
