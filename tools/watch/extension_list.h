// The extensions that make a file a picture for CvWatch: the pieces of the photo and schematic extension
// settings, then "CVSI". Compared without regard to ASCII letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using ExtensionList = std::vector<std::string>; // UTF-8, without the dot

// Splits both settings at ";" (empty pieces skipped) and adds "CVSI".
ExtensionList BuildExtensionList(std::u16string_view photo, std::u16string_view schematic);

bool IsListedExtension(std::string_view extension, const ExtensionList &list);
