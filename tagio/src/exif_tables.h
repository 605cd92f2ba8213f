// The field tables of the EXIF, GPS and Interoperability directories.
#pragma once

#include "field_xml.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace cvtagio {

std::span<const FieldRow> ExifFieldTable();
std::span<const FieldRow> GpsFieldTable();
std::span<const FieldRow> InteropFieldTable();
const FieldRow *FindRow(std::span<const FieldRow> table, std::uint16_t tag);

// Entries of the GPS and Interoperability directories that no table names keep their directory in the
// XML: the made-up name "Idx" and four hexadecimal digits, behind the directory's marker ("GPSIdx001f",
// "InteroperabilityIdx1001"). Without the marker the rebuild would file them in the EXIF directory.
constexpr const char *kGpsMarker = "GPS";
constexpr const char *kInteropMarker = "Interoperability";
// The made-up name of an entry no table lists, behind a marker ("" for the EXIF directory and IFD0).
FieldRow MadeUpRow(std::uint16_t tag, std::uint16_t type, const char *marker, char (&name)[32]);
// Whether an element's local name is the marker followed by a made-up name.
bool IsMadeUpName(std::string_view local, const char *marker);

} // namespace cvtagio
