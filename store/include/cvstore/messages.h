// The message catalogue: every text the programs show is looked up by a message key in the application
// vocabulary, whose key nodes are made on first use with the key's English default.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

// Kinds of lookup: what the key or index names.
enum {
    CV_MSG_PARAM_TYPE = 1,      // index: parameter type code
    CV_MSG_DATA_TYPE = 2,       // index: data type code
    CV_MSG_TOOLTIP_FROM_ID = 3, // key: control identifier
    CV_MSG_BAG_TYPE = 4,        // index: bag type code
    CV_MSG_COMPARTMENT = 5,     // index: compartment code
    CV_MSG_KEYWORD_TYPE = 6,    // index: keyword kind
    CV_MSG_HEADING = 7,         // key
    CV_MSG_MESSAGE = 8,         // key
    CV_MSG_MENU_ITEM = 9,       // key
    CV_MSG_ITEM = 10,           // key
    CV_MSG_BUTTON_TYPE = 11,    // index: node type code
    CV_MSG_LABEL = 14,          // slash key: friendly name of the last key node
    CV_MSG_HELP = 15,           // slash key: help string of the holder node
    CV_MSG_TOOLTIP = 16,        // slash key: tool tip of the holder node
};

// Units of each result buffer, terminating zero included.
enum { CV_MSG_BUFFER_UNITS = 4095, CV_MSG_RING_SIZE = 32 };

// The text of the key in the store's language. Never null. The text lives in the calling thread's own
// ring of 32 buffers: it stays valid during the caller's next 31 lookups on the same thread; callers
// never free it.
CVSTORE_API const char16_t *CvDb_GetCVAP(int32_t kind, const char *key);
CVSTORE_API const char16_t *CvDb_GetCVAPWithLang(int32_t kind, const char *language, const char *key);
// The keyword that holds the text of the key for the store's language, making key nodes as the text
// lookup does; 0 when there is none.
CVSTORE_API uint32_t CvDb_GetCVAP_KW(int32_t kind, const char *key);
// The lookup's worker: copies at most size - 1 units and a terminating zero into buffer. Returns the
// length copied when the vocabulary has the text, minus the length of the fallback (the key, or the code
// table's name) when it does not, 0 when there is no text at all; with size 0 the length the text would
// have, positive in both cases.
CVSTORE_API int32_t CvDb_AppFriendlyName(char16_t *buffer, int32_t size, uint32_t root, int32_t index, int32_t kind,
                                         const char *key, int32_t help_mode, const char *language);
// The same walk, returning the keyword that holds the text; the buffer arguments are ignored.
CVSTORE_API uint32_t CvDb_AppFriendlyName_KW(char16_t *buffer, int32_t size, uint32_t root, int32_t index, int32_t kind,
                                             const char *key, int32_t help_mode, const char *language);
