// EXIF block (TIFF-structured bytes) to the system's exif XML.
#pragma once

#include "handle.h"

#include <cstdint>

namespace cvtagio {

// Flags of the conversion.
constexpr std::uint32_t kExifNoMakerNote = 0x08000000;
constexpr std::uint32_t kExifFlipMakerNoteOrder = 0x10000000;
constexpr std::uint32_t kExifNoMakerNoteCopy = 0x20000000;

// Builds the block's XML text (and with `wide` nonzero its UTF-16 text too). Returns 0, 7 for data
// that is not TIFF-structured or 6 when the first buffer cannot be made; malformed directories raise
// their code as TagIoError and leave the block without text.
std::uint32_t ExifToXml(Block &block, int wide, std::uint32_t flags, const char *tag, std::int32_t maker_note_limit);

} // namespace cvtagio
