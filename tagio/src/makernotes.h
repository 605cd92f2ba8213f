// Camera maker notes inside the EXIF directory: recognising the maker, the note's XML, and moving a
// kept note to a new place in rebuilt EXIF data.
#pragma once

#include "field_xml.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cvtagio {

// MakerNoteLayout bits.
constexpr std::uint32_t kNoteNoLink = 0x1;
constexpr std::uint32_t kNoteOffsetsFromExif = 0x2;
constexpr std::uint32_t kNoteLittleEndian = 0x4;
constexpr std::uint32_t kNoteBigEndian = 0x8;
constexpr std::uint32_t kNoteProbed = 0x10;
constexpr std::uint32_t kNoteOwnHeader = 0x20;
constexpr std::uint32_t kNoteOffsetsFromNote = 0x40;

constexpr int kMakerUnknown = 18;

struct MakerNoteId {
    std::optional<std::uint32_t> directory; // distance of the note's directory from its first byte
    std::uint32_t layout = 0;
    int code = kMakerUnknown;
};

MakerNoteId IdentifyMakerNote(std::span<const std::uint8_t> note, const char *make);

// The element prefix and the tag table of a maker code.
const char *MakerPrefix(int code);
std::span<const FieldRow> MakerTable(int code);

// The MakerNote element of one note: the maker's fields, or one opaque Blob when the maker is not
// recognised. `note` is the value's bytes, found at `note_at` of the whole EXIF data `exif` when they
// lie outside the entry (offsets of the note count from the EXIF header, the note's first byte, its own
// header or its directory). An entry whose type, count or value is bad is left out, and a directory that
// runs past the note makes the note a blob; raises 113 when the note reads better in the other byte order.
std::string MakerNoteToXml(std::span<const std::uint8_t> exif, std::uint64_t note_at,
                           std::span<const std::uint8_t> note, const char *make, bool big_endian, std::int32_t limit);
std::string MakerNoteBlobToXml(std::span<const std::uint8_t> note);

// Adjusts the offsets inside a note that now lies at `offset` of `exif`. Offsets that count from the
// EXIF header shift by the note's move when its former offset is known, else by the distance between
// where the first out-of-line value is and where it belongs behind the directory; only offsets of values
// that lay inside the note before the move change.
void RelocateMakerNote(std::span<std::uint8_t> exif, std::uint32_t offset, std::uint32_t length, bool big_endian,
                       std::optional<std::uint32_t> former_offset);

} // namespace cvtagio
