// The IPTC keyword import with its inputs spelled out, for the reader's state and for callers that
// import outside a read. Runs with the store lock held.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/node_record.h"

#include <cstdint>

struct CV_PARSESTATE_T;

namespace cvstore {

struct IptcImport {
    std::uint32_t options = 0;                  // IPTC option word: delimiter bits and path creation
    const char *language = "en";                // language of the friendly names given to new keywords
    std::uint64_t time = 0;                     // creation time of new keywords
    CV_KWLIST_STRUCT_T *new_keywords = nullptr; // keywords made below active-tree keywords, or null
};

// The import inputs that a reader state carries; defaults for a null state.
IptcImport IptcImportOf(const CV_PARSESTATE_T *state);

std::uint32_t ImportIptcKeyword(perTreenode *parameter, const char *text, char *buffer, std::int32_t *catch_all,
                                CV_KWLIST_STRUCT_T *components, bool split, const IptcImport &import);

} // namespace cvstore
