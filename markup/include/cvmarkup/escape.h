// Keywords from free text, XML escaping and de-escaping, and the test for bytes that XML text may not hold.
#pragma once

#include "cvmarkup/export.h"

#include <stdint.h>

// Writes the keyword made from text into out (len + 1 bytes, len at most 64) as UTF-8. A text starting
// with a digit gets "Code_" (code_prefix set) or "Number_" in front.
CVMARKUP_API void CvMarkup_KeywordizeW(char *out, const char16_t *text, uint32_t len, int32_t code_prefix,
                                       int32_t unused);
// The same from UTF-8; with stop_at_delimiter the text ends at the first NUL, ':', space, '>', '=', CR,
// LF, TAB or '/'. An empty result becomes "x" when len is not 0.
CVMARKUP_API void CvMarkup_KeywordizeA(char *out, const char *text, uint32_t len, int32_t code_prefix,
                                       int32_t stop_at_delimiter);

// Escapes len bytes of text (len 0: up to its NUL). With *out null a tagged block of 8n + 2 bytes is
// made; otherwise *out has room for len bytes. Returns bit 0 when some character other than '&' was
// escaped, bit 1 when an '&' was. With measure_only nothing is written. When the new block would pass
// the allocator's bound, *out stays null, the last error is set and 0 is returned.
CVMARKUP_API int32_t CvMarkup_DoEscaping(int32_t mode, char **out, const char *text, int32_t unused, uint32_t len,
                                         int32_t measure_only, const char *tag);
CVMARKUP_API void CvMarkup_EscapeXMLStringA(char **out, const char *text, int32_t unused, uint32_t len,
                                            const char *tag);
CVMARKUP_API void CvMarkup_EscapeXMLStringEA(char **out, const char *text, int32_t unused, uint32_t len,
                                             const char *tag);
// The output is UTF-8.
CVMARKUP_API void CvMarkup_EscapeXMLStringW(char **out, const char16_t *text, int32_t unused, uint32_t len,
                                            const char *tag);
// 0: can be written as it is; 2: needs escaping; 1: holds a broken character reference.
CVMARKUP_API int32_t CvMarkup_NeedsEscapingA(const char *text);
CVMARKUP_API int32_t CvMarkup_NeedsEscapingW(const char16_t *text);

// One byte as XML text at *cursor, only when it fits room with its NUL; the cursor moves past it.
CVMARKUP_API void CvMarkup_EscapeXmlCharA(uint8_t byte, int32_t room, char **cursor);
// A UTF-16 unit as its low byte then its high byte, each escaped as by CvMarkup_EscapeXmlCharA.
CVMARKUP_API void CvMarkup_EscapeXmlCharL(uint16_t unit, int32_t room, char **cursor);
// Byte-wise escaping of UTF-16 text, its terminating unit included.
CVMARKUP_API void CvMarkup_EscapeXmlStringLW(char *out, int32_t room, const char16_t *text, int32_t unused);
// Byte-wise escaping of the UTF-16 form of a UTF-8 text, without the terminating unit.
CVMARKUP_API void CvMarkup_EscapeXmlStringLA(char *out, int32_t room, const char *text, int32_t unused);

// De-escapers: with *out null (or room 0) the output is a new tagged block with the caller's tag.
// Returns the bytes written, NUL included.
CVMARKUP_API int32_t CvMarkup_DeEscapeTextA(int32_t unused, char **out, const char *text, int32_t room,
                                            const char *tag);
// Returns the UTF-16 units written, terminator included; 0 when the conversion fails.
CVMARKUP_API int32_t CvMarkup_DeEscapeTextW(int32_t unused, char16_t **out, const char *text, int32_t room,
                                            const char *tag);
// Decodes byte-wise escaped UTF-16 (CvMarkup_EscapeXmlStringLW). Returns 0.
CVMARKUP_API int32_t CvMarkup_DeEscapeTextLW(int32_t unused, char16_t **out, const char *text, int32_t room,
                                             const char *tag);
// As CvMarkup_DeEscapeTextLW, the result as UTF-8. Returns its length + 1; 0 when nothing was decoded.
CVMARKUP_API int32_t CvMarkup_DeEscapeTextLA(int32_t unused, char **out, const char *text, int32_t room,
                                             const char *tag);
// Returns 0.
CVMARKUP_API int32_t CvMarkup_DeEscapeText0(int32_t unused, char **out, const char *text, int32_t room,
                                            const char *tag);

// True when each of the n bytes is TAB, LF, CR or 0x20..0x7F.
CVMARKUP_API bool CvMarkup_ValidXmlChars(const char *bytes, uint32_t n);
// De-escapes value and writes the base64 form of the result, its NUL included, into out. Returns 1.
CVMARKUP_API int32_t CvMarkup_NeedsBinhex(const char *value, char *out);
