// The message catalogue's side of parse-error reports, for the XML reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// Sets the detail of the next parse-error report: a message key below "Messages/Parser/Errors/Details/".
void SetXmlParseDetail(std::u16string_view detail);

// The translated report of a failure (minus the byte position in text) in the named file, with its line
// and the text around the position.
std::u16string XmlParseErrorMessage(std::int32_t failure, std::string_view text, std::u16string_view file_name);

} // namespace cvstore
