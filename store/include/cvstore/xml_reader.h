// The store's XML reader: vocabularies, language packs, tag sets, saved searches, listings and the
// metadata of media files are all read by one table-driven reader into the keyword store. Results are
// positions: > 0 success (the position reached), <= 0 failure (minus the failure position).
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>
#include <stdio.h>

class CTreeCtrl;
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;

// A growable list of UTF-16 error texts (tagged blocks) that the list owns.
// One entry of a forum list as the reader appends it to the caller's list (the key of the entry; the
// caller frees the record and its text, both tagged blocks).
typedef struct CV_FORUM_ITEM_T {
    int32_t id;
    int32_t order;
    int32_t age;
    int32_t mod_user_id;
    int32_t topic_author_id;
    int32_t topic_replies;
    uint64_t topic_post_date; // only the low 32 bits are filled
    uint64_t topic_last_post_date;
    char user_name[9]; // left empty
    char16_t *text;
} CV_FORUM_ITEM_T;

// Reading modes of the text reader (its reading_mode). 0 reads a text with the prefixes it declares. Any
// other mode first binds the prefix "cv" to the own vocabulary and restarts the counting of list items at
// every rdf:Bag; CV_READ_REACQUIRE moreover skips every keyword element whose enclosing parameter is not
// marked reacquire. Replaying edits into a tree, modes 1, 5 and 7 give the items made their state.
// CV_READ_MEDIA_FILE is the mode of a media file's compartments read into the catalogue.
#define CV_READ_MEDIA_FILE 2
#define CV_READ_REACQUIRE 17

typedef struct CV_ERROR_STRUCT_T {
    char16_t **items;
    int32_t count;
    int32_t capacity;
} CV_ERROR_STRUCT_T;

#ifdef __cplusplus
extern "C" {
#endif

// Appends the text (a tagged block, owned by the list from then on) to the error list.
CVSTORE_API void CvDbu_AddSingleErrorW(char16_t *text, CV_ERROR_STRUCT_T *errors, const char *tag);
// Appends a UTF-16 copy of the UTF-8 text to the error list.
CVSTORE_API void CvDbu_AddSingleErrorA(const char *text, CV_ERROR_STRUCT_T *errors, const char *tag);
// Frees the texts and the item array of the list and empties it; returns the number of bytes freed.
CVSTORE_API int32_t CvDbu_FreeErrorList(CV_ERROR_STRUCT_T *errors);
// Adds the translated report of a reader failure (minus the position in text) to the error list.
CVSTORE_API void CvDb_AddXmlParseError(int32_t failure, const char *text, const char16_t *file_name,
                                       CV_ERROR_STRUCT_T *errors, const char *tag);

// Reads a whole open file. The unnamed words are handed to the element handlers unchanged.
CVSTORE_API int32_t CvDbE_ProcessXMLFile(int32_t kind, FILE *file, CTreeCtrl *tree, HTREEITEM item, intptr_t p5,
                                         intptr_t p6, const char16_t *document_name, intptr_t p8, intptr_t p9,
                                         CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12, intptr_t p13,
                                         intptr_t p14, intptr_t p15, intptr_t p16, intptr_t p17, intptr_t p18,
                                         intptr_t p19, int32_t load_passes, intptr_t p21, intptr_t p22, intptr_t p23,
                                         intptr_t p24, intptr_t p25, intptr_t p26, intptr_t p27, intptr_t p28,
                                         const char *language_code, intptr_t p30);

// Reads a NUL-ended, writable UTF-8 text (recovery blanks bad elements in place); takes the store lock.
// The list to fill (a CV_KWLIST_STRUCT_T) is p8: kind 6 appends forum entries (CV_FORUM_ITEM_T keys), kind
// 14 the listed file names (texts).
CVSTORE_API int32_t CvDbE_ProcessXMLString(
    char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind, const char16_t *document_name,
    uint32_t image, intptr_t p8, intptr_t p9, CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12,
    int32_t reading_mode, intptr_t p14, intptr_t p15, intptr_t p16, const char16_t *language, const char *language_code,
    CV_KWLIST_STRUCT_T *uris, int32_t load_passes, intptr_t p21, void *track_record, intptr_t p23, intptr_t p24,
    intptr_t p25, intptr_t p26, intptr_t p27, intptr_t p28, intptr_t p29, intptr_t p30, intptr_t p31, intptr_t p32,
    uint32_t options, intptr_t p34, intptr_t p35, const char *strings_language, intptr_t p37, void *media_record,
    intptr_t p39);

// The text reader for callers that hold the store lock; parameters 34 and 35 of the text reader are
// exchanged and the languages keyword of the application vocabulary follows them.
CVSTORE_API int32_t CvDbE_ProcessXmlPacket(
    char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind, const char16_t *document_name,
    uint32_t image, intptr_t p8, intptr_t p9, CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12,
    int32_t reading_mode, intptr_t p14, intptr_t p15, intptr_t p16, const char16_t *language, const char *language_code,
    CV_KWLIST_STRUCT_T *uris, int32_t load_passes, intptr_t p21, void *track_record, intptr_t p23, intptr_t p24,
    intptr_t p25, intptr_t p26, intptr_t p27, intptr_t p28, intptr_t p29, intptr_t p30, intptr_t p31, intptr_t p32,
    uint32_t options, intptr_t p35, intptr_t p34, uint32_t languages, const char *strings_language, intptr_t p37,
    void *media_record, intptr_t p39);

// The short form of the text reader for the other programs: parameters 1 to 15 are those of the text
// reader, 16 is not used, 17, 18 and 19 become its parameters 16, 35 and 39; the rest is filled with
// the URI list "No Uri", the language "en" and one load pass.
CVSTORE_API int32_t CvDb_PortProcessXMLStringW(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                                               const char16_t *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                                               CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12,
                                               int32_t reading_mode, intptr_t p14, intptr_t p15, intptr_t unused,
                                               intptr_t p17, intptr_t p18, intptr_t p19);
// The same with the document name in UTF-8.
CVSTORE_API int32_t CvDb_PortProcessXMLStringA(char *text, CTreeCtrl *tree, HTREEITEM item, intptr_t p4, int32_t kind,
                                               const char *document_name, uint32_t image, intptr_t p8, intptr_t p9,
                                               CV_ERROR_STRUCT_T *errors, void *search_context, intptr_t p12,
                                               int32_t reading_mode, intptr_t p14, intptr_t p15, intptr_t unused,
                                               intptr_t p17, intptr_t p18, intptr_t p19);

// Reads one item of text at position with the caller's prefix list and reading state (a
// CV_PARSESTATE_T of the store's own handlers, which carries the kind word); takes the store lock.
CVSTORE_API int32_t CvDb_LockedGetXMLElement(intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4, char *text,
                                             int32_t position, intptr_t p7, intptr_t p8, CTreeCtrl *tree, intptr_t p10,
                                             intptr_t p11, CV_PREFIX_URILIST_STRUCT_T *prefixes, intptr_t p13,
                                             intptr_t p14, void *parse_state);

// Frees the element name index (built again on its next use) and returns the bytes it held; with
// measure_only set it only returns the bytes.
CVSTORE_API uint32_t CvDb_FreeElementParser(int32_t measure_only);

#ifdef __cplusplus
}
#endif
