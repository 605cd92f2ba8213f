// IPTC keyword import: maps a free keyword text, often a delimited path, to a choice value of the
// parameter that takes IPTC keywords, finding or creating the path's keywords when the import options
// allow it. Runs inside the store lock that the reader holds.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Bits of the IPTC option word: the delimiters that may split a text, and path creation.
enum {
    CV_IPTC_DOT = 0x01,
    CV_IPTC_COMMA = 0x02,
    CV_IPTC_SEMICOLON = 0x04,
    CV_IPTC_COLON = 0x08,
    CV_IPTC_BAR = 0x10,
    CV_IPTC_SLASH = 0x20,
    CV_IPTC_BACKSLASH = 0x40,
    CV_IPTC_CREATE_PATHS = 0x1000,
    CV_IPTC_CREATE_PATHS2 = 0x4000,
};

// The keyword that text stands for below parameter, or 0. buffer is a writable copy of the text with
// room for at least 65 bytes more (cut up and reused). *catch_all receives a catch-all value met while
// matching. components is emptied (count 0) and receives tagged copies of the path components, leaf
// first, which the caller frees with CvMarkup_FreeKwAllocList. With split set the text is split at the
// delimiter that the parse state's IPTC option word selects. parse_state is the reader's state.
CVSTORE_API uint32_t CvDb_ImportIptcKeyword(perTreenode *parameter, const char *text, char *buffer, int32_t *catch_all,
                                            CV_KWLIST_STRUCT_T *components, int32_t split, void *parse_state);
