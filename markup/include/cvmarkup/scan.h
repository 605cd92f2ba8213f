// Scanning and editing XML text in place: finding things outside quotes, reading and replacing one
// parameter element, cutting elements out, collecting contents and list items.
#pragma once

#include "cvmarkup/export.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"

#include <stdint.h>

// The platform's tree control model (cvplatform/tree_ctrl.h).
class CTreeCtrl;
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;

CVMARKUP_API int32_t CvMarkup_FindSubstring(char *text, char *needle);
// mode 0 skips quoted texts; mode 1 skips comments and stops (-1) at any quote; mode 2 skips nothing
// in single quotes and stops at a double quote.
CVMARKUP_API int32_t CvMarkup_FindNextUnquoted(char *text, int32_t start, char *target, int32_t mode);
CVMARKUP_API int32_t CvMarkup_FindUnquotedWhitespace(char *text, int32_t stop_at_gt);
// Position of the '>' that closes the element starting at position 0; -1 when there is none.
CVMARKUP_API int32_t CvMarkup_FindXmlEnd(char *text);
// 1: out is the de-escaped content (a tagged block); 0: another tag comes before the end tag; -1: no
// start tag precedes it.
CVMARKUP_API int32_t CvMarkup_GetContents(char *text, int32_t start, char *&out);
// What the two content scans return for content they cannot handle; no position or size is this value.
#define CV_MEASURE_FAILED INT32_MIN

// Copies character content from start into out, which holds room bytes (comments left out, CDATA
// unwrapped, a NUL behind). Returns the position of the end tag, or minus the position of a child
// element's '<'; CV_MEASURE_FAILED when the content and its NUL do not fit room.
CVMARKUP_API int32_t CvMarkup_ConstructContent(char *text, int32_t start, char *out, int32_t room);
// Bytes that CvMarkup_ConstructContent will scan; CV_MEASURE_FAILED for a "<![" that is no CDATA
// section, or when the measure does not fit an i32.
CVMARKUP_API int32_t CvMarkup_MeasureStringSize(char *text, int32_t start);
// mode 1: *out receives the element's content; mode 2: up to max_items rdf:li items are appended to items.
CVMARKUP_API int32_t CvMarkup_GetElementContents(char *text, char *name, char **out, CV_KWLIST_STRUCT_T *items,
                                                 int32_t mode, int32_t max_items, int32_t unused, char *tag);
// 0 found, 2 element missing, 1 end tag missing, -1 start tag unterminated, -2 content does not fit.
CVMARKUP_API int32_t CvMarkup_GetParam(char *text, char *name, char *out, int32_t size);
// Sets <name attributes>value</name> in an XML text buffer; a value not longer than the old one never
// moves the rest of the text. Returns 0, or 3 when the element has no end tag.
CVMARKUP_API int32_t CvMarkup_FixParam(char *&text, char *name, char *attributes, char *value, char *anchor);
// 0 cut out, 2 element missing, 1 end tag missing, 3 end tag unterminated.
CVMARKUP_API int32_t CvMarkup_Excise(char *text, char *name, int32_t any_prefix);
// 0 inserted, 1 element or sequence end missing.
CVMARKUP_API int32_t CvMarkup_AddHistoryEntry(char *&text, char *element, int32_t unused, char *entry);
// Writes an XML comment listing the readable strings of n bytes of data at cursor in an XML text buffer.
CVMARKUP_API char *CvMarkup_ExtractComment(const uint8_t *data, char *&cursor, char *&buffer, uint32_t &capacity,
                                           uint32_t n);
// Lists every element of the document's text from start as a tree item under parent, named by its local
// name (at most 64 characters), children below their element, items expanded. flag is not used.
// Returns the number of items inserted; -1 without a document or tree.
CVMARKUP_API int32_t CvMarkup_XmlToTree(CV_XML_STRUCT_T *doc, CTreeCtrl *tree, HTREEITEM parent, int32_t start,
                                        int32_t flag);
