// What the value conversions share inside the store. Everything here runs with the store lock held.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string>

namespace cvstore {

// The time zone for dates read by the given reader state (null: the store's own).
void DateZoneOf(const void *parse_state, std::int32_t *hours, std::int32_t *minutes);

// True for the parameter types whose value is the address of a block the tag list owns.
inline bool IsBlockParamType(std::int32_t param_type) {
    return param_type == 4 || param_type == 13 || param_type == 14;
}

// Frees a value of the parameter type when it is a resident block (a text, polygon or gps); vault
// references (odd) and 0 are left alone.
void FreeParamValue(std::int32_t param_type, std::uint64_t value);

// The longest text a value is formatted into when it changes type.
constexpr std::uint32_t kReformatTextLimit = 64;

// A value of the old type formatted and read again as the new type (choice values looked up below
// choice_root, new blocks tagged tag); the old value's block is freed.
std::uint64_t ReformatParamValue(std::uint64_t value, std::int32_t old_param_type, std::int32_t old_data_type,
                                 std::int32_t param_type, std::int32_t data_type, std::uint32_t choice_root,
                                 const char *tag);

// The "%lf" form (six decimals), independent of the process locale. A number too long for max_length
// characters is written in its shortest exact form instead, so that it is never cut into another number.
std::string FormatDouble(double d, std::size_t max_length);

// Frees the value blocks of every tag of the list whose keyword takes a block value, and sets those
// values to 0. Called where a tag list filled by the reader is dropped instead of stored.
void ReleaseTagValueBlocks(CV_TAGS_T *tags);

} // namespace cvstore
