// Export macro of CvMarkup: every export has C linkage and default visibility.
#pragma once

#ifdef __cplusplus
#define CVMARKUP_EXTERN_C extern "C"
#else
#define CVMARKUP_EXTERN_C
#endif

#define CVMARKUP_API CVMARKUP_EXTERN_C __attribute__((visibility("default")))
