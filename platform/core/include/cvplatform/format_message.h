// The system's text of the error codes that lasterror.h lists, as FormatMessageW gives it.
#pragma once

#include "cvplatform/lasterror.h"

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM is served, in English whatever the language asked for: writes the text
// of `dwMessageId` with a terminating NUL into `lpBuffer` (nSize units) and returns its length. 0 with
// the last error set when the code is unknown (ERROR_MR_MID_NOT_FOUND), the buffer too small
// (ERROR_INSUFFICIENT_BUFFER) or the request is not served (ERROR_INVALID_PARAMETER).
extern "C" DWORD FormatMessageW(DWORD dwFlags, const void *lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                LPWSTR lpBuffer, DWORD nSize, void *Arguments);
