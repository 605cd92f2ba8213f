// EXIF data with a maker note, built byte by byte for the tests that check what becomes of the note: an
// IFD0 with Make and the EXIF pointer, an EXIF directory with ExposureTime and the MakerNote, and an
// Olympus-style note whose values lie out of line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makernote_fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const char *s, std::size_t n) {
    return Bytes(s, s + n);
}

inline void Put16(Bytes &v, std::uint16_t x, bool be) {
    const std::uint8_t b[2] = {std::uint8_t(be ? x >> 8 : x), std::uint8_t(be ? x : x >> 8)};
    v.insert(v.end(), b, b + 2);
}

inline void Put32(Bytes &v, std::uint32_t x, bool be) {
    if (be) {
        Put16(v, std::uint16_t(x >> 16), true);
        Put16(v, std::uint16_t(x), true);
    } else {
        Put16(v, std::uint16_t(x), false);
        Put16(v, std::uint16_t(x >> 16), false);
    }
}

struct NoteEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

inline void PutDir(Bytes &v, const std::vector<NoteEntry> &entries, bool be, bool link = true) {
    Put16(v, static_cast<std::uint16_t>(entries.size()), be);
    for (const NoteEntry &e : entries) {
        Put16(v, e.tag, be);
        Put16(v, e.type, be);
        Put32(v, e.count, be);
        Put32(v, e.value, be);
    }
    if (link)
        Put32(v, 0, be);
}

// EXIF data: IFD0 {Make, EXIF pointer}, the Make text, EXIF {ExposureTime, MakerNote} and the note;
// `note_at` is where the note begins.
inline Bytes ExifWith(const std::string &make, const Bytes &note, bool be, std::uint32_t &note_at) {
    Bytes d = be ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8} : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint32_t make_at = 8 + 2 + 24 + 4;
    const std::uint32_t make_len = static_cast<std::uint32_t>(make.size() + 1);
    const std::uint32_t exif_at = (make_at + make_len + 1) & ~1u;
    const std::uint32_t rational_at = exif_at + 2 + 24 + 4;
    note_at = rational_at + 8;
    PutDir(d, {{0x010F, 2, make_len, make_at}, {0x8769, 4, 1, exif_at}}, be);
    d.insert(d.end(), make.begin(), make.end());
    d.resize(exif_at, 0);
    PutDir(d, {{0x829A, 5, 1, rational_at}, {0x927C, 7, static_cast<std::uint32_t>(note.size()), note_at}}, be);
    Put32(d, 1, be);
    Put32(d, 250, be);
    d.insert(d.end(), note.begin(), note.end());
    return d;
}

// An Olympus-style note at `note_at` of EXIF data: SpecialMode (3 longs) and CameraType (6 ascii)
// out of line, offsets counted from the EXIF header.
// `preview` adds a preview image entry (0x0081) of that many bytes whose data lies in another segment:
// its count and offset run past the EXIF data, as cameras store large previews.
inline Bytes OlympusNote(std::uint32_t note_at, bool be, const char *header = "OLYMP\0\x01\0",
                         std::uint32_t preview = 0) {
    Bytes n = B(header, 8);
    const std::uint32_t entries = preview ? 3 : 2;
    const std::uint32_t values = note_at + 8 + 2 + 12 * entries + 4;
    std::vector<NoteEntry> dir{{0x0200, 4, 3, values}, {0x0207, 2, 6, values + 12}};
    if (preview)
        dir.push_back({0x0081, 7, preview, 0x00100000});
    PutDir(n, dir, be);
    for (std::uint32_t v : {1u, 2u, 3u})
        Put32(n, v, be);
    const char type[] = "C750Z";
    n.insert(n.end(), type, type + 6);
    return n;
}

} // namespace makernote_fixture
