// The IIM record-2 dataset table.
#pragma once

#include <cstdint>

namespace cvtagio {

struct IptcRow {
    const char *name; // IIM name
    std::uint8_t dataset;
    std::uint8_t type;      // 1 byte, 2 text, 3 lang, 4 code, 5 struct, 6 ccyymmdd, 7 hms_tz, 8 undefined
    const char *xmp_name;   // Iptc4xmpCore element name, or null
    const char *xmp_path;   // XMP property path, or null
    std::uint8_t list_kind; // 0 none, 1 Alt, 2 Bag, 3 Seq
};

// The row of a dataset number, or null.
const IptcRow *FindIptcRow(std::uint8_t dataset);
const char *IptcTypeName(std::uint8_t type);

} // namespace cvtagio
