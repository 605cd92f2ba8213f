// Numbers, dates and times. A time value is an unsigned 64-bit number: below 719165 a day number
// (1 January 1970 is 719165), from 2678400 on seconds with 2678400 = 1970-01-01T00:00:00 UTC and
// leap seconds counted. Texts are converted in numbered date styles 21 to 36.
#pragma once

#include "cvmarkup/export.h"

#include <stdint.h>

// Date styles; the same numbers are the date data types of the parameter model.
enum {
    CV_DATE_YYYYMMDD = 21,    // 20100315
    CV_DATE_EXIF = 22,        // 2010:03:15 10:20:30
    CV_DATE_ISO_ZONE = 23,    // 2010-03-15T10:20:30+01:00
    CV_DATE_ISO = 24,         // 2010-03-15T10:20:30
    CV_DATE_ISO_DAY = 25,     // 2010-03-15
    CV_DATE_SLASHED_12H = 26, // 2010/03/15 10:20:30 AM
    CV_DATE_WEEKDAY = 27,     // written: Mon 03 15 2010 10:20:30 AM; read: Mon Mar 15 10:20:30 2010
    CV_DATE_WEEKDAY_HRS = 28, // written as 26; read: Mon Mar 15 10 hrs 20 min 30 2010
    CV_DATE_US_12H = 32,      // 03/15/2010 10:20:30 AM
    CV_DATE_MONTH_NAME = 33,  // 2010-Mar-15
    CV_DATE_MONTH_TIME = 34,  // Mar-15 10:20 AM
    CV_DATE_MONTH_DAY = 35,   // Mar-15-2010
    CV_DATE_MONTH_FULL = 36,  // Mar-15-2010 10:20:30 AM
};

// Zones: the text's local time is UTC + zone_hours:zone_minutes. The sign is carried by the hours; a zone
// whose minutes are negative (with hours 0 or negative) is west of UTC, so 0 and -30 is UTC-00:30 and -3
// with 30 or -30 both are UTC-03:30.
// 0 when the text does not match the style (styles outside 21..32 are never read).
CVMARKUP_API uint64_t CvMarkup_ParseDate(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes);
// As CvMarkup_ParseDate; with as_double set the result holds the bits of a double: the time value plus
// the fraction of a second that style 23 may carry.
CVMARKUP_API uint64_t ParseDate(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes,
                                int32_t as_double);
CVMARKUP_API double CvMarkup_ParseDateF(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes);

// Formats into out (size bytes, always NUL-terminated when size > 0) and returns out.
CVMARKUP_API char *CvMarkup_MakeDateA(uint64_t time, int32_t style, char *out, uint32_t size, int32_t zone_hours,
                                      int32_t zone_minutes);
// UTF-16 form (size in units); a text of 64 units or more becomes a single space.
CVMARKUP_API char16_t *CvMarkup_MakeDateW(uint64_t time, int32_t style, char16_t *out, uint32_t size,
                                          int32_t zone_hours, int32_t zone_minutes);

// The time value of now (or of the override); unless value_only, also its style-23 text in the zone.
CVMARKUP_API uint64_t CvMarkup_GetTimeString(char *out, uint32_t size, int32_t value_only, int32_t zone_hours,
                                             int32_t zone_minutes);
// Makes "now" a fixed value for scripted runs; 0 returns to the clock.
CVMARKUP_API void CvMarkup_SetOverrideNow(uint64_t time);

// Signed decimal number up to the first separator; returns the separator's index + 1.
CVMARKUP_API uint32_t CvMarkup_ParseDecimal(const char *text, int32_t *out);
// Signed decimal number ("0x" switches to hexadecimal), or hexadecimal with hexadecimal set.
// Returns the index of the stopping character, + 1 when that character is a separator.
CVMARKUP_API uint32_t CvMarkup_ParseInteger(const char *text, uint64_t *out, int32_t hexadecimal);
