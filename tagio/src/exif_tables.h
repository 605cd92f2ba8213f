// The field tables of the EXIF, GPS and Interoperability directories.
#pragma once

#include "field_xml.h"

#include <cstdint>
#include <span>

namespace cvtagio {

std::span<const FieldRow> ExifFieldTable();
std::span<const FieldRow> GpsFieldTable();
std::span<const FieldRow> InteropFieldTable();
const FieldRow *FindRow(std::span<const FieldRow> table, std::uint16_t tag);

} // namespace cvtagio
