// TIFF-structured data: directories of 12-byte entries, parsed into a model and laid out again.
// Used by the TIFF handler for whole files and by the JPEG handler for EXIF data.
#pragma once

#include "handle.h"

#include <memory>
#include <vector>

namespace cvtagio {

constexpr std::uint16_t kTagXmp = 700, kTagIptc = 33723, kTagPhotoshop = 34377, kTagCvmdOld = 34854, kTagCvmd = 50880,
                        kTagExifIfd = 34665, kTagGpsIfd = 34853, kTagInteropIfd = 40965, kTagMakerNote = 37500,
                        kTagStripOffsets = 273, kTagStripByteCounts = 279;

std::uint32_t UnitSize(std::uint16_t type);

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value; // the value's bytes as stored (file byte order)
};

struct TiffDir {
    std::vector<TiffEntry> entries;
    std::unique_ptr<TiffDir> exif, gps, interop;
    std::uint32_t next = 0; // next-directory offset as read

    TiffEntry *Find(std::uint16_t tag);
};

// Parses the directory at `offset` of `data` (sub-directories too). Offsets inside the data are
// relative to `origin` (the data's first byte stands at file offset `origin`). Raises `code` for
// anything outside the data.
std::unique_ptr<TiffDir> ParseTiffDir(std::span<const std::uint8_t> data, std::uint64_t offset, bool big_endian,
                                      std::uint64_t origin, std::uint32_t code);
// Lays out a directory with its values and sub-directories at file offset `origin` (with the 8-byte
// header first when `header`), entries sorted by tag, sub-directories on even offsets.
std::vector<std::uint8_t> LayoutTiffDir(TiffDir &dir, bool big_endian, std::uint64_t origin, bool header,
                                        std::uint32_t next);

// Array values of strip entries.
std::vector<std::uint32_t> EntryNumbers(const TiffEntry &e, bool big_endian);
void SetEntryNumbers(TiffEntry &e, const std::vector<std::uint32_t> &values, bool big_endian);

// EXIF data of a JPEG (TIFF-structured bytes beginning with the byte-order header).
bool ExifCopyMakerNote(Block &exif);
std::unique_ptr<Block> ExifTakeIptc(Block &exif);
std::unique_ptr<Block> ExifSplitThumbnail(Block &exif);
void ExifSortDirectories(Block &exif);

} // namespace cvtagio
