// Rules that every deliverable applies alike: metadata compartment codes, sidecar and shrunk-copy
// names, the next free variant of a keyword name, picture region records with their cropping, and
// keyword-label files of another photo program turned into an XMP keyword packet.
#pragma once

#include "cvmarkup/export.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"

#include <stdint.h>

// Compartment codes, shared with the parameter model and the media-file library.
enum {
    CV_COMPARTMENT_CVMD = 0,
    CV_COMPARTMENT_IPTC = 1,
    CV_COMPARTMENT_EXIF = 2,
    CV_COMPARTMENT_XMP = 3,
    CV_COMPARTMENT_ID3 = 4,
    CV_COMPARTMENT_STAT = 5,
    CV_COMPARTMENT_PHOTOSHOP = 6,
    CV_COMPARTMENT_MP3 = 7,
    CV_COMPARTMENT_NONE = 8,
};

// Code of a compartment name (exact, case-sensitive); 0 for any other name.
CVMARKUP_API int32_t CvMarkup_WhichCompartment(const char *name);

// Sidecar of "{folder}/{title}.{ext}": "{folder}/.{title}.cv{ext}", as a tagged block (free with
// CvMarkup_Free); null for a path without a folder.
CVMARKUP_API void CvMarkup_GetSidecarNameW(const char16_t *path, char16_t *&out);
CVMARKUP_API void CvMarkup_GetSidecarNameA(const char *path, char *&out);
// First of "{folder}/s_{title}.{ext}", "{folder}/s_{title}_1.{ext}", ... that cannot be opened for
// reading, as a tagged block; null for a path without a folder or ending in one.
CVMARKUP_API void CvMarkup_GetShrunkNameW(const char16_t *path, char16_t *&out);

// Next variant of a keyword name in out (size bytes; out is name's own buffer or holds a copy of it):
// "Beach" gives "Beach2", "Beach19" "Beach20", "Beach99" "Beach100".
CVMARKUP_API void CvMarkup_IncrementKeywordName(char *name, char *out, int32_t size);

// Region record: eight doubles {8, 1 (rectangle), reference width, -1, left, top, right, bottom}, the
// corners as fractions of the reference width. A new record as a tagged block with the caller's tag.
CVMARKUP_API double *CvMarkup_CraftRectangleSubregion(int32_t width, int32_t left, int32_t top, int32_t right,
                                                      int32_t bottom, const char *tag);
// Applies a crop (left, top, right, bottom in the regions' units) to every region of the list (keys:
// region records). Regions wholly outside stay unchanged and their indices are appended to to_delete;
// the others are clipped and made relative to the crop. Returns 0.
CVMARKUP_API int32_t CvMarkup_AdjustRegions(double unused, const double crop[4], CV_KWLIST_STRUCT_T *regions,
                                            CV_KWLIST_STRUCT_T *to_delete);

// Appends to doc an XMP packet with one keyword item per leaf label of a label file ("<Labels>" ...
// "</Labels>"). The text is modified while it is read.
CVMARKUP_API void CvMarkup_MakeMsdisXml(char *labels, CV_XML_STRUCT_T *doc);
// Reads one word element at text: appends the leaf paths below it to paths (tagged texts, the kind as
// value). path (path_size bytes) holds the path of the parent words. Returns the bytes consumed, 7 for
// a closing "</Word>", -1 for a malformed word (or one nested or named too deeply for path).
CVMARKUP_API int32_t CvMarkup_ProcessExtractablePaths(char *text, CV_KWLIST_STRUCT_T *paths, int32_t kind, char *path,
                                                      int32_t path_size, int32_t is_root);
