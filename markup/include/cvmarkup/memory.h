// Tagged memory: every block that crosses a library boundary carries a four-character tag before and
// after its data, so a free can recognise its own blocks and notice writes past their end.
// Also the library's log root.
#pragma once

#include "cvmarkup/export.h"

#include <stddef.h>
#include <stdint.h>

// Zero-filled block of count x size bytes (count and size taken as unsigned 32-bit, multiplied without
// wrapping). A size over INT32_MAX gives null with ERROR_NOT_ENOUGH_MEMORY as the last error; exhausted
// memory ends the process with exit code 1.
CVMARKUP_API void *CvMarkup_Calloc(int32_t count, int32_t size, const char *tag);
// The same for sizes computed in size_t, which are never cut to 32 bits on the way.
CVMARKUP_API void *CvMarkup_CallocN(size_t count, size_t size, const char *tag);
// Resizes a block (or allocates one when data is null); added bytes are zero. A size over the bound
// gives null and leaves the block as it was.
CVMARKUP_API void *CvMarkup_Realloc(void *data, int32_t count, int32_t size, const char *tag);
// Releases the block when both tags check, nulls *address in every case, returns the recorded size.
CVMARKUP_API int32_t CvMarkup_Free(void **address);
// measure_only: return the size and touch nothing; else free after checking the head tag only.
CVMARKUP_API uint32_t CvMarkup_FreeC(void **address, int32_t measure_only);
CVMARKUP_API uint32_t CvMarkup_GetUsedSpace(void *data);
// Lowers the largest block size (at most INT32_MAX) and returns the previous bound. For tests, which
// reach the size checks this way without allocating gigabytes.
CVMARKUP_API size_t CvMarkup_SetBlockLimit(size_t limit);

CVMARKUP_API int32_t CvMarkup_SetLogRoot(const char *folder);
CVMARKUP_API const char *CvMarkup_GetLogRoot(void);
CVMARKUP_API const char16_t *CvMarkup_GetLogRootW(void);
CVMARKUP_API void CvMarkup_FreeStorage(void);
CVMARKUP_API void CvMarkup_FreeSSL(void);

#ifdef __cplusplus
// Typed convenience for C++ callers: CvMarkupFree(p) for any T* p.
template <typename T> inline int32_t CvMarkupFree(T *&p) {
    void *v = const_cast<void *>(static_cast<const void *>(p));
    const int32_t n = CvMarkup_Free(&v);
    p = nullptr;
    return n;
}
#endif
