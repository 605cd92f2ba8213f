// The small JPEG a camera stores beside the picture in the file's EXIF data (the second image directory's
// thumbnail). It lets a thumbnail be shown without decoding the whole picture, and is the only picture
// shown of a file too large to decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The embedded preview's JPEG bytes of a JPEG or TIFF file; empty when the file has none, is no regular
// file, or its directories point outside it.
std::vector<std::uint8_t> ReadEmbeddedPreview(const std::u16string &path);
// The same from the file's bytes as far as they are given (a JPEG from its start, or a whole TIFF).
std::vector<std::uint8_t> FindEmbeddedPreview(const std::uint8_t *data, std::size_t size);
