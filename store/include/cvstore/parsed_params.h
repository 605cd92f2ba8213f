// Special parameters: keywords whose values the generic metadata reader and packet writer cannot handle
// (ratings on several scales, four-part versions, EXIF user comments, keyword bags of tag paths, the
// backup of the own compartment, flash fields). A handler list built for one metadata read or one packet
// write gives each such keyword its own reading and writing.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/node_record.h"
#include "cvstore/xml_reader.h"

#include <stdint.h>

struct CV_SPECIAL_PARAM_T;

// Turns the collected values of a handler into image tags (image row given) or metadata tree items.
typedef void (*CV_SPECIAL_READ_T)(char **texts, struct CV_SPECIAL_PARAM_T *handler, int32_t xml_kind,
                                  CV_KWLIST_STRUCT_T *handlers, CTreeCtrl *tree, uint32_t image, CV_TAGS_T *tags,
                                  CV_ERROR_STRUCT_T *errors, int32_t *counter, const char *language,
                                  CV_KWLIST_STRUCT_T *keywords, const char *language2, int32_t insertion,
                                  uint32_t *result_bits, uint32_t options);
// Writes the keyword into the packet being written; nonzero when the generic writing is to be skipped.
typedef int32_t (*CV_SPECIAL_WRITE_T)(CV_PACKET_CONTEXT_T *context, int32_t position, HTREEITEM item,
                                      int32_t parsed_index);

// Handler flags.
enum {
    CV_SPECIAL_COLLECT = 0x1,  // with 0x2 and 0x10: the reader collects the keyword's values
    CV_SPECIAL_FAILED = 0x80,  // a backup that failed to parse
    CV_SPECIAL_MERGED = 0x100, // a rating whose values were merged
};

// Handler kinds; a rating's kind is CV_SPECIAL_RATING + its rating index (0 to 7).
enum {
    CV_SPECIAL_SAMPLE_VALUES = 1,
    CV_SPECIAL_EXIF_FLASH = 2,
    CV_SPECIAL_USER_COMMENT = 3,
    CV_SPECIAL_FLASH_FUNCTION = 4,
    CV_SPECIAL_FLASH_RETURN = 5,
    CV_SPECIAL_FLASH_FIRED = 6,
    CV_SPECIAL_FLASH_MODE = 7,
    CV_SPECIAL_FLASH_RED_EYE = 8,
    CV_SPECIAL_CVMD_BACKUP = 9,
    CV_SPECIAL_KEYWORD_SET = 10,
    CV_SPECIAL_GPS_VERSION = 11,
    CV_SPECIAL_EXIF_VERSION = 12,
    CV_SPECIAL_FLASHPIX_VERSION = 13,
    CV_SPECIAL_GPS_TIME_STAMP = 14,
    CV_SPECIAL_RATING = 15,
};

// Bit of the result word: values of the own compartment were read (directly or from its backup).
#define CV_SPECIAL_RESULT_OWN_READ 0x10u

// One handler, a zero-filled tagged block. The reader appends to collected (keys: tagged copies of the
// value texts, values: the read item's status code); the version and user-comment readers fill output.
typedef struct CV_SPECIAL_PARAM_T {
    CV_KWLIST_STRUCT_T collected;
    CV_KWLIST_STRUCT_T output;
    uint32_t flags;
    uint32_t kind;
    int32_t position; // its own position in the handler list
    CV_SPECIAL_READ_T read;
    CV_SPECIAL_WRITE_T write;
    uint32_t accumulator;
} CV_SPECIAL_PARAM_T;

#ifdef __cplusplus
extern "C" {
#endif

// Builds the handler list (keys keywords, values CV_SPECIAL_PARAM_T *) and marks each handled keyword's
// node record with its handler's position; a null list does nothing. Takes the store lock.
CVSTORE_API void CvDbE_InitParsedParams(CV_KWLIST_STRUCT_T *list, const char *tag);
// Runs, in list order and under the store lock, the read callback of every handler that collected values.
CVSTORE_API void CvDbE_ProcessParsedParams(int32_t xml_kind, char **texts, CV_KWLIST_STRUCT_T *list, CTreeCtrl *tree,
                                           uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors, int32_t *counter,
                                           const char *language, CV_KWLIST_STRUCT_T *keywords, const char *language2,
                                           int32_t insertion, uint32_t *result_bits, uint32_t options);
// Frees the handlers with their values, then the list's arrays. The marks in node records stay.
CVSTORE_API void CvDbE_FlushParsedParams(CV_KWLIST_STRUCT_T *list);

#ifdef __cplusplus
}
#endif
