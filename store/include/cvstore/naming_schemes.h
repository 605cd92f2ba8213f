// File-naming schemes applied to one file: the XML reader builds the file's new path from the scheme's
// parts. Scheme files are shared between users, so every part that comes from the scheme or from the
// picture's metadata is cleaned before it joins the path (no separators, NUL or control characters, no
// leading dots, no ".."), and an accepted path must lie under the library root.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

// The path under construction, the caller's record. The reader takes it from parameter 9 of the text or
// file entry when it reads a scheme in kind 8.
typedef struct CV_FNS_PATH_STRUCT_T {
    char16_t *path;                   // the caller's buffer, kept NUL-ended
    int32_t length;                   // characters used
    int32_t capacity;                 // characters in the buffer, the NUL included
    char16_t separator;               // folder separator; 0 means '/'
    const char16_t *root;             // the library root path
    const char *extension;            // the file's extension without the dot, or null
    CV_KWLIST_STRUCT_T *paths;        // accepted paths: UTF-16 tagged blocks ("fnsp") as keys, value 1
    CV_KWLIST_STRUCT_T *param_values; // values computed by fns_compute_param_value, the same way
} CV_FNS_PATH_STRUCT_T;

// The record behind an item of a scheme tree (the reader in kind 4 makes them as tagged blocks "fnsi"
// whose texts are tagged blocks too; the tree's owner frees them). The item's image is the element kind.
typedef struct CV_SCHEME_ITEM_T {
    char *pointer_dest; // UTF-8, or null
    intptr_t reserved;
    int32_t kind; // 1 an XSLT text is given, 2 a left-string count, 3 a right-string count, else 0
    char *xslt;   // UTF-8, or null
    int32_t make_red;
    int32_t string_count;
    char16_t *string;
    char16_t *comparison;
} CV_SCHEME_ITEM_T;

#ifdef __cplusplus
extern "C" {
#endif

// The path building of the reader's scheme elements, kept inside the store.

// Writes the cleaned form of text (length characters, or up to its NUL when length < 0) into out
// (capacity characters, NUL-ended) and returns its length: separators ('/', '\\' and the given one), NUL
// and control characters are dropped, runs of dots are reduced to one, and leading dots and blanks go.
int32_t CvDb_FnsCleanComponent(const char16_t *text, int32_t length, char16_t separator, char16_t *out,
                               int32_t capacity);

// Appends the library root and a separator after it unless the path already ends with one. 0 when it
// does not fit (nothing is appended), else 1.
int32_t CvDb_FnsAppendRoot(CV_FNS_PATH_STRUCT_T *path);
// Appends the separator unless the path is empty or already ends with it. 0 when it does not fit.
int32_t CvDb_FnsAppendSeparator(CV_FNS_PATH_STRUCT_T *path);
// Appends the cleaned component when it fits with spare characters left over; 0 (nothing appended)
// when it does not. A component that cleaning empties appends nothing and returns 1.
int32_t CvDb_FnsAppendComponent(CV_FNS_PATH_STRUCT_T *path, const char16_t *text, int32_t length, int32_t spare);
// 1 when path lies under root: it starts with root and a separator, and no component of the rest is
// empty, "." or "..".
int32_t CvDb_FnsPathUnderRoot(const char16_t *path, const char16_t *root, char16_t separator);
// Ends the path: unless to_param_values is set, "." and the extension are appended (8 characters must be
// left over, else no path is added at all). A path that does not lie under the root is not added. The
// path is copied into a new text added to paths, or to param_values with to_param_values set. Returns 1
// when a text was added, else 0.
int32_t CvDb_FnsAcceptPath(CV_FNS_PATH_STRUCT_T *path, int32_t to_param_values);

#ifdef __cplusplus
}
#endif
