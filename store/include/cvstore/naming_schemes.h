// File-naming schemes applied to one file: the XML reader builds the file's new path from the scheme's
// parts. Scheme files are shared between users, so every part that comes from the scheme or from the
// picture's metadata is cleaned before it joins the path (no separators, NUL or control characters, no
// leading dots, no ".."), and an accepted path must lie under the library root.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/store_dumps.h"

#include <stddef.h>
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

// A digested naming pattern, the caller's record (zeroed before the first digest). Its arrays and
// texts are tagged blocks that the caller frees: texts ("fnsp"), destinations and flags ("fnsk"), and each
// destination list with its arrays.
typedef struct CV_FNS_ELEMENT_LIST_T {
    char **texts;                      // a constant's literal, or a tag element's whole source text
    CV_KWLIST_STRUCT_T **destinations; // null for a constant; the keywords a tag element's path leads to
    int32_t *flags;                    // CV_FNS_* flags in force when the element was read
    int32_t capacity;
    int32_t count;
} CV_FNS_ELEMENT_LIST_T;

// The candidate names of one file, the caller's record (count 0 at first); names are tagged UTF-8 blocks
// ("ns12") that the caller frees.
typedef struct CV_FNS_NAME_LIST_T {
    int32_t count;
    int32_t capacity;
    uint32_t reserved;
    char **names;
} CV_FNS_NAME_LIST_T;

#ifdef __cplusplus
// The main program allocates both records and reads them by layout.
static_assert(offsetof(CV_FNS_ELEMENT_LIST_T, destinations) == sizeof(void *));
static_assert(offsetof(CV_FNS_ELEMENT_LIST_T, flags) == 2 * sizeof(void *));
static_assert(offsetof(CV_FNS_ELEMENT_LIST_T, capacity) == 3 * sizeof(void *));
static_assert(offsetof(CV_FNS_ELEMENT_LIST_T, count) == 3 * sizeof(void *) + 4);
static_assert(offsetof(CV_FNS_NAME_LIST_T, reserved) == 8);
static_assert(offsetof(CV_FNS_NAME_LIST_T, names) == (sizeof(void *) == 8 ? 16 : 12));
#endif

// Element flags. Digits set 1 << digit, so 0x40 to 0x200 and "#" (0x400) are carried without a meaning.
enum {
    CV_FNS_OPTIONAL = 0x1,     // "0": a tag element without a value is skipped
    CV_FNS_MULTIPLY = 0x2,     // "1": several values give one name per combination
    CV_FNS_NO_JOIN = 0x4,      // "2": several values are not joined
    CV_FNS_JOIN = 0x8,         // "3": several values are joined, each after a blank
    CV_FNS_FILE_NAME = 0x10,   // "4": the constant stands for the file name
    CV_FNS_FOLDER = 0x20,      // "5": the constant stands for the image's folder
    CV_FNS_HASH = 0x400,       // "#"
    CV_FNS_EXTENSION = 0x1000, // no character: a missing value always fails; last, the name ends "." + extension
    CV_FNS_SLASH = 0x2000,     // "/" or "\\": joined with "/"
    CV_FNS_DASH = 0x4000,      // "-": joined with "-"
    CV_FNS_UNDERSCORE = 0x8000 // "_": joined with "_"
};

// Failures of CvDb_DigestFileNamingSpec and CvDb_MakeFilename.
enum {
    CV_FNS_BAD_CONSTANT = -1,  // null text, or a single quote as the last character
    CV_FNS_BAD_TAG = -2,       // a double quote as the last character
    CV_FNS_BAD_PATH = -3,      // a tag element whose second quoted part is missing or not closed
    CV_FNS_MISSING_TAG = -4,   // the image lacks a destination of an element with CV_FNS_EXTENSION
    CV_FNS_MISSING = -5,       // the image lacks a destination of an element without CV_FNS_OPTIONAL
    CV_FNS_NO_VALUES_TAG = -6, // a carried destination without values, element with CV_FNS_EXTENSION
    CV_FNS_NO_VALUES = -7      // a carried destination without values, element without CV_FNS_OPTIONAL
};

#ifdef __cplusplus
extern "C" {
#endif

// Digests a naming pattern into the element list: 'literal' is a constant, "ns":"path" a tag
// element (ns "~": the path is a pointer destination below root; otherwise ns is a namespace URI of
// any version, searched with text), digits and "#" add flags, "/", "\\", "-" and "_" set the joiner and
// clear the flags; every other character is ignored. Returns the flags in force at the end (0 or more)
// or a CV_FNS_BAD_* failure; elements stored before a failure stay in the list.
CVSTORE_API int32_t CvDb_DigestFileNamingSpec(const char *pattern, CV_FNS_ELEMENT_LIST_T *elements, const char *text,
                                              uint32_t root);
// Builds the candidate names of one image from the element list and the image's slot tree (slot_count
// slots) into names: tag values are friendly names in language, constants, values and the file name each
// one cleaned component, the folder joined whole. A name is relative or starts with folder. Returns 0 or
// a CV_FNS_MISSING* / CV_FNS_NO_VALUES* failure, which leaves the names built so far.
CVSTORE_API int32_t CvDb_MakeFilename(void *unused, const CV_FNS_ELEMENT_LIST_T *elements,
                                      const CV_DBTREE_STRUCT_T *tree, uint32_t slot_count, CV_FNS_NAME_LIST_T *names,
                                      const char *folder, const char *file_name, const char *extension,
                                      const char *language);
// Writes the scheme item and its subtree as cvfns elements into doc, indented by doc's layout. The items'
// images give the element kinds (1 to 12) and their data point to CV_SCHEME_ITEM_T records; an item of
// another image writes only its children.
CVSTORE_API void CvDbE_SaveScheme(CTreeCtrl *tree, HTREEITEM item, CV_XML_STRUCT_T *doc);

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
