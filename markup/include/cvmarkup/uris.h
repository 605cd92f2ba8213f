// Vocabulary URIs and user bases. Every vocabulary is named by a URI under the vocabulary base:
//   {base}/{p0}/{p1}/{p2}{p3}/{prefix}/{name}_{major:02}_{minor:03}.cvtv[m|q]
// where p0..p3 are the owner prefix's first four characters ('_' where it is shorter). A user base is
// the same folder part with a trailing slash ({base}/cv/ for the built-in prefix "cv").
#pragma once

#include "cvmarkup/export.h"
#include "cvmarkup/kwlist.h"

#include <stdint.h>

// The vocabulary base: the host that serves the vocabularies, path "/xml", no trailing slash.
#define CV_VOCABULARY_BASE "http://www.corvane.example/xml"
// Prefix of the system's own vocabularies, and the prefix and name of the core vocabulary.
#define CV_BUILTIN_PREFIX "cv"
#define CV_CORE_PREFIX "cvinc"
#define CV_CORE_NAME "cv"

// Kind codes of vocabulary URIs (by the letter after ".cvtv").
enum { CV_URI_VOCABULARY = 0, CV_URI_MODULE = 1, CV_URI_QUALIFIER = 2 };

// Adds the user base of prefix to bases (keys: tagged texts, values: 0 or a tagged text) when absent;
// with to_front, moves it to index 0. Returns 0.
CVMARKUP_API int32_t CvMarkup_MakeUriBase(const char *prefix, CV_KWLIST_STRUCT_T *bases, int32_t to_front);
// Writes the vocabulary URI; kind is 0, 'm' or 'q'. Returns 1 (writing nothing) when out_size is not
// larger than the lengths of prefix, name and the base + 36, else 0.
CVMARKUP_API int32_t CvMarkup_MakeUri(const char *prefix, const char *name, int32_t major, int32_t minor, char *out,
                                      int32_t out_size, char kind);
// 1 for a vocabulary URI of the scheme, with the index of the '_' before the minor version, the
// versions, the name and user (65-byte outputs; name "" and user "cv" otherwise) and the kind code.
CVMARKUP_API int32_t CvMarkup_GetURIInfo(const char *uri, int32_t &minor_position, int32_t &minor, int32_t *major,
                                         char *name, char *user, int32_t *kind);
// out (65 bytes): the prefix folder of a vocabulary URI, "cv" for any other text.
CVMARKUP_API void CvMarkup_GetUserName(const char *uri, char *out);
// 1 when b can stand for a: equal, or the same vocabulary, major version and kind with a newer minor.
CVMARKUP_API int32_t CvMarkup_CompatibleURI(const char *a, const char *b);
// Index of the first base that uri starts with; -1 for another URI under the vocabulary base; the
// number of bases for a URI outside it.
CVMARKUP_API int32_t CvMarkup_IsUserOwned(const char *uri, CV_KWLIST_STRUCT_T *bases);
// out (size bytes): the user name of base i (its last folder), empty when there is none.
CVMARKUP_API void CvMarkup_GetUsernameI(CV_KWLIST_STRUCT_T *bases, int32_t i, char *out, uint32_t size);
// Index of the base whose user name is user; -1 when none.
CVMARKUP_API int32_t CvMarkup_GetMatchingUri(CV_KWLIST_STRUCT_T *bases, const char *user);
// Adds the bases of the user names of a setting "name,(value),name,(value)"; a value in parentheses
// becomes the value of its name's base.
CVMARKUP_API void CvMarkup_GetAdditionalUsernames(CV_KWLIST_STRUCT_T *bases, const char *setting);
// out (size bytes): a + '_' + b, then number unless 0; parts longer than 28 characters are cut to 28
// when the whole would exceed 64 characters.
CVMARKUP_API void CvMarkup_MakeCombinedPrefix(const char *a, const char *b, char *out, uint32_t size, int32_t number);
