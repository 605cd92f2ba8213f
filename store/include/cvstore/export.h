// Export macro of CvStore: every export has C linkage and default visibility; everything else is hidden.
#pragma once

#ifdef __cplusplus
#define CVSTORE_EXTERN_C extern "C"
#else
#define CVSTORE_EXTERN_C
#endif

#define CVSTORE_API CVSTORE_EXTERN_C __attribute__((visibility("default")))
