// Small exports for the main program's panes: the file-naming schemes of the application vocabulary, the
// namespaces under a URI base, a bit summary of one node, and the line number of a text position.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"
#include "cvstore/xml_reader.h"

#include <stdint.h>

class CComboBox;

// Bits of the node summary of CvDbE_GetNodeFlags.
enum : uint32_t {
    CV_NODESUM_BAD_RECORD = 0x1,
    CV_NODESUM_CHANGE_40000 = 0x2,
    CV_NODESUM_CHANGE_1000 = 0x4,
    CV_NODESUM_ROOT = 0x8,
    CV_NODESUM_ROOT_OR_ROOT_OF_EQUIVALENT = 0x10,
    CV_NODESUM_PARAMETER = 0x20,
    CV_NODESUM_DISCOVERED = 0x40,
    CV_NODESUM_NO_REEMBED = 0x80,
    CV_NODESUM_DISCOVERED_EQUIVALENT = 0x100,
    CV_NODESUM_USER_BASE = 0x200,
    CV_NODESUM_NOT_USER_BASE = 0x400,
    CV_NODESUM_ROOT_NO_REEMBED = 0x800,
    CV_NODESUM_ROOT_REEMBED = 0x1000,
    CV_NODESUM_GRABSA = 0x2000,
    CV_NODESUM_TAKESA = 0x4000,
    CV_NODESUM_HASA = 0x8000,
    CV_NODESUM_NODE_TEXT = 0x10000,
    CV_NODESUM_FLAG2_8000 = 0x40000,
    CV_NODESUM_FLAG2_8000_DISCOVERED = 0x80000,
    CV_NODESUM_OWNED_BASE = 0x100000,
};

// One line of the own-compartment display list; every text is a tagged UTF-8 block or null. Consecutive
// records of one namespace share the namespace name's block, so it is freed once per run of records.
typedef struct CV_XML_LIST_ENTRY_T {
    char *namespace_name; // friendly name of the tag keyword's namespace root
    char *friendly_name;  // friendly name of the tag keyword
    char *value;          // the tag's value as text
    char *node_text;      // the keyword's node text, trimmed and de-escaped, or null
} CV_XML_LIST_ENTRY_T;

// Reads own-compartment metadata text into a fresh tag list and appends one record per tag (from the
// second) to *records (made with room for 10 when null; grown as needed), counting up *count. With
// first_part_only a node text ends after its first full stop. Returns the number of tags read (the first
// included); 0 for a null text or a text that does not read (the messages go to errors).
CVSTORE_API int32_t CvDb_XMLtoList(CV_XML_LIST_ENTRY_T ***records, uint32_t *count, uint32_t *capacity, intptr_t unused,
                                   const char *text, CV_ERROR_STRUCT_T *errors, const char16_t *document_name,
                                   int32_t first_part_only, const char *lang);

// Frees a list that CvDb_XMLtoList made (null-terminated), each shared namespace name once; returns the
// bytes freed, 0 for a null list.
CVSTORE_API uint32_t CvDbu_FreeList(CV_XML_LIST_ENTRY_T **list);

// A list of UTF-16 texts that the folder views pass in.
typedef struct CV_TEXT_LIST_W_T {
    const char16_t *const *texts;
    int32_t count;
} CV_TEXT_LIST_W_T;

// What the folder views look up once: the keywords of the picture dates, the modification time, the
// own-compartment mark and the file extension, and UTF-8 copies of the caller's five text lists in list
// order (the array tagged "ihel", each text a tagged block; the caller frees them with CvMarkup_Free).
typedef struct CV_INFO_HELP_T {
    uint32_t date_time_original;
    uint32_t date_time;
    uint32_t mtime;
    uint32_t has_cvmd;
    uint32_t extension;
    int32_t total;
    int32_t sizes[5];
    char **texts;
} CV_INFO_HELP_T;

// Bit of the request word of CvDbE_GetNodeFlags: also summarise the equivalent whose root is the node.
enum : uint32_t { CV_NODESUM_ASK_EQUIVALENT = 0x4 };

// Fills the box with the file-naming schemes (friendly names in the language, item data the keyword that
// holds the scheme) and selects the current one, or the only one. -1 when the application vocabulary has
// no "file_naming_schemes" keyword (the box is then empty), else 0. Takes the store lock.
CVSTORE_API int32_t CvDbE_LoadSchemeCombo(CComboBox *box, const char *current_scheme, const char *language);
// Summary bits of the node's pointers, equivalences and ownership; 1 alone for a null or tagged record.
// The list is not read.
CVSTORE_API uint32_t CvDbE_GetNodeFlags(uint32_t what, perTreenode *record, CV_KWLIST_STRUCT_T *list);
// Adds each namespace root whose URI begins with uri_start (item data the root keyword) to the box and
// returns how many were added.
CVSTORE_API int32_t CvDb_GetUserNamespaces(const char *uri_start, CComboBox *box, unsigned long unused);

// Fills the info record; leaves it untouched when the exif vocabulary is not loaded. A null list counts as
// an empty one.
CVSTORE_API void CvDb_MakeInfoHelp(CV_INFO_HELP_T *info, const CV_TEXT_LIST_W_T *list1, const CV_TEXT_LIST_W_T *list2,
                                   const CV_TEXT_LIST_W_T *list3, const CV_TEXT_LIST_W_T *list4,
                                   const CV_TEXT_LIST_W_T *list5);

// The line of the position in text: 1 plus the line feeds and the carriage returns not followed by a line
// feed, from the start up to and including the position (or up to the text's end when that comes first).
int32_t CvDb_CountLines(const char *text, int32_t position);
