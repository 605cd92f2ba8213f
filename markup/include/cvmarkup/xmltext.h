// XML text buffers: reference-counted text blocks that one library fills and another releases, the
// growable XML document that appends formatted text to such a buffer or to an open stream, and helpers
// on plain tagged text blocks.
#pragma once

#include "cvmarkup/export.h"
#include "cvmarkup/kwlist.h"

#include <stdint.h>
#include <stdio.h>

#define CV_XML_MAGIC 0xDE435F12u

typedef struct CV_XML_STRUCT_T {
    FILE *file;       // when set, output goes to this stream and the text fields stay unused
    char *text;       // XML text buffer; null until the first output
    uint32_t used;    // bytes written, without the terminating NUL
    int32_t capacity; // capacity of text; 0 until the first output
    int32_t indent;   // element depth, kept by the writers
    int32_t layout;   // layout mode of the writers
    int32_t reserved1;
    const char *tag; // tag of the document's buffers
    int32_t reserved2;
} CV_XML_STRUCT_T;

// New buffer of capacity zero bytes with reference count 1; null when memory is exhausted.
CVMARKUP_API char *CvMarkup_xml_alloc(uint32_t capacity, const char *tag);
// A shared buffer is copied into a new one (the old loses a reference); a sole holder's buffer is
// resized in place. Null when memory is exhausted, the old buffer then unchanged.
CVMARKUP_API char *CvMarkup_xml_realloc(char *text, uint32_t capacity, const char *tag);
CVMARKUP_API bool CvMarkup_xml_inc(char *text);
// Drops one reference and frees the buffer with the last; false for a pointer without the magic.
CVMARKUP_API bool CvMarkup_xml_free(char *text);

CVMARKUP_API uint32_t CvMarkup_xml_sprintf(CV_XML_STRUCT_T *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
CVMARKUP_API void CvMarkup_sprintf(CV_XML_STRUCT_T *doc, const char *format, ...) __attribute__((format(printf, 2, 3)));
// *out receives a new XML text buffer with a copy of the document's text; list is not used.
CVMARKUP_API void CvMarkup_SplitCompartments(CV_XML_STRUCT_T *doc, char **out, CV_KWLIST_STRUCT_T *list);

// Appends a, b and c to a growable tagged text (text null, used and capacity 0 at first).
CVMARKUP_API void CvMarkup_AddToString(char *&text, int32_t &used, int32_t &capacity, const char *a, const char *b,
                                       const char *c);
// Reads the whole stream into a tagged block, NUL-terminated; owned tells whether buffer is such a block.
// A stream past the allocator's bound leaves buffer null and capacity 0 (an owned block released).
CVMARKUP_API void CvMarkup_FileToBuf(FILE *stream, char *&buffer, uint32_t &capacity, int32_t &owned);
// Inserts into an XML text buffer behind the start tag that anchor begins (position 0) or at position,
// dropping cut bytes there. Returns the insertion point; 0 when the anchor is absent; -1 when its tag
// has no closing '>'.
CVMARKUP_API int32_t CvMarkup_InsertString(char *&text, int32_t &unused, const char *insertion, const char *anchor,
                                           int32_t position, int32_t cut);
