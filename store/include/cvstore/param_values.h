// Parameter values as text: the 64-bit value of a parameter keyword's tag parsed from metadata text
// (with a guess of the type for a parameter that has none yet), formatted back, its standard UTF-16
// string, decimal numbers, and the adding of a keyword with its parsed value to an image's tag list.
//
// A value's meaning depends on the parameter type: a date is a CvMarkup time value; integers are the
// number; a text is the address of a tagged UTF-8 block (even) or a string-vault reference (odd); a
// rational holds the signed numerator in the high 32 bits and the denominator minus one in the low 32
// bits; a float holds the bits of a double; a choice is the chosen keyword; polygon and gps are the
// address of a tagged block of doubles. Blocks belong to the tag list that receives them.
//
// None takes the store lock but CvDbE_GetAllParamValues: the callers that touch node records run inside it.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Parameter type codes.
enum {
    CV_PT_NONE = 0,
    CV_PT_DATE = 1,
    CV_PT_S_INTEGER = 2,
    CV_PT_US_INTEGER = 3,
    CV_PT_TEXT = 4,
    CV_PT_RATIONAL = 9,
    CV_PT_FLOAT = 10,
    CV_PT_OPAQUE = 11,
    CV_PT_CHOICE = 12,
    CV_PT_POLYGON = 13,
    CV_PT_GPS = 14,
};

// Data type codes that the conversions look at; 21 to 28 are also the date formats.
enum {
    CV_DT_NONE = 0,
    CV_DT_BYTE = 1,
    CV_DT_ASCII = 2,
    CV_DT_SHORT = 3,
    CV_DT_LONG = 4,
    CV_DT_RATIONAL = 5,
    CV_DT_UNDEFINED = 7,
    CV_DT_SSHORT = 8,
    CV_DT_SLONG = 9,
    CV_DT_DOUBLE = 12,
    CV_DT_UNICODE = 14,
    CV_DT_ESCAPED_XML = 15,
    CV_DT_ESCAPED_UNICODE_XML = 16,
    CV_DT_TEXT = 17,
    CV_DT_STRUCT = 18,
    CV_DT_LANG = 20,
    CV_DT_BINARY = 29,
    CV_DT_URL = 30,
};

// Bits of the result-flags word of CvDb_AddParamValueToTags.
enum {
    CV_ADD_CHOICE_WITHOUT_VALUE = 0x1,
    CV_ADD_OTHER_VALUE_PRESENT = 0x2,
};

// The value of text by *param_type and *data_type. With guess set, a parameter without a type gets one
// from the text and a typed one may be widened (both written back). choice_root is the keyword below
// which choice values are looked up by name. Text, gps and polygon values are new blocks with the given
// tag. parse_state is the reader's state or null. 0 when the text does not read (an unparseable date, an
// unknown choice); an integer, rational, float or gps text that does not read as its type is refused:
// *param_type becomes 0 and the value is 0.
CVSTORE_API uint64_t CvDbu_MakeParamFromString(const char *text, uint32_t choice_root, int32_t *param_type,
                                               int32_t *data_type, int32_t guess, const char *tag, void *parse_state);
// Reads an optionally signed decimal number into *number; returns the characters read with one separator
// counted, so that the next number starts there. 0 for a null text.
CVSTORE_API int32_t CvDbu_ParseDecimal(const char *text, int32_t *number);
CVSTORE_API int32_t CvDbu_ParseDecimalU(const char16_t *text, int32_t *number);
// Formats value into buffer (size bytes, always terminated when something is written).
CVSTORE_API void CvDbu_MakeParamToString(int32_t param_type, int32_t data_type, uint64_t value, char *buffer,
                                         uint32_t size);
// The standard UTF-16 string of a value text into buffer (size characters; give at least the larger of
// 512 and the text length + 9). Returns 1 when the text was taken as free text, else 0; *no_value (may
// be null) is set when there is no value to show.
CVSTORE_API int32_t CvDb_MakeStandardString(uint32_t keyword, uint32_t choice_root, int32_t *param_type,
                                            int32_t *data_type, char16_t *buffer, uint32_t size, const char *text,
                                            int32_t *no_value, void *parse_state);
// Adds tag keyword K with the value parsed from text (or the chosen value keyword when text is null)
// under parent position to the tag list; parameter is P, whose types K's value may set. *position gets
// the new tag's position, -1 when refused for its type (it is left alone when nothing is added for
// another reason: an unreadable value, a value already there). *result_flags gets the CV_ADD_ bits. A
// text, gps or polygon value appended is a block the tag list owns.
CVSTORE_API void CvDb_AddParamValueToTags(intptr_t ignored, const char *text, uint32_t value_keyword,
                                          int32_t parent_position, int32_t reject, CV_TAGS_T *tags, uint32_t parameter,
                                          uint32_t keyword, int32_t *position, int32_t *list_index,
                                          uint32_t *result_flags, void *parse_state);
// 1 when the tag list holds keyword with an equal value under parent_position, else 0.
CVSTORE_API int32_t CvDb_TagValuePresent(uint32_t keyword, int32_t parent_position, uint64_t value, CV_TAGS_T *tags);

// Option of CvDbE_GetAllParamValues: sort the texts byte-wise and keep one of each.
enum { CV_ALL_VALUES_DISTINCT = 0x1 };
// Empties values and fills it with every value that the images carry for the parameter of node: for a
// text parameter a new tagged copy ("parc", the caller frees it) of each resident text as a key, texts
// still in the string vault left out; for other types the 64-bit values themselves. With
// CV_ALL_VALUES_DISTINCT a text parameter's texts come sorted and without repeats. Takes the store lock.
CVSTORE_API void CvDbE_GetAllParamValues(perTreenode *node, CV_KWLIST_STRUCT_TP *values, int32_t options);
