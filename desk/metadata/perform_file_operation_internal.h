// What the units of the per-file operation share: the outside picture tools and the work tree's exports.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <string>

struct METADATA_LOOP_PARAM;
struct RECT;

namespace fileop {

// The kind of picture the first bytes of a file say it is.
enum class PictureType { kOther, kJpeg, kTiff, kPng, kGif, kBmp };
PictureType ReadPictureType(const std::filesystem::path &file);

// Turns the working copy clockwise by the angle in place, `output` taking the tool's output. A JPEG of
// width x height goes through the lossless tool when the angle is a quarter turn and the tool can keep
// every pixel; otherwise the converter turns it and *lossless becomes false. True when the copy changed.
bool RotateWorkingCopy(const std::filesystem::path &work, const std::filesystem::path &output, float angle, int width,
                       int height, bool *lossless);
// Crops the working copy in place to the rectangle (picture pixels), `output` or `alternate` taking the
// tool's output. True when the copy changed.
bool CropWorkingCopy(const std::filesystem::path &work, const std::filesystem::path &output,
                     const std::filesystem::path &alternate, const RECT &crop);

// The work tree from its root into eight texts under the tag: the compartments of `mask` (by compartment
// code bit), every item, with the batch's language, tag buffer and document words. Entries not written
// are null; the caller releases them with CvMarkup_xml_free.
void ExportWorkTree(METADATA_LOOP_PARAM *batch, char **texts, const char *tag, unsigned mask);
// Releases the eight texts and leaves the entries null.
void ReleaseTexts(char **texts);

// Embeds the eight texts into the file as the metadata writer embeds a job's texts: the compartments in the
// writer's order, the IPTC and our own compartment removed when there is no text for them, a TIFF's EXIF
// left as the file has it; saved. False when the file would not open or the save failed.
bool EmbedJobTexts(const std::filesystem::path &file, char *const *texts);

} // namespace fileop
