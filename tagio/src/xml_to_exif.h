// The system's exif XML back to an EXIF block (TIFF-structured bytes), and the thumbnail directory
// that travels behind the EXIF data of a JPEG file.
#pragma once

#include "handle.h"

#include <cstdint>
#include <optional>

namespace cvtagio {

// Rebuilds the block's data from its XML text, in the block's byte order and with its layout flags.
// `strips`: the strip record of a TIFF file's first directory (null for other files), whose fields the
// rebuild adds back. `former_note_offset`: where the kept maker note lay in the data it came from.
// Returns 0 or an error code (6 past a size limit); malformed XML raises its code.
std::uint32_t XmlToExif(Block &block, const StripRecord *strips, std::optional<std::uint32_t> former_note_offset);

// Where the value of the EXIF directory's maker-note entry lies in the block's data, when those bytes
// are the block's kept maker-note copy.
std::optional<std::uint32_t> FindMakerNote(const Block &exif);

// The thumbnail directory (first bytes of `thumb`) now follows EXIF data of `new_length` bytes, moved
// by `growth`: every offset in it and the thumbnail image offsets shift by the move. Returns true when
// something changed; raises 81 when the directory does not fit the thumbnail block.
bool RelocateThumbnailIfd(Block &thumb, std::uint32_t new_length, std::int64_t growth);

} // namespace cvtagio
