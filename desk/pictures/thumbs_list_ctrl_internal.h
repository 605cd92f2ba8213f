// Helpers shared by the thumbstrip list's facets: paths, names and times as the strip keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CCorvaneDoc;

namespace thumbstrip {

// The one separator of the strip's paths.
constexpr char16_t kSeparator = u'/';

// The text after the last separator (the whole path without one).
std::u16string NameOf(std::u16string_view path);
// The text before the last separator (empty without one).
std::u16string FolderOf(std::u16string_view path);
// The text after the last "." of the name, without the dot; a name without "." is its own extension.
std::u16string ExtensionOf(std::u16string_view name);
// Letter case ignored, ASCII only as the extension lists are.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// Name order without regard to the case of ASCII letters.
bool LessNoCase(std::u16string_view a, std::u16string_view b);
// Now in the zone's time values (24 is UTC, one step per half hour).
std::uint64_t NowInZone(int zone);
// The document's zone, or UTC without a document.
int ZoneOf(const CCorvaneDoc *doc);
std::string Utf8(std::u16string_view text);

} // namespace thumbstrip
