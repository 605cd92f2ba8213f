// The kinds of file the folder views and the camera statistics tell apart by extension, and the
// file-statistics keywords they read. The caller holds the store lock.
#pragma once

#include "cvstore/small_exports.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// The text after the last "." of a file name that is not its first character; empty when none.
std::string_view FileExtension(const char *file_name);
// Equal apart from the case of ASCII letters.
bool SameExtension(std::string_view a, std::string_view b);
// The kind bits of every group of the record that lists the extension (0x04, 0x02, 0x10, 0x08 and 0x80
// for the groups in order); 0 when none does.
std::uint32_t KindBitsOf(const CV_INFO_HELP_T &kinds, std::string_view extension);
// The keyword of that name in the file-statistics vocabulary; 0 when it is not loaded.
std::uint32_t StatKeyword(const char *name);
// The text of a slot's text value, resident or in the string vault; empty for none.
std::string SlotText(std::uint64_t value);

} // namespace cvstore
