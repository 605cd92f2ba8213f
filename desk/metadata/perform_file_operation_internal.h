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

} // namespace fileop
