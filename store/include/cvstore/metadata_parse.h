// A media file's metadata into the catalogue: the XML renderings of its compartments (the own compartment,
// IPTC, EXIF, XMP, ID3, the statistics, Photoshop and MP3 compartments) are read into a fresh tag list
// that then replaces the tags of the file's image.
#pragma once

#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/xml_reader.h"

#include <stdint.h>

// Compartment codes of the texts (cvmarkup/compartments.h), in the order they are read.
enum { CV_COMPARTMENT_COUNT = CV_COMPARTMENT_NONE, CV_COMPARTMENT_OWN = CV_COMPARTMENT_CVMD };

// Bit of the status word: the own compartment was read, so the later ones were read as secondary.
#define CV_PARSE_STATUS_OWN_READ 0x10

// Unnamed parameters of the packet reader (CvDbE_ProcessXmlPacket) that carry the lists of a tag-list
// read: the CV_TAGS_T that receives the entries, and the parsed-parameter list (or 0).
#define CV_PACKET_PARAM_TAGS 23
#define CV_PACKET_PARAM_PARSED_PARAMS 24

// The M2G record: what the m2g_ elements of the own compartment give.
typedef struct CV_M2G_RECORD_T {
    double tpr;    // m2g_tpr
    int32_t ppr;   // m2g_ppr
    int32_t nrows; // m2g_nrows
} CV_M2G_RECORD_T;

// The media file being read: the per-keyword value lists that xcvmd_backup replaces (keys: keyword
// numbers; values: CV_KWLIST_STRUCT_T * lists of tagged UTF-8 texts, owned by the record).
typedef struct CV_MEDIA_RECORD_T {
    CV_KWLIST_STRUCT_T values;
} CV_MEDIA_RECORD_T;

#ifdef __cplusplus
extern "C" {
#endif

// Parses the metadata compartments of one media file into the tag list of image. texts holds eight
// UTF-8 texts indexed by compartment code, each or null (they are copied, never changed). The three
// words and the two words are handed to the reader; user_prefixes is accepted and not read. The two
// halves (low, high) become the image record's last 64-bit field, its thumbstrip date; reading_mode is
// the reader's mode of every compartment (CV_READ_MEDIA_FILE for a file's metadata), and the times in the
// texts are read in the store's zone (CvDbu_SetGlobalTimezone). Parse errors go to the error list;
// *status gets CV_PARSE_STATUS_OWN_READ when the own compartment was read.
CVSTORE_API void CvDbE_ParseXMLToDb(const char *const *texts, intptr_t unused1, uint32_t image,
                                    const char16_t *file_name, CV_ERROR_STRUCT_T *errors, intptr_t word1,
                                    intptr_t word2, intptr_t word3, CV_KWLIST_STRUCT_T *user_prefixes, intptr_t unused2,
                                    int32_t *status, intptr_t word4, intptr_t word5, uint32_t low_half,
                                    uint32_t high_half, int32_t reading_mode);

// Replaces the stored tags of a live image by the tag list read from its file. Without keep the old
// values are released and their tags unlinked from their keywords (with keep they are the caller's). The
// list is compacted first: entries marked for removal (parent position -2) and ordered lists of reacquire
// keywords go, with everything below them. Texts of 128 characters or more go to the string vault unless
// their keyword is keep_resident. The values pass to the image (the caller must not free them); the
// arrays stay the caller's. The tagged-images count follows hasCVMD, the rating follows Main_Rating.
CVSTORE_API void CvDbE_TidyImageKeywords(uint32_t image, CV_TAGS_T *tags, int32_t keep);

// Frees the value lists of a media record (not the record itself).
CVSTORE_API void CvDbE_FreeMediaRecord(CV_MEDIA_RECORD_T *record);

#ifdef __cplusplus
}
#endif
