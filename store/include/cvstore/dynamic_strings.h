// Dynamic strings: short texts that the main program attaches to keywords, kept as a table of entry lines
// with parallel support arrays. Entry line: path ":" signature (hex, optionally "-" and a decimal number)
// ":" rank ":" votes ":" payload; colons inside double quotes do not separate.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Entry texts, owned by the caller: items[1 .. count-1] are tagged UTF-8 blocks (entry 0 is never used;
// count is 0 for an empty table, else one more than the last entry). The table owns its lines.
typedef struct CV_PSTRING_STRUCT_T {
    int32_t count;
    int32_t capacity;
    int32_t owned;
    char **items;
} CV_PSTRING_STRUCT_T;

// Parallel arrays, one element per entry of the table, grown with it.
typedef struct CV_DSTRING_SUPPORT_STRUCT_T {
    int32_t *flags;            // 0 for a new entry
    int32_t *rank;             // the first counter
    int32_t *votes;            // the second counter
    uint32_t *signature;       // the data number, read from hexadecimal digits
    int32_t *signature_number; // after the signature's hyphen, 0 when none
    int32_t *file_word;        // kept for the dynamic-strings file code
    int32_t *payload_position; // offset of the payload within the line
    perTreenode **records;     // node record of the string's keyword
} CV_DSTRING_SUPPORT_STRUCT_T;

// Positions of CvDbE_ProcessXMLFile's otherwise unnamed parameters that carry the caller's dynamic-strings
// table and support arrays; the `dstring` elements read add their strings to them.
#define CV_FILE_PARAM_DSTRING_TABLE 18
#define CV_FILE_PARAM_DSTRING_SUPPORT 19

// Adds one entry line (a tagged block, which passes to the table) and returns its entry number, or the
// number of an equal entry already there (same keyword, payload, signature and number; the new line is then
// freed). 0 when the line's path names no keyword with a node record or the line is malformed; the line is
// freed then too. Takes the store lock.
CVSTORE_API int32_t CvDbE_AddToDStrings(char *line, CV_PSTRING_STRUCT_T *strings, CV_DSTRING_SUPPORT_STRUCT_T *support);

// Makes the entry line of a text for the node's keyword with the data field (UTF-8 hex signature,
// optionally "-" and a number), rank 1 and votes 1, and adds it. Returns the entry number, 0 on failure.
CVSTORE_API int32_t CvDbE_CreateDString(const char16_t *text, perTreenode *node, CV_PSTRING_STRUCT_T *strings,
                                        CV_DSTRING_SUPPORT_STRUCT_T *support, const char *data);
