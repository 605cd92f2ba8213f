// EXIF data whose maker note is arbitrary bytes under a Make chosen by the first byte: the note is
// recognised and converted, the data rebuilt with the kept note moved, and the note read again.
#include "errors.h"
#include "exif_xml.h"
#include "handle.h"
#include "makernotes.h"
#include "xml_to_exif.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t> &v, std::uint16_t x, bool be) {
    std::uint8_t b[2];
    cvtagio::Store16(b, x, be);
    v.insert(v.end(), b, b + 2);
}

void Put32(std::vector<std::uint8_t> &v, std::uint32_t x, bool be) {
    std::uint8_t b[4];
    cvtagio::Store32(b, x, be);
    v.insert(v.end(), b, b + 4);
}

// Header, IFD0 {Make, EXIF pointer}, the Make text, the EXIF directory {MakerNote} and the note.
std::vector<std::uint8_t> ExifWithNote(const char *make, const std::uint8_t *note, std::size_t size, bool be) {
    // Both forms carry 42 and a first directory offset of 8 in their own byte order, so IFD0
    // starts right behind these eight bytes.
    std::vector<std::uint8_t> d = be ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                                     : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
    // The count includes the terminating NUL, which the insert below copies along with the text.
    const std::uint32_t make_len = static_cast<std::uint32_t>(std::strlen(make) + 1);
    // 8 header bytes, a 2-byte entry count, two 12-byte entries and the 4-byte link to the next
    // directory: the text starts at 38.
    const std::uint32_t make_at = 8 + 2 + 24 + 4;
    // Rounded up to an even offset: "PENTAX" takes 7 bytes, 38 + 7 = 45, so the directory starts
    // at 46 and the resize below adds one zero byte.
    const std::uint32_t exif_at = (make_at + make_len + 1) & ~1u;
    Put16(d, 2, be);
    Put16(d, 0x010F, be), Put16(d, 2, be), Put32(d, make_len, be), Put32(d, make_at, be);
    Put16(d, 0x8769, be), Put16(d, 4, be), Put32(d, 1, be), Put32(d, exif_at, be);
    Put32(d, 0, be);
    d.insert(d.end(), make, make + make_len);
    d.resize(exif_at, 0);
    Put16(d, 1, be);
    // The note lies behind this directory's 2-byte count, its single 12-byte entry and its 4-byte
    // link, hence exif_at + 18.
    Put16(d, 0x927C, be), Put16(d, 7, be), Put32(d, static_cast<std::uint32_t>(size), be), Put32(d, exif_at + 18, be);
    Put32(d, 0, be);
    d.insert(d.end(), note, note + size);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace cvtagio;
    if (size < 1 || size > 20000)
        return 0;
    static const char *const kMakes[] = {"NIKON CORPORATION", "Canon", "CASIO", "Minolta", "PENTAX", "OTHER"};
    // The first byte serves twice, by remainder for the Make and by its high bits for the options:
    // 0x80 gives 128 % 6 = 2, "CASIO", in big-endian data.
    const char *make = kMakes[data[0] % 6];
    const bool be = data[0] & 0x80;
    std::uint32_t flags = (data[0] & 0x40) ? kExifFlipMakerNoteOrder : 0;
    // Only the recognition itself is exercised here. The call stands outside the try block, so an
    // exception from it ends the run.
    IdentifyMakerNote(std::span<const std::uint8_t>(data + 1, size - 1), make);
    Block b("EXIF");
    b.data = ExifWithNote(make, data + 1, size - 1, be);
    b.flags = kFlagEvenSubdirs;
    try {
        if (ExifToXml(b, 0, flags, "fuzz", (data[0] & 0x20) ? -1 : 32) != kOk)
            return 0;
        const std::optional<std::uint32_t> former = FindMakerNote(b);
        Block r("EXIF");
        r.big_endian = b.big_endian;
        r.maker_note_order = b.maker_note_order;
        r.flags = b.flags;
        r.maker_note = b.maker_note;
        r.xml = b.xml;
        // The text now belongs to r alone; without this both blocks would hold the same buffer on
        // one reference.
        b.xml = nullptr;
        if (XmlToExif(r, nullptr, (data[0] & 0x10) ? former : std::nullopt) == kOk) {
            // The text the data was built from is dropped first, so that the reading starts from
            // the rebuilt bytes alone.
            r.DropTexts();
            ExifToXml(r, 0, flags, "fuzz", -1);
        }
    } catch (const TagIoError &) {
    }
    return 0;
}
